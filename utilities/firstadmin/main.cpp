// firstadmin: makes an installation's users file with its first administrator.
//
//   firstadmin [--folder DIR] [LOGIN]
//
// The users file "users.enc" goes into DIR, else into the folder named by
// QVLUMORA_WRITE_USERS (made when missing); LOGIN defaults to "admin". The password is
// asked twice on the terminal without echo, or read as two lines from standard input when
// that is not a terminal; it is never taken from the command line and only its salted
// hash is stored. The key file is the one the programs use (users_key_file of the
// configuration under VOVOVUVU_VIVO when that is set, else "users.key" beside the users
// file): an existing one is used as it is, a missing one is made with a random key and
// IV, mode 0600. An existing users file is never replaced, not even one made by a run at
// the same time: runs on one users folder or one key folder take turns and one makes the
// file. A key or users file that is not a regular file is refused, and so is a key file that
// is the users file itself, before the key is written. What a run killed halfway may leave
// depends on the folder (SafeSave's create modes); the next run removes what its records
// prove, under the locks, and says which records it left because they are not its user's.
// Exit status: 0 done, 1 refused or failed (nothing left behind), 2 bad arguments.

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libbasics/safesave.h>
#include <libsettings/configmgr.h>
#include <libuseraccess/encryptedfile.h>
#include <libuseraccess/passfile.h>
#include <libuseraccess/passwordhash.h>
#include <libuseraccess/user.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// The longest password the login and password dialogs accept.
constexpr int kMaxPasswordChars = 32;
constexpr std::size_t kMaxLineBytes = 1024;

void say(FILE* to, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

int refuse(const QString& text)
{
    say(stderr, QStringLiteral("firstadmin: ") + text);
    return 1;
}

void wipe(std::string& s)
{
    volatile char* p = s.empty() ? nullptr : &s[0];
    for (std::size_t i = 0; i < s.size(); ++i)
        p[i] = 0;
    s.clear();
}

void writeAll(int fd, const char* text) { qv::writeAll(fd, text, std::strlen(text)); }

// While a secret is asked on the terminal: its settings before, the same without echo, and
// the prompt. The signal handlers below only make async-signal-safe calls.
struct termios g_savedTerminal;
struct termios g_quietTerminal;
const char* volatile g_prompt = "";
volatile std::sig_atomic_t g_echoOff = 0;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void setHandler(int signalNumber, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
}

// Takes the signal's default action at once (it is blocked while its handler runs).
void raiseNow(int signalNumber)
{
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    setHandler(signalNumber, SIG_DFL);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
}

extern "C" void restoreTerminalAndDie(int signalNumber)
{
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    raiseNow(signalNumber);
}

// A stopped program leaves the terminal as it found it; once continued (fg) echo is off
// again before the prompt is shown again.
extern "C" void stopWithTerminalRestored(int signalNumber)
{
    const int savedErrno = errno;
    if (g_echoOff)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
    raiseNow(signalNumber);
    setHandler(signalNumber, stopWithTerminalRestored);
    if (g_echoOff) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &g_quietTerminal);
        writeAll(STDERR_FILENO, g_prompt);
    }
    errno = savedErrno;
}

// One line of standard input without its line end; false at end of input or on a line
// longer than kMaxLineBytes.
bool readLine(std::string& line)
{
    line.clear();
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF)
            return !line.empty();
        if (c == '\n')
            break;
        if (line.size() == kMaxLineBytes) {
            wipe(line);
            while ((std::fgetc(stdin)) != '\n' && !std::feof(stdin)) {}
            return false;
        }
        line.push_back(char(c));
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

// Asks for one secret: on a terminal with a prompt shown only once echo is off.
bool readSecret(bool terminal, const char* prompt, std::string& secret)
{
    if (!terminal)
        return readLine(secret);
    if (::tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return false;
    g_quietTerminal = g_savedTerminal;
    g_quietTerminal.c_lflag &= ~tcflag_t(ECHO);
    g_quietTerminal.c_lflag |= ECHONL;
    g_prompt = prompt;

    // The handled signals wait while echo and handlers change.
    sigset_t handled;
    sigset_t previous;
    sigemptyset(&handled);
    for (int s : kEndingSignals)
        sigaddset(&handled, s);
    sigaddset(&handled, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &handled, &previous);
    for (int s : kEndingSignals)
        setHandler(s, restoreTerminalAndDie);
    setHandler(SIGTSTP, stopWithTerminalRestored);
    g_echoOff = 1;
    const bool quietOk = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_quietTerminal) == 0;
    if (quietOk)
        writeAll(STDERR_FILENO, prompt);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);

    const bool got = quietOk && readLine(secret);

    ::sigprocmask(SIG_BLOCK, &handled, nullptr);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedTerminal);
    g_echoOff = 0;
    for (int s : kEndingSignals)
        setHandler(s, SIG_DFL);
    setHandler(SIGTSTP, SIG_DFL);
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    return got;
}

