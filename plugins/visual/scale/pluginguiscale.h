/*
 * Declares the panel side of the distance measurement, which turns button and colour popup events
 * into calls on the inherited _plugin pointer.
 */
#ifndef QV_PLUGINGUISCALE_H
#define QV_PLUGINGUISCALE_H

#include "plugscale.h"

class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The distance button; its right click opens the line colour popup.
class PluginGuiScale : public ToggledPluginGui<PlugScale>
{
    Q_OBJECT
public:
    PluginGuiScale();

    QString name() const override { return QStringLiteral("scale"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QtColorPicker* colourProbe() const { return _colourProbe; }

public slots:
    void _activateCallback(bool on) override;
    void _configure(QColor col);
    void _openPopup();

private:
    // Null until createUserInterface has run; enabled() then gives false.
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    // Sits inside _popup and reports the chosen colour to _configure.
    QtColorPicker* _colourProbe = nullptr;
};

} // namespace qv

#endif
