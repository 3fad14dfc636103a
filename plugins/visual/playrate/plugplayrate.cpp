/*
 * Sets the host's replay speed while active and puts back the earlier one on switching off, with
 * _initialMovieSpeed carrying that speed in between.
 */
#include "plugplayrate.h"

#include "pluginguiplayrate.h"

namespace qv {

PlugPlayRate::PlugPlayRate(PluginInterface* host) : PluginTmpl<PluginGuiPlayRate>(host) {}

PlugPlayRate::~PlugPlayRate()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugPlayRate::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugPlayRate::init() { registerCallback(PCB_LOADMOVIE, false); }

void PlugPlayRate::setDefault()
{
    _initialMovieSpeed = 0.0f;
    _speed = 1.0f;
}

void PlugPlayRate::loadMovie()
{
    // Must come before activate(false): it clears _initialMovieSpeed, so the speed of the previous
    // movie is not put back.
    setDefault();
    activate(false);
}

void PlugPlayRate::setSpeed(float s)
{
    _speed = s;
    _parent->setReplaySpeed(s);
}

void PlugPlayRate::activateImpl(bool on)
{
    if (on) {
        _initialMovieSpeed = _parent->getReplaySpeed();
        _parent->setReplaySpeed(_speed);
    } else if (_initialMovieSpeed != 0.0f) {
        _parent->setReplaySpeed(_initialMovieSpeed);
    }
    if (_gui)
        _gui->updateGuiState();
}

} // namespace qv
