#ifndef QV_PLUGSCALE_H
#define QV_PLUGSCALE_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <list>

namespace qv {

class PluginGuiScale;

// Measures one straight distance in micrometres: press and drag on the image; the line
// stays with its length in the on-screen display until the next press. Needs the
// movie's field of view.
class PlugScale : public PluginTmpl<PluginGuiScale>
{
    Q_OBJECT
public:
    explicit PlugScale(PluginInterface* host);
    ~PlugScale() override;

    const char* plugName() const override { return "scale"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void setDefault() override;
    void redraw() override;
    void loadMovie() override;
    void imageMouseMove() override;
    void imageMousePressLeft() override;
    void imageMouseReleaseLeft() override;

    const QColor& getColor() const { return _col; }
    void setColor(const QColor& c);
    void store();
    // The length of the current line in micrometres.
    float distance();

    float _xa = -1.0f, _ya = -1.0f, _xb = -1.0f, _yb = -1.0f;
    QColor _col;
    float _r = 1.0f, _g = 1.0f, _b = 1.0f;
    PlugDataStorage _store;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _readColor();
    bool _inside(float x, float y);
};

} // namespace qv

#endif
