#include <libutilkit/qvapplication.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libjournal/logger.h>

#include <QAbstractEventDispatcher>
#include <QChildEvent>
#include <QCoreApplication>
#include <QMetaEnum>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {

struct QvApplicationSupport::Route
{
    Route(const void* k, ExceptionRoute c) : key(k), claim(std::move(c)) {}
    const void* const key;
    const ExceptionRoute claim;
    std::atomic<bool> removed {false};
};

namespace {

Logger* qvApplicationLogger()
{
    static Logger* const log = Logger::logger("utilkit.qvapplication");
    return log;
}

int g_signalPipe[2] = {-1, -1}; // [0] written by the handler, [1] read on the GUI thread

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (::write(g_signalPipe[0], &byte, 1) < 0) {
        // Nothing to do inside a signal handler; the loop simply does not hear it.
    }
    errno = saved;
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

std::shared_ptr<Route> routeOf(const void* key)
{
    const auto list = currentRoutes();
    for (const auto& route : *list)
        if (route->key == key)
            return route;
    return nullptr;
}

// The single-shot timers started for a route's owner, until they fire or go away. GUI
// thread only; never destroyed, as the routes.
struct TimerOwner
{
    QPointer<QObject> timer;
    std::shared_ptr<Route> route;
    QvApplicationSupport::ExceptionTaker taker;
};

std::vector<TimerOwner>& timerOwners()
{
    static auto* const owners = new std::vector<TimerOwner>;
    return *owners;
}

// The dispatches and scoped owners running on the GUI thread, innermost first.
QvApplicationSupport::Dispatch* g_innermost = nullptr;

bool onGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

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

QvApplicationSupport::QvApplicationSupport(TerminationHandler* handler) : _handler(handler) {}

QvApplicationSupport::~QvApplicationSupport()
{
    if (g_signalPipe[0] >= 0) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
        g_signalPipe[0] = g_signalPipe[1] = -1;
    }
}

void QvApplicationSupport::watchSignals(QObject* app)
{
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        qvApplicationLogger()->log(LogLevel::getWarning(), SYSCALL, QStringLiteral("QVAPPLICATION_NOSIGNALWATCH"),
                                   QStringLiteral("Termination signals are not watched."), QV_LOCATION);
        return;
    }
    ::fcntl(g_signalPipe[0], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [this]() {
        unsigned char byte = 0;
        if (::read(g_signalPipe[1], &byte, 1) != 1)
            return;
        qvApplicationLogger()->log(LogLevel::getInfo(), SYSCALL, QStringLiteral("QVAPPLICATION_SIGNAL"),
                                   QStringLiteral("Signal %1 received: ending the event loop.").arg(int(byte)),
                                   QV_LOCATION);
        // Whoever sent the signal is not at the screen: a failure on the way out must be
        // reported without waiting for a click.
        DialogService::setUnattended();
        if (_handler)
            _handler->terminationRequested(byte);
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void QvApplicationSupport::handleCurrentException(const Dispatch& dispatch)
{
    if (dispatch.takeCurrentException())
        return;
    const std::exception_ptr e = std::current_exception();
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(_keptMutex);
        if (!_kept) {
            _kept = e;
            first = true;
        }
    }
    const QString what = QStringLiteral("%1: %2").arg(dispatch.describe(), exceptionText(e));
    if (!first) {
        qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                                   QStringLiteral("Exception after the event loop was ended: %1").arg(what),
                                   QV_LOCATION);
        return;
    }
    qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                               QStringLiteral("Exception in the event loop, which ends: %1").arg(what), QV_LOCATION);
    if (onGuiThread())
        QCoreApplication::exit(-1);
    else if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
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

void QvApplicationSupport::addExceptionRoute(const void* key, ExceptionRoute route)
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
        list->push_back(std::make_shared<Route>(key, std::move(route)));
    r.list = std::move(list);
}

void QvApplicationSupport::removeExceptionRoute(const void* key) { addExceptionRoute(key, ExceptionRoute()); }

QvApplicationSupport::Dispatch::Dispatch(QObject* receiver, QEvent* event)
    : _type(event ? event->type() : QEvent::None), _className(receiver ? receiver->metaObject()->className() : nullptr),
      _objectName(receiver ? receiver->objectName() : QString())
{
    if (!receiver || !event || !onGuiThread())
        return;
    if (_type == QEvent::ChildAdded && receiver == QAbstractEventDispatcher::instance()) {
        // A single-shot timer is being made (its QObject part only): it belongs to the
        // owner of the code running now, the innermost dispatch or scoped owner.
        const Dispatch* frame = g_innermost;
        std::shared_ptr<Route> route;
        if (frame && frame->_taker)
            route = frame->_route ? frame->_route : routeOf(frame->_ownerKey);
        if (route) {
            auto& owners = timerOwners();
            owners.erase(std::remove_if(owners.begin(), owners.end(), [](const TimerOwner& o) { return !o.timer; }),
                         owners.end());
            owners.push_back({static_cast<QChildEvent*>(event)->child(), std::move(route), frame->_taker});
        }
    } else if (_type == QEvent::Timer) {
        auto& owners = timerOwners();
        const auto owner = std::find_if(owners.begin(), owners.end(),
                                        [receiver](const TimerOwner& o) { return o.timer.data() == receiver; });
        if (owner != owners.end()) {
            _route = std::move(owner->route);
            _taker = std::move(owner->taker);
            owners.erase(owner);
        }
    }
    if (!_taker) {
        const auto list = currentRoutes();
        for (auto r = list->rbegin(); r != list->rend() && !_taker; ++r) {
            if ((*r)->removed)
                continue;
            try {
                _taker = (*r)->claim(receiver);
            } catch (...) {
                _taker = nullptr;
            }
            if (_taker)
                _route = *r;
        }
    }
    _link();
}

QvApplicationSupport::Dispatch::Dispatch(const void* ownerKey, ExceptionTaker taker)
    : _ownerKey(ownerKey), _taker(std::move(taker)), _type(QEvent::None)
{
    if (onGuiThread())
        _link();
}

QvApplicationSupport::Dispatch::~Dispatch()
{
    if (_linked)
        g_innermost = _outer;
}

void QvApplicationSupport::Dispatch::_link()
{
    _outer = g_innermost;
    g_innermost = this;
    _linked = true;
}

bool QvApplicationSupport::Dispatch::takeCurrentException() const
{
    if (!_route || !_taker || _route->removed)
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
