#ifndef QV_TEST_CLOSEDBYWINDOWMANAGER_H
#define QV_TEST_CLOSEDBYWINDOWMANAGER_H

// Windows closed the way a user closes them under a window manager (X11 only, the OpenGL
// tests' platform): WM_DELETE_WINDOW from another client, the question they ask answered from
// the keyboard or with the mouse, the pointer resting where the user's stays.

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QWidget;

namespace qv {
namespace test {

// Sends WM_DELETE_WINDOW to the window's X window from a client of its own, as a window
// manager does on Alt+F4 or its close button; returns once the X server has sent it on.
void closeAsWindowManager(QWidget& window);

// Puts `window` in the screen's top left corner, `other` below it, and the pointer over the
// window near its bottom left corner, where a box centred over the window leaves it
// uncovered: a user's pointer rests there, over no other window, while the keyboard answers.
void restPointerOn(QWidget& window, QWidget& other);

// Runs a modal file dialog on `folder` through the dialog service, as File > Open does, and
// closes it once it is shown; a dialog opened after windows were closed must meet none of them.
void runAFileDialog(const QString& folder);

// How the user answers a message box: keys (a mnemonic clicks its button a moment later) or
// a click on one of its buttons.
using BoxAnswer = std::function<void(QMessageBox&)>;
BoxAnswer keyAnswer(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
BoxAnswer clickAnswer(QMessageBox::StandardButton button);

// Answers the next modal message box once it shows and has the keyboard (a window manager
// gives it; without one it is asked for). A box still up 10 s after the answer, or any other
// box, fails the test and is closed, so no modal loop outlives the test's bounded waits.
class BoxAnswerer : public QObject
{
public:
    explicit BoxAnswerer(BoxAnswer answer);
    bool answered() const { return !_text.isNull(); }
    const QString& text() const { return _text; }
    const QString& informative() const { return _informative; }
    // The texts of its buttons (mnemonics marked with '&'), sorted.
    const QStringList& buttons() const { return _buttons; }
    // Where the box was when it was answered.
    const QRect& frame() const { return _frame; }

private:
    void _look();

    BoxAnswer _answer;
    QTimer _poll;
    QString _text;
    QString _informative;
    QStringList _buttons;
    QRect _frame;
    QPointer<QMessageBox> _answered;
    QDeadlineTimer _deadline;
};

// Asks a question through the dialog service from inside the window manager's close of the
// window, before the window handles that close, as other code of the program may ask while
// it runs (the question's loop runs while that close is under way).
class QuestionDuringClose : public QObject
{
public:
    explicit QuestionDuringClose(QWidget& window);
    bool asked() const { return _asked; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _window;
    bool _asked = false;
};

} // namespace test
} // namespace qv

#endif
