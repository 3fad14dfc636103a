#ifndef QV_SCOPEDESK_LOSTDISPLAY_H
#define QV_SCOPEDESK_LOSTDISPLAY_H

namespace qv {

// From the call on, a broken connection to the X server ends the process at once with
// status 255 after the error "MAIN_DISPLAY_LOST" on the "main" logger, followed by what is not
// saved and the work cut short as the GUI thread last listed them (SignalWatch): nothing is
// saved and no destructor runs. Qt's xcb platform would call exit(), whose static destructors
// tear down the tool panel's OpenGL widgets on the dead server; when the connection broke
// inside a Mesa call, Mesa then waits for good on a lock that call holds. Call once the
// application object exists (Qt sets its own handler of Xlib's I/O errors as it
// connects); nothing changes on other platforms. Qt's warnings of its default category stay
// enabled for this (the break is told by one of them) and are shown only where the logging
// rules show them.
void endAtOnceWhenTheDisplayIsLost();

} // namespace qv

#endif
