/*
 * Instantiates the generic drag-a-shape tool for RoiRectangle and gives it a button, with the
 * mouse handling inherited from the template.
 */
#ifndef QV_PLUGROIRECTANGLE_H
#define QV_PLUGROIRECTANGLE_H

#include "roitool.h"

namespace qv {

class PluginGuiRoiRectangle;

// Rectangle ROIs: press, drag, release.
class PlugRoiRectangle : public RoiDragShapeTool<PlugRoiRectangle, PluginGuiRoiRectangle, RoiRectangle>
{
public:
    explicit PlugRoiRectangle(PluginInterface* host) : RoiDragShapeTool(host) {}
    const char* plugName() const override { return "roirectangle"; }
};

class PluginGuiRoiRectangle : public RoiToolGui<PlugRoiRectangle>
{
public:
    // The icon file is roirect.png, shorter than the plug-in name, so one cannot be derived from
    // the other.
    PluginGuiRoiRectangle()
        : RoiToolGui("roirectangle", "/share/icon/roi/roirect.png", "qv::PluginGuiRoiRectangle",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRoiRectangle", "Create Rectangle ROI"), NoSeparator)
    {}
};

} // namespace qv

#endif
