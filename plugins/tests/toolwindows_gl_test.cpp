// The plug-ins' tool windows in a player, closed as the window manager closes them.
#include "playerplugintest.h"

#include <libaddonapi/pluginbase.h>
#include <libmoviestore/imagereader.h>

#include <closedbywindowmanager.h>
#include <probeframe.h>
#include <windowmanager.h>
#include <windowsync.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QtTest/QTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <sys/inotify.h>
#include <unistd.h>

namespace toolwindowsgl {

using qv::MoviePlayer;
using qv::PluginManager;
using qv::test::BoxAnswer;
using qv::test::BoxAnswerer;
using qv::test::closeAsWindowManager;
using qv::test::keyAnswer;

const QChar bell(7);
// The flag editor's question: Save (Yes), Don't save (No) and Cancel, with their mnemonics.
const QStringList saveButtons {QStringLiteral("&Don't save"), QStringLiteral("&Save"), QStringLiteral("Cancel")};

// What a user does, through the X server (xdotool), so that a window manager sees it as the
// user's: QTest's events leave the X server's clock behind, and a window manager then turns
// down the program's later requests for the keyboard as older than its own focus change.
bool xdotool(const QStringList& arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }
BoxAnswer typedAnswer(const char* keys)
{
    return [keys](QMessageBox&) { EXPECT_TRUE(xdotool({QStringLiteral("key"), QString::fromLatin1(keys)})); };
}
void rightClicked(QWidget& w)
{
    const QPoint at = w.mapToGlobal(w.rect().center());
    EXPECT_TRUE(xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                         QStringLiteral("click"), QStringLiteral("3")}));
}
void typed(const QString& text) { EXPECT_TRUE(xdotool({QStringLiteral("type"), text})); }
// Why a user's keys and clicks cannot be given through the X server here; empty when they can.
std::string whyNoUserInput()
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return "xdotool missing (scripts/install-deps.sh installs it)";
    return qv::test::windowManager().failure().toStdString();
}
// `w` activated through the window manager, as a user's click on it activates it.
void activatedByUser(QWidget& w)
{
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(w.winId())}));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 10000));
}
// A flag added in the flag editor on its frame, `text` typed as its description; the
// description's field (null when the editor has none).
QLineEdit* flagTyped(QWidget& editor, const QString& text)
{
    editor.findChild<QPushButton*>(QStringLiteral("addFlagBut"))->click();
    auto* description = editor.findChild<QLineEdit*>(QStringLiteral("descLine"));
    if (description)
        QTest::keyClicks(description, text);
    return description;
}
// The first flag the movie at `path` holds, as stored ("" when none).
QString firstStoredFlag(const QString& path)
{
    QString stored;
    qv::ImageReader(path).attribute(QStringLiteral("plug_event_1"), stored);
    return stored;
}

class ToolWindows : public qv::test::PlayerPluginTest
{
protected:
    void SetUp() override
    {
        PlayerPluginTest::SetUp();
        if (IsSkipped())
            return;
        // Boxes and dialogs are shown and answered as a user answers them.
        _interactive = std::make_unique<qv::test::ScopedEnv>("QV_NONINTERACTIVE", QStringLiteral("0"));
    }
    void TearDown() override
    {
        for (const QPointer<MoviePlayer>& p : _players)
            delete p.data();
        _interactive.reset();
        PlayerPluginTest::TearDown();
    }

