/*
 * Plays the user and the window manager towards Qt windows under X11: sends close requests, parks
 * the pointer and answers modal dialogs. BoxAnswerer works from a timer because the code that
 * opens a box blocks in that box's event loop, so it has to exist before that code runs.
 * QuestionDuringClose opens such a box from within a close event. Failures go to GoogleTest, whose
 * ASSERT and FAIL macros leave just the function or lambda they stand in.
 */
#include "closedbywindowmanager.h"

#include <libcontrols/dialogservice.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileDialog>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace qv {
namespace test {

void closeAsWindowManager(QWidget& window)
{
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // xcb_connect gives an object even when it fails, so the error path has to disconnect too.
    if (xcb_connection_has_error(x)) {
        xcb_disconnect(x);
        FAIL() << "no connection to the X server";
    }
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
    // The close request belongs to the top-level window, so a child widget passed in is resolved
    // to it.
    message.window = xcb_window_t(window.window()->winId());
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here Qt's own connection.
    xcb_send_event(x, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip: the server has handled the request before it answers.
    std::free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    xcb_disconnect(x);
}

void restPointerOn(QWidget& window, QWidget& other)
{
    const QRect screen = window.screen()->availableGeometry();
    window.move(screen.topLeft());
    other.move(screen.left(), window.frameGeometry().bottom() + 40);
    // A frame at (0, 0) of 400 x 300 has its bottom at 299, so the pointer goes to (8, 291).
    const QPoint at = window.frameGeometry().adjusted(8, 8, -8, -8).bottomLeft();
    QCursor::setPos(at);
    // Moves and pointer changes take effect asynchronously; geometry() leaves out the frame, so
    // the point must lie in the window's content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QCursor::pos() == at && window.geometry().contains(at); }, 10000));
    ASSERT_FALSE(other.frameGeometry().contains(at));
}

void runAFileDialog(const QString& folder)
{
    QFileDialog dialog(nullptr, QStringLiteral("Open a movie"), folder, QStringLiteral("Movies (*.zrv)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Queued before execDialog() blocks, so that it fires inside the dialog's own loop.
    QTimer::singleShot(0, &dialog, [&dialog] {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, 10000));
        dialog.reject();
    });
    EXPECT_EQ(DialogService::instance()->execDialog(dialog), int(QDialog::Rejected));
}

BoxAnswer keyAnswer(int key, Qt::KeyboardModifiers modifiers)
{
    return [key, modifiers](QMessageBox& box) { QTest::keyClick(&box, Qt::Key(key), modifiers); };
}

BoxAnswer clickAnswer(QMessageBox::StandardButton which)
{
    return [which](QMessageBox& box) {
        QAbstractButton* b = box.button(which);
        // On a missing button the box stays up, and _look() closes it once the deadline has
        // passed.
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    };
}

BoxAnswerer::BoxAnswerer(BoxAnswer answer) : _answer(std::move(answer))
{
    connect(&_poll, &QTimer::timeout, this, &BoxAnswerer::_look);
    _poll.start(10);
}

void BoxAnswerer::_look()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
        return;
    if (answered()) {
        // The QPointer turns null when the box is destroyed, so a new box at the same address is
        // not taken for the old one.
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
    // Everything is read before the answer, which may close the box.
    _text = box->text();
    _informative = box->informativeText();
    _buttons.clear();
    for (const QAbstractButton* b : box->buttons())
        _buttons << b->text();
    _buttons.sort();
    _frame = box->frameGeometry();
    _answered = box;
    _deadline.setRemainingTime(10000);
    _answer(*box);
}

QuestionDuringClose::QuestionDuringClose(QWidget& window) : _window(&window) { window.installEventFilter(this); }

bool QuestionDuringClose::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _window && event->type() == QEvent::Close && event->spontaneous()) {
        // Set before the question blocks, so asked() is already true while the box is up.
        _asked = true;
        DialogService::instance()->question(_window, QStringLiteral("Closing"),
                                            QStringLiteral("Keep the other windows open?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    }
    // The close still reaches the window once the question returns, whatever the answer was.
    return false;
}

} // namespace test
} // namespace qv
