// The plug-in library's entry points.
#include "plugcolourprobe.h"
#include "pluginguicolourprobe.h"

QV_PLUGIN_ENTRY_POINTS("colourprobe", qv::PlugColourProbe, qv::PluginGuiColourProbe)
