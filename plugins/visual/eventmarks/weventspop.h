#ifndef QV_WEVENTSPOP_H
#define QV_WEVENTSPOP_H

#include "ui_weventspopbase.h"

#include <QWidget>

namespace qv {

class PlugEventMarks;

// Tool window of the event flags: one frame at a time (in step with the player), its
// flag added, described or removed, the previous or next flag reached. Edits go into the
// plug-in's store at once; closing asks whether to save them into the movie.
class WEventsPop : public QWidget, public Ui::WEventsPopBase
{
    Q_OBJECT
public:
    enum WidgetIdx
    {
        NO_FLAGGED_FRAME = 0,
        FLAGGED_FRAME = 1
    };

    WEventsPop(QWidget* parent, PlugEventMarks* plugin, unsigned int nbFrames, Qt::WindowFlags flags);

    // Asks for the keyboard (a window manager need not give it to a tool window that shows)
    // and puts it where typing goes: the flag's description, else "Add flag".
    void takeKeyboard();
    // The text typed for a frame and not yet handed to the store; false when none.
    bool pendingText(int& frame, QString& text) const;

public slots:
    void updateContent();
    void saveFlagDescription();
    void synchroFromBoxToViewer(int frame);
    void synchroFromViewerToBox(int frame);
    void gotoNextFlag();
    void gotoPreviousFlag();
    void slotAddFlag();
    void slotRemFlag();
    void slotTextChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    PlugEventMarks* _plugin;
    int _idxFrameTextChanged = -1;
};

} // namespace qv

#endif
