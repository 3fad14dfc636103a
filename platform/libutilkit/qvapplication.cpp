#include <libutilkit/qvapplication.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/programend.h>
#include <libjournal/logger.h>
#include <libutilkit/signalwatch.h>

#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <atomic>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace qv {

struct QvApplicationSupport::Route
{
    Route(const void* k, ExceptionRoute c, SlotOwners s) : key(k), claim(std::move(c)), slotOwners(std::move(s)) {}
    const void* const key;
    const ExceptionRoute claim;
    const SlotOwners slotOwners;
    std::atomic<bool> removed {false};
};

// A single-shot timer with a delay that an owner's code started while slot calls of objects
// that routes list ran (`noted`: per route, each call with its sender then; an object that
// several routes list is noted for the first, the running owner's route before the others).
// Those calls either began inside that code, and then started the timer, or run around it;
// only the latter still run as that code returns, which decides the timer's owner. What the
// timer throws before then is held. GUI thread only.
struct QvApplicationSupport::SlotStart
{
    struct Noted
    {
        std::shared_ptr<Route> route;
        std::vector<std::pair<QPointer<QObject>, const QObject*>> calls;
    };
    std::vector<Noted> noted;
    ExceptionTaker running; // the owner of the code that started the timer
    bool decided = false;
    ExceptionTaker taker; // once decided; empty: nobody's
    std::vector<std::pair<std::exception_ptr, QEvent::Type>> held;
    QString failed; // the dispatch that held them, for logs

    void decide();
    // In a catch block: the current exception goes to the timer's owner, or waits for it.
    void take(QEvent::Type type);
    void keep(std::exception_ptr e) const;
};

