// The end of the program as a user brings it on a desktop: File > Quit with players open, the
// browser's window closed by the window manager, and a logout of the session (a session manager
// of the test's own speaks XSMP to the program, as a desktop's does). The program runs on an X
// server of its own with a window manager (Xvfb with openbox), driven by xdotool.
#include "deskprogram.h"

#include <probeframe.h>
#include <testenv.h>
#include <testmovie.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace scopedeskend {

using qv::test::TestMovie;

// A session manager with one client at most, on a thread of its own (libICE and libSM are used
// there only). It registers the client, answers its first save as every session manager does,
// and on logout() asks it to save with the shutdown coming, granting the interaction it asks for;
// once the client is done it tells it to die, unless it cancelled the shutdown.
class SessionManager
{
public:
    SessionManager()
    {
        IceSetIOErrorHandler([](IceConn) {});
        char error[256] = "";
        if (!SmsInitialize(
                const_cast<char*>("qvtest"), const_cast<char*>("1.0"), &SessionManager::newClient, this,
                [](char*) -> Bool { return True; }, sizeof error, error)) {
            _failure = QStringLiteral("SmsInitialize: %1").arg(QString::fromLocal8Bit(error));
            return;
        }
        IceListenObj* listen = nullptr;
        int count = 0;
        if (!IceListenForConnections(&count, &listen, sizeof error, error) || count == 0) {
            _failure = QStringLiteral("IceListenForConnections: %1").arg(QString::fromLocal8Bit(error));
            return;
        }
        for (int i = 0; i < count; ++i) {
            IceSetHostBasedAuthProc(listen[i], [](char*) -> Bool { return True; });
            _listen.push_back(listen[i]);
        }
        char* ids = IceComposeNetworkIdList(count, listen);
        _address = QString::fromLocal8Bit(ids);
        std::free(ids);
        if (::pipe(_wake) != 0) {
            _failure = QStringLiteral("no pipe");
            return;
        }
        _thread = std::thread([this] { _run(); });
    }
    ~SessionManager()
    {
        if (_thread.joinable()) {
            _command('q');
            _thread.join();
        }
    }
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    const QString& failure() const { return _failure; }
    // What SESSION_MANAGER names for the clients.
    const QString& address() const { return _address; }

    // Waits until a client has registered and answered the first save.
    bool waitForClient(int ms)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        return _changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _saves >= 1; });
    }
    // The logout: a save of the session with the shutdown coming, interaction allowed.
    void logout() { _command('l'); }
    // Waits until the client answered the logout's save; whether it cancelled the shutdown.
    bool waitForAnswer(int ms, bool& cancelled)
    {
        std::unique_lock<std::mutex> lock(_mutex);
        const bool answered =
            _changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return _saves >= 2 || _cancelled; });
        cancelled = _cancelled;
        return answered;
    }

