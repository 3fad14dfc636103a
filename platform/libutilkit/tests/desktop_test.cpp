/*
 * Tests the desktop helpers within one process: warning boxes, the report of a fatal failure,
 * version checks, saved window layouts, the style and file-open events. ScriptedDialogs answers
 * the boxes and records what they showed, and LogCapture collects the log records, so no test
 * waits for a user. Tests that use widgets or boxes call ensureGuiApplication() first, because Qt
 * needs its application object before any widget.
 */
#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>
#include <libutilkit/hotlinetools.h>
#include <libutilkit/layoutsaverestorehandler.h>
#include <libutilkit/osversionchecker.h>
#include <libutilkit/qqvmacstyle.h>
#include <libutilkit/qvappleeventhandler.h>
#include <libutilkit/terminateapplication.h>

#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QSettings>

namespace {

using qv::HotlineTools;

TEST(HotlineTools, WarningShowsMessageAdviceCodeAndDetailsInOneBox)
{
    qv::test::ensureGuiApplication();
    struct Case
    {
        HotlineTools::WarningFlags flags;
        QString text;
    };
    // The flags add one line between the message and the code. IfProblemPersists together with
    // ContactSupport rewords the support line and does not add a second one.
    const Case cases[] = {
        {HotlineTools::NoOptions, QStringLiteral("Lost.\nCode: PREF_FILE_CORRUPTED")},
        {HotlineTools::ContactSupport, QStringLiteral("Lost.\nPlease contact support.\nCode: PREF_FILE_CORRUPTED")},
        {HotlineTools::ContactSupport | HotlineTools::IfProblemPersists,
         QStringLiteral("Lost.\nIf the problem persists, please contact support.\nCode: PREF_FILE_CORRUPTED")},
        {HotlineTools::AboutToQuit, QStringLiteral("Lost.\nThe application will now quit.\nCode: PREF_FILE_CORRUPTED")},
    };
    for (const Case& c : cases) {
        // New for each case, so that boxes() holds the box of this case alone.
        qv::test::ScriptedDialogs dialogs;
        // The answer has to be ready before the call, which opens the box and goes on only once it
        // is answered.
        dialogs.answerBox(QMessageBox::Ok);
        HotlineTools::warningDialog(QStringLiteral("Lost."), QStringLiteral("PREF_FILE_CORRUPTED"), QString(), c.flags,
                                    -1);
        // An ASSERT, because the next lines read element 0.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(dialogs.boxes()[0].text, c.text);
    }
}

TEST(HotlineTools, ExceptionOverloadShowsTheExceptionAfterTheText)
{
    qv::test::ensureGuiApplication();
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    // The box shows the caller's text, then the exception's message, code and details, each on a
    // line of its own; the origin does not appear.
    const qv::CriticalException e(QStringLiteral("Cannot read."), qv::FILESYSTEM, QStringLiteral("IR_MISSINFO"),
                                  QStringLiteral("file=[a.zrv]"));
    HotlineTools::warningDialog(QStringLiteral("Opening failed."), e, HotlineTools::NoOptions, -1);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text,
              QStringLiteral("Opening failed.\nCannot read.\nCode: IR_MISSINFO\nDetails: file=[a.zrv]"));
}

TEST(TerminateApplication, LogsThenShowsOnlyWhenAsked)
{
    qv::test::ensureGuiApplication();
    // The log record must be there in both rounds; only the box depends on the flag.
    for (bool show : {true, false}) {
        qv::LogCapture capture;
        qv::test::ScriptedDialogs dialogs;
        // No answer is prepared for the silent round, where no box may open.
        if (show)
            dialogs.answerBox(QMessageBox::Ok);
        qv::TerminateApplication::exit(QStringLiteral("Directory /w/userconf/a/ unknown."),
                                       QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"), qv::CONFIG, QString(), QString(),
                                       show);
        const auto records = capture.withCode(QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, qv::LogLevel::getError());
        EXPECT_EQ(records[0].origin, qv::CONFIG);
        // Empty details leave the message as it is, without an empty " details=[]" at its end.
        EXPECT_EQ(records[0].message, QStringLiteral("Directory /w/userconf/a/ unknown."));
        EXPECT_EQ(dialogs.boxes().size(), show ? 1u : 0u);
    }
}