// Makes the runs that make a users file take turns on its folder and on its key's folder
// (where users folders share a key): for the holder, finding no users file, making the key
// file and making the users file are one step. The folders are locked in one order (device,
// then inode), so that runs whose folders cross never deadlock.
class FolderLocks
{
public:
    explicit FolderLocks(const QStringList& folders)
    {
        for (const QString& folder : folders) {
            const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (fd < 0)
                continue;
            if (::fstat(fd, &st) != 0 || std::any_of(_held.begin(), _held.end(), [&](const Held& h) {
                    return h.dev == st.st_dev && h.ino == st.st_ino;
                })) {
                ::close(fd);
                continue;
            }
            _held.push_back({fd, st.st_dev, st.st_ino, folder});
        }
        std::sort(_held.begin(), _held.end(),
                  [](const Held& a, const Held& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; });
    }
    ~FolderLocks()
    {
        for (const Held& h : _held)
            ::close(h.fd);
    }
    FolderLocks(const FolderLocks&) = delete;
    FolderLocks& operator=(const FolderLocks&) = delete;

    // Empty once every folder is held, else the folder another run held for kWaitMs. A
    // folder that cannot be opened or takes no lock is passed: the exclusive creation of each
    // file still keeps runs from replacing each other's.
    QString acquire()
    {
        constexpr qint64 kWaitMs = 30000;
        QElapsedTimer waited;
        waited.start();
        bool told = false;
        for (const Held& h : _held) {
            while (::flock(h.fd, LOCK_EX | LOCK_NB) != 0) {
                if (errno != EWOULDBLOCK && errno != EINTR)
                    break;
                if (waited.elapsed() > kWaitMs)
                    return h.folder;
                if (!told && errno == EWOULDBLOCK) {
                    say(stderr, QStringLiteral("firstadmin: another run is making a users file or its key in %1; "
                                               "waiting for it.")
                                    .arg(h.folder));
                    told = true;
                }
                const struct timespec pause = {0, 10 * 1000 * 1000};
                ::nanosleep(&pause, nullptr);
            }
        }
        return QString();
    }

private:
    struct Held
    {
        int fd;
        dev_t dev;
        ino_t ino;
        QString folder;
    };
    std::vector<Held> _held;
};

