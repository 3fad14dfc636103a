// The program itself, run without a display (offscreen), its dialogs printed on
// standard error: exit codes, what is logged and the layout file.
#include "deskprogram.h"

#include <probeframe.h>
#include <testenv.h>
#include <testmovie.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace {

using qv::test::TempDir;

// A resource folder like the shipped one, with its own "main" section.
QString resourcesWithMain(const TempDir& dir, const QString& roles)
{
    const QString root = dir.filePath(QStringLiteral("resources"));
    const QString source = QStringLiteral(QV_SOURCE_RESOURCES);
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = root + file.mid(source.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(file, copy);
    }
    QFile main(root + QStringLiteral("/etc/config/qvmain.xml"));
    main.remove();
    EXPECT_TRUE(main.open(QIODevice::WriteOnly));
    main.write(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<configuration>\n  <main>\n"
                       "    <viewer_user_roles>%1</viewer_user_roles>\n"
                       "    <tile_mode_broken_agl_clip_region_macosx>false</tile_mode_broken_agl_clip_region_macosx>\n"
                       "  </main>\n</configuration>\n")
            .arg(roles)
            .toUtf8());
    return root;
}

// One run of the program with its own writable and data folders.
class Desk
{
public:
    Desk() : write(dir.filePath(QStringLiteral("write"))), data(dir.filePath(QStringLiteral("data")))
    {
        QDir().mkpath(write);
        QDir().mkpath(data);
        env = qv::test::programEnvironment(QStringLiteral("offscreen"), qv::test::Boxes::Unattended, write, data);
    }
    ~Desk()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    void start(const QStringList& arguments = QStringList())
    {
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(QV_SCOPEDESK), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // Waits for the program to end by itself; its exit code, or -1000 when it did not.
    int finish()
    {
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
            return -1000;
        err += QString::fromLocal8Bit(process.readAllStandardError());
        return process.exitCode();
    }
    // Waits until the log file holds `code`, or the program ended.
    bool waitForLog(const QString& code)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            if (log().contains(code))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForFinished(50);
        }
        return false;
    }
    int terminate(int signalNumber = SIGTERM)
    {
        ::kill(static_cast<pid_t>(process.processId()), signalNumber);
        return finish();
    }
    QString log() const { return qv::test::programLog(write); }
    // The program's stat-like calls on paths under `folder` held for good once `passing` of
    // them have passed, as on a share whose server stopped answering; heldMark() is made once
    // one is held.
    void holdStatsUnder(const QString& folder, int passing)
    {
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QV_SLOWSTAT));
        // Under AddressSanitizer its runtime would refuse to come after the preloaded library.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
        env.insert(QStringLiteral("QV_SLOW_STAT_PREFIX"), folder + QLatin1Char('/'));
        env.insert(QStringLiteral("QV_SLOW_STAT_HOLD"), QString::number(passing));
        env.insert(QStringLiteral("QV_SLOW_STAT_HELD_MARK"), heldMark());
    }
    // Waits until a call is held, or the program ended, for a minute at most; whether one is.
    bool waitUntilHeld()
    {
        QElapsedTimer t;
        t.start();
        while (!QFile::exists(heldMark()) && process.state() != QProcess::NotRunning && t.elapsed() < 60000)
            process.waitForFinished(20);
        return QFile::exists(heldMark());
    }
    QString layoutFile() const { return write + QStringLiteral("/userconf/layout.ini"); }
    QString heldMark() const { return dir.filePath(QStringLiteral("held")); }

    TempDir dir;
    QString write;
    QString data;
    QProcessEnvironment env;
    QProcess process;
    QString err;
};

TEST(ScopedeskProcess, WithoutTheResourceOrWritableFolderItEndsWith255AndNoWindow)
{
    for (const char* unset : {"VOVOVUVU_VIVO", "QVLUMORA_WRITE"}) {
        SCOPED_TRACE(unset);
        Desk desk;
        desk.env.remove(QString::fromLatin1(unset));
        desk.start();
        EXPECT_EQ(desk.finish(), 255);
        EXPECT_TRUE(desk.err.contains(QStringLiteral("Code: ENV_VARIABLE_UNSET"))) << desk.err.toStdString();
        EXPECT_FALSE(desk.log().contains(QStringLiteral("BROWSER_MODE")));
        EXPECT_FALSE(QFile::exists(desk.layoutFile()));
    }
}

