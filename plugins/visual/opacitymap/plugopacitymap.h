#ifndef QV_PLUGOPACITYMAP_H
#define QV_PLUGOPACITYMAP_H

#include <libaddonapi/plugintmpl.h>

#include <QVector>

namespace qv {

class PluginGuiOpacityMap;
class WOpacityMap;

// A non-linear LUT for the player's palette: the window moves the first and last node, the
// curve (gamma or sigmoid) becomes the palette's transfer function. Switching off, or closing
// the movie, makes the palette linear again.
class PlugOpacityMap : public PluginTmpl<PluginGuiOpacityMap>
{
    Q_OBJECT
public:
    explicit PlugOpacityMap(PluginInterface* host);
    ~PlugOpacityMap() override;

    const char* plugName() const override { return "opacitymap"; }
    void init() override;
    void closeMovie() override;
    void paletteModified() override;

    // Opens the window (created on first need) and enters configuration mode.
    void configure();
    // While on, the tool button is disabled.
    void setConfigMode(bool on);
    bool inConfigMode() const { return _configMode; }
    WOpacityMap* window() const { return _wconfig; }

public slots:
    void winChanged(double vmin, double vmax);
    void gammaChanged(double gamma);
    void sigmoidChanged(const QVector<double>& x, const QVector<double>& y);
    void functionClicked(int func);
    void bestGuess();
    void reset();
    void linear();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _updatePal();
    void _setWindowData();
    void _drawWindowing();
    void _drawAlpha();
    // setPalette without hearing the change.
    void _apply(const QvPalette& pal);

    WOpacityMap* _wconfig = nullptr;
    bool _configMode = false;
};

} // namespace qv

#endif
