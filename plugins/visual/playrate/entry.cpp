// The plug-in library's entry points.
#include "pluginguiplayrate.h"
#include "plugplayrate.h"

QV_PLUGIN_ENTRY_POINTS("playrate", qv::PlugPlayRate, qv::PluginGuiPlayRate)