    // A player of the program (deleted when it closes) on a probe movie of its own, active:
    // three frames of a bundle at a pitch of 5.5 px, its cores' centres and field of view given.
    QPointer<MoviePlayer> openProbe(const char* name)
    {
        const int w = 192, h = 160;
        const double pitch = 5.5, radius = 0.48 * std::min(w, h), row = pitch * std::sqrt(3.0) / 2.0;
        std::vector<float> cores;
        for (int r = 0; r * row < h; ++r)
            for (double x = r % 2 ? pitch / 2.0 : 0.0; x < w; x += pitch)
                if (std::hypot(x - (w - 1) / 2.0, r * row - (h - 1) / 2.0) < radius - pitch / 2.0) {
                    cores.push_back(float(x));
                    cores.push_back(float(r * row));
                }
        qv::test::TestMovie m(w, h);
        m.pixType(QV_SHORT).palette(pal).frameSeconds({0.0, 0.1, 0.2}).fibres(cores);
        m.attr("fovx", 240.0f).attr("fovy", 200.0f);
        for (unsigned seed : {3u, 4u, 5u})
            m.frame(qv::test::probeFrame(w, h, seed, pitch));
        QPointer<MoviePlayer> p = MoviePlayer::open(m.write(dir.filePath(QString::fromLatin1(name))), nullptr);
        if (!p)
            return p;
        _players.push_back(p);
        showExposed(p.data());
        p->pause();
        p->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(p.data(), 10000));
        return p;
    }
    static qv::PluginBase* plugin(MoviePlayer& p, const char* key)
    {
        return p.host().plugins().plugin(QString::fromLatin1(key));
    }
    static QWidget* toolWindow(MoviePlayer& p, const char* key)
    {
        qv::PluginBase* b = plugin(p, key);
        return b && !b->floatWindows().empty() ? b->floatWindows().front().widget.data() : nullptr;
    }
    // The flag editor of `p`, opened by a right click on its button, once shown; null, with a
    // failure, when it was not.
    QPointer<QWidget> openFlagEditor(MoviePlayer& p)
    {
        QTest::mouseClick(button("eventmarks"), Qt::RightButton);
        QPointer<QWidget> editor = toolWindow(p, "eventmarks");
        EXPECT_TRUE(editor) << "no flag editor";
        if (editor && !QTest::qWaitForWindowExposed(editor.data(), 10000)) {
            ADD_FAILURE() << "the flag editor was not shown";
            return nullptr;
        }
        return editor;
    }

    // Closes the player as the window manager does and waits until it is deleted, then runs a
    // modal dialog as the browser's File > Open does: it must meet no window of the player.
    void closePlayerThenRunADialog(QPointer<MoviePlayer>& p)
    {
        closeAsWindowManager(*p);
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.isNull(); }, 30000)) << "the player was not deleted";
        qv::test::runAFileDialog(dir.path());
    }

private:
    std::unique_ptr<qv::test::ScopedEnv> _interactive;
    std::vector<QPointer<MoviePlayer>> _players;
};

// A flag typed in the editor, the editor closed by the window manager, the question answered
// the way of each row, then the player closed the same way and another modal dialog opened.
TEST_F(ToolWindows, TheFlagEditorClosedByTheWindowManagerAsksAndLeavesNothingBehind)
{
    struct Case
    {
        const char* name;
        BoxAnswer answer;
        bool closes, saves;
    } cases[] = {
        {"Alt+D", keyAnswer(Qt::Key_D, Qt::AltModifier), true, false},
        {"D", keyAnswer(Qt::Key_D), true, false},
        {"a click on Don't save", qv::test::clickAnswer(QMessageBox::No), true, false},
        {"Alt+S", keyAnswer(Qt::Key_S, Qt::AltModifier), true, true},
        {"Return", keyAnswer(Qt::Key_Return), true, true},
        {"Escape", keyAnswer(Qt::Key_Escape), false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MoviePlayer> p = openProbe(QStringLiteral("flags%1.zrv").arg(++n).toLatin1().constData());
        ASSERT_TRUE(p);
        const QString path = p->host().movieFileName(false);
        QPointer<QWidget> editor = openFlagEditor(*p);
        ASSERT_TRUE(editor);
        QLineEdit* description = flagTyped(*editor, QStringLiteral("polyp"));
        ASSERT_NE(description, nullptr);
        QTest::keyClick(description, Qt::Key_Return);
        const int frame = editor->findChild<QSpinBox*>(QStringLiteral("frameSpinBox"))->value();

        ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*editor, *p));
        auto answerer = std::make_unique<BoxAnswerer>(c.answer);
        ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(*editor));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer->answered() && editor->isVisible() != c.closes; }, 30000));
        EXPECT_EQ(answerer->text(), QStringLiteral("Do you want to save the changes made to the flags?"));
        EXPECT_EQ(answerer->informative(), QStringLiteral("If you don't save, your changes will be lost."));
        EXPECT_EQ(answerer->buttons(), saveButtons);
        EXPECT_FALSE(answerer->frame().contains(QCursor::pos()));
        answerer.reset();
        EXPECT_EQ(button("eventmarks")->isEnabled(), c.closes);
        EXPECT_EQ(firstStoredFlag(path), c.saves ? QString::number(frame) + bell + QStringLiteral("polyp") : QString());

        // Edits kept open are asked about again as the player closes.
        std::unique_ptr<BoxAnswerer> dropped;
        if (!c.closes)
            dropped = std::make_unique<BoxAnswerer>(keyAnswer(Qt::Key_D, Qt::AltModifier));
        ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
        EXPECT_TRUE(editor.isNull());
        if (dropped)
            EXPECT_TRUE(dropped->answered());
    }
}

