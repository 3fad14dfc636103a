// The plug-in library's entry points.
#include "plugaftermerge.h"
#include "pluginguiaftermerge.h"

QV_PLUGIN_ENTRY_POINTS("aftermerge", qv::PlugAfterMerge, qv::PluginGuiAfterMerge)
