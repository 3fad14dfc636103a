#include <libutilkit/qvapplication.h>

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libjournal/logger.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace qv {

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

std::vector<std::pair<const void*, QvApplicationSupport::ExceptionRoute>>& exceptionRoutes()
{
    static std::vector<std::pair<const void*, QvApplicationSupport::ExceptionRoute>> routes;
    return routes;
}

QString describe(std::exception_ptr e)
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
                      QStringLiteral("Signal %1 received: ending the event loop.").arg(int(byte)), QV_LOCATION);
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

void QvApplicationSupport::keepCurrentException()
{
    const std::exception_ptr e = std::current_exception();
    if (_kept) {
        qvApplicationLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                      QStringLiteral("Exception after the event loop was ended: %1").arg(describe(e)), QV_LOCATION);
        return;
    }
    _kept = e;
    QCoreApplication::exit(-1);
}

void QvApplicationSupport::rethrowKept()
{
    if (!_kept)
        return;
    std::exception_ptr e = _kept;
    _kept = nullptr;
    std::rethrow_exception(e);
}

void QvApplicationSupport::addExceptionRoute(const void* key, ExceptionRoute route)
{
    removeExceptionRoute(key);
    if (route)
        exceptionRoutes().emplace_back(key, std::move(route));
}

void QvApplicationSupport::removeExceptionRoute(const void* key)
{
    auto& routes = exceptionRoutes();
    routes.erase(std::remove_if(routes.begin(), routes.end(), [key](const auto& r) { return r.first == key; }),
                 routes.end());
}

bool QvApplicationSupport::routeCurrentException(QObject* receiver)
{
    // A copy: a route may add or remove routes while it reports.
    const auto routes = exceptionRoutes();
    for (auto r = routes.rbegin(); r != routes.rend(); ++r) {
        try {
            if (r->second(receiver))
                return true;
        } catch (...) {
            qvApplicationLogger()->log(
                LogLevel::getError(), SOFTWARE, QStringLiteral("QVAPPLICATION_EXCEPTION"),
                QStringLiteral("Exception while an exception was routed: %1").arg(describe(std::current_exception())),
                QV_LOCATION);
            return false;
        }
    }
    return false;
}

} // namespace qv
