#ifndef QV_PLUGREGIONPICK_H
#define QV_PLUGREGIONPICK_H

#include "roitool.h"

namespace qv {

class PluginGuiRegionPick;

// Selects the ROI whose handle is clicked (on the release); with Control held it joins
// the selection, otherwise it becomes the only selected ROI.
class PlugRegionPick : public RoiToolPlugin<PlugRegionPick, PluginGuiRegionPick>
{
public:
    explicit PlugRegionPick(PluginInterface* host);

    const char* plugName() const override { return "regionpick"; }
    void imageMouseReleaseLeft() override;

protected:
    void activateImpl(bool on) override;
};

class PluginGuiRegionPick : public RoiToolGui<PlugRegionPick>
{
public:
    PluginGuiRegionPick()
        : RoiToolGui("regionpick", "/share/icon/roi/regionpick.png", "qv::PluginGuiRegionPick",
                     QT_TRANSLATE_NOOP("qv::PluginGuiRegionPick", "Select One ROI"), SeparatorBefore)
    {}
};

} // namespace qv

#endif
