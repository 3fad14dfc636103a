// The plug-in library's entry points.
#include "pluganglemeter.h"
#include "pluginguianglemeter.h"

QV_PLUGIN_ENTRY_POINTS("anglemeter", qv::PlugAngleMeter, qv::PluginGuiAngleMeter)
