#ifndef QV_PLUGROIPOLY_H
#define QV_PLUGROIPOLY_H

#include "roitool.h"

namespace qv {

class PluginGuiRoiPoly;

// Polygon ROIs: one vertex per click (placed on the release), a double click closes the
// polygon and hands it to the ROI manager. Presses in the height-field render are ignored.
class PlugRoiPoly : public RoiToolPlugin<PlugRoiPoly, PluginGuiRoiPoly>
{
public:
    enum State
    {
        NOTHING = 0,
        DRAWING = 1
    };

    explicit PlugRoiPoly(PluginInterface* host);
    ~PlugRoiPoly() override;

    const char* plugName() const override { return "roipoly"; }
    void redraw() override;
    void imageMouseMove() override;
    void imageMouseDoubleClick() override;
    void imageMousePressLeft() override;
    void imageMouseReleaseLeft() override;

    RoiPoly* roi() const { return _roi; }
    State state() const { return _state; }

protected:
    void activateImpl(bool on) override;

private:
    RoiPoly* _roi = nullptr;
    State _state = NOTHING;
};

class PluginGuiRoiPoly : public RoiToolGui<PlugRoiPoly>
{
public:
    PluginGuiRoiPoly()
        : RoiToolGui("roipoly", "/share/icon/roi/roipoly.png", "qv::PluginGuiRoiPoly",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRoiPoly", "Create Polygon ROI"), SeparatorAfter)
    {}
};

} // namespace qv

#endif
