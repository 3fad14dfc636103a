#ifndef QV_PLUGREGIONTOOLS_H
#define QV_PLUGREGIONTOOLS_H

#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/roi.h>

#include <list>

namespace qv {

class PluginGuiRegionTools;

// Acts at once on the ROIs of its viewer: selection, the process-wide ROI clipboard,
// deletion and the fibre operator of the viewer's ROI manager. No state of its own.
class PlugRegionTools : public PluginTmpl<PluginGuiRegionTools>
{
    Q_OBJECT
public:
    explicit PlugRegionTools(PluginInterface* host);

    const char* plugName() const override { return "regiontools"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;

    void activateSelectAll();
    void activateUnselectAll();
    void activateCopy();
    void activateCut();
    void activatePaste();
    void activateDelete();
    void activateOr();
    void activateXor();
    void activateInter();
    // FB_UNION without a ROI manager.
    FiberOperator getFiberOperator() const;

protected:
    void _setTypedPlugin() override;
    void handleFocusOn() override;
    void handleFocusOff() override;

private:
    void _setOperator(FiberOperator op);
    void _refreshGui();
    void _redraw();
    RoiManager* _manager() const;
};

} // namespace qv

#endif
