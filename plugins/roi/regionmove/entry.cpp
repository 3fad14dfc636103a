// The plug-in library's entry points.
#include "plugregionmove.h"

QV_PLUGIN_ENTRY_POINTS("regionmove", qv::PlugRegionMove, qv::PluginGuiRegionMove)
