// The plug-in library's entry points.
#include "plugcolourlink.h"
#include "pluginguicolourlink.h"

QV_PLUGIN_ENTRY_POINTS("colourlink", qv::PlugColourLink, qv::PluginGuiColourLink)
