// The plug-ins' tool windows in a player, closed as the window manager closes them.
#include "playerplugintest.h"

#include <libaddonapi/pluginbase.h>
#include <libcontrols/dialogservice.h>
#include <libmoviestore/imagereader.h>

#include <probeframe.h>

#include <QApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>
#include <QWindow>
#include <QtTest/QTest>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace toolwindowsgl {

using qv::MoviePlayer;
using qv::PluginManager;

const QChar bell(7);

// Sends WM_DELETE_WINDOW to the window's X window from a client of its own, as a window
// manager does on Alt+F4 or its close button; returns once the X server has sent it on.
void closeAsWindowManager(QWidget* window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(x));
    const auto atom = [x](const char* name) {
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return a;
    };
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->window()->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
}

// How the user answers the message box: from the keyboard (a mnemonic clicks its button a
// moment later) or with the mouse.
using Answer = std::function<void(QMessageBox&)>;

Answer keys(int key, Qt::KeyboardModifiers modifiers)
{
    return [key, modifiers](QMessageBox& box) { QTest::keyClick(&box, Qt::Key(key), modifiers); };
}

Answer clickOn(QMessageBox::StandardButton which)
{
    return [which](QMessageBox& box) {
        QAbstractButton* b = box.button(which);
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
}

// Answers the next modal message box once it shows and has the keyboard (a window manager
// gives it; without one it is asked for). A box still up 10 s after the answer, or any other
// box, fails the test and is closed, so no modal loop outlives the test's bounded waits.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(Answer answer) : _answer(std::move(answer))
    {
        connect(&_poll, &QTimer::timeout, this, &BoxAnswerer::_look);
        _poll.start(10);
    }
    bool answered() const { return !_text.isNull(); }
    const QString& text() const { return _text; }
    // Where the box was when it was answered.
    const QRect& frame() const { return _frame; }

private:
    void _look()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        if (answered()) {
            if (box != _answered || _deadline.hasExpired()) {
                ADD_FAILURE() << "a box left up: " << box->text().toStdString();
                box->done(QMessageBox::Cancel);
            }
            return;
        }
        if (!box->isActiveWindow()) {
            box->activateWindow();
            return;
        }
        _text = box->text();
        _frame = box->frameGeometry();
        _answered = box;
        _deadline.setRemainingTime(10000);
        _answer(*box);
    }

    Answer _answer;
    QTimer _poll;
    QString _text;
    QRect _frame;
    QPointer<QMessageBox> _answered;
    QDeadlineTimer _deadline;
};

// Puts the window in the screen's top left corner, the player below it, and the pointer over
// the window near its bottom left corner, where a box centred over it leaves it uncovered: a
// user's pointer rests there, over nothing else of the program, while the keyboard answers.
void restPointerOn(QWidget* window, QWidget* player)
{
    const QRect screen = window->screen()->availableGeometry();
    window->move(screen.topLeft());
    player->move(screen.left(), window->frameGeometry().bottom() + 40);
    const QPoint at = window->frameGeometry().adjusted(8, 8, -8, -8).bottomLeft();
    QCursor::setPos(at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == at && window->geometry().contains(at); }, 10000));
    ASSERT_FALSE(player->frameGeometry().contains(at));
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

    // Closes the player as the window manager does and waits until it is deleted, then runs a
    // modal dialog as the browser's File > Open does: it must meet no window of the player.
    void closePlayerThenRunADialog(QPointer<MoviePlayer>& p)
    {
        closeAsWindowManager(p.data());
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.isNull(); }, 30000)) << "the player was not deleted";
        QFileDialog next(nullptr, QStringLiteral("Open a movie"), dir.path(), QStringLiteral("Movies (*.zrv)"));
        next.setOption(QFileDialog::DontUseNativeDialog);
        QTimer::singleShot(0, &next, [&next] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&next, 10000));
            next.reject();
        });
        EXPECT_EQ(qv::DialogService::instance()->execDialog(next), int(QDialog::Rejected));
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
        Answer answer;
        bool closes, saves;
    } cases[] = {
        {"Alt+N", keys(Qt::Key_N, Qt::AltModifier), true, false},
        {"N", keys(Qt::Key_N, Qt::NoModifier), true, false},
        {"a click on No", clickOn(QMessageBox::No), true, false},
        {"Alt+Y", keys(Qt::Key_Y, Qt::AltModifier), true, true},
        {"Escape", keys(Qt::Key_Escape, Qt::NoModifier), false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<MoviePlayer> p = openProbe(QStringLiteral("flags%1.zrv").arg(++n).toLatin1().constData());
        ASSERT_TRUE(p);
        const QString path = p->host().movieFileName(false);
        QTest::mouseClick(button("eventmarks"), Qt::RightButton);
        QPointer<QWidget> editor = toolWindow(*p, "eventmarks");
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.data(), 10000));
        editor->findChild<QPushButton*>(QStringLiteral("addFlagBut"))->click();
        auto* description = editor->findChild<QLineEdit*>(QStringLiteral("descLine"));
        ASSERT_NE(description, nullptr);
        QTest::keyClicks(description, QStringLiteral("polyp"));
        QTest::keyClick(description, Qt::Key_Return);
        const int frame = editor->findChild<QSpinBox*>(QStringLiteral("frameSpinBox"))->value();

        ASSERT_NO_FATAL_FAILURE(restPointerOn(editor.data(), p.data()));
        BoxAnswerer answerer(c.answer);
        ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(editor.data()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && editor->isVisible() != c.closes; }, 30000));
        EXPECT_EQ(answerer.text(), QStringLiteral("Do you want to save the changes made to the flags?"));
        EXPECT_FALSE(answerer.frame().contains(QCursor::pos()));
        EXPECT_EQ(button("eventmarks")->isEnabled(), c.closes);
        QString stored;
        qv::ImageReader(path).attribute(QStringLiteral("plug_event_1"), stored);
        EXPECT_EQ(stored, c.saves ? QString::number(frame) + bell + QStringLiteral("polyp") : QString());

        ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
        EXPECT_TRUE(editor.isNull());
    }
}

// Answers a question asked from inside the window manager's close of the window, before the
// window handles that close, as other code of the program may ask while it runs.
class QuestionDuringClose : public QObject
{
public:
    explicit QuestionDuringClose(QWidget* window) : _window(window) { window->installEventFilter(this); }
    bool asked = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == _window && event->type() == QEvent::Close && event->spontaneous()) {
            asked = true;
            qv::DialogService::instance()->question(_window, QStringLiteral("Closing"),
                                                    QStringLiteral("Keep the other windows open?"),
                                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        }
        return false;
    }

private:
    QWidget* _window;
};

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
        {"histoprobe", false}, {"opacitymap", true}, {"segmenttool", false}, {"regionstats", false},
        {"clipexport", false},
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
        ASSERT_NO_FATAL_FAILURE(restPointerOn(window.data(), p.data()));

        QuestionDuringClose question(window.data());
        BoxAnswerer answerer(keys(Qt::Key_N, Qt::AltModifier));
        ASSERT_NO_FATAL_FAILURE(closeAsWindowManager(window.data()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !window->isVisible(); }, 30000));
        EXPECT_TRUE(question.asked);
        EXPECT_EQ(plugin(*p, c.key)->isActivated(), c.staysOn);
        EXPECT_EQ(button(c.key)->isChecked(), c.staysOn);
        EXPECT_TRUE(button(c.key)->isEnabled());

        ASSERT_NO_FATAL_FAILURE(closePlayerThenRunADialog(p));
    }
}

} // namespace toolwindowsgl
