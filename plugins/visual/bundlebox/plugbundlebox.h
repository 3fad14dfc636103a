#ifndef QV_PLUGBUNDLEBOX_H
#define QV_PLUGBUNDLEBOX_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <QString>

namespace qv {

class PluginGuiBundleBox;

// Outline of the fibre bundle: the ellipse inscribed in the bundle's bounding box, bent
// by the sinusoidal scan on raw frames.
class PlugBundleBox : public PluginTmpl<PluginGuiBundleBox>
{
    Q_OBJECT
public:
    explicit PlugBundleBox(PluginInterface* host);
    ~PlugBundleBox() override;

    const char* plugName() const override { return "bundlebox"; }
    void init() override;
    void redraw() override;
    void loadMovie() override;

    void setColor(const QColor& c);
    QColor getColor() const { return _col; }
    bool getDisplayWithDistortions() const { return _displayWithDistortions; }
    void setDisplayWithDistortions(bool on);
    bool expertMode();
    void store();
    PlugDataStorage& storage() { return _store; }

    // The raw column of column x of a W-column image scanned from phase t0 to t1.
    static float rawColumn(float x, float W, double t0, double t1);

    void _displayWarning(const QString& msg);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    // Shown once the paint pass is over: no modal box inside it.
    void _warnLater(const QString& msg);

    QColor _col;
    float _r = 1.0f, _g = 1.0f, _b = 1.0f;
    PlugDataStorage _store;
    bool _displayWithDistortions = false;
};

} // namespace qv

#endif
