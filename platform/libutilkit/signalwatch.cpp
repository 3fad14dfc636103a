#include <libutilkit/signalwatch.h>

#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logger.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace qv {

namespace {

Logger* watchLogger()
{
    static Logger* const log = Logger::logger("utilkit.qvapplication");
    return log;
}

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Bytes on the watch's pipe besides the signals' numbers.
constexpr unsigned char kStop = 0;
constexpr unsigned char kArm = 0xff;
// How often the GUI thread copies what the watch would tell.
constexpr int kListsMs = 1000;

int g_toWatch[2] = {-1, -1}; // [0] written by the handler, arm() and stop(); [1] read by the watch
int g_toGui[2] = {-1, -1};   // [0] written by the watch; [1] read on the GUI thread
std::thread* g_watch = nullptr;
QPointer<QObject> g_guiSide; // the notifier, the copying timer and the session's filter

// What the GUI thread listed last. Never destroyed: the watch may read it as the process ends.
struct Lists
{
    std::timed_mutex mutex;
    QStringList unsaved;
    QStringList running;
};

Lists& lists()
{
    static Lists* const l = new Lists;
    return *l;
}

extern "C" void onTerminationSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (::write(g_toWatch[0], &byte, 1) < 0) {
        // Nothing to do inside a signal handler; the end is then not heard.
    }
    errno = saved;
}

extern "C" void onLateAlarm(int)
{
    // The log itself did not answer (a log on the share that holds the program).
    ::_exit(255);
}

const sigset_t& terminationSignals()
{
    static const sigset_t termination = [] {
        sigset_t mask;
        sigemptyset(&mask);
        for (int s : kSignals)
            sigaddset(&mask, s);
        return mask;
    }();
    return termination;
}

void copyLists()
{
    QStringList unsaved;
    try {
        unsaved = UnsavedWork::unsaved();
    } catch (...) {
        unsaved << QStringLiteral("(unknown)");
    }
    const QStringList running = RunningWork::running();
    Lists& l = lists();
    std::lock_guard<std::timed_mutex> lock(l.mutex);
    l.unsaved = unsaved;
    l.running = running;
}