private:
    static Status newClient(SmsConn conn, SmPointer data, unsigned long* mask, SmsCallbacks* callbacks, char**)
    {
        auto* self = static_cast<SessionManager*>(data);
        self->_client = conn;
        *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
                SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
                SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
                SmsGetPropertiesProcMask;
        callbacks->register_client.callback = [](SmsConn c, SmPointer, char* previous) -> Status {
            std::free(previous);
            SmsRegisterClientReply(c, SmsGenerateClientID(c));
            // A new client saves once at once (the protocol's first save).
            SmsSaveYourself(c, SmSaveLocal, False, SmInteractStyleNone, False);
            return 1;
        };
        callbacks->register_client.manager_data = self;
        callbacks->interact_request.callback = [](SmsConn c, SmPointer, int) { SmsInteract(c); };
        callbacks->interact_done.callback = [](SmsConn c, SmPointer d, Bool cancel) {
            auto* s = static_cast<SessionManager*>(d);
            if (cancel) {
                SmsShutdownCancelled(c);
                s->_note([s] { s->_cancelled = true; });
            }
        };
        callbacks->interact_done.manager_data = self;
        callbacks->save_yourself_request.callback = [](SmsConn, SmPointer, int, Bool, int, Bool, Bool) {};
        callbacks->save_yourself_phase2_request.callback = [](SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); };
        callbacks->save_yourself_done.callback = [](SmsConn c, SmPointer d, Bool) {
            auto* s = static_cast<SessionManager*>(d);
            bool die = false;
            s->_note([s, &die] { die = ++s->_saves >= 2 && !s->_cancelled; });
            if (die)
                SmsDie(c);
        };
        callbacks->save_yourself_done.manager_data = self;
        // The ICE connection is closed by the loop once the client has gone.
        callbacks->close_connection.callback = [](SmsConn c, SmPointer d, int count, char** reasons) {
            SmFreeReasons(count, reasons);
            static_cast<SessionManager*>(d)->_client = nullptr;
            SmsCleanUp(c);
        };
        callbacks->close_connection.manager_data = self;
        callbacks->set_properties.callback = [](SmsConn, SmPointer, int count, SmProp** props) {
            for (int i = 0; i < count; ++i)
                SmFreeProperty(props[i]);
            std::free(props);
        };
        callbacks->delete_properties.callback = [](SmsConn, SmPointer, int count, char** names) {
            for (int i = 0; i < count; ++i)
                std::free(names[i]);
            std::free(names);
        };
        callbacks->get_properties.callback = [](SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); };
        return 1;
    }

    template <class Change>
    void _note(Change change)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            change();
        }
        _changed.notify_all();
    }
    void _command(char c)
    {
        if (::write(_wake[1], &c, 1) != 1) {
            // The thread has ended.
        }
    }
    void _run()
    {
        std::vector<IceConn> connections;
        for (;;) {
            std::vector<pollfd> fds {{_wake[0], POLLIN, 0}};
            for (IceListenObj l : _listen)
                fds.push_back({IceGetListenConnectionNumber(l), POLLIN, 0});
            for (IceConn c : connections)
                fds.push_back({IceConnectionNumber(c), POLLIN, 0});
            if (::poll(fds.data(), nfds_t(fds.size()), -1) < 0)
                continue;
            if (fds[0].revents & POLLIN) {
                char c = 0;
                if (::read(_wake[0], &c, 1) != 1 || c == 'q')
                    return;
                if (c == 'l' && _client)
                    SmsSaveYourself(_client, SmSaveGlobal, True, SmInteractStyleAny, False);
            }
            for (std::size_t i = 0; i < _listen.size(); ++i)
                if (fds[1 + i].revents & POLLIN) {
                    IceAcceptStatus status;
                    if (IceConn c = IceAcceptConnection(_listen[i], &status))
                        connections.push_back(c);
                }
            std::vector<IceConn> alive;
            for (std::size_t i = 0; i < connections.size(); ++i) {
                IceConn c = connections[i];
                const short events = fds[1 + _listen.size() + i].revents;
                if ((events & (POLLIN | POLLHUP | POLLERR)) &&
                    IceProcessMessages(c, nullptr, nullptr) == IceProcessMessagesIOError) {
                    IceSetShutdownNegotiation(c, False);
                    IceCloseConnection(c);
                    continue;
                }
                if (IceConnectionStatus(c) != IceConnectIOError && IceConnectionStatus(c) != IceConnectRejected)
                    alive.push_back(c);
            }
            connections = alive;
        }
    }

    QString _failure;
    QString _address;
    std::vector<IceListenObj> _listen;
    int _wake[2] = {-1, -1};
    std::thread _thread;
    SmsConn _client = nullptr; // the session manager's thread only
    std::mutex _mutex;
    std::condition_variable _changed;
    int _saves = 0;
    bool _cancelled = false;
};

