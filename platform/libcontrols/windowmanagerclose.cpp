#include <libcontrols/windowmanagerclose.h>

#include <libcontrols/programend.h>

#include <QCloseEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

namespace qv {

namespace {

// A child of the window it watches, so it goes with it.
class WindowManagerCloseFilter : public QObject
{
public:
    explicit WindowManagerCloseFilter(QWidget& window) : QObject(&window), _window(&window)
    {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window system's close is spontaneous, and so is the one QApplication::closeAllWindows()
        // sends (a quit, a session's end); close() sends one that is not. Once the program ends
        // the window decides at once, so that closeAllWindows goes on to the next window.
        if (watched != _window || event->type() != QEvent::Close || !event->spontaneous() || ProgramEnd::underWay())
            return false;
        event->ignore();
        // Queued on the window: dropped if the window goes first.
        QMetaObject::invokeMethod(
            _window,
            [window = _window] {
                if (window->isVisible())
                    window->close();
            },
            Qt::QueuedConnection);
        return true;
    }

private:
    QWidget* _window;
};

} // namespace

void deferWindowManagerClose(QWidget& window) { new WindowManagerCloseFilter(window); }

} // namespace qv