// "\040" and the like in /proc/self/mountinfo.
std::string unescaped(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4) {
            out += char(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

std::string readProcFile(const std::string& path)
{
    std::string text;
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        text.append(buffer, n);
    std::fclose(f);
    return text;
}

// The files this process holds open on FUSE mounts, by mount point. Only the kernel's own
// tables are read (procfs), never the files or their file systems.
std::map<std::string, std::set<std::string>> filesOnFuse()
{
    std::map<std::string, std::string> fuseMounts; // mount id -> mount point
    const std::string mountinfo = readProcFile("/proc/self/mountinfo");
    std::size_t start = 0;
    while (start < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', start);
        if (end == std::string::npos)
            end = mountinfo.size();
        const std::string line = mountinfo.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> fields;
        std::size_t at = 0;
        while (at < line.size()) {
            std::size_t space = line.find(' ', at);
            if (space == std::string::npos)
                space = line.size();
            fields.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        // id parent major:minor root mount-point options [optional ...] - type source super-options
        std::size_t dash = 6;
        while (dash < fields.size() && fields[dash] != "-")
            ++dash;
        if (fields.size() < 5 || dash + 1 >= fields.size())
            continue;
        if (fields[dash + 1].compare(0, 4, "fuse") == 0)
            fuseMounts[fields[0]] = unescaped(fields[4]);
    }
    std::map<std::string, std::set<std::string>> held;
    if (fuseMounts.empty())
        return held;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return held;
    while (const dirent* entry = ::readdir(fds)) {
        const std::string fd = entry->d_name;
        if (fd.empty() || fd.find_first_not_of("0123456789") != std::string::npos || std::stoi(fd) == ::dirfd(fds))
            continue;
        const std::string info = readProcFile("/proc/self/fdinfo/" + fd);
        const std::size_t key = info.find("mnt_id:");
        if (key == std::string::npos)
            continue;
        std::size_t value = info.find_first_not_of(" \t", key + 7);
        const std::size_t valueEnd = info.find_first_of(" \t\n", value);
        if (value == std::string::npos)
            continue;
        const auto mount = fuseMounts.find(info.substr(value, valueEnd - value));
        if (mount == fuseMounts.end())
            continue;
        char target[4096];
        const ssize_t n = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1);
        held[mount->second].insert(n > 0 ? std::string(target, std::size_t(n)) : "fd " + fd);
    }
    ::closedir(fds);
    return held;
}

[[noreturn]] void endNow(unsigned char why)
{
    std::signal(SIGALRM, onLateAlarm);
    ::alarm(3);
    QStringList unsaved;
    QStringList running;
    {
        Lists& l = lists();
        std::lock_guard<std::timed_mutex> lock(l.mutex);
        unsaved = l.unsaved;
        running = l.running;
    }
    const QString cause = why == kArm ? QStringLiteral("the session's end") : QStringLiteral("signal %1").arg(int(why));
    Logger* log = watchLogger();
    log->forceLog(LogLevel::getError(), SYSCALL, QStringLiteral("QVAPPLICATION_END_HELD"),
                  QStringLiteral("The program did not end within %1 s of %2 (its window's thread does not answer): it "
                                 "ends now with 255, without the saves of its end (window layout, preferences).")
                      .arg(SignalWatch::endSeconds)
                      .arg(cause),
                  QV_LOCATION);
    for (const QString& what : unsaved)
        log->forceLog(LogLevel::getError(), USEREVENT, QStringLiteral("QVAPPLICATION_END_UNSAVED"),
                      QStringLiteral("Not saved as the program ends: %1.").arg(what), QV_LOCATION);
    for (const QString& what : running)
        log->forceLog(LogLevel::getError(), USEREVENT, QStringLiteral("QVAPPLICATION_END_CUT"),
                      QStringLiteral("Cut short as the program ends: %1.").arg(what), QV_LOCATION);
    for (const auto& share : filesOnFuse()) {
        QStringList files;
        for (const std::string& file : share.second)
            files << QString::fromLocal8Bit(file.c_str());
        log->forceLog(LogLevel::getError(), FILESYSTEM, QStringLiteral("QVAPPLICATION_END_SHARE"),
                      QStringLiteral("The end waits on the share %1 until its server answers: %2 %3 open there.")
                          .arg(QString::fromLocal8Bit(share.first.c_str()), files.join(QStringLiteral(", ")),
                               files.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")),
                      QV_LOCATION);
    }
    ::_exit(255);
}

void watch(int fd)
{
    using Clock = std::chrono::steady_clock;
    bool armed = false;
    unsigned char why = 0;
    Clock::time_point deadline;
    for (;;) {
        int timeout = -1;
        if (armed)
            timeout = int(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
        pollfd p {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return;
        if (ready == 0) {
            if (armed && Clock::now() >= deadline)
                endNow(why);
            continue;
        }
        unsigned char bytes[16];
        const ssize_t n = ::read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char b = bytes[i];
            if (b == kStop)
                return;
            if (!armed) {
                armed = true;
                why = b;
                deadline = Clock::now() + std::chrono::seconds(SignalWatch::endSeconds);
            }
            if (b != kArm && ::write(g_toGui[0], &b, 1) < 0) {
                // The GUI thread's pipe is full: it has signals enough to read.
            }
        }
    }
}

// The GUI thread's side: the signals handed over, the lists copied, the session's end.
class GuiSide : public QObject
{
public:
    GuiSide(QObject* app, std::function<void(int)> onSignal) : QObject(app), _app(app), _onSignal(std::move(onSignal))
    {
        auto* notifier = new QSocketNotifier(g_toGui[1], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this]() {
            unsigned char byte = 0;
            if (::read(g_toGui[1], &byte, 1) != 1)
                return;
            copyLists();
            _onSignal(byte);
        });
        auto* timer = new QTimer(this);
        timer->setInterval(kListsMs);
        connect(timer, &QTimer::timeout, this, [] { copyLists(); });
        timer->start();
        app->installEventFilter(this);
    }

protected:
    // Qt hands the session manager's Die to the application object as a Quit event; so it does
    // the close of the last window, which ends the program already under way.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != _app || event->type() != QEvent::Quit || ProgramEnd::underWay())
            return false;
        copyLists();
        SignalWatch::arm();
        _onSignal(0);
        return true;
    }

private:
    QObject* _app;
    std::function<void(int)> _onSignal;
};

void closePipes()
{
    for (int* pipe : {g_toWatch, g_toGui})
        for (int i = 0; i < 2; ++i)
            if (pipe[i] >= 0) {
                ::close(pipe[i]);
                pipe[i] = -1;
            }
}

} // namespace

bool SignalWatch::start(QObject* app, std::function<void(int signalNumber)> onSignal)
{
    if (g_watch)
        return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_toWatch) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_toGui) != 0) {
        closePipes();
        return false;
    }
    ::fcntl(g_toWatch[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_toGui[0], F_SETFL, O_NONBLOCK);
    try {
        g_watch = new std::thread(watch, g_toWatch[1]);
    } catch (const std::exception&) {
        closePipes();
        return false;
    }
    g_guiSide = new GuiSide(app, std::move(onSignal));
    copyLists();
    struct sigaction action = {};
    action.sa_handler = &onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals)
        ::sigaction(s, &action, nullptr);
    // Kept from the GUI thread, and from the threads it starts from now on: a thread held in the
    // kernel by a share whose server stopped runs no handler, and the kernel hands a process's
    // signal to the main thread first. The watch and the threads Qt started already take them.
    ::pthread_sigmask(SIG_BLOCK, &terminationSignals(), nullptr);
    return true;
}

void SignalWatch::lastListed(QStringList& unsaved, QStringList& running)
{
    Lists& l = lists();
    // The lock is held only for copies; one held longer is held by a thread that stopped.
    std::unique_lock<std::timed_mutex> lock(l.mutex, std::chrono::milliseconds(100));
    if (!lock.owns_lock()) {
        unsaved = running = QStringList {QStringLiteral("(unknown)")};
        return;
    }
    unsaved = l.unsaved;
    running = l.running;
}

void SignalWatch::arm()
{
    if (g_toWatch[0] >= 0 && ::write(g_toWatch[0], &kArm, 1) < 0) {
        // A full pipe holds signals already: the watch is armed.
    }
}

void SignalWatch::stop()
{
    if (!g_watch)
        return;
    for (int s : kSignals)
        std::signal(s, SIG_DFL);
    ::pthread_sigmask(SIG_UNBLOCK, &terminationSignals(), nullptr);
    // Blocking: the stop must reach the watch even behind a full pipe.
    ::fcntl(g_toWatch[0], F_SETFL, 0);
    if (::write(g_toWatch[0], &kStop, 1) == 1)
        g_watch->join();
    else
        g_watch->detach();
    delete g_watch;
    g_watch = nullptr;
    delete g_guiSide.data();
    closePipes();
}

} // namespace qv
