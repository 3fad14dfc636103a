// The plug-in library's entry points.
#include "plugfibercenters.h"
#include "pluginguifibercenters.h"

QV_PLUGIN_ENTRY_POINTS("fibercenters", qv::PlugFiberCenters, qv::PluginGuiFiberCenters)