int usage(FILE* to, int status)
{
    say(to, QStringLiteral("usage: firstadmin [--folder DIR] [LOGIN]\n"
                           "Makes users.enc in DIR (default: $QVLUMORA_WRITE_USERS) with the administrator LOGIN\n"
                           "(default: admin), and its key file when there is none. The password is asked on the\n"
                           "terminal (or read as two lines from standard input) and stored as a salted hash."));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QString folder = QString::fromLocal8Bit(qgetenv("QVLUMORA_WRITE_USERS"));
    QString login = QStringLiteral("admin");
    bool loginGiven = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return usage(stdout, 0);
        if (arg == QLatin1String("--folder") && i + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[++i]);
        } else if (!arg.startsWith(QLatin1Char('-')) && !loginGiven) {
            login = arg;
            loginGiven = true;
        } else {
            return usage(stderr, 2);
        }
    }
    if (folder.isEmpty())
        return refuse(QStringLiteral("QVLUMORA_WRITE_USERS is not set and no --folder was given."));
    if (!qv::PassFile::isValidLogin(login))
        return refuse(QStringLiteral("the login must be 1 to 16 letters, digits, '_' or '-', and not \"default\"."));

    const QString usersPath = QDir::cleanPath(QDir(folder).absolutePath()) + QStringLiteral("/users.enc");
    const auto usersFileExists = [&usersPath]() {
        const QFileInfo info(usersPath);
        return info.exists() || info.isSymLink();
    };

    QString keyPath;
    try {
        // The key file named by the installation's configuration, as the programs read it.
        const QByteArray resources = qgetenv("VOVOVUVU_VIVO");
        if (!resources.isEmpty())
            qv::SimpleSingleton<qv::ConfigMgr>::instance()->load(
                QStringLiteral("main"), QString::fromLocal8Bit(resources) + QStringLiteral("/etc/config/qvmain.xml"));
        keyPath = qv::EncryptedFile::keyFilePath(usersPath);
        // A key file that is the users file would be made in its place, in clear.
        qv::EncryptedFile::checkKeyFile(usersPath);
        // Takes the folder lock and clears what runs killed while they made the files left (a
        // part of a users file must not read as one that exists); says why nothing may be made,
        // or nothing.
        const QStringList lockedFolders {folder, QFileInfo(keyPath).absolutePath()};
        QStringList told;
        // Records that prove nothing to this run (another user's, in a folder others may write
        // into) are said once, and stay with what they name.
        const auto removeLeftovers = [&told](const QString& path) {
            for (const qv::SafeSave::Unproven& u : qv::SafeSave::removeLeftovers(path)) {
                if (told.contains(u.record))
                    continue;
                told << u.record;
                say(stderr, QStringLiteral("firstadmin: %1 is not taken for a record of this user's runs (%2): it "
                                           "and the files it names are left as they are.")
                                .arg(u.record, u.why));
            }
        };
        const auto lockedRefusal = [&](FolderLocks& lock) -> QString {
            const QString held = lock.acquire();
            if (!held.isEmpty())
                return QStringLiteral("another run is making the users file in %1; nothing was changed.").arg(held);
            removeLeftovers(keyPath);
            removeLeftovers(usersPath);
            if (usersFileExists()) {
                const QFileInfo info(usersPath);
                if (info.isFile() && !info.isSymLink() && info.size() == 0)
                    return QStringLiteral("the users file %1 is empty, as a run stopped while it made the file leaves "
                                          "it: remove it and run firstadmin again; nothing was changed.")
                        .arg(usersPath);
                return QStringLiteral("the users file %1 already exists; nothing was changed.").arg(usersPath);
            }
            return QString();
        };
        {
            FolderLocks lock(lockedFolders);
            const QString refusal = lockedRefusal(lock);
            if (!refusal.isEmpty())
                return refuse(refusal);
        }

        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        std::string first;
        std::string second;
        const bool got = readSecret(terminal, "Password of the administrator: ", first) &&
                         readSecret(terminal, "The same password again: ", second);
        const bool same = got && first == second;
        QString password = QString::fromLocal8Bit(first.data(), int(first.size()));
        wipe(first);
        wipe(second);
        if (!got)
            return refuse(QStringLiteral("no password was given."));
        if (!same)
            return refuse(QStringLiteral("the two passwords differ."));
        if (password.isEmpty() || password.size() > kMaxPasswordChars)
            return refuse(QStringLiteral("the password must have 1 to %1 characters.").arg(kMaxPasswordChars));
        if (qv::PasswordHash::hasForbiddenChar(password))
            return refuse(QStringLiteral("the password must not contain ':' or control characters."));

        if (!QDir().mkpath(folder))
            return refuse(QStringLiteral("cannot make the folder %1.").arg(folder));
        qv::User admin;
        admin.name(login);
        admin.password(qv::PasswordHash::hash(password));
        password.fill(QLatin1Char(' '));
        admin.addRole(qv::ROLE_ADMIN);
        qv::PassFile users;
        users.loginMode(0);
        users.push_back(admin);

        FolderLocks lock(lockedFolders);
        const QString refusal = lockedRefusal(lock);
        if (!refusal.isEmpty())
            return refuse(refusal);
        qv::EncryptedFile::checkKeyFile(usersPath);
        bool madeKey = false;
        try {
            if (!QFileInfo::exists(keyPath) && !QFileInfo(keyPath).isSymLink()) {
                qv::EncryptedFile::createKeyFile(keyPath, usersPath);
                madeKey = true;
            }
            users.createFile(usersPath);
        } catch (const qv::BaseException& e) {
            // Still under the lock. A users file that another program made meanwhile may be
            // enciphered with the new key, which then stays.
            const bool keyKept = madeKey && usersFileExists() && !qv::DirChecker::isSameFile(keyPath, usersPath);
            if (madeKey && !keyKept)
                QFile::remove(keyPath);
            if (e.getCode() == QLatin1String("EF_W_EXISTS"))
                return refuse(
                    keyKept
                        ? QStringLiteral("the users file %1 was made meanwhile; the new key file %2 is kept for it.")
                              .arg(usersPath, keyPath)
                        : QStringLiteral("the users file %1 already exists; nothing was changed.").arg(usersPath));
            throw;
        }
    } catch (const qv::BaseException& e) {
        return refuse(e.getMessage().trimmed() + QStringLiteral(" (") + e.getCode() + QLatin1Char(')'));
    }
    say(stdout, QStringLiteral("Made %1 with the administrator %2 (key file %3).").arg(usersPath, login, keyPath));
    return 0;
}
