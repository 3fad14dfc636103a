// The plug-in library's entry points.
#include "plugregionwarp.h"

QV_PLUGIN_ENTRY_POINTS("regionwarp", qv::PlugRegionWarp, qv::PluginGuiRegionWarp)
