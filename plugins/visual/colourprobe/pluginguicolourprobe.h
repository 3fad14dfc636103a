/*
 * Declares the panel side of the intensity probe, whose slots turn button and picker signals into
 * calls on the bound plug-in.
 */
#ifndef QV_PLUGINGUICOLOURPROBE_H
#define QV_PLUGINGUICOLOURPROBE_H

#include "plugcolourprobe.h"

class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The intensity probe's button; its right click opens the cross colour popup.
class PluginGuiColourProbe : public ToggledPluginGui<PlugColourProbe>
{
    Q_OBJECT
public:
    PluginGuiColourProbe();

    QString name() const override { return QStringLiteral("colourprobe"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

public slots:
    void _activateCallback(bool on) override;
    void _configure();
    void _openPopup();

private:
    // These pointers are null until createUserInterface() sets them. The picker is a child of the
    // popup, and the popup of the button.
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QtColorPicker* _colourProbe = nullptr;
};

} // namespace qv

#endif