// A flag typed in the editor, not yet handed to the store, and then the player closed as the
// window manager closes it, or the editor itself: the editor's own question comes first,
// answered the way of each row. Cancel keeps both windows and gives the keyboard back to the
// editor, where typing goes on, also under a window manager, which gives it to the player.
TEST_F(ToolWindows, ThePlayersCloseAsksTheFlagEditorsQuestionAndCancelLeavesTheEditorTheKeyboard)
{
    if (const std::string why = whyNoUserInput(); !why.empty())
        GTEST_SKIP() << why;
    struct Case
    {
        const char* name;
        bool player; // the player's close, else the editor's
        BoxAnswer answer;
        bool closes, saves;
    } cases[] = {
        {"the player's close, Escape", true, typedAnswer("Escape"), false, false},
        {"the editor's close, Escape", false, typedAnswer("Escape"), false, false},
        {"the player's close, Alt+S", true, typedAnswer("alt+s"), true, true},
        {"the player's close, Alt+D", true, typedAnswer("alt+d"), true, false},
        {"the player's close, a click on Don't save", true, qv::test::clickAnswer(QMessageBox::No), true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MoviePlayer> p = openProbe(QStringLiteral("asked%1.zrv").arg(++n).toLatin1().constData());
        ASSERT_TRUE(p);
        const QString path = p->host().movieFileName(false);
        QPointer<QWidget> editor = openFlagEditor(*p);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data(), 10000)) << "the editor opened without the keyboard";
        QLineEdit* description = flagTyped(*editor, QStringLiteral("polyp"));
        ASSERT_NE(description, nullptr);
        const int frame = editor->findChild<QSpinBox*>(QStringLiteral("frameSpinBox"))->value();

        QWidget& closed = c.player ? static_cast<QWidget&>(*p) : *editor;
        ASSERT_NO_FATAL_FAILURE(activatedByUser(closed));
        ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*editor, *p));
        BoxAnswerer answerer(c.answer);
        ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(closed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered(); }, 30000));
        EXPECT_EQ(answerer.text(), QStringLiteral("Do you want to save the changes made to the flags?"));
        EXPECT_EQ(answerer.buttons(), saveButtons);
        if (c.closes) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return p.isNull(); }, 30000)) << "the player stayed";
        } else {
            ASSERT_EQ(qv::test::windowSync().settle(), std::string());
            EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == editor.data(); }, 10000))
                << "the keyboard went to "
                << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                                 : std::string("nobody"));
            EXPECT_EQ(QApplication::focusWidget(), description);
            EXPECT_TRUE(p && p->isVisible());
            typed(QStringLiteral(" seen"));
            EXPECT_TRUE(QTest::qWaitFor([&] { return description->text() == QStringLiteral("polyp seen"); }, 10000))
                << description->text().toStdString();
        }
        EXPECT_EQ(firstStoredFlag(path), c.saves ? QString::number(frame) + bell + QStringLiteral("polyp") : QString());
        delete p.data();
    }
}

// The editor shown a second time, on a flagged frame, takes the keyboard, and typing goes on
// in the flag's description.
TEST_F(ToolWindows, TheFlagEditorShownAgainTakesTheKeyboardForTheFlagsDescription)
{
    if (const std::string why = whyNoUserInput(); !why.empty())
        GTEST_SKIP() << why;
    QPointer<MoviePlayer> p = openProbe("again.zrv");
    ASSERT_TRUE(p);
    QPointer<QWidget> editor = openFlagEditor(*p);
    ASSERT_TRUE(editor);
    QLineEdit* description = flagTyped(*editor, QStringLiteral("polyp"));
    ASSERT_NE(description, nullptr);
    QTest::keyClick(description, Qt::Key_Return);
    {
        BoxAnswerer answerer(keyAnswer(Qt::Key_S, Qt::AltModifier));
        editor->findChild<QPushButton*>(QStringLiteral("closeBut1"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !editor->isVisible(); }, 30000));
    }
    rightClicked(*button("eventmarks"));
    // The window manager's answers to the click and to the editor's request, all of them.
    ASSERT_EQ(qv::test::windowSync().settle(), std::string());
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.data(), 10000)) << "shown again without the keyboard";
    EXPECT_EQ(QApplication::focusWidget(), description)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : std::string("none"));
    typed(QStringLiteral("adenoma"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return description->text() == QStringLiteral("adenoma"); }, 10000))
        << "the flag's text, selected, is typed over: " << description->text().toStdString();
    BoxAnswerer answerer(keyAnswer(Qt::Key_D, Qt::AltModifier));
    editor->findChild<QPushButton*>(QStringLiteral("closeBut1"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !editor->isVisible(); }, 30000));
}