class ScopedeskEnd : public qv::test::DeskTest
{
protected:
    ScopedeskEnd() : DeskTest({"Xvfb", "xdotool", "openbox"}) {}
    void SetUp() override
    {
        DeskTest::SetUp();
        if (IsSkipped())
            return;
        TestMovie movie(96, 96);
        std::vector<double> seconds;
        for (int k = 0; k < 200; ++k)
            seconds.push_back(0.1 * k);
        movie.pixType(QV_SHORT).frameSeconds(seconds);
        for (int k = 0; k < 200; ++k)
            movie.frame(qv::test::probeFrame(96, 96, unsigned(k % 5 + 1), 5.0, 0.55));
        for (const char* name : {"a.zrv", "b.zrv"})
            movie.write(QDir(data()).filePath(QString::fromLatin1(name)));
    }
    void TearDown() override
    {
        if (_shell.state() != QProcess::NotRunning) {
            _step(QStringLiteral("quit"));
            if (!_shell.waitForFinished(30000)) {
                _shell.kill();
                _shell.waitForFinished(10000);
            }
        }
    }

    // Starts a server of its own with openbox and the program with the player of a.zrv (and of
    // b.zrv with `twoPlayers`), and waits until they show. `sessionManager` is the
    // program's SESSION_MANAGER (none when empty). False, with `why`, when that failed.
    bool start(bool twoPlayers, const QString& sessionManager, QString& why)
    {
        const QString setup =
            // The word comes whole: written aside, then renamed (the test reads it once it exists).
            QStringLiteral("fail() { echo \"$1\" >\"$QV_OUT/started.new\"; mv \"$QV_OUT/started.new\" \"$QV_OUT/started\";"
                           " kill -9 $pid $server 2>/dev/null; exit; }\n") +
            qv::test::logAndWindowWaits() + qv::test::ownXServer(QStringLiteral("'no X server'"));
        const QString script = QStringLiteral(
            "( [ -n \"$QV_SM\" ] && export SESSION_MANAGER=\"$QV_SM\"; exec \"$QV_PROGRAM\" "
            "\"$QVLUMORA_DATAPATH/a.zrv\""
            " ) 2>\"$QV_OUT/err.txt\" &\n"
            "pid=$!\n"
            "waitlog PLAYER_OPENED 1 || fail 'no player'\n"
            "browser=$(shown ' - scopedesk$') && [ -n \"$browser\" ] || fail 'no browser'\n"
            "[ -n \"$(shown '^a[.]zrv$')\" ] || fail 'no player window'\n"
            "if [ -n \"$QV_TWO\" ]; then\n"
            "  for i in 1 2 3 4 5 6 7 8 9 10; do\n"
            "    keysto $browser 'End Return'; waitlog PLAYER_OPENED 2 && break\n"
            "  done\n"
            "  [ -n \"$(shown '^b[.]zrv$')\" ] || fail 'no second player'\n"
            "fi\n"
            "echo ok >\"$QV_OUT/started.new\"; mv \"$QV_OUT/started.new\" \"$QV_OUT/started\"\n"
            // Steps from the test, one a line; each answered by a line of its own.
            "while IFS= read -r step; do\n"
            "  case \"$step\" in\n"
            "    quit) break;;\n"
            "    *) eval \"$step\"; echo \"done $?\";;\n"
            "  esac\n"
            "done\n"
            "kill -9 $pid 2>/dev/null; wait $pid 2>/dev/null; kill $wm 2>/dev/null; kill -9 $server 2>/dev/null\n");
        QProcessEnvironment env =
            qv::test::programEnvironment(QStringLiteral("xcb"), qv::test::Boxes::WaitForAUser, write(), data());
        env.remove(QStringLiteral("SESSION_MANAGER"));
        env.insert(QStringLiteral("QV_PROGRAM"), QStringLiteral(QV_SCOPEDESK));
        env.insert(QStringLiteral("QV_OUT"), dir.path());
        env.insert(QStringLiteral("QV_SM"), sessionManager);
        if (twoPlayers)
            env.insert(QStringLiteral("QV_TWO"), QStringLiteral("1"));
        QFile::remove(dir.filePath(QStringLiteral("started")));
        _shell.setProcessEnvironment(env);
        _shell.start(QStringLiteral("sh"), {QStringLiteral("-c"), setup + script});
        const QDeadlineTimer deadline(180000);
        while (!deadline.hasExpired() && !QFile::exists(dir.filePath(QStringLiteral("started"))))
            _shell.waitForFinished(50);
        why = QString::fromLocal8Bit(qv::test::fileBytes(dir.filePath(QStringLiteral("started")))).trimmed();
        return why == QStringLiteral("ok");
    }

