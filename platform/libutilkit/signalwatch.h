#ifndef QV_SIGNALWATCH_H
#define QV_SIGNALWATCH_H

#include <functional>

class QObject;
class QStringList;

namespace qv {

// The termination signals of the process (SIGTERM, SIGINT, SIGHUP) and the end they bring.
// The GUI thread, and the threads it starts once the watch runs (and the processes they start),
// keep them blocked, so that they reach a thread that can take them: the kernel hands a signal
// to the main thread first, and a thread held in the kernel by a share whose server stopped
// runs no handler. The signal handler only writes the signal's number to a pipe. A thread of
// ours reads it,
// hands it to the GUI thread (a socket notifier there runs `onSignal`) and, from the first
// signal on, gives the process endSeconds to end: the GUI thread may never come back to its
// event loop (it waits in the kernel on a share whose server stopped). Once they have passed,
// that thread logs what cannot be saved then (the end's own saves, and the unsaved edits and
// the work under way as the GUI thread last listed them, once a second) and which files held
// open on FUSE shares the end waits on (closing one waits for its server, even under
// SIGKILL), and ends the process with 255 at once. The GUI thread's lists are copied under a
// lock: that thread never touches a GUI object.
class SignalWatch
{
public:
    static constexpr int endSeconds = 5;

    // Watches the signals for the event loop of `app` (GUI thread). False, with nothing
    // watched, when a watch runs already or its pipes cannot be made.
    static bool start(QObject* app, std::function<void(int signalNumber)> onSignal);
    // The end is under way without a signal (the session's end): the same time is given.
    // GUI thread.
    static void arm();
    // The signals' default actions again; the thread ends. GUI thread, once the end's own
    // work is done.
    static void stop();
    // The unsaved edits and the work under way as the GUI thread last listed them (at most about
    // a second ago; nothing before a watch ran), for an end that can run no GUI code (a lost
    // display). Any thread; touches no GUI object; waits at most a tenth of a second for the lock.
    static void lastListed(QStringList& unsaved, QStringList& running);
};

} // namespace qv

#endif
