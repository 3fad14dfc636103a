/*
 * Turns a click and a zoom factor into the same pair of host calls, prepareViewerResize() and then
 * resizeViewer(), where the click passes 0.
 */
#include "plugfitframe.h"

#include "pluginguifitframe.h"

namespace qv {

PlugFitFrame::PlugFitFrame(PluginInterface* host) : PluginTmpl<PluginGuiFitFrame>(host) {}

PlugFitFrame::~PlugFitFrame()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugFitFrame::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugFitFrame::resizeWidget(float scale)
{
    _parent->prepareViewerResize();
    _parent->resizeViewer(scale);
}

// The flag is ignored: activating and deactivating both resize with factor 0.
void PlugFitFrame::activateImpl(bool)
{
    _parent->prepareViewerResize();
    _parent->resizeViewer(0.0f);
}

} // namespace qv
