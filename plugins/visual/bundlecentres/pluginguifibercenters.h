/*
 * Declares the panel side of the fibre centres display: a button, its popup and a colour picker,
 * wired to private slots that act on the inherited _plugin.
 */
#ifndef QV_PLUGINGUIFIBERCENTERS_H
#define QV_PLUGINGUIFIBERCENTERS_H

#include "plugfibercenters.h"
#include <libaddonapi/plugintmpl.h>

class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The fibre centres' checkable button; a right click opens the colour picker.
class PluginGuiFiberCenters : public ToggledPluginGui<PlugFiberCenters>
{
    Q_OBJECT
public:
    PluginGuiFiberCenters();
    ~PluginGuiFiberCenters() override;

    QString name() const override { return QStringLiteral("fibercenters"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }
    QtColorPicker* colourProbe() const { return _colourProbe; }

private slots:
    void _activateCallback(bool on) override;
    void _openPopup();
    void _configure(const QColor& c);

private:
    // The three widgets are null until createUserInterface, which must therefore come before
    // enable() and enabled().
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QtColorPicker* _colourProbe = nullptr;
};

} // namespace qv

#endif