TEST(ScopedeskProcess, AnUnknownRoleNameEndsWith255AndTheCaughtException)
{
    for (const char* roles : {"Admin", "zrv, "}) {
        SCOPED_TRACE(roles);
        Desk desk;
        desk.env.insert(QStringLiteral("VOVOVUVU_VIVO"), resourcesWithMain(desk.dir, QString::fromLatin1(roles)));
        desk.start();
        EXPECT_EQ(desk.finish(), 255);
        EXPECT_TRUE(desk.err.contains(QStringLiteral("EXCEPTION_CAUGHT"))) << desk.err.toStdString();
        EXPECT_TRUE(desk.err.contains(QStringLiteral("RM_OP_BADROLE"))) << desk.err.toStdString();
        EXPECT_TRUE(desk.log().contains(QStringLiteral("EXCEPTION_CAUGHT")));
        EXPECT_FALSE(desk.log().contains(QStringLiteral("BROWSER_MODE")));
        EXPECT_FALSE(QFile::exists(desk.layoutFile()));
    }
}

TEST(ScopedeskProcess, AWritableFolderThatIsAFileFailsThePreferencesWithNothingFromMain)
{
    Desk desk;
    const QString plain = desk.dir.filePath(QStringLiteral("plain"));
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    desk.env.insert(QStringLiteral("QVLUMORA_WRITE"), plain);
    desk.start();
    EXPECT_EQ(desk.finish(), 255);
    EXPECT_FALSE(desk.err.contains(QStringLiteral("EXCEPTION_CAUGHT"))) << desk.err.toStdString();
    EXPECT_TRUE(desk.err.contains(QStringLiteral("The application will now quit."))) << desk.err.toStdString();
}

TEST(ScopedeskProcess, SigtermEndsWithZeroAfterWritingTheLayout)
{
    const struct
    {
        const char* roles;
        const char* privileged;
    } cases[] = {{"", "privileged=[0]"},
                 {"admin,support", "privileged=[0]"},
                 {"zrv", "privileged=[1]"},
                 {"dev", "privileged=[1]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roles);
        Desk desk;
        desk.env.insert(QStringLiteral("VOVOVUVU_VIVO"), resourcesWithMain(desk.dir, QString::fromLatin1(c.roles)));
        desk.start();
        ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
        EXPECT_EQ(desk.terminate(), 0);
        const QString log = desk.log();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.privileged))) << log.toStdString();
        const QString data = QDir(desk.data).canonicalPath();
        EXPECT_TRUE(log.contains(QStringLiteral("Browser root [%1]").arg(data))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Browser folder [%1]").arg(data))) << log.toStdString();
        QFile layout(desk.layoutFile());
        ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
        const QByteArray text = layout.readAll();
        EXPECT_TRUE(text.contains("[KQ-Viewer]"));
        EXPECT_TRUE(text.contains("geometry="));
    }
}

// A hang-up (the terminal or the session going away) and an interrupt end the program as SIGTERM
// does: the layout is written and the exit status is 0.
TEST(ScopedeskProcess, SighupAndSigintEndAsSigtermDoes)
{
    for (int signalNumber : {SIGHUP, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        Desk desk;
        desk.start();
        ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
        EXPECT_EQ(desk.terminate(signalNumber), 0) << desk.err.toStdString();
        EXPECT_TRUE(desk.log().contains(QStringLiteral("Signal %1 received: ending the event loop.").arg(signalNumber)))
            << desk.log().toStdString();
        EXPECT_TRUE(QFile::exists(desk.layoutFile()));
    }
}

// SIGTERM while the window's thread waits in the kernel for good (a stat() of a share whose
// server stopped answering, here of the movie named on the command line): the program still ends
// within seconds, with 255, and says in the log that its end's saves were not made.
TEST(ScopedeskProcess, SigtermWhileTheWindowsThreadIsHeldInTheKernelEndsWithinSecondsWith255)
{
    Desk desk;
    const QString folder = QDir(desk.data).canonicalPath() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(folder));
    desk.holdStatsUnder(folder, 0);
    desk.start({folder + QStringLiteral("/probe.zrv")});
    ASSERT_TRUE(desk.waitUntilHeld()) << desk.log().toStdString();
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(desk.process.processId()), SIGTERM);
    ASSERT_TRUE(desk.process.waitForFinished(30000)) << "still running 30 s after SIGTERM";
    EXPECT_LT(took.elapsed(), 20000);
    EXPECT_EQ(desk.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desk.process.exitCode(), 255);
    EXPECT_TRUE(desk.log().contains(QStringLiteral("[QVAPPLICATION_END_HELD] The program did not end within 5 s of "
                                                   "signal 15")))
        << desk.log().toStdString();
    EXPECT_FALSE(QFile::exists(desk.layoutFile())) << "nothing saved";
}

