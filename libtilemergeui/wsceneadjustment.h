#ifndef QV_WSCENEADJUSTMENT_H
#define QV_WSCENEADJUSTMENT_H

#include "ui_wsceneadjustment.h"

#include <QString>
#include <QWidget>

class QxtSpanSlider;

namespace qv {

class WSimplifiedMoviePlayer;

// Moves the first and last frame of a scene: the scene's movie in a player above a
// two-handled slider, each handle showing its frame. "Apply" asks for a preview over the
// chosen range and stays open, "OK" asks for it and closes, "Cancel" closes. Frames count
// from 0 in the slider and the signal, from 1 in the range label. Created once by its
// owner and reused: closing only hides it.
class WSceneAdjustment : public QWidget, public Ui::WSceneAdjustment
{
    Q_OBJECT
public:
    explicit WSceneAdjustment(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WSceneAdjustment() override;

    // Loads the movie with the handles spanning it; false when the player cannot play it.
    bool playMovie(const QString& path);
    void setSliderValues(int first, int last);

signals:
    void sigPreview(int firstFrame, int lastFrame, bool newSceneValidated);

public slots:
    void sliderLowerValueChanged(int value);
    void sliderUpperValueChanged(int value);
    void slotOK();
    void slotCancel();
    void slotApply();

private:
    void _showHandleFrame(int frame);
    // False, after the "Bad values" warning, when both handles are on one frame.
    bool _rangeIsValid();

    QString _filePath;
    QxtSpanSlider* _spanSlider;
    WSimplifiedMoviePlayer* _player;
};

} // namespace qv

#endif
