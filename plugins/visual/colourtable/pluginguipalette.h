#ifndef QV_PLUGINGUIPALETTE_H
#define QV_PLUGINGUIPALETTE_H

#include "plugpalette.h"

namespace qv {

class WGradient;

// The gradient bar in the panel; the plain black-to-white palette while no active plug-in
// is bound.
class PluginGuiPalette : public SimplePluginGui<PlugPalette>
{
    Q_OBJECT
public:
    PluginGuiPalette();
    ~PluginGuiPalette() override;

    QString name() const override { return QStringLiteral("palette"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool) override {}
    bool enabled() override { return true; }
    void updateGuiState() override;

    WGradient* gradient() const { return _grad; }

public slots:
    void paletteChanged(const qv::QvPalette& pal);

private:
    WGradient* _grad = nullptr;
};

} // namespace qv

#endif
