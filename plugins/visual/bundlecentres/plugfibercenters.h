#ifndef QV_PLUGFIBERCENTERS_H
#define QV_PLUGFIBERCENTERS_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>

namespace qv {

class PluginGuiFiberCenters;

// A dot on the centre of every fibre (of the region of interest when one is defined) and
// their number in the on-screen display.
class PlugFiberCenters : public PluginTmpl<PluginGuiFiberCenters>
{
    Q_OBJECT
public:
    explicit PlugFiberCenters(PluginInterface* host);
    ~PlugFiberCenters() override;

    const char* plugName() const override { return "fibercenters"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void init() override;
    void redraw() override;
    void loadMovie() override;

    void setColor(const QColor& c);
    QColor getColor() const { return _col; }
    void store();

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _displayWarning();

    QColor _col;
    float _r = 1.0f, _g = 1.0f, _b = 1.0f;
    PlugDataStorage _store;
};

} // namespace qv

#endif