namespace {

Logger* qvApplicationLogger()
{
    static Logger* const log = Logger::logger("utilkit.qvapplication");
    return log;
}

using Route = QvApplicationSupport::Route;
using RouteList = std::vector<std::shared_ptr<Route>>;

// Never destroyed: owners remove their routes during static destruction too.
struct Routes
{
    std::mutex mutex;
    // Replaced whole under the mutex, never changed in place: a reader keeps its copy.
    std::shared_ptr<const RouteList> list = std::make_shared<const RouteList>();
};

Routes& routes()
{
    static Routes* const r = new Routes;
    return *r;
}

std::shared_ptr<const RouteList> currentRoutes()
{
    Routes& r = routes();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.list;
}

using ExceptionTaker = QvApplicationSupport::ExceptionTaker;

// The taker of the newest route that claims object, and that route; null when none does
// (a claim that throws claims nothing).
ExceptionTaker claimedBy(QObject* object, std::shared_ptr<Route>* claimant = nullptr)
{
    const auto list = currentRoutes();
    for (auto r = list->rbegin(); r != list->rend(); ++r) {
        if ((*r)->removed)
            continue;
        ExceptionTaker taker;
        try {
            taker = (*r)->claim(object);
        } catch (...) {
            taker = ExceptionTaker();
        }
        if (taker) {
            if (claimant)
                *claimant = *r;
            return taker;
        }
    }
    return ExceptionTaker();
}

std::shared_ptr<Route> routeOf(const void* key)
{
    const auto list = currentRoutes();
    for (const auto& route : *list)
        if (route->key == key)
            return route;
    return nullptr;
}

// The object that sent the signal whose slot Qt is calling for `receiver` (its connection's
// context object); null when none is. QObject offers it to the receiver's own code only.
struct SenderOf : QObject
{
    static QObject* of(const QObject* receiver) { return (receiver->*(&SenderOf::sender))(); }
};

// Whose code started something: the owner's route and taker. An empty taker: nobody's.
struct Owner
{
    std::shared_ptr<Route> route;
    ExceptionTaker taker;
    std::shared_ptr<QvApplicationSupport::SlotStart> started; // set: taker is decided there
};

// The single-shot timers started for a route's owner, keyed by the timer (Qt's object, a
// child of the event dispatcher) from its ChildAdded until it fires or leaves the
// dispatcher. GUI thread only; never destroyed, as the routes.
std::unordered_map<const QObject*, Owner>& timerOwners()
{
    static auto* const owners = new std::unordered_map<const QObject*, Owner>;
    return *owners;
}

// The dispatches and scoped owners running on this thread, innermost first; only the GUI
// thread links any.
thread_local QvApplicationSupport::Dispatch* g_innermost = nullptr;

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// A call posted to the main thread's QThread object and seen as it was posted, until it is
// delivered: the code that posted it (nobody's when no owner's code did). GUI thread only;
// never destroyed, as the routes.
struct PostedCall
{
    Owner owner;
    quint64 marker; // the last marker posted before it
};

std::unordered_map<const QEvent*, PostedCall>& postedCalls()
{
    static auto* const calls = new std::unordered_map<const QEvent*, PostedCall>;
    return *calls;
}

// Qt asks compressEvent() about an event posted to a receiver only while that receiver has
// events waiting. While code of a route's owner runs, one marker event waits on the main
// thread's QThread object. When events are handled inside that code (a nested loop,
// processEvents) the marker is posted again for the rest of it; its delivery alone posts it
// again once, not twice in a row, so an idle nested loop still sleeps and a loop that runs
// while events are pending ends. From such a delivery that posts no marker on, the owner's
// code runs unwatched: what it posts is not seen, but lands in the queue after that marker
// and before the next one, and any change of the code running (an event handled, the
// owner's code returning) posts the next one. So a call delivered without a record belongs
// to the owner that ran unwatched after the marker delivered last. Posted calls are
// delivered in order with the markers (same receiver, same priority): a record older than
// the marker delivered last belongs to a call that never came (removed unsent) and is not
// used. GUI thread only.
struct Marker
{
    int type = QEvent::registerEventType();
    bool waiting = false;
    bool idle = false;      // the waiting one was posted again by a delivery alone
    quint64 serial = 0;     // of the last marker posted
    quint64 delivered = 0;  // of the last marker delivered
    quint64 dispatches = 0; // other events handled since the last one was posted
    bool unwatched = false; // an owner's code runs with no marker waiting
    Owner unseen;           // who posted the calls that arrive unseen until the next marker
};

Marker& marker()
{
    static auto* const m = new Marker;
    return *m;
}

void postMarker(bool idle = false)
{
    Marker& m = marker();
    QCoreApplication* app = QCoreApplication::instance();
    if (m.waiting || !app)
        return;
    try {
        QCoreApplication::postEvent(app->thread(), new QEvent(QEvent::Type(m.type)));
    } catch (...) {
        return; // no memory: the calls posted meanwhile stay unclaimed
    }
    m.waiting = true;
    m.idle = idle;
    m.unwatched = false;
    ++m.serial;
    m.dispatches = 0;
}

// The one application support of the process, for the exceptions that other threads hand
// to the GUI thread. GUI thread only.
QvApplicationSupport* g_support = nullptr;

QString eventName(QEvent::Type type)
{
    const char* key = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    return key ? QString::fromLatin1(key) : QString::number(int(type));
}

QString exceptionText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const BaseException& b) {
        return b.catchLogStr(true);
    } catch (const std::exception& s) {
        return QString::fromLocal8Bit(s.what());
    } catch (...) {}
    return QStringLiteral("unknown exception");
}

} // namespace

TerminationHandler::~TerminationHandler() = default;

QvApplicationSupport::QvApplicationSupport(TerminationHandler* handler) : _handler(handler) { g_support = this; }

QvApplicationSupport::~QvApplicationSupport()
{
    if (g_support == this)
        g_support = nullptr;
    if (_watching)
        SignalWatch::stop();
}

