/*
 * Declares the frame timer's display modes and its button with the menu; the plug-in reads the
 * chosen mode through displayMode().
 */
#ifndef QV_PLUGINGUIFRAMETIMER_H
#define QV_PLUGINGUIFRAMETIMER_H

#include "plugframetimer.h"
#include <libaddonapi/plugintmpl.h>

class QAction;
class QMenu;

namespace qv {

class ConfigToolButton;

// The ABS modes show the frame's own time, the REL modes the time since the movie's first frame.
// TIME prints hours, minutes, seconds and hundredths, SECS prints seconds with three decimals.
enum FrameTimerDisplayMode
{
    ABS_TIME = 0,
    ABS_SECS = 1,
    REL_TIME = 2,
    REL_SECS = 3
};

// The frame timer's checkable button, with a right-click menu of display modes.
class PluginGuiFrameTimer : public ToggledPluginGui<PlugFrameTimer>
{
    Q_OBJECT
public:
    PluginGuiFrameTimer();
    ~PluginGuiFrameTimer() override;

    QString name() const override { return QStringLiteral("frametimer"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    FrameTimerDisplayMode displayMode() const { return _displayMode; }
    ConfigToolButton* button() const { return _btn; }
    QMenu* popup() const { return _popup; }

public slots:
    void _activateCallback(bool on) override;
    void _setDisplayMode(QAction* action);
    void _openPopup();

private:
    // Same as the mode timeText() falls back on without a GUI.
    FrameTimerDisplayMode _displayMode = REL_TIME;
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
};

} // namespace qv

#endif