// Keys without Ctrl or Alt typed in a plug-in window, as a user types them, go to its focused
// widget, also the ones the player binds (Space plays, Left and Right step): Space presses a
// button or a radio button, an arrow moves on from a button. The player neither plays nor steps.
TEST_F(ToolWindows, KeysTypedInAPluginWindowGoToItsFocusedWidgetNotToThePlayer)
{
    if (const std::string why = whyNoUserInput(); !why.empty())
        GTEST_SKIP() << why;
    struct Case
    {
        const char* name;
        const char* key;    // the plug-in
        const char* widget; // the focused widget
        const char* keys;   // as xdotool names them
        std::function<bool(QWidget& window)> reached;
    } cases[] = {
        {"the flag editor's Add flag, Space", "eventmarks", "addFlagBut", "space",
         [](QWidget& w) {
             return w.findChild<QLabel*>(QStringLiteral("mode"))->text() == QStringLiteral("Flagged frame");
         }},
        {"the flag editor's Add flag, Right", "eventmarks", "addFlagBut", "Right",
         [](QWidget& w) { return QApplication::focusWidget() == w.findChild<QWidget*>(QStringLiteral("closeBut2")); }},
        {"the flag editor's Close, Left", "eventmarks", "closeBut2", "Left",
         [](QWidget& w) { return QApplication::focusWidget() == w.findChild<QWidget*>(QStringLiteral("addFlagBut")); }},
        {"the flag's description, Space", "eventmarks", "descLine", "p space q",
         [](QWidget& w) {
             return w.findChild<QLineEdit*>(QStringLiteral("descLine"))->text() == QStringLiteral("p q");
         }},
        {"the export window's data formats, Space", "clipexport", "quantifFormatBut", "space",
         [](QWidget& w) { return w.findChild<QRadioButton*>(QStringLiteral("quantifFormatBut"))->isChecked(); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MoviePlayer> p = openProbe(QStringLiteral("keys%1.zrv").arg(++n).toLatin1().constData());
        ASSERT_TRUE(p);
        p->showFrame(1);
        const bool editor = std::string(c.key) == "eventmarks";
        if (editor)
            QTest::mouseClick(button(c.key), Qt::RightButton);
        else
            button(c.key)->click();
        QPointer<QWidget> window = toolWindow(*p, c.key);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), 10000));
        if (std::string(c.widget) == "descLine")
            window->findChild<QPushButton*>(QStringLiteral("addFlagBut"))->click();
        ASSERT_NO_FATAL_FAILURE(activatedByUser(*window));
        ASSERT_EQ(qv::test::windowSync().settle(), std::string());
        auto* focused = window->findChild<QWidget*>(QString::fromLatin1(c.widget));
        ASSERT_NE(focused, nullptr);
        focused->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), focused);
        QSignalSpy played(p.data(), &MoviePlayer::playingChanged);
        QSignalSpy stepped(p.data(), &MoviePlayer::frameShown);

        EXPECT_TRUE(xdotool(QStringList {QStringLiteral("key")} + QString::fromLatin1(c.keys).split(QLatin1Char(' '))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.reached(*window); }, 10000)) << "the key did not reach the widget";
        // A shortcut that takes a key takes it before the widget would.
        EXPECT_EQ(played.count(), 0) << "the player played";
        EXPECT_EQ(stepped.count(), 0) << "the player stepped";
        EXPECT_EQ(p->currentFrame(), 1u);
        EXPECT_FALSE(p->isPlaying());

        // The player's own keys still act there.
        ASSERT_NO_FATAL_FAILURE(activatedByUser(*p));
        p->viewer().setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Right")}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return p->currentFrame() == 2u; }, 10000)) << "the player's Right";
        if (editor) {
            BoxAnswerer dropped(keyAnswer(Qt::Key_D, Qt::AltModifier));
            ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
        } else {
            ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
        }
    }
}

