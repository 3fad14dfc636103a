// The plug-in library's entry points.
#include "pluginguiregionstats.h"
#include "plugregionstats.h"

QV_PLUGIN_ENTRY_POINTS("regionstats", qv::PlugRegionStats, qv::PluginGuiRegionStats)
