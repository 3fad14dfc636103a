/*
 * Collects clicks into an open polygon, then closes it and gives it to the ROI manager. A press
 * subscribes to the release, the release adds a vertex, and a double click ends the drawing. While
 * _state is DRAWING, _roi is set and belongs to this tool.
 */
#include "plugroipoly.h"

namespace qv {

PlugRoiPoly::PlugRoiPoly(PluginInterface* host) : RoiToolPlugin(host) {}

PlugRoiPoly::~PlugRoiPoly() { delete _roi; }

void PlugRoiPoly::redraw()
{
    if (_roi)
        _roi->draw();
}

void PlugRoiPoly::activateImpl(bool on)
{
    if (on) {
        registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
    } else {
        _unsubscribeAll();
        delete _roi;
        _roi = nullptr;
    }
    _state = NOTHING;
    _refreshGui();
    _redraw();
}

void PlugRoiPoly::imageMousePressLeft()
{
    if (_parent->getRenderEngineDescriptor().type == RE_IMAGE_HEIGHTFIELD)
        return;
    registerCallback(PCB_IMGMOUSERELEASELEFT, false);
}

void PlugRoiPoly::imageMouseReleaseLeft()
{
    if (_state != DRAWING) {
        // activateImpl(true) resets _state without freeing _roi, so an unfinished polygon may
        // still be here.
        delete _roi;
        _roi = new RoiPoly;
        _roi->setCloseDrawing(false);
        registerCallback(PCB_REDRAW, false);
        registerCallback(PCB_IMGMOUSEDOUBLECLICK, false);
    }
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    _roi->addHandle(x, y);
    _state = DRAWING;
    _redraw();
}

void PlugRoiPoly::imageMouseDoubleClick()
{
    if (_state != DRAWING)
        return;
    removeCallback(PCB_REDRAW);
    removeCallback(PCB_IMGMOUSEDOUBLECLICK);
    // Otherwise a release after the double click would find _state at NOTHING and start a new
    // polygon.
    removeCallback(PCB_IMGMOUSERELEASELEFT);
    _roi->setCloseDrawing(true);
    RoiBase* roi = _roi;
    // Cleared before the hand-over, so the destructor and deactivation cannot delete a polygon the
    // manager holds.
    _roi = nullptr;
    if (RoiManager* m = _manager())
        m->add(roi);
    else
        delete roi;
    _state = NOTHING;
    _redraw();
}

void PlugRoiPoly::imageMouseMove()
{
    if (_state != DRAWING)
        return;
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    _roi->moveHandle(x, y);
    _redraw();
}

} // namespace qv
