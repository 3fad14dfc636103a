// The plug-in library's entry points.
#include "pluginguiscale.h"
#include "plugscale.h"

QV_PLUGIN_ENTRY_POINTS("scale", qv::PlugScale, qv::PluginGuiScale)
