#ifndef QV_WINDOWMANAGERCLOSE_H
#define QV_WINDOWMANAGERCLOSE_H

class QWidget;

namespace qv {

// For a window kept hidden between showings and deleted later with its owner, or one whose
// close may ask or report something in a box: from now on
// the window manager's close (Alt+F4, the title bar's button) is ignored and the window's own
// close() runs once that event is over, as from a Close button of the window, so its
// closeEvent (which may ask a question) decides as for any close. A close that the window
// manager's event accepts makes Qt destroy the native window and keep the rest, and a window
// without a native window is not forgotten as Qt's window under the pointer when it is
// deleted: an Enter still queued for it (Qt queues one when a modal box hides over it) leaves
// a dangling window that the next modal dialog reads. Its own close only hides the window.
// QApplication::closeAllWindows() sends the window manager's kind of close too, and stops at
// a window that ignores it: once the program ends (ProgramEnd) every such close is decided at
// once. Call it once per window, on the GUI thread.
void deferWindowManagerClose(QWidget& window);

} // namespace qv

#endif
