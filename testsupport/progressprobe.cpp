/*
 * Scans the top-level widgets from a zero-interval timer for a progress dialog with a visible
 * button. The first sighting records the time, label text and label ink; then either the caller's
 * action gets the dialog or a click is posted to its button. The environment variable is changed
 * for the whole process, so probes that overlap must end in reverse order of their making.
 */
#include "progressprobe.h"
#include "testenv.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressDialog>
#include <QPushButton>

#include <cstdlib>
#include <utility>

namespace qv {
namespace test {

namespace {

QProgressDialog* visibleProgressWithCancel()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QProgressDialog*>(w);
        if (!dialog || !dialog->isVisible())
            continue;
        // A visible push button counts as Cancel whatever its text.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->isVisible())
                return dialog;
    }
    return nullptr;
}

// Posted events are delivered by later event processing, not inside the timer call; Qt's queue
// owns and deletes them.
void postClick(QWidget* target)
{
    const QPointF centre = QRectF(target->rect()).center();
    const QPointF global = target->mapToGlobal(centre.toPoint());
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonPress, centre, centre, global,
                                                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QMouseEvent(QEvent::MouseButtonRelease, centre, centre, global,
                                                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

} // namespace

// The old value is read before the body unsets it; the flag tells a variable set to empty from one
// not set.
ProgressProbe::ProgressProbe(Action act)
    : _act(std::move(act)), _oldNonInteractive(qgetenv("QV_NONINTERACTIVE")),
      _hadNonInteractive(qEnvironmentVariableIsSet("QV_NONINTERACTIVE"))
{
    qunsetenv("QV_NONINTERACTIVE");
    _timer.setInterval(0);
    QObject::connect(&_timer, &QTimer::timeout, &_timer, [this] { _look(); });
    _startCpuMs = threadCpuMs();
    _timer.start();
}

ProgressProbe::~ProgressProbe()
{
    _timer.stop();
    if (_hadNonInteractive)
        qputenv("QV_NONINTERACTIVE", _oldNonInteractive);
}

void ProgressProbe::_look()
{
    QProgressDialog* dialog = visibleProgressWithCancel();
    if (!dialog)
        return;
    if (!seen()) {
        // From here seen() is true, so the inspection and the action happen once.
        _msToSeen = threadCpuMs() - _startCpuMs;
        _inspect(*dialog);
        if (_act) {
            // Stopped first, since an action that processes events would otherwise re-enter this
            // function.
            _timer.stop();
            _act(*dialog);
            return;
        }
    }
    if (_ready && !_ready())
        return;
    _timer.stop();
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        // Connected before the click is posted; the flag follows the button's own signal, not the
        // posting.
        QObject::connect(button, &QPushButton::clicked, &_timer, [this] { _clicked = true; });
        postClick(button);
        break;
    }
}

void ProgressProbe::_inspect(QProgressDialog& dialog)
{
    _label = dialog.labelText();
    const QPixmap pixmap = dialog.grab();
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = pixmap.devicePixelRatio();
    const int background = qGray(dialog.palette().color(QPalette::Window).rgb());
    if (const auto* label = dialog.findChild<QLabel*>()) {
        // The label's place is in logical units, the image in device pixels: at ratio 2, a 100 x
        // 30 label covers 200 x 60.
        const QRect area(label->mapTo(&dialog, QPoint(0, 0)) * ratio, label->size() * ratio);
        const QRect inside = area.intersected(image.rect());
        // On a background of grey 240, pixels darker than 176 count as ink.
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if (std::abs(qGray(image.pixel(x, y)) - background) > 64)
                    ++_labelInk;
    }
}

std::string ProgressProbe::describe() const
{
    if (!seen())
        return "no progress window with a Cancel button was seen while events were processed";
    return QStringLiteral("seen after %1 ms of the GUI thread's processor time, label \"%2\" with %3 ink pixels, Cancel %4")
        .arg(_msToSeen)
        .arg(_label)
        .arg(_labelInk)
        .arg(_clicked ? QStringLiteral("clicked") : QStringLiteral("not clicked"))
        .toStdString();
}

} // namespace test
} // namespace qv
