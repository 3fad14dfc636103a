#ifndef QV_QVAPPLICATION_H
#define QV_QVAPPLICATION_H

#include <QEvent>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;
class QPostEventList;
class QThread;

namespace qv {

// Told on the GUI thread when SIGTERM, SIGINT or SIGHUP asks the program to end (0: the
// session's end), just before the event loop is asked to quit.
class TerminationHandler
{
public:
    virtual ~TerminationHandler();
    virtual void terminationRequested(int signalNumber) = 0;
};

// What QvApplication shares across its instantiations: the signal watch, the exception
// routes and the exception kept from the event loop. One per process.
class QvApplicationSupport
{
public:
    class Dispatch;

    explicit QvApplicationSupport(TerminationHandler* handler);
    ~QvApplicationSupport();
    QvApplicationSupport(const QvApplicationSupport&) = delete;
    QvApplicationSupport& operator=(const QvApplicationSupport&) = delete;

    // Routes SIGTERM, SIGINT and SIGHUP, and the session's end, to the event loop of `app`
    // (SignalWatch: the signal handler itself only writes one byte): the program's end begins
    // (ProgramEnd) and the loop ends; a program that has not ended SignalWatch::endSeconds
    // after the signal ends with 255.
    void watchSignals(QObject* app);
    // Called in notify()'s catch block for what no route took (Dispatch::takeCurrentException
    // answered false): logged with what failed, the first one is kept and the event loop
    // ended, later ones are dropped.
    void keepCurrentException(const Dispatch& dispatch);
    // Throws the kept exception, if any, once; one outside the common family becomes a
    // CriticalException with its text, so that the program's own handler reports it.
    void rethrowKept();
    // Whether the event loop was ended (a termination signal, a kept exception) while no
    // loop of the application's own ran yet, e.g. in a box shown at start-up: Qt forgets such
    // an exit once exec() starts, so exec() must not start. `rc` is the status it ended with.
    bool endedEarly(int& rc) const;

    // Takes, in a catch block, the current exception; told the type of the event whose
    // handler threw. Called on the GUI thread only. It may also tell that its owner has
    // stopped (a plug-in switched off): that owner's timers are then stopped where Qt lets
    // them be (see Dispatch::withheld). Copies share one state and are cheap. A taker
    // outlives its route: what the owner's code started (a timer, a queued call) keeps the
    // owner's taker after the route was removed (a plug-in's player closed), so a taker
    // must stay callable then and must not refer to what goes with the route.
    class ExceptionTaker
    {
    public:
        ExceptionTaker() = default;
        template <class Take, class = std::enable_if_t<!std::is_same<std::decay_t<Take>, ExceptionTaker>::value &&
                                                       std::is_invocable<Take&, QEvent::Type>::value>>
        ExceptionTaker(Take take, std::function<bool()> ownerStopped = std::function<bool()>())
            : _state(std::make_shared<const State>(
                  State {std::function<void(QEvent::Type)>(std::move(take)), std::move(ownerStopped)}))
        {
            if (!_state->take)
                _state.reset();
        }
        explicit operator bool() const { return bool(_state); }
        void operator()(QEvent::Type type) const { _state->take(type); }
        // GUI thread; must not throw.
        bool ownerStopped() const { return _state && _state->stopped && _state->stopped(); }

