/*
 * Declares the panel side of the mosaicing plug-in, a single button whose check state switches the
 * plug-in on and off.
 */
#ifndef QV_PLUGINGUIAFTERMERGE_H
#define QV_PLUGINGUIAFTERMERGE_H

#include "plugaftermerge.h"

namespace qv {

class ConfigToolButton;

// The checkable "Mosaicing" button.
class PluginGuiAfterMerge : public ToggledPluginGui<PlugAfterMerge>
{
    Q_OBJECT
public:
    PluginGuiAfterMerge();
    ~PluginGuiAfterMerge() override;

    QString name() const override { return QStringLiteral("aftermerge"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;
    void configure() {}

private:
    // Null until createUserInterface() has run; enabled() reads it unchecked, so the interface
    // must be built first.
    ConfigToolButton* _btn = nullptr;
};

} // namespace qv

#endif
