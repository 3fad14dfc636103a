/*
 * Applies the button commands to the ROI manager of the viewer this plug-in belongs to. The
 * manager is looked up afresh through _manager() for each command, so a viewer without one makes
 * the ROI part a no-op. Commands that change the ROIs, their selection or the operator end with a
 * redraw request, and operator changes refresh the buttons first.
 */
#include "plugregiontools.h"
#include "pluginguiregiontools.h"

namespace qv {

PlugRegionTools::PlugRegionTools(PluginInterface* host) : PluginTmpl(host)
{
    // Creating the plug-in overwrites whatever operator the manager had before.
    if (RoiManager* m = _manager())
        m->fiberOperator(FB_UNION);
}

void PlugRegionTools::getBelongedExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugRegionTools::getRequiredExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugRegionTools::init() { registerCallback(PCB_LOADMOVIE, false); }

void PlugRegionTools::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugRegionTools::handleFocusOn() { _refreshGui(); }

void PlugRegionTools::handleFocusOff() { _refreshGui(); }

RoiManager* PlugRegionTools::_manager() const { return _parent ? _parent->getRoiManager() : nullptr; }

void PlugRegionTools::_refreshGui()
{
    if (_gui)
        _gui->updateGuiState();
}

void PlugRegionTools::_redraw()
{
    if (_parent)
        _parent->requireRedrawImage();
}

void PlugRegionTools::activateSelectAll()
{
    if (RoiManager* m = _manager())
        for (RoiBase* r : m->_roiList)
            r->select();
    _redraw();
}

void PlugRegionTools::activateUnselectAll()
{
    if (RoiManager* m = _manager())
        for (RoiBase* r : m->_roiList)
            r->deselect();
    _redraw();
}

void PlugRegionTools::activateCopy()
{
    RoiManager* m = _manager();
    if (!m)
        return;
    RoiManager& clip = SimpleSingleton<RoiClipBoard>::instance()->roiManager();
    // Cleared before the selection is examined, so copying with nothing selected leaves an empty
    // clipboard.
    clip.clear();
    for (const RoiBase* r : m->_roiList)
        if (r->_isSelected)
            clip.add(r->clone());
}

void PlugRegionTools::activateCut()
{
    // The copy must come first, because removeSelected() takes away the ROIs it reads.
    activateCopy();
    if (RoiManager* m = _manager())
        m->removeSelected();
    _redraw();
}

void PlugRegionTools::activatePaste()
{
    if (RoiManager* m = _manager())
        for (const RoiBase* r : SimpleSingleton<RoiClipBoard>::instance()->roiManager()._roiList)
            m->add(r->clone());
    _redraw();
}

void PlugRegionTools::activateDelete()
{
    if (RoiManager* m = _manager())
        m->removeSelected();
    _redraw();
}

void PlugRegionTools::_setOperator(FiberOperator op)
{
    if (RoiManager* m = _manager())
        m->fiberOperator(op);
    // Runs without a manager too; getFiberOperator() then reports FB_UNION, so the union button
    // ends up checked.
    _refreshGui();
    _redraw();
}

void PlugRegionTools::activateOr() { _setOperator(FB_UNION); }

void PlugRegionTools::activateXor() { _setOperator(FB_XOR); }

void PlugRegionTools::activateInter() { _setOperator(FB_INTER); }

FiberOperator PlugRegionTools::getFiberOperator() const
{
    const RoiManager* m = _manager();
    return m ? m->_fiberOp : FB_UNION;
}

} // namespace qv