    private:
        struct State
        {
            std::function<void(QEvent::Type)> take;
            std::function<bool()> stopped;
        };
        std::shared_ptr<const State> _state;
    };
    // Asked on the GUI thread before a receiver of that thread handles an event: a taker
    // when the receiver is the route's (a plug-in panel's widget, a plug-in object or an
    // object below it, a plug-in's floating window or an object inside it), an empty one
    // otherwise. What that handler throws goes to the taker even when the handler deleted
    // its receiver or removed the route. What a receiver of another thread throws is
    // handed to the GUI thread, where the routes are asked about the QThread object of the
    // receiver's thread when that object lives on the GUI thread (a worker thread whose
    // object lies below a plug-in object is that plug-in's). A claim must not throw and
    // must not add or remove routes. Routes are added under a key (their owner) and
    // removed with it, from any thread, at any time (static destruction included); the
    // newest route is asked first, and a removed one is never asked again.
    using ExceptionRoute = std::function<ExceptionTaker(QObject* receiver)>;
    // Qt calls a slot directly for a signal, for its connection's context object, so code of
    // another owner may run inside an owner's handler or hook (another plug-in's slot
    // connected to the owner's button). `slotOwners` calls `pick` with each object whose
    // slots run the code of one of the route's owners (its plug-in objects, their GUIs, their
    // panel widgets). When `pick` took some (answered true), it answers true and sets `taker`
    // to their owner's, or to an empty one when they are of several owners or of one it
    // cannot name there; false when `pick` took none. Never asked about the events themselves,
    // only when an owner's code starts a single-shot timer with a delay (every route is asked
    // then, whoever's code runs; `pick` takes none; the slot calls running then are noted)
    // and, when some of those were of objects it lists, once more as that code returns:
    // `pick` then takes the objects whose noted call has ended, which began inside that code,
    // and the timer is their owner's (nobody's when two routes take some). An object that
    // several routes list is taken only by the first: the running owner's route, then the
    // newest. GUI thread, never while Qt holds a lock: must not throw, post events, or add or
    // remove routes.
    using SlotOwners = std::function<bool(const std::function<bool(QObject* object)>& pick, ExceptionTaker& taker)>;
    // SlotOwners over objects listed with their owners' keys (plug-in keys): `forEach` visits
    // each with its key; `takerOf` gives an owner's taker, or an empty one for an owner it
    // cannot name there. Same rules for `forEach` and `takerOf` as for SlotOwners.
    using KeyedVisitor = std::function<void(QObject* object, const QString& key)>;
    static SlotOwners keyedSlotOwners(std::function<void(const KeyedVisitor& visit)> forEach,
                                      std::function<ExceptionTaker(const QString& key)> takerOf);
    static void addExceptionRoute(const void* key, ExceptionRoute route, SlotOwners slotOwners = SlotOwners());
    static void removeExceptionRoute(const void* key);
    // A taker that hands the current exception to `fail`: the std::exception, or null for
    // one outside that family.
    using FailureSink = std::function<void(QEvent::Type, const std::exception*)>;
    static ExceptionTaker failureTaker(FailureSink fail, std::function<bool()> ownerStopped = std::function<bool()>());

    // Called by the application object's compressEvent() for each event posted to a
    // receiver that already has events waiting, on the posting thread, while Qt holds the
    // lock of that thread's posted events (so it posts nothing): records the calls posted to
    // the main thread's QThread object on the GUI thread, with the code that posted them. Qt
    // 5 posts a zero-delay single-shot timer without a context object there
    // (QTimer::singleShot(0, functor)); while code of a route's owner runs, an event of ours
    // waits on that object so that Qt asks about every call posted to it.
    static void eventPosted(QObject* receiver, QEvent* event);

    struct Route;     // the implementation's
    struct SlotStart; // the implementation's

    // One event in notify(): made before the receiver handles it, asked in the catch block.
    // Single-shot timers with a functor (QTimer::singleShot) are delivered to an object of
    // Qt's own, which keeps their context object to itself. Such a timer started while a
    // claimed receiver handles an event, or inside a ScopedOwner (the innermost of the two
    // counts), belongs to the same owner, unless a slot call of another owner's object that
    // began there started it (see SlotOwners: when such a timer comes due before that code
    // returns, what it throws is held until then); a slot of an object no route lists (a functor
    // connected without a context object, whose context is the signal's sender, or an object
    // below the listed ones) counts as the running owner's code, and so does any function
    // that code calls. A zero-delay one without a context object is posted as a queued call
    // to the main thread's QThread object (see eventPosted) and belongs to the running owner,
    // whatever slot started it: Qt posts it under a lock that forbids asking about slots. A
    // zero-delay one with a context object is an ordinary queued call to that object and
    // belongs to whoever claims the object. Once the owner's code has handled events with
    // nothing else to handle (twice processEvents, or a nested loop that slept), what it
    // posts before it handles the next event or returns is not seen as it is posted: such a
    // call belongs to that owner too, and so does a call another thread posts to that object
    // meanwhile.
    class Dispatch
    {
    public:
        Dispatch(QObject* receiver, QEvent* event);
        ~Dispatch();
        Dispatch(const Dispatch&) = delete;
        Dispatch& operator=(const Dispatch&) = delete;

        // True when the event must not reach its receiver: a timer of an owner that has
        // stopped (see ExceptionTaker), which this dispatch stopped (a QTimer), deleted (a
        // single-shot timer of Qt's, as it deletes itself once fired; the receiver is gone)
        // or dropped (a zero-delay one posted to the main thread's QThread object). Other
        // timers of such an owner, and its other events, are delivered.
        bool withheld() const { return _withheld; }
        // In a catch block: true when the claiming route took the current exception. On a
        // thread other than the GUI thread, true when the exception was handed to the GUI
        // thread: there the route that claims the receiver's thread object takes it, or else
        // the application object keeps it and ends the event loop.
        bool takeCurrentException() const;
        // The receiver as it was before it handled the event, and the event, for logs.
        QString describe() const;

