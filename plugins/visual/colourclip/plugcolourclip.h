#ifndef QV_PLUGCOLOURCLIP_H
#define QV_PLUGCOLOURCLIP_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>

namespace qv {

class PluginGuiColourClip;

// Shows intensities outside the palette's window in two chosen colours while on: the
// palette's signal colours and saturation flag. Switching on keeps the end-node colours,
// switching off writes them back and clears the flag.
class PlugColourClip : public PluginTmpl<PluginGuiColourClip>
{
    Q_OBJECT
public:
    explicit PlugColourClip(PluginInterface* host);
    ~PlugColourClip() override;

    const char* plugName() const override { return "colourclip"; }
    void init() override;
    void paletteModified() override;

    QColor getHighColor() const { return _Hcol; }
    QColor getLowColor() const { return _Lcol; }
    // Store, then re-apply the current state.
    void setHighColor(const QColor& c);
    void setLowColor(const QColor& c);
    void store();

    PalColor _high;
    PalColor _low;
    QColor _Hcol;
    QColor _Lcol;
    QString palname;
    PlugDataStorage _store;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