// SIGTERM while a box shown at start-up (a movie of the command line that cannot be opened)
// waits for its answer ends the program as it does later: the event loop never starts.
TEST(ScopedeskProcess, SigtermWhileABoxOfTheStartWaitsEndsWithZeroAfterWritingTheLayout)
{
    Desk desk;
    desk.env.insert(QStringLiteral("QV_NONINTERACTIVE"), QStringLiteral("0"));
    const QString movie = desk.dir.filePath(QStringLiteral("damaged.zrv"));
    QFile bad(movie);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(1500, '\x5a'));
    bad.close();
    desk.start({movie});
    ASSERT_TRUE(desk.waitForLog(QStringLiteral("PLAYER_OPEN_FAILED"))) << desk.log().toStdString();
    EXPECT_EQ(desk.terminate(), 0) << desk.log().toStdString();
    EXPECT_TRUE(desk.log().contains(QStringLiteral("QVAPPLICATION_SIGNAL")));
    EXPECT_TRUE(QFile::exists(desk.layoutFile()));
}

// A layout file QSettings reads with a format error is written anew at exit, not kept failing.
TEST(ScopedeskProcess, ADamagedLayoutIsRewrittenAndTheExitSucceeds)
{
    static const char binary[] = "\x89[\x00\xff\xfe=\x01[\n\x7f]]\xc3(";
    const QByteArray damaged[] = {"[KQ-Viewer\ngeometry=@ByteArray(x)\n", QByteArray(binary, sizeof binary - 1)};
    for (const QByteArray& old : damaged) {
        Desk desk;
        QDir().mkpath(QFileInfo(desk.layoutFile()).absolutePath());
        QFile f(desk.layoutFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(old), old.size());
        f.close();
        desk.start();
        ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
        EXPECT_EQ(desk.terminate(), 0) << desk.err.toStdString();
        EXPECT_FALSE(desk.err.contains(QStringLiteral("MAIN_LAYOUT_WRITE"))) << desk.err.toStdString();
        EXPECT_TRUE(desk.log().contains(QStringLiteral("MAIN_LAYOUT_READ"))) << desk.log().toStdString();
        const QSettings layout(desk.layoutFile(), QSettings::IniFormat);
        EXPECT_TRUE(layout.value(QStringLiteral("KQ-Viewer/geometry")).isValid());
        EXPECT_EQ(layout.status(), QSettings::NoError);
        EXPECT_EQ(QDir(desk.write + QStringLiteral("/userconf")).entryList(QDir::Files | QDir::Hidden).size(), 2)
            << "layout and preferences, no temporary left";
    }
}

TEST(ScopedeskProcess, StartLocationFromTheCommandLine)
{
    const struct
    {
        const char* name;
        const char* argument; // under the data folder; null: none
        const char* folder;   // the folder opened, under the data folder
        bool warned;
    } cases[] = {
        {"a folder", "case/day", "case/day", false},
        {"a missing movie", "case/none.zrv", "", true},
        {"two arguments: the first counts", "case", "case", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        QDir(desk.data).mkpath(QStringLiteral("case/day"));
        const QString data = QDir(desk.data).canonicalPath();
        QStringList arguments {desk.data + QLatin1Char('/') + QLatin1String(c.argument)};
        if (QByteArray(c.name).startsWith("two"))
            arguments << desk.data + QStringLiteral("/case/day");
        desk.start(arguments);
        ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
        EXPECT_EQ(desk.terminate(), 0);
        const QString log = desk.log();
        const QString folder =
            QString::fromLatin1(c.folder).isEmpty() ? data : data + QLatin1Char('/') + QLatin1String(c.folder);
        EXPECT_TRUE(log.contains(QStringLiteral("Browser root [%1]").arg(data))) << log.toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("Browser folder [%1].").arg(folder))) << log.toStdString();
        EXPECT_EQ(log.contains(QStringLiteral("MAIN_BADPATH")), c.warned) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("BROWSER_OPEN")));
    }
}