    private:
        friend class QvApplicationSupport;
        friend class ScopedOwner;
        std::shared_ptr<Route> _route; // the claiming route
        ExceptionTaker _taker;
        Dispatch* _outer = nullptr;
        bool _linked = false;
        bool _withheld = false;
        QThread* _thread = nullptr; // a receiver of another thread: that thread's object
        QEvent::Type _type;
        const char* _className = nullptr;
        QString _objectName;
        // Timers started here by slot calls that may have begun here; decided as it ends.
        std::vector<std::shared_ptr<SlotStart>> _started;

        Dispatch(const void* ownerKey, ExceptionTaker taker);
        void _link();
        bool _handOver() const;
        // Who owns what is started now, this being the innermost owner's code running; `started`
        // is set when that is decided as this code ends.
        void _startedHere(std::shared_ptr<Route>& route, ExceptionTaker& taker, std::shared_ptr<SlotStart>& started);
    };

    // Code run for a route's owner outside an event of the owner's receivers (a plug-in
    // hook that the host calls): single-shot timers it starts belong to `taker`. GUI
    // thread; does nothing elsewhere.
    class ScopedOwner
    {
    public:
        ScopedOwner(const void* routeKey, ExceptionTaker taker);
        ScopedOwner(const ScopedOwner&) = delete;
        ScopedOwner& operator=(const ScopedOwner&) = delete;

    private:
        Dispatch _frame;
    };

private:
    // What no route takes: logged with what failed; the first is kept and ends the loop.
    void _keep(std::exception_ptr e, const QString& what);
    // The exceptions of other threads that reach the GUI thread, and their fate there.
    struct HandedOver;

    // Ends every running loop and remembers it for exec() (GUI thread).
    void _endLoop(int rc);

    TerminationHandler* _handler;
    bool _watching = false;
    bool _ended = false;
    int _endedWith = 0;
    std::mutex _keptMutex;
    std::exception_ptr _kept;
};

// An application object (App is QApplication or QCoreApplication) whose notify() routes
// exceptions: one that a route takes (see QvApplicationSupport) leaves the loop running;
// any other goes to unclaimed(), in the catch block. The timers of owners that stopped are
// withheld. Programs use QvApplication; tests use it with an unclaimed() that rethrows.
template <class App>
class RoutedApplication : public App
{
public:
    // `argc` is read again afterwards: Qt removes the options it consumed.
    RoutedApplication(int& argc, char** argv) : App(argc, argv) {}

    bool notify(QObject* receiver, QEvent* event) override
    {
        const QvApplicationSupport::Dispatch dispatch(receiver, event);
        if (dispatch.withheld())
            return false;
        try {
            return App::notify(receiver, event);
        } catch (...) {
            if (!dispatch.takeCurrentException())
                unclaimed(dispatch);
        }
        return false;
    }

protected:
    // In notify()'s catch block: what no route took. May rethrow it.
    virtual void unclaimed(const QvApplicationSupport::Dispatch& dispatch) = 0;

    bool compressEvent(QEvent* event, QObject* receiver, QPostEventList* posted) override
    {
        if (App::compressEvent(event, receiver, posted))
            return true;
        QvApplicationSupport::eventPosted(receiver, event);
        return false;
    }
};

// The application object of the suite's programs (App is QApplication or
// QCoreApplication). No exception crosses the event loop: one that a route takes (see
// QvApplicationSupport) leaves the loop running; any other is logged with the receiver
// and the event, notify() keeps the first one and ends the loop, and exec() throws it
// again, so the program's own handler reports it once. SIGTERM, SIGINT, SIGHUP and the
// session's end end the loop as closing the last window does (exec() returns 0), so the code
// after exec() still runs; from then on boxes are not shown but written to standard error
// (DialogService::setUnattended), what is unsaved is told in the log and the work under way
// is cancelled (ProgramEnd::begin). A program that has not ended a few seconds after the
// signal ends with 255 (SignalWatch).
template <class App>
class QvApplication : public RoutedApplication<App>
{
public:
    // `argc` is read again afterwards: Qt removes the options it consumed.
    QvApplication(const QString& name, int& argc, char** argv, TerminationHandler* handler)
        : RoutedApplication<App>(argc, argv), _support(handler)
    {
        App::setApplicationName(name);
        _support.watchSignals(this);
    }

    // Runs the event loop; rethrows what an event handler threw.
    int exec()
    {
        int rc = 0;
        if (!_support.endedEarly(rc))
            rc = App::exec();
        _support.rethrowKept();
        return rc;
    }

protected:
    void unclaimed(const QvApplicationSupport::Dispatch& dispatch) override { _support.keepCurrentException(dispatch); }

private:
    QvApplicationSupport _support;
};

} // namespace qv

#endif
