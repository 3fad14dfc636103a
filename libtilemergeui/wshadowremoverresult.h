#ifndef QV_WSHADOWREMOVERRESULT_H
#define QV_WSHADOWREMOVERRESULT_H

#include "ui_wshadowremoverresult.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QWidget>

namespace qv {

class WDoubleMoviePlayer;

// The initial and the shadow-removed movie played side by side, and the choice of the one
// that goes on to scene detection (the shadow-removed one unless the user picks the other).
// GUI thread only.
class WShadowRemoverResult : public QWidget, public Ui::WShadowRemoverResult
{
    Q_OBJECT
public:
    explicit WShadowRemoverResult(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~WShadowRemoverResult() override;

    void setMovies(const QFileInfo& inputFile, const QFileInfo& shadowRemovedFile);
    // Loads both movies and plays them; a "Bad input files" box when they cannot be played.
    void startMovies();
    void stopMovies();
    // Select and mark as recommended; the mark stays until reset().
    void selectInputFile();
    void selectShadowRemovedFile();
    void reset();
    const QFileInfo& selectedFile() const;

private:
    QFileInfo _inputFile;
    QFileInfo _shadowRemovedFile;
    WDoubleMoviePlayer* _player; // child
    QButtonGroup _movieGroup;
};

} // namespace qv

#endif
