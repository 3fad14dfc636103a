#ifndef QV_PLUGSWAPCOLOURS_H
#define QV_PLUGSWAPCOLOURS_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiSwapColours;

// Applies a named palette from the palette manager, keeping the display range of the palette
// in use; saves the current palette to, or loads one from, a ".PAL" file. In "acquisition"
// the last chosen name ("palName") is applied again at start. Always on.
class PlugSwapColours : public PluginTmpl<PluginGuiSwapColours>
{
    Q_OBJECT
public:
    explicit PlugSwapColours(PluginInterface* host);
    ~PlugSwapColours() override;

    const char* plugName() const override { return "swapcolours"; }
    void init() override;
    void setDefault() override;
    void loadMovie() override;
    void paletteModified() override;

    // A combo box choice.
    void selectPalette(const QString& name);
    QvPalette getDefaultPal() const { return _parent->defaultPalette(); }
    bool inAcquisition() const;

    PlugDataStorage _store;
    QString _lastSessionPalName;

public slots:
    void saveCurrentLut();
    void loadLutFromFile();

protected:
    void _setTypedPlugin() override;

private:
    void _applyRemembered();
};

} // namespace qv

#endif
