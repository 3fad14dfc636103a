// The plug-in library's entry points.
#include "pluginguiopacitymap.h"
#include "plugopacitymap.h"

QV_PLUGIN_ENTRY_POINTS("opacitymap", qv::PlugOpacityMap, qv::PluginGuiOpacityMap)
