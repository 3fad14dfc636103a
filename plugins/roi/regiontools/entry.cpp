// The plug-in library's entry points.
#include "pluginguiregiontools.h"
#include "plugregiontools.h"

QV_PLUGIN_ENTRY_POINTS("regiontools", qv::PlugRegionTools, qv::PluginGuiRegionTools)