void QvApplicationSupport::watchSignals(QObject* app)
{
    _watching = SignalWatch::start(app, [this](int signalNumber) {
        qvApplicationLogger()->log(LogLevel::getInfo(), SYSCALL, QStringLiteral("QVAPPLICATION_SIGNAL"),
                                   signalNumber
                                       ? QStringLiteral("Signal %1 received: ending the event loop.").arg(signalNumber)
                                       : QStringLiteral("The session ends: ending the event loop."),
                                   QV_LOCATION);
        // Whoever sent the signal is not at the screen: a failure on the way out must be
        // reported without waiting for a click.
        DialogService::setUnattended();
        if (_handler)
            _handler->terminationRequested(signalNumber);
        ProgramEnd::begin();
        _endLoop(0);
    });
    if (!_watching)
        qvApplicationLogger()->log(LogLevel::getWarning(), SYSCALL, QStringLiteral("QVAPPLICATION_NOSIGNALWATCH"),
                                   QStringLiteral("Termination signals are not watched."), QV_LOCATION);
}

void QvApplicationSupport::keepCurrentException(const Dispatch& dispatch)
{
    _keep(std::current_exception(), dispatch.describe());
}

void QvApplicationSupport::_keep(std::exception_ptr e, const QString& failed)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(_keptMutex);
        if (!_kept) {
            _kept = e;
            first = true;
        }
    }
    const QString what = QStringLiteral("%1: %2").arg(failed, exceptionText(e));
    if (!first) {
        qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                                   QStringLiteral("Exception after the event loop was ended: %1").arg(what),
                                   QV_LOCATION);
        return;
    }
    qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                               QStringLiteral("Exception in the event loop, which ends: %1").arg(what), QV_LOCATION);
    if (onGuiThread())
        _endLoop(-1);
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [this] { _endLoop(-1); }, Qt::QueuedConnection);
}

void QvApplicationSupport::_endLoop(int rc)
{
    if (!_ended) {
        _ended = true;
        _endedWith = rc;
    }
    QCoreApplication::exit(rc);
}

bool QvApplicationSupport::endedEarly(int& rc) const
{
    if (_ended)
        rc = _endedWith;
    return _ended;
}

void QvApplicationSupport::rethrowKept()
{
    std::exception_ptr e;
    {
        std::lock_guard<std::mutex> lock(_keptMutex);
        e.swap(_kept);
    }
    if (!e)
        return;
    try {
        std::rethrow_exception(e);
    } catch (const BaseException&) {
        throw;
    } catch (const std::exception& s) {
        throw CriticalException(QStringLiteral("Unexpected error: %1").arg(QString::fromLocal8Bit(s.what())), SOFTWARE,
                                QStringLiteral("QVAPPLICATION_EXCEPTION"), QString(), QV_LOCATION);
    } catch (...) {
        throw CriticalException(QStringLiteral("Unexpected error: unknown exception"), SOFTWARE,
                                QStringLiteral("QVAPPLICATION_EXCEPTION"), QString(), QV_LOCATION);
    }
}

void QvApplicationSupport::addExceptionRoute(const void* key, ExceptionRoute route, SlotOwners slotOwners)
{
    Routes& r = routes();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto list = std::make_shared<RouteList>();
    for (const auto& old : *r.list) {
        if (old->key == key)
            old->removed = true;
        else
            list->push_back(old);
    }
    if (route)
        list->push_back(std::make_shared<Route>(key, std::move(route), std::move(slotOwners)));
    r.list = std::move(list);
}

void QvApplicationSupport::removeExceptionRoute(const void* key) { addExceptionRoute(key, ExceptionRoute()); }

QvApplicationSupport::SlotOwners QvApplicationSupport::keyedSlotOwners(
    std::function<void(const KeyedVisitor& visit)> forEach, std::function<ExceptionTaker(const QString& key)> takerOf)
{
    return [forEach = std::move(forEach), takerOf = std::move(takerOf)](const std::function<bool(QObject*)>& pick,
                                                                        ExceptionTaker& taker) {
        QString owner;
        bool several = false, any = false;
        forEach([&](QObject* object, const QString& key) {
            if (!pick(object))
                return;
            several = several || (any && key != owner);
            owner = key;
            any = true;
        });
        if (!any)
            return false;
        taker = several ? ExceptionTaker() : takerOf(owner);
        return true;
    };
}

