#include <libcontrols/dialogservice.h>
#include <libcontrols/windowframe.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMargins>
#include <QPointer>
#include <QProgressDialog>
#include <QScreen>
#include <QStringList>
#include <QTextStream>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace qv {

namespace {

DialogService& qtService()
{
    static DialogService service;
    return service;
}

std::atomic<DialogService*> g_current {nullptr};
std::atomic<bool> g_unattended {false};

bool nonInteractive() { return DialogService::isUnattended() || qgetenv("QV_NONINTERACTIVE") == "1"; }

void toStandardError(const QString& what, const QString& title, const QString& text)
{
    QTextStream err(stderr);
    err << what << QStringLiteral(" [") << title << QStringLiteral("] ") << text << Qt::endl;
}

// Places a dialog about to show over its parent's window (else on the screen under the
// pointer) with its frame inside the screen's available area, the top-left corner first,
// so that its title bar is never above the screen. Qt's own placement clamps the frame's
// position, then gives it to a window that has no frame yet, whose client area lands
// there: a dialog centred over a window near the top of the screen opened with its title
// bar above it. A placement of the caller's own (a moved dialog) stands. Ours is no more
// the caller's than Qt's is: once the dialog has shown, it no longer counts as moved (as Qt
// does after placing it), so a dialog shown again is placed over its parent where that is then.
void placeWithinScreen(QDialog& dialog)
{
    if (dialog.isVisible() || dialog.testAttribute(Qt::WA_Moved))
        return;
    QWidget* over = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (over && !over->isVisible())
        over = nullptr;
    QScreen* screen = over ? over->screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QMargins frame = windowFrameMargins(over);
    if (!dialog.testAttribute(Qt::WA_Resized))
        dialog.adjustSize();
    const QSize room = available.marginsRemoved(frame).size();
    const QSize client = dialog.size().boundedTo(room).expandedTo(dialog.minimumSize());
    QRect outer(QPoint(0, 0), client.grownBy(frame));
    outer.moveCenter(over ? over->frameGeometry().center() : available.center());
    outer.moveLeft(std::max(available.left(), std::min(outer.left(), available.right() + 1 - outer.width())));
    outer.moveTop(std::max(available.top(), std::min(outer.top(), available.bottom() + 1 - outer.height())));
    dialog.setGeometry(QRect(outer.topLeft() + QPoint(frame.left(), frame.top()), client));
    // Queued: it runs once the dialog has shown, after QDialog::showEvent has read the flag
    // (cleared earlier, Qt would place the dialog again its own way). Dropped with the dialog.
    QMetaObject::invokeMethod(
        &dialog, [d = &dialog]() { d->setAttribute(Qt::WA_Moved, false); }, Qt::QueuedConnection);
}

// Qt gives Escape and the window manager's close to a box's Cancel button, to its only button,
// or to its one rejecting (Close, Abort) or declining (No) button; a box with none of them
// (Ok and Retry) ignores both. There they answer Ok, which gives up, never Retry.
void giveEscapeToOk(QMessageBox& box, QMessageBox::StandardButtons buttons)
{
    const QMessageBox::StandardButtons declining =
        QMessageBox::Cancel | QMessageBox::Close | QMessageBox::Abort | QMessageBox::No | QMessageBox::NoToAll;
    if ((buttons & QMessageBox::Ok) && !(buttons & declining) && box.buttons().size() > 1)
        box.setEscapeButton(QMessageBox::Ok);
}

QMessageBox::StandardButton runBox(QMessageBox& box, QMessageBox::StandardButtons buttons,
                                   QMessageBox::StandardButton defaultButton)
{
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    giveEscapeToOk(box, buttons);
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return box.standardButton(box.clickedButton());
}

// Asks for the keyboard for `target`, and again each time the window manager, handling the box
// that just went, hands it to a window that `target` lies in (a window manager gives it to the
// main window of the box's group, the player under its tool window), before or after that
// request: for two seconds, until the keyboard goes to another window. Goes with `target`.
class KeyboardWatch : public QObject
{
public:
    explicit KeyboardWatch(QWidget& target) : QObject(&target), _target(&target)
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { _changed(now); });
        QTimer::singleShot(2000, this, [this] { deleteLater(); });
        target.activateWindow();
    }

private:
    void _changed(QWindow* now)
    {
        if (!now || now == _target->windowHandle())
            return;
        const bool withinTarget = [&] {
            for (const QWidget* w = _target->parentWidget(); w; w = w->parentWidget())
                if (w->window()->windowHandle() == now)
                    return true;
            return false;
        }();
        if (!withinTarget || QApplication::activeModalWidget() || !_target->isVisible() || ++_asked > 3) {
            disconnect(qApp, nullptr, this, nullptr);
            deleteLater();
            return;
        }
        _target->activateWindow();
    }

    QWidget* _target;
    int _asked = 0;
};

// Gives the keyboard back, once the box or dialog run meanwhile has closed, to the window it
// was run for (its parent's), else to the window that had the keyboard before: a window manager
// hands it to the box's main window (the player under a tool window), not to the window whose
// box it was. Nothing when that window went or hid, or when another modal window holds the
// keyboard now.
class KeyboardBack
{
public:
    explicit KeyboardBack(QWidget* parent)
        : _parentWindow(parent ? parent->window() : nullptr), _before(QApplication::activeWindow())
    {}
    ~KeyboardBack()
    {
        QWidget* window = _parentWindow && _parentWindow->isVisible() ? _parentWindow.data() : _before.data();
        if (!window || !window->isVisible() || QApplication::activeWindow() == window)
            return;
        const QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != window)
            return;
        new KeyboardWatch(*window);
    }
    KeyboardBack(const KeyboardBack&) = delete;
    KeyboardBack& operator=(const KeyboardBack&) = delete;

