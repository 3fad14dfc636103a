#ifndef QV_PROGRAMEND_H
#define QV_PROGRAMEND_H

#include <functional>

class QWidget;

namespace qv {

// The end of the program: the one a user asks for (File > Quit, the browser's close, a
// logout), which first asks about what it would lose, and the one a termination signal
// brings, which asks nothing. GUI thread only.
class ProgramEnd
{
public:
    // Asks, over `parent`, once about the work under way (RunningWork: cancel it and quit, or
    // keep it), then each Question in turn. False as soon as the user keeps something; nothing
    // is cancelled then (what a question saved or dropped on the way stays so). True at once
    // while the end is under way.
    static bool ask(QWidget* parent);
    // From now on the program ends: nobody answers boxes any more (DialogService::setUnattended:
    // a cancel's message goes to standard error and the log), the event loop is asked to end,
    // each unsaved edit left is told in the log (UnsavedWork), and every work is cancelled as
    // its Cancel does, each told in the log. Closes that come later ask nothing. Later calls do
    // nothing.
    static void begin();
    static bool underWay();
    // From now on the close of `window` (the program's main window, closed by the window
    // manager or its own close()) ends the program as a quit does: ask(), then begin(); a
    // close the user turned down is ignored. The filter goes with the window.
    static void endWithClose(QWidget& window);
    // Tests only: the program no longer ends.
    static void resetForTests();

    // A window's own question about its unsaved edits, which ask() asks while the object
    // lives: `ask` returns false when the user keeps the window (and then gives that window
    // the keyboard), true when nothing is unsaved or once the edits were saved or dropped.
    class Question
    {
    public:
        explicit Question(std::function<bool()> ask);
        ~Question();
        Question(const Question&) = delete;
        Question& operator=(const Question&) = delete;

    private:
        friend class ProgramEnd;
        std::function<bool()> _ask;
    };
};

} // namespace qv

#endif