QvApplicationSupport::ExceptionTaker QvApplicationSupport::failureTaker(FailureSink fail,
                                                                        std::function<bool()> ownerStopped)
{
    return ExceptionTaker(
        [fail = std::move(fail)](QEvent::Type type) {
            try {
                throw;
            } catch (const std::exception& e) {
                fail(type, &e);
            } catch (...) {
                fail(type, nullptr);
            }
        },
        std::move(ownerStopped));
}

void QvApplicationSupport::eventPosted(QObject* receiver, QEvent* event)
{
    if (!event || event->type() != QEvent::MetaCall)
        return;
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || receiver != app->thread() || QThread::currentThread() != app->thread())
        return;
    Marker& m = marker();
    const Dispatch* frame = g_innermost;
    PostedCall call {Owner(), m.serial};
    // The running owner's, whatever slot posted it: asking the route about slots here would
    // take Qt's signal-slot locks under this one, the reverse of Qt's own order.
    if (frame && frame->_taker)
        call.owner = {frame->_route, frame->_taker, nullptr};
    else if (!m.waiting)
        return; // no owner's code can run unwatched before it is delivered
    try {
        postedCalls().insert_or_assign(event, std::move(call));
    } catch (...) {} // no memory: it arrives as one not seen
}

// An exception of another thread on its way to the GUI thread. Logged when the event loop
// ends before it arrives.
struct QvApplicationSupport::HandedOver
{
    std::exception_ptr exception;
    QPointer<QThread> thread;
    QEvent::Type type;
    QString failed;
    bool decided = false;

    ~HandedOver()
    {
        if (decided)
            return;
        try {
            qvApplicationLogger()->log(
                LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                QStringLiteral("Exception after the event loop was ended: %1: %2").arg(failed, exceptionText(exception)),
                QV_LOCATION);
        } catch (...) {}
    }

    // GUI thread: the route that claims the thread object takes it; otherwise it is kept.
    void decide()
    {
        decided = true;
        ExceptionTaker taker;
        QThread* t = thread.data();
        if (t && t->thread() == QThread::currentThread())
            taker = claimedBy(t);
        if (taker) {
            try {
                std::rethrow_exception(exception);
            } catch (...) {
                try {
                    taker(type);
                    return;
                } catch (...) {
                    qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE,
                                               QStringLiteral("QVAPPLICATION_EXCEPTION"),
                                               QStringLiteral("Exception while an exception was routed: %1")
                                                   .arg(exceptionText(std::current_exception())),
                                               QV_LOCATION);
                }
            }
        }
        if (g_support)
            g_support->_keep(exception, failed);
        else
            qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                                       QStringLiteral("Exception that no route takes: %1: %2")
                                           .arg(failed, exceptionText(exception)),
                                       QV_LOCATION);
    }
};

