#ifndef QV_PLUGINGUIOPACITYMAP_H
#define QV_PLUGINGUIOPACITYMAP_H

#include "plugopacitymap.h"

namespace qv {

class ConfigToolButton;

// The opacity map's checkable button; a right click opens its window.
class PluginGuiOpacityMap : public ToggledPluginGui<PlugOpacityMap>
{
    Q_OBJECT
public:
    PluginGuiOpacityMap();
    ~PluginGuiOpacityMap() override;

    QString name() const override { return QStringLiteral("opacitymap"); }
    void createUserInterface(WPluginPanel* panel) override;
    // Leaves the button alone while the bound plug-in is in configuration mode.
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;
    void setButtonEnabled(bool on);

    ConfigToolButton* button() const { return _btn; }

private slots:
    void _activateCallback(bool on) override;
    void _configure();

private:
    ConfigToolButton* _btn = nullptr;
};

} // namespace qv

#endif
