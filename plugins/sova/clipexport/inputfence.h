#ifndef QV_INPUTFENCE_H
#define QV_INPUTFENCE_H

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace qv {

// While an export drives its player, keeps the user's input (mouse, keys, the window manager's
// close of a window other than the player) from the player and its windows (the export window,
// the plug-ins' tool windows), as a window-modal progress window would, without blocking the
// program's other windows: a window-modal window blocks every window up its parent chain, and
// every player is a child of the browser, so the browser, Quit and the other players would be
// blocked too, their closes dropped and their activations handed to the progress window. The
// player's own close still comes through (the player decides about the work running in it),
// and dialogs (the progress window, a question) are left alone. The progress window is not
// modal, so its owner processes events itself. GUI thread only.
class InputFence : public QObject
{
public:
    InputFence(QWidget* player, QWidget* exportWindow);
    ~InputFence() override;
    InputFence(const InputFence&) = delete;
    InputFence& operator=(const InputFence&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _holds(const QWidget* window) const;

    QPointer<QWidget> _player;
    QPointer<QWidget> _exportWindow;
};

} // namespace qv

#endif