QvApplicationSupport::Dispatch::Dispatch(QObject* receiver, QEvent* event)
    : _type(event ? event->type() : QEvent::None), _className(receiver ? receiver->metaObject()->className() : nullptr),
      _objectName(receiver ? receiver->objectName() : QString())
{
    if (!receiver || !event)
        return;
    if (!onGuiThread()) {
        _thread = receiver->thread();
        return;
    }
    Marker& m = marker();
    QObject* const mainThread = QCoreApplication::instance()->thread();
    if (_type == m.type && receiver == mainThread) {
        m.waiting = false;
        m.delivered = m.serial;
        const Dispatch* frame = g_innermost;
        const bool idle = m.dispatches == 0;
        m.unseen = Owner();
        if (frame && frame->_taker && (!idle || !m.idle)) {
            postMarker(idle);
        } else if (frame && frame->_taker) {
            m.unwatched = true;
            m.unseen = {frame->_route, frame->_taker, nullptr};
        }
        return;
    }
    ++m.dispatches;
    bool singleShot = false; // a single-shot timer of Qt's, or a call to the main thread's object
    QObject* const dispatcher = QAbstractEventDispatcher::instance();
    if ((_type == QEvent::ChildAdded || _type == QEvent::ChildRemoved) && receiver == dispatcher) {
        // ChildAdded: a single-shot timer is being made (its QObject part only); it belongs
        // to the owner of the code running now. ChildRemoved: it is gone, or off to another
        // thread.
        const QObject* timer = static_cast<QChildEvent*>(event)->child();
        Dispatch* frame = g_innermost;
        if (_type == QEvent::ChildAdded && frame && frame->_taker) {
            Owner owner;
            frame->_startedHere(owner.route, owner.taker, owner.started);
            timerOwners().insert_or_assign(timer, std::move(owner));
        } else {
            timerOwners().erase(timer);
        }
    } else if (_type == QEvent::Timer) {
        auto& owners = timerOwners();
        const auto owner = owners.find(receiver);
        if (owner != owners.end()) {
            const Owner o = std::move(owner->second);
            owners.erase(owner);
            _route = o.route;
            if (!o.started) {
                _taker = o.taker;
            } else if (o.started->decided) {
                _taker = o.started->taker;
            } else {
                // Due while the code that started it still runs (a nested loop there).
                const auto started = o.started;
                started->failed = describe();
                _taker = ExceptionTaker([started](QEvent::Type type) { started->take(type); });
            }
            singleShot = true;
        }
    } else if (_type == QEvent::MetaCall && receiver == mainThread) {
        auto& calls = postedCalls();
        const auto call = calls.find(event);
        if (call != calls.end() && call->second.marker >= m.delivered) {
            _route = std::move(call->second.owner.route);
            _taker = std::move(call->second.owner.taker);
        } else {
            _route = m.unseen.route;
            _taker = m.unseen.taker;
        }
        if (call != calls.end())
            calls.erase(call);
        singleShot = bool(_taker);
    }
    // What an owner started before its route was removed (its player closed) stays the
    // owner's; the route itself is not asked again, its code refers to what went with it.
    if (_route && _route->removed)
        _route.reset();
    if (!_taker)
        _taker = claimedBy(receiver, &_route);
    if (_taker && (_type == QEvent::Timer || singleShot)) {
        bool stopped = false;
        try {
            stopped = _taker.ownerStopped();
        } catch (...) {}
        auto* timer = qobject_cast<QTimer*>(receiver);
        if (stopped && _type == QEvent::Timer && singleShot &&
            !std::strcmp(receiver->metaObject()->className(), "QSingleShotTimer")) {
            delete receiver;
            _withheld = true;
        } else if (stopped && timer && timer->timerId() == static_cast<QTimerEvent*>(event)->timerId()) {
            timer->stop();
            _withheld = true;
        } else if (stopped && _type == QEvent::MetaCall) {
            _withheld = true;
        }
        if (_withheld)
            return;
    }
    _link();
}

QvApplicationSupport::Dispatch::Dispatch(const void* ownerKey, ExceptionTaker taker)
    : _taker(std::move(taker)), _type(QEvent::None)
{
    if (!onGuiThread())
        return;
    _route = routeOf(ownerKey);
    _link();
}

QvApplicationSupport::Dispatch::~Dispatch()
{
    if (!_linked)
        return;
    g_innermost = _outer;
    for (const auto& started : _started)
        started->decide();
    // Back in an owner's code, which may post calls again; or the code that ran unwatched
    // ends.
    if ((_outer && _outer->_taker) || marker().unwatched)
        postMarker();
}

void QvApplicationSupport::Dispatch::_link()
{
    if (_route && _route->removed)
        _route.reset();
    _outer = g_innermost;
    g_innermost = this;
    _linked = true;
    if (_taker || marker().unwatched)
        postMarker();
}

