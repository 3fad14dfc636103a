// The plug-in library's entry points.
#include "plugframetimer.h"
#include "pluginguiframetimer.h"

QV_PLUGIN_ENTRY_POINTS("frametimer", qv::PlugFrameTimer, qv::PluginGuiFrameTimer)
