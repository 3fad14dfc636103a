#ifndef QV_RUNNINGWORK_H
#define QV_RUNNINGWORK_H

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace qv {

// Long work that a user started and that the end of the program cancels instead of cutting
// short: an export, a join, a copy, a mosaicing task. One object lives for the work's whole
// run; the end of the program (Quit, a logout, SIGTERM) asks about the work listed here or
// cancels it, and a window's close asks about or cancels only the work shown in that window.
// GUI thread only.
class RunningWork
{
public:
    // `what`: one line for a question and for the log ("Export of a.zrv to /data/a.mp4").
    // `window`: the window whose close concerns the work (the player that exports), or null.
    // `cancel`: does what the work's own Cancel does; the work ends soon after, on its own.
    RunningWork(QString what, const QWidget* window, std::function<void()> cancel);
    ~RunningWork();
    RunningWork(const RunningWork&) = delete;
    RunningWork& operator=(const RunningWork&) = delete;

    const QString& what() const { return _what; }
    void setWhat(QString what) { _what = std::move(what); }
    // Runs `cancel` once; later calls do nothing.
    void cancel();
    bool canceled() const { return _canceled; }

    // What runs, oldest first: all of it, or only what runs in `window` (or in a window
    // inside it).
    static QStringList running();
    static QStringList runningIn(const QWidget* window);
    // Cancels every work, or every work in `window`, as their own Cancel would.
    static void cancelAll();
    static void cancelIn(const QWidget* window);

private:
    QString _what;
    QPointer<const QWidget> _window; // null once that window went
    std::function<void()> _cancel;
    bool _canceled = false;
};

// Edits that a window holds unsaved, which nobody can be asked about once a termination
// signal ends the program: the end says in the log what they were. `describe` tells them
// in one line ("2 event flags of a.zrv (frames 3, 7)"), or gives an empty text when nothing
// is unsaved just then. GUI thread only.
class UnsavedWork
{
public:
    explicit UnsavedWork(std::function<QString()> describe);
    ~UnsavedWork();
    UnsavedWork(const UnsavedWork&) = delete;
    UnsavedWork& operator=(const UnsavedWork&) = delete;

    // The unsaved edits of every window, oldest first; none when all are saved.
    static QStringList unsaved();

private:
    std::function<QString()> _describe;
};

} // namespace qv

#endif
