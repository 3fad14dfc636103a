#ifndef QV_PLUGREGIONMOVE_H
#define QV_PLUGREGIONMOVE_H

#include "roitool.h"

namespace qv {

class PluginGuiRegionMove;

// Drags a whole ROI, grabbed by one of its handles, inside the image.
class PlugRegionMove : public RoiGrabTool<PlugRegionMove, PluginGuiRegionMove, true>
{
public:
    explicit PlugRegionMove(PluginInterface* host) : RoiGrabTool(host) {}
    const char* plugName() const override { return "regionmove"; }
};

class PluginGuiRegionMove : public RoiToolGui<PlugRegionMove>
{
public:
    PluginGuiRegionMove()
        : RoiToolGui("regionmove", "/share/icon/roi/regionmove.png", "qv::PluginGuiRegionMove",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRegionMove", "Move ROI"), NoSeparator)
    {}
};

} // namespace qv

#endif