// Each plug-in window closed by the window manager while a question runs inside that close,
// answered from the keyboard: the window closes as by its own Close button (the plug-in goes
// off, or only its settings window closes), and once its player is closed the same way
// another modal dialog meets nothing of it.
TEST_F(ToolWindows, PluginWindowsClosedByTheWindowManagerLeaveNothingBehind)
{
    struct Case
    {
        const char* key;
        bool staysOn;
    } cases[] = {
        {"histoprobe", false},  {"opacitymap", true},  {"segmenttool", false},
        {"regionstats", false}, {"clipexport", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QPointer<MoviePlayer> p = openProbe((std::string(c.key) + ".zrv").c_str());
        ASSERT_TRUE(p);
        button(c.key)->click();
        QPointer<QWidget> window = toolWindow(*p, c.key);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), 10000));
        ASSERT_TRUE(plugin(*p, c.key)->isActivated());
        ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*window, *p));

        qv::test::QuestionDuringClose question(*window);
        BoxAnswerer answerer(keyAnswer(Qt::Key_N, Qt::AltModifier));
        ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(*window));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !window->isVisible(); }, 30000));
        EXPECT_TRUE(question.asked());
        EXPECT_EQ(plugin(*p, c.key)->isActivated(), c.staysOn);
        EXPECT_EQ(button(c.key)->isChecked(), c.staysOn);
        EXPECT_TRUE(button(c.key)->isEnabled());

        ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
    }
}

// How many times files of `folder` opened for writing were closed, by name, from the inotify
// events `watch` has queued.
std::map<QString, int> writesClosed(int watch)
{
    std::map<QString, int> closed;
    alignas(inotify_event) char buffer[65536];
    ssize_t n;
    while ((n = ::read(watch, buffer, sizeof(buffer))) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((e->mask & IN_CLOSE_WRITE) && e->len)
                ++closed[QFile::decodeName(e->name)];
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
    return closed;
}

// Two flags typed in the editor and saved as it closes: the movie is written once (the player's
// copy follows by reading it again, not by one more rewrite per flag), and the player then has
// what the file holds.
TEST_F(ToolWindows, SavingFlagsWritesTheMovieOnce)
{
    QPointer<MoviePlayer> p = openProbe("twoflags.zrv");
    ASSERT_TRUE(p);
    const QString path = p->host().movieFileName(false);
    QPointer<QWidget> editor = openFlagEditor(*p);
    ASSERT_TRUE(editor);
    auto* frame = editor->findChild<QSpinBox*>(QStringLiteral("frameSpinBox"));
    auto* description = editor->findChild<QLineEdit*>(QStringLiteral("descLine"));
    ASSERT_TRUE(frame && description);
    for (const auto& f : {std::make_pair(1, "first"), std::make_pair(3, "third")}) {
        frame->setValue(f.first);
        editor->findChild<QPushButton*>(QStringLiteral("addFlagBut"))->click();
        QTest::keyClicks(description, QString::fromLatin1(f.second));
        QTest::keyClick(description, Qt::Key_Return);
    }
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_CLOSE_WRITE), 0);

    ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*editor, *p));
    BoxAnswerer answerer(keyAnswer(Qt::Key_S, Qt::AltModifier));
    ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(*editor));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !editor->isVisible(); }, 30000));
    const std::map<QString, int> closed = writesClosed(watch);
    ::close(watch);
    const auto movieWrites = closed.find(QStringLiteral("twoflags.zrv"));
    EXPECT_EQ(movieWrites == closed.end() ? 0 : movieWrites->second, 1);

    const QStringList expected {QStringLiteral("1") + bell + QStringLiteral("first"),
                                QStringLiteral("3") + bell + QStringLiteral("third")};
    for (int n = 1; n <= 2; ++n) {
        QString inFile, inPlayer;
        EXPECT_TRUE(qv::ImageReader(path).attribute(QStringLiteral("plug_event_%1").arg(n), inFile));
        EXPECT_TRUE(p->host().getPlugAttribute(QStringLiteral("event_%1").arg(n), inPlayer));
        EXPECT_EQ(inFile, expected[n - 1]);
        EXPECT_EQ(inPlayer, expected[n - 1]);
    }
    ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
}

} // namespace toolwindowsgl
