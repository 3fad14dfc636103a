#ifndef QV_QVAPPLICATION_H
#define QV_QVAPPLICATION_H

#include <QString>
#include <exception>
#include <functional>

class QEvent;
class QObject;

namespace qv {

// Told on the GUI thread when SIGTERM or SIGINT asks the program to end, just before
// the event loop is asked to quit.
class TerminationHandler
{
public:
    virtual ~TerminationHandler();
    virtual void terminationRequested(int signalNumber) = 0;
};

// What QvApplication shares across its instantiations: the signal watch and the
// exception kept from the event loop. One per process.
class QvApplicationSupport
{
public:
    explicit QvApplicationSupport(TerminationHandler* handler);
    ~QvApplicationSupport();
    QvApplicationSupport(const QvApplicationSupport&) = delete;
    QvApplicationSupport& operator=(const QvApplicationSupport&) = delete;

    // Routes SIGTERM and SIGINT to the event loop of `app` (a self-pipe read by a
    // socket notifier, so the signal handler itself only writes one byte).
    void watchSignals(QObject* app);
    // Called in a catch block of notify(): keeps the first exception and ends the event
    // loop; later ones are logged and dropped.
    void keepCurrentException();
    // Throws the kept exception, if any, once.
    void rethrowKept();

    // Routes take, in notify()'s catch block, exceptions thrown while a receiver of theirs
    // handled an event (a plug-in panel's widgets): true when the route dealt with the
    // current exception, which is then neither kept nor passed on. Added under a key
    // (its owner), removed with it. GUI thread only.
    using ExceptionRoute = std::function<bool(QObject* receiver)>;
    static void addExceptionRoute(const void* key, ExceptionRoute route);
    static void removeExceptionRoute(const void* key);
    // Offers the current exception to the routes, the newest first; true when one took it.
    // A route that throws takes nothing (logged).
    static bool routeCurrentException(QObject* receiver);

private:
    TerminationHandler* _handler;
    std::exception_ptr _kept;
};

// The application object of the suite's programs (App is QApplication or
// QCoreApplication). No exception crosses the event loop: notify() keeps the first one
// and ends the loop, and exec() throws it again, so the program's own handler reports
// it once; an exception that a route takes (see QvApplicationSupport) leaves the loop
// running. SIGTERM and SIGINT end the loop as closing the last window does (exec()
// returns 0), so the code after exec() still runs; from then on boxes are not shown but
// written to standard error (DialogService::setUnattended).
template <class App>
class QvApplication : public App
{
public:
    // `argc` is read again afterwards: Qt removes the options it consumed.
    QvApplication(const QString& name, int& argc, char** argv, TerminationHandler* handler)
        : App(argc, argv), _support(handler)
    {
        App::setApplicationName(name);
        _support.watchSignals(this);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return App::notify(receiver, event);
        } catch (...) {
            if (!QvApplicationSupport::routeCurrentException(receiver))
                _support.keepCurrentException();
        }
        return false;
    }

    // Runs the event loop; rethrows what an event handler threw.
    int exec()
    {
        const int rc = App::exec();
        _support.rethrowKept();
        return rc;
    }

private:
    QvApplicationSupport _support;
};

} // namespace qv

#endif
