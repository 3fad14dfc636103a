// The plug-in library's entry points.
#include "plugregionpick.h"

QV_PLUGIN_ENTRY_POINTS("regionpick", qv::PlugRegionPick, qv::PluginGuiRegionPick)
