#ifndef QV_WINDOWFRAME_H
#define QV_WINDOWFRAME_H

#include <QMargins>

class QWidget;

namespace qv {

// The frame a window manager puts around `window`, as the window system knows it now; none
// before it framed the window. A widget's own frame geometry is brought up to date only when
// the window moves or resizes, which a frame that arrives late need not do.
QMargins frameMarginsOf(const QWidget& window);

// The frame of `window` once it is shown and framed, else that of another visible window or
// dialog of the program (one manager frames them alike), else none. GUI thread.
QMargins windowFrameMargins(const QWidget* window);

} // namespace qv

#endif
