#ifndef QV_PLUGPALETTE_H
#define QV_PLUGPALETTE_H

#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiPalette;

// Feeds the panel's gradient bar with the player's palette and black level, and applies the
// bar's node edits, keeping the player's intensity window. Always on.
class PlugPalette : public PluginTmpl<PluginGuiPalette>
{
    Q_OBJECT
public:
    explicit PlugPalette(PluginInterface* host);
    ~PlugPalette() override;

    const char* plugName() const override { return "palette"; }
    void init() override;
    void setDefault() override;
    void loadMovie() override;
    void paletteModified() override;

    int getBlackLevel() const { return blackLevel; }
    // A palette edited on the bar.
    void palette(const QvPalette& pal);

    bool go = false;
    int blackLevel = 0;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