private:
    QPointer<QWidget> _parentWindow;
    QPointer<QWidget> _before;
};

} // namespace

DialogService::~DialogService() = default;

QMessageBox::StandardButton DialogService::unattendedAnswer(QMessageBox::StandardButtons buttons,
                                                            QMessageBox::StandardButton defaultButton)
{
    // Retry would repeat the failed action for ever: nobody is there to stop it.
    buttons &= ~QMessageBox::StandardButtons(QMessageBox::Retry);
    if (defaultButton != QMessageBox::NoButton && defaultButton != QMessageBox::Retry)
        return defaultButton;
    for (QMessageBox::StandardButton ending : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort})
        if (buttons & ending)
            return ending;
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1)
        if (buttons & bit)
            return static_cast<QMessageBox::StandardButton>(bit);
    // A box offering Retry alone is answered as closed.
    return defaultButton == QMessageBox::Retry ? QMessageBox::Cancel : QMessageBox::NoButton;
}

QMessageBox::StandardButton DialogService::messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                      const QString& text, QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    if (nonInteractive()) {
        toStandardError(QStringLiteral("Message box"), title, text);
        return unattendedAnswer(buttons, defaultButton);
    }
    const KeyboardBack back(parent);
    // Built here rather than by Qt's static functions, which build the same box, so that it
    // gets its Escape answer.
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton == QMessageBox::NoButton) {
        // As Qt's static functions choose it: the first accepting button.
        for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
            QAbstractButton* b = (buttons & bit) ? box.button(static_cast<QMessageBox::StandardButton>(bit)) : nullptr;
            if (b && box.buttonRole(b) == QMessageBox::AcceptRole) {
                defaultButton = static_cast<QMessageBox::StandardButton>(bit);
                break;
            }
        }
    }
    return runBox(box, buttons, defaultButton);
}

int DialogService::execDialog(QDialog& dialog)
{
    if (nonInteractive()) {
        toStandardError(QStringLiteral("Dialog rejected"), dialog.windowTitle(), dialog.objectName());
        return QDialog::Rejected;
    }
    placeWithinScreen(dialog);
    const KeyboardBack back(dialog.parentWidget());
    return dialog.exec();
}

QMessageBox::StandardButton DialogService::informativeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                                          const QString& text, const QString& informative,
                                                          QMessageBox::StandardButtons buttons,
                                                          QMessageBox::StandardButton defaultButton,
                                                          const ButtonTexts& buttonTexts)
{
    if (nonInteractive()) {
        toStandardError(QStringLiteral("Message box"), title, text + QLatin1Char(' ') + informative);
        return unattendedAnswer(buttons, defaultButton);
    }
    const KeyboardBack back(parent);
    QMessageBox box(icon, title, text, buttons, parent);
    box.setInformativeText(informative);
    for (auto it = buttonTexts.cbegin(); it != buttonTexts.cend(); ++it)
        if (QAbstractButton* b = box.button(it.key()))
            b->setText(it.value());
    return runBox(box, buttons, defaultButton);
}

void DialogService::showProgress(QProgressDialog& dialog)
{
    holdProgress(dialog);
    // Shown by its (protected) forceShow slot, as Qt shows it once the minimum duration has
    // passed: after show() alone setValue() never processes events, and the window would
    // stay unpainted with a dead Cancel.
    if (!nonInteractive())
        QMetaObject::invokeMethod(&dialog, "forceShow", Qt::DirectConnection);
}

void DialogService::showTaskProgress(QProgressDialog& dialog)
{
    holdProgress(dialog);
    if (!nonInteractive())
        dialog.show();
}

void DialogService::holdProgress(QProgressDialog& dialog)
{
    dialog.setMinimumDuration(std::numeric_limits<int>::max());
    // Only reset() stops the timer started at construction: a new minimum duration does
    // not restart it while no value was set.
    dialog.reset();
}

QString DialogService::getItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current, bool* ok, Qt::WindowFlags flags)
{
    QInputDialog dialog(parent, flags);
    dialog.setObjectName(QStringLiteral("itemQuestion"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setComboBoxItems(items);
    dialog.setComboBoxEditable(false);
    dialog.setTextValue(items.value(current));
    const bool accepted = execDialog(dialog) == QDialog::Accepted;
    if (ok)
        *ok = accepted;
    return accepted ? dialog.textValue() : items.value(current);
}

QMessageBox::StandardButton DialogService::warning(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return messageBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::information(QWidget* parent, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton defaultButton)
{
    return messageBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::critical(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return messageBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton DialogService::question(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    return messageBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

void DialogService::setUnattended(bool unattended) { g_unattended.store(unattended, std::memory_order_relaxed); }

bool DialogService::isUnattended() { return g_unattended.load(std::memory_order_relaxed); }

DialogService* DialogService::instance()
{
    DialogService* s = g_current.load(std::memory_order_acquire);
    return s ? s : &qtService();
}

DialogService* DialogService::setInstance(DialogService* service)
{
    DialogService* previous = g_current.exchange(service, std::memory_order_acq_rel);
    return previous ? previous : &qtService();
}

} // namespace qv
