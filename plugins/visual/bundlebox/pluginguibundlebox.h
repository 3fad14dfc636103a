/*
 * Declares the panel side of the bundle outline, which holds the widgets and reaches the plug-in
 * through the inherited _plugin pointer. The slots are the targets of widget signals, and most
 * test _plugin before using it.
 */
#ifndef QV_PLUGINGUIBUNDLEBOX_H
#define QV_PLUGINGUIBUNDLEBOX_H

#include "plugbundlebox.h"
#include <libaddonapi/plugintmpl.h>

class QCheckBox;
class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The bundle outline's checkable button; a right click opens the colour picker and, for
// experts, the distortion switch.
class PluginGuiBundleBox : public ToggledPluginGui<PlugBundleBox>
{
    Q_OBJECT
public:
    PluginGuiBundleBox();
    ~PluginGuiBundleBox() override;

    QString name() const override { return QStringLiteral("bundlebox"); }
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
    void _configure(bool on);

private:
    // Null until createUserInterface; enable() and enabled() use it without a test.
    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QtColorPicker* _colourProbe = nullptr;
    // Stays null until the popup is first opened with expert privileges.
    QCheckBox* _distoCheckBox = nullptr;
};

} // namespace qv

#endif
