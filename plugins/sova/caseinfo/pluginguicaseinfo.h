/*
 * Declares the panel side of the case information plug-in, one button that switches the on-screen
 * text on and off.
 */
#ifndef QV_PLUGINGUICASEINFO_H
#define QV_PLUGINGUICASEINFO_H

#include "plugcaseinfo.h"

namespace qv {

class ConfigToolButton;

// The patient information's checkable button.
class PluginGuiCaseInfo : public ToggledPluginGui<PlugCaseInfo>
{
    Q_OBJECT
public:
    PluginGuiCaseInfo();
    ~PluginGuiCaseInfo() override;

    QString name() const override { return QStringLiteral("caseinfo"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;

private:
    // Null until createUserInterface() has run; enable() and enabled() use it unchecked, so they
    // must come later.
    ConfigToolButton* _btn = nullptr;
};

} // namespace qv

#endif