void QvApplicationSupport::Dispatch::_startedHere(std::shared_ptr<Route>& route, ExceptionTaker& taker,
                                                  std::shared_ptr<SlotStart>& started)
{
    if (_route && _route->removed) // removed while its owner's code runs
        _route.reset();
    route = _route;
    taker = _taker;
    // A slot call that began inside the owner's code (a signal it emitted) runs the code of
    // the slot's object's owner, whichever route lists that object; one that was running as
    // that code began does not.
    try {
        auto start = std::make_shared<SlotStart>();
        std::unordered_set<const QObject*> seen;
        auto note = [&start, &seen](const std::shared_ptr<Route>& r) {
            if (r->removed || !r->slotOwners)
                return;
            SlotStart::Noted noted {r, {}};
            ExceptionTaker none;
            r->slotOwners(
                [&noted, &seen](QObject* object) {
                    if (const QObject* sender = SenderOf::of(object))
                        if (seen.insert(object).second)
                            noted.calls.emplace_back(object, sender);
                    return false;
                },
                none);
            if (!noted.calls.empty())
                start->noted.push_back(std::move(noted));
        };
        if (_route)
            note(_route);
        const auto list = currentRoutes();
        for (auto r = list->rbegin(); r != list->rend(); ++r)
            if (*r != _route)
                note(*r);
        if (start->noted.empty())
            return;
        start->running = _taker;
        _started.push_back(start);
        started = std::move(start);
    } catch (...) {} // no memory: the running owner's
}

void QvApplicationSupport::SlotStart::decide()
{
    if (decided)
        return;
    decided = true;
    // Calls that began inside the code noted for two routes are of several owners: nobody's.
    taker = running;
    int answers = 0;
    for (const Noted& n : noted) {
        if (n.route->removed)
            continue;
        auto began = [&n](QObject* object) {
            for (const auto& call : n.calls)
                if (call.first.data() == object)
                    return SenderOf::of(object) != call.second;
            return false;
        };
        ExceptionTaker other;
        bool answered = false;
        try {
            answered = n.route->slotOwners(began, other);
        } catch (...) {}
        if (answered)
            taker = ++answers == 1 ? other : ExceptionTaker();
    }
    noted.clear();
    running = ExceptionTaker();
    const auto waiting = std::move(held);
    held.clear();
    for (const auto& h : waiting) {
        try {
            std::rethrow_exception(h.first);
        } catch (...) {
            take(h.second);
        }
    }
}

void QvApplicationSupport::SlotStart::take(QEvent::Type type)
{
    if (!decided) {
        held.emplace_back(std::current_exception(), type);
        return;
    }
    if (taker) {
        try {
            taker(type);
            return;
        } catch (...) {
            qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                                       QStringLiteral("Exception while an exception was routed: %1")
                                           .arg(exceptionText(std::current_exception())),
                                       QV_LOCATION);
        }
    }
    keep(std::current_exception());
}

void QvApplicationSupport::SlotStart::keep(std::exception_ptr e) const
{
    if (g_support)
        g_support->_keep(e, failed);
    else
        qvApplicationLogger()->log(
            LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
            QStringLiteral("Exception that no route takes: %1: %2").arg(failed, exceptionText(e)), QV_LOCATION);
}

bool QvApplicationSupport::Dispatch::_handOver() const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    try {
        auto handed = std::make_shared<HandedOver>();
        handed->exception = std::current_exception();
        handed->thread = _thread;
        handed->type = _type;
        handed->failed = describe();
        if (QMetaObject::invokeMethod(
                app, [handed] { handed->decide(); }, Qt::QueuedConnection))
            return true;
        handed->decided = true; // the caller keeps it
        return false;
    } catch (...) {
        return false;
    }
}

bool QvApplicationSupport::Dispatch::takeCurrentException() const
{
    if (_thread)
        return _handOver();
    if (!_taker)
        return false;
    try {
        _taker(_type);
        return true;
    } catch (...) {
        qvApplicationLogger()->log(
            LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
            QStringLiteral("Exception while an exception was routed: %1").arg(exceptionText(std::current_exception())),
            QV_LOCATION);
    }
    return false;
}

QString QvApplicationSupport::Dispatch::describe() const
{
    return QStringLiteral("%1 \"%2\" handling event %3")
        .arg(QString::fromLatin1(_className ? _className : "(none)"), _objectName, eventName(_type));
}

QvApplicationSupport::ScopedOwner::ScopedOwner(const void* routeKey, ExceptionTaker taker)
    : _frame(routeKey, std::move(taker))
{}

} // namespace qv
