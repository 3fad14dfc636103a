/*
 * Binds the generic ROI grab tool and its button to the "regionwarp" plug-in name; the dragging
 * itself comes from the base template.
 */
#ifndef QV_PLUGREGIONWARP_H
#define QV_PLUGREGIONWARP_H

#include "roitool.h"

namespace qv {

// Needed early: the tool takes this class as a template argument before its definition.
class PluginGuiRegionWarp;

// Drags one handle of a ROI, which reshapes it.
class PlugRegionWarp : public RoiGrabTool<PlugRegionWarp, PluginGuiRegionWarp, false>
{
public:
    explicit PlugRegionWarp(PluginInterface* host) : RoiGrabTool(host) {}
    const char* plugName() const override { return "regionwarp"; }
};

class PluginGuiRegionWarp : public RoiToolGui<PlugRegionWarp>
{
public:
    PluginGuiRegionWarp()
        : RoiToolGui("regionwarp", "/share/icon/roi/regionwarp.png", "qv::PluginGuiRegionWarp",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRegionWarp", "Modify ROI"), NoSeparator)
    {}
};

} // namespace qv

#endif