// SIGTERM while looks at the files of the folder shown never return, as on a share whose server
// went away: the program ends with zero after writing the layout, and leaves the looks held.
// Held from the first look (the folder's reading) and from the second (a movie's thumbnail and
// the reading that follows the first).
TEST(ScopedeskProcess, SigtermWhileLooksAtTheFolderNeverReturnEndsWithZero)
{
    const struct
    {
        const char* name;
        int passing;
    } cases[] = {{"held from the first look", 0}, {"held from the second look", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        const QString folder = QDir(desk.data).canonicalPath() + QStringLiteral("/share");
        ASSERT_TRUE(QDir().mkpath(folder));
        qv::test::TestMovie(64, 48)
            .pixType(QV_SHORT)
            .frame(qv::test::probeFrame(64, 48, 29, 6.0, 0.55))
            .write(folder + QStringLiteral("/probe.zrv"));
        desk.holdStatsUnder(folder, c.passing);
        desk.start({folder});
        ASSERT_TRUE(desk.waitUntilHeld()) << desk.log().toStdString();
        EXPECT_EQ(desk.terminate(), 0) << desk.log().toStdString();
        EXPECT_TRUE(desk.log().contains(QStringLiteral("Browser folder [%1]").arg(folder))) << desk.log().toStdString();
        EXPECT_TRUE(QFile::exists(desk.layoutFile()));
    }
}

QByteArray millionLevels()
{
    return "<?xml version=\"1.0\"?>\n<configuration>" + QByteArray("<a>").repeated(1000000) + "</configuration>\n";
}

TEST(ScopedeskProcess, AConfigurationFileNestedAMillionLevelsDeepEndsWith255NamingIt)
{
    Desk desk;
    const QString resources = resourcesWithMain(desk.dir, QString());
    desk.env.insert(QStringLiteral("VOVOVUVU_VIVO"), resources);
    const QString path = resources + QStringLiteral("/etc/config/qvconfigapplication-scopedesk.xml");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(millionLevels()), millionLevels().size());
    f.close();
    desk.start();
    EXPECT_EQ(desk.finish(), 255);
    EXPECT_TRUE(desk.err.contains(path)) << desk.err.left(2000).toStdString();
    EXPECT_TRUE(desk.err.contains(QStringLiteral("CONFIG_FILE_PARSE"))) << desk.err.left(2000).toStdString();
    EXPECT_FALSE(QFile::exists(desk.layoutFile()));
}

// The user's own preferences: a damaged file is replaced by the defaults, as any other.
TEST(ScopedeskProcess, PreferencesNestedAMillionLevelsDeepAreReset)
{
    Desk desk;
    const QString path = desk.write + QStringLiteral("/userconf/pref.xml");
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(millionLevels()), millionLevels().size());
    f.close();
    desk.start();
    ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
    EXPECT_EQ(desk.terminate(), 0);
    EXPECT_TRUE(desk.err.contains(QStringLiteral("PREF_FILE_CORRUPTED"))) << desk.err.left(2000).toStdString();
    EXPECT_TRUE(desk.log().contains(path));
}

// A disk that fills up while the program runs: the saves at exit fail, the layout and the
// preferences keep their old bytes, and the exit status says so.
TEST(ScopedeskProcess, ADiskFullAtExitKeepsLayoutAndPreferencesAndEndsWith255)
{
    Desk desk;
    desk.start();
    ASSERT_TRUE(desk.waitForLog(QStringLiteral("BROWSER_FOLDER"))) << desk.log().toStdString();
    ASSERT_EQ(desk.terminate(), 0);
    const QString pref = desk.write + QStringLiteral("/userconf/pref.xml");
    const QByteArray oldLayout = qv::test::fileBytes(desk.layoutFile());
    const QByteArray oldPref = qv::test::fileBytes(pref);
    ASSERT_TRUE(oldLayout.contains("[KQ-Viewer]"));
    ASSERT_TRUE(oldPref.contains("<configuration>"));

    // Ignored here, ignored by the program: a write past the limit fails instead of killing.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    desk.err.clear();
    QFile::remove(desk.write + QStringLiteral("/log/scopedesk.log"));
    desk.start();
    const bool up = desk.waitForLog(QStringLiteral("BROWSER_FOLDER"));
    const rlimit limit {64, 64};
    const bool limited = ::prlimit(pid_t(desk.process.processId()), RLIMIT_FSIZE, &limit, nullptr) == 0;
    const int status = desk.terminate();
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(up);
    ASSERT_TRUE(limited);
    EXPECT_EQ(status, 255);
    EXPECT_TRUE(desk.err.contains(QStringLiteral("MAIN_LAYOUT_WRITE"))) << desk.err.toStdString();
    EXPECT_TRUE(desk.err.contains(QStringLiteral("CONFIG_FILE_WRITE"))) << desk.err.toStdString();
    EXPECT_EQ(qv::test::fileBytes(desk.layoutFile()), oldLayout);
    EXPECT_EQ(qv::test::fileBytes(pref), oldPref);
    EXPECT_EQ(QDir(desk.write + QStringLiteral("/userconf")).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

} // namespace
