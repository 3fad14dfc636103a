/*
 * Declares the panel side of the clipping display: a checkable button and a popup with an upper
 * and a lower colour picker. The slots pass toggles and picks to the inherited _plugin, and the
 * accessors hand out the widgets without giving up ownership.
 */
#ifndef QV_PLUGINGUICOLOURCLIP_H
#define QV_PLUGINGUICOLOURCLIP_H

#include "plugcolourclip.h"

#include <QColor>

class QLabel;
class QMenu;
class QVBoxLayout;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The saturation colours' checkable button; a right click opens the two colour pickers.
class PluginGuiColourClip : public ToggledPluginGui<PlugColourClip>
{
    Q_OBJECT
public:
    PluginGuiColourClip();
    ~PluginGuiColourClip() override;

    QString name() const override { return QStringLiteral("colourclip"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;
    PlugColourClip* getPlugin() const { return _plugin; }

    ConfigToolButton* button() const { return _btn; }
    QMenu* popup() const { return _popup; }
    QtColorPicker* upperPicker() const { return _colorPickUpper; }
    QtColorPicker* lowerPicker() const { return _colorPickLower; }

public slots:
    void _activateCallback(bool on) override;
    void _openPopup();
    void _slotUpperColorChanged(QColor color);
    void _slotLowerColorChanged(QColor color);

private:
    // These pointers stay null until createUserInterface. Qt's parent links delete the popup and
    // its contents along with the button, so there is nothing to delete here.
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QVBoxLayout* _layout = nullptr;
    QLabel* _labelUpper = nullptr;
    QLabel* _labelLower = nullptr;
    QtColorPicker* _colorPickLower = nullptr;
    QtColorPicker* _colorPickUpper = nullptr;
};

} // namespace qv

#endif