    // Runs one shell step ($pid the program, $browser its window; waitlog, shown); true when it
    // succeeded.
    bool _step(const QString& step)
    {
        _shell.write((step + QLatin1Char('\n')).toLocal8Bit());
        QByteArray answer;
        const QDeadlineTimer deadline(120000);
        while (!answer.contains('\n') && !deadline.hasExpired() && _shell.state() != QProcess::NotRunning) {
            _shell.waitForReadyRead(100);
            answer += _shell.readAllStandardOutput();
        }
        return answer.trimmed() == "done 0";
    }
    bool step(const QString& step) { return _step(step); }

    // Waits until the program has ended by itself, for at most `seconds`; its exit status, or
    // -2000 when it still runs.
    int ended(int seconds)
    {
        if (!step(
                QStringLiteral("n=0; while kill -0 $pid 2>/dev/null && [ $n -lt %1 ]; do sleep 0.05; n=$((n+1)); done;"
                               " ! kill -0 $pid 2>/dev/null")
                    .arg(seconds * 20)))
            return -2000;
        _step(QStringLiteral("wait $pid; echo $? >\"$QV_OUT/rc.txt\""));
        return qv::test::fileBytes(dir.filePath(QStringLiteral("rc.txt"))).trimmed().toInt();
    }

private:
    QProcess _shell;
};

// One Quit (Ctrl+Q in the browser) ends the program whatever is open, players playing
// included, each of which defers the window manager's kind of close.
TEST_F(ScopedeskEnd, OneQuitEndsTheProgramWithPlayersOpen)
{
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two players" : "one player");
        QDir(write()).removeRecursively();
        QDir().mkpath(write());
        QString why;
        ASSERT_TRUE(start(two, QString(), why)) << why.toStdString() << log().right(2000).toStdString();
        ASSERT_TRUE(step(QStringLiteral("keysto $browser ctrl+q")));
        EXPECT_EQ(ended(20), 0) << "one Quit did not end it";
        EXPECT_TRUE(qv::test::fileBytes(write() + QStringLiteral("/userconf/layout.ini")).contains("[KQ-Viewer]"));
        TearDown();
    }
}

// The browser's window closed by the window manager ends the program as Quit does.
TEST_F(ScopedeskEnd, TheBrowsersCloseEndsTheProgramWithAPlayerOpen)
{
    QString why;
    ASSERT_TRUE(start(false, QString(), why)) << why.toStdString();
    ASSERT_TRUE(step(QStringLiteral("keysto $browser alt+F4")));
    EXPECT_EQ(ended(20), 0);
}

// A logout of the session with a player open: the program lets the session end (Qt's own
// answer closed every window, stopped at the player, which defers the window manager's kind of
// close, and cancelled the logout), and ends when the session manager says so, layout saved.
TEST_F(ScopedeskEnd, ALogoutEndsTheProgramWithAPlayerOpen)
{
    SessionManager manager;
    if (!manager.failure().isEmpty())
        GTEST_SKIP() << "no session manager here: " << manager.failure().toStdString();
    QString why;
    ASSERT_TRUE(start(false, manager.address(), why)) << why.toStdString();
    ASSERT_TRUE(manager.waitForClient(60000)) << "the program did not join the session";
    manager.logout();
    bool cancelled = true;
    ASSERT_TRUE(manager.waitForAnswer(60000, cancelled)) << "the program did not answer the logout";
    EXPECT_FALSE(cancelled) << "the program cancelled the logout";
    EXPECT_EQ(ended(20), 0);
    EXPECT_TRUE(log().contains(QStringLiteral("The session ends: ending the event loop."))) << log().toStdString();
    EXPECT_TRUE(qv::test::fileBytes(write() + QStringLiteral("/userconf/layout.ini")).contains("[KQ-Viewer]"));
}

} // namespace scopedeskend
