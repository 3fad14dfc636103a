/*
 * Declares the angle tool's GUI side, which holds only widgets; colour and unit themselves live in
 * the plug-in and are copied over when needed.
 */
#ifndef QV_PLUGINGUIANGLEMETER_H
#define QV_PLUGINGUIANGLEMETER_H

#include "pluganglemeter.h"

class QComboBox;
class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The angle button; its right click opens the colour and unit popup.
class PluginGuiAngleMeter : public ToggledPluginGui<PlugAngleMeter>
{
    Q_OBJECT
public:
    PluginGuiAngleMeter();

    QString name() const override { return QStringLiteral("anglemeter"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

public slots:
    void _activateCallback(bool on) override;
    void _configure();
    void _openPopup();
    void _blockInputSignals(bool b);

private:
    void _showUnit(const QString& unit);

    // These pointers stay null until createUserInterface runs. The popup is a child of the button,
    // and the picker and box are children of the popup.
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QtColorPicker* _colourProbe = nullptr;
    QComboBox* _unitsBox = nullptr;
};

} // namespace qv

#endif
