/*
 * Declares the button side of the event flags: a ToggledPluginGui for PlugEventMarks that turns
 * clicks into calls on the plug-in and shows its state.
 */
#ifndef QV_PLUGINGUIEVENTMARKS_H
#define QV_PLUGINGUIEVENTMARKS_H

#include "plugeventmarks.h"
#include <libaddonapi/plugintmpl.h>

namespace qv {

class ConfigToolButton;

// The event flags' checkable button; a right click opens the flag editor.
class PluginGuiEventMarks : public ToggledPluginGui<PlugEventMarks>
{
    Q_OBJECT
public:
    PluginGuiEventMarks();
    ~PluginGuiEventMarks() override;

    QString name() const override { return QStringLiteral("eventmarks"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }

private slots:
    void _activateCallback(bool on) override;
    void _slotEditFlags();

private:
    // Null until createUserInterface() makes it, so button() returns null before that.
    ConfigToolButton* _btn = nullptr;
};

} // namespace qv

#endif
