/*
 * Finds window frame sizes, asking the native window first and comparing widget geometries when
 * there is none. A window without a usable frame borrows that of another visible one.
 */
#include <libcontrols/windowframe.h>

#include <QApplication>
#include <QWidget>
#include <QWindow>

namespace qv {

QMargins frameMarginsOf(const QWidget& window)
{
    if (const QWindow* handle = window.windowHandle())
        return handle->frameMargins();
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    // Right and bottom are subtracted the other way round, so margins come out positive: outer
    // right 503 and inner right 499 give 4.
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                    frame.bottom() - inner.bottom());
}

QMargins windowFrameMargins(const QWidget* window)
{
    if (window && window->isVisible()) {
        const QMargins own = frameMarginsOf(*window);
        if (!own.isNull())
            return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        // Tool windows, popups and the like are skipped, as their frames may differ.
        if (other == window || !other->isVisible() ||
            (other->windowType() != Qt::Window && other->windowType() != Qt::Dialog))
            continue;
        const QMargins margins = frameMarginsOf(*other);
        if (!margins.isNull())
            return margins;
    }
    return QMargins();
}

} // namespace qv
