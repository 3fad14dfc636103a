#ifndef QV_PLUGCOLOURPROBE_H
#define QV_PLUGCOLOURPROBE_H

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>

namespace qv {

class PluginGuiColourProbe;

// While the left button is held on the image, shows the intensity of the pixel under the
// mouse above the black level, "(x, y)=value", with a small cross. Masked pixels are
// read out only for users with ROLE_ZRV.
class PlugColourProbe : public PluginTmpl<PluginGuiColourProbe>
{
    Q_OBJECT
public:
    explicit PlugColourProbe(PluginInterface* host);
    ~PlugColourProbe() override;

    const char* plugName() const override { return "colourprobe"; }
    void init() override;
    void redraw() override;
    void imageMouseMove() override;
    void imageMousePressLeft() override;
    void imageMouseReleaseLeft() override;
    void renderChanged() override;
    void zoomChanged() override;

    const QColor& getColor() const { return _col; }
    void setColor(const QColor& c);
    void store();
    // The text of the current reading; empty when nothing is shown.
    QString readingText();

    int _x = -1, _y = -1;
    float pos_x = 0.0f, pos_y = 0.0f;
    int _blacklevel = 0;
    int _mask_level = 0;
    float _zoom = 1.0f;
    QColor _col;
    float _r = 0.0f, _g = 0.0f, _b = 1.0f;
    PlugDataStorage _store;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    void _refreshZoom();
};

} // namespace qv

#endif
