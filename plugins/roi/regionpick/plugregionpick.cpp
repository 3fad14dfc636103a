/*
 * Turns each left-button release into a selection by the ROI manager at the mouse position, then
 * redraws the image.
 */
#include "plugregionpick.h"

namespace qv {

PlugRegionPick::PlugRegionPick(PluginInterface* host) : RoiToolPlugin(host) {}

void PlugRegionPick::activateImpl(bool on)
{
    if (on)
        registerCallback(PCB_IMGMOUSERELEASELEFT, false);
    else
        removeCallback(PCB_IMGMOUSERELEASELEFT);
    _refreshGui();
    _redraw();
}

void PlugRegionPick::imageMouseReleaseLeft()
{
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    if (RoiManager* m = _manager()) {
        // The mask is tested bitwise, so Control together with another modifier still adds to the
        // selection.
        if (_parent->_keyboardModifiers & Qt::ControlModifier)
            m->selectAddRoiByHandle(x, y);
        else
            m->selectExclusiveRoiByHandle(x, y);
    }
    _redraw();
}

} // namespace qv
