/*
 * Passes a number of frames to accumulate to the host: the count in _nbFrames when active, 0 when
 * not.
 */
#include "plugframestack.h"

#include "pluginguiframestack.h"

namespace qv {

PlugFrameStack::PlugFrameStack(PluginInterface* host) : PluginTmpl<PluginGuiFrameStack>(host) {}

PlugFrameStack::~PlugFrameStack()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugFrameStack::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugFrameStack::init() { registerCallback(PCB_LOADMOVIE, false); }

void PlugFrameStack::loadMovie()
{
    // A new movie starts from a count of 1 and switched off, whatever was set for the one before.
    _nbFrames = 1;
    activate(false);
}

void PlugFrameStack::spinChanged(int n)
{
    _nbFrames = n;
    _parent->setFrameAccumulation(n);
}

void PlugFrameStack::activateImpl(bool on)
{
    _parent->setFrameAccumulation(on ? _nbFrames : 0);
    if (_gui)
        _gui->updateGuiState();
}

} // namespace qv