TEST(MacOSVersion, SupportedRangeIncludesItsBounds)
{
    const auto v = [](int a, int b, int c) {
        qv::MacOSVersion r;
        r.major = a;
        r.minor = b;
        r.bugFix = c;
        return r;
    };
    struct Case
    {
        qv::MacOSVersion version;
        bool supported;
    };
    // Versions compare part by part and not as decimal numbers: 10.10 lies above 10.4, and 10.3.9
    // lies below 10.4.0 although its last part is larger. 10.10.1 is already past the upper bound.
    const qv::MacOSVersion lower = v(10, 4, 0), upper = v(10, 10, 0);
    const Case cases[] = {
        {v(10, 4, 0), true},   {v(10, 10, 0), true}, {v(10, 6, 8), true}, {v(10, 3, 9), false},
        {v(10, 10, 1), false}, {v(11, 0, 0), false}, {v(0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.version.isSupported(lower, upper), c.supported)
            << c.version.major << "." << c.version.minor << "." << c.version.bugFix;
    // A new version is 0.0.0, which counts as supported only when the lower bound is zero as well.
    const qv::MacOSVersion zero;
    EXPECT_EQ(zero.major + zero.minor + zero.bugFix, 0);
    EXPECT_TRUE(zero.isSupported(qv::MacOSVersion(), upper));
}

TEST(OSVersionChecker, LogsTheKernelAndReportsVersionZero)
{
    qv::LogCapture capture;
    // Lets records through from info level up, whatever level the logger had before.
    qv::Logger::logger("utilkit.osversionchecker")->setLevel(qv::LogLevel::getInfo());
    qv::OSVersionChecker checker;
    checker.logVersionAndStatus();
    const auto records = capture.withCode(QStringLiteral("OS_VERSION"));
    ASSERT_EQ(records.size(), 1u);
    // The release differs from machine to machine, so only the fixed start of the message is
    // compared.
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("system=[Linux] release=[")))
        << records[0].message.toStdString();
    // On Linux there is no macOS version to report; by the table above, 0.0.0 falls outside a
    // range that starts at 10.4.0.
    const qv::MacOSVersion version = checker.getMacOSVersion();
    EXPECT_EQ(version.major, 0);
    EXPECT_EQ(version.minor, 0);
    EXPECT_EQ(version.bugFix, 0);
}

TEST(LayoutSaveRestoreHandler, SavedLayoutRestoresTheGeometry)
{
    qv::test::ensureGuiApplication();
    qv::test::TempDir dir;
    const QString file = dir.filePath(QStringLiteral("layout.ini"));
    {
        QMainWindow window;
        window.setGeometry(40, 50, 420, 310);
        qv::LayoutSaveRestoreHandler handler(window, QStringLiteral("KQ-Viewer"));
        // Destroyed at the end of the block, which writes pending settings to the file before it
        // is read below.
        QSettings settings(file, QSettings::IniFormat);
        handler.saveLayout(settings);
    }
    QSettings written(file, QSettings::IniFormat);
    EXPECT_TRUE(written.contains(QStringLiteral("KQ-Viewer/geometry")));
    EXPECT_TRUE(written.contains(QStringLiteral("KQ-Viewer/state")));

    QMainWindow window;
    // Unlike the saved geometry, so that a match afterwards can only come from the file.
    window.setGeometry(0, 0, 200, 100);
    QMainWindow other;
    other.setGeometry(5, 6, 150, 120);
    const QRect before = other.geometry();
    qv::LayoutSaveRestoreHandler next(other, QStringLiteral("Other"));
    // Chained to the first handler: the single restoreLayout() call below serves both windows,
    // each from the group with its handler's name.
    qv::LayoutSaveRestoreHandler handler(window, QStringLiteral("KQ-Viewer"), &next);
    QSettings settings(file, QSettings::IniFormat);
    handler.restoreLayout(settings);
    EXPECT_EQ(window.geometry().size(), QSize(420, 310));
    EXPECT_EQ(window.geometry().topLeft(), QPoint(40, 50));
    // The chained handler's group is not in the file: its window keeps its geometry.
    EXPECT_EQ(other.geometry(), before);
}

TEST(QQvMacStyle, IsFusionBehindAProxy)
{
    qv::test::ensureGuiApplication();
    qv::QQvMacStyle style;
    ASSERT_NE(style.baseStyle(), nullptr);
    // Compared in lower case, since only the style's identity matters and not how its name is
    // written.
    EXPECT_EQ(style.baseStyle()->objectName().toLower(), QStringLiteral("fusion"));
}

// Records the file-open requests it receives.
class OpenTarget : public QObject
{
public:
    QStringList files;
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::FileOpen) {
            files << static_cast<QFileOpenEvent*>(e)->file();
            // True marks the request as handled; other events take QObject's usual way.
            return true;
        }
        return QObject::event(e);
    }
};

TEST(QvAppleEventHandler, ForwardsFileOpenRequestsToItsTarget)
{
    qv::test::ensureGuiApplication();
    qv::QvAppleEventHandler handler;
    OpenTarget target;
    // Sent while no target is set. The last check expects b.zrv alone, so this request is neither
    // delivered nor kept for a target that comes later.
    QFileOpenEvent before(QStringLiteral("/data/a.zrv"));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &before);
    EXPECT_TRUE(target.files.isEmpty());
    handler.setOpenFileEventHandler(&target);
    QFileOpenEvent request(QStringLiteral("/data/b.zrv"));
    // sendEvent() delivers before it returns, so the result can be checked at once without running
    // the event loop.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &request);
    EXPECT_EQ(target.files, QStringList {QStringLiteral("/data/b.zrv")});
}

} // namespace
