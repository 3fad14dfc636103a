// The plug-in library's entry points.
#include "pluginguipalette.h"
#include "plugpalette.h"

QV_PLUGIN_ENTRY_POINTS("palette", qv::PlugPalette, qv::PluginGuiPalette)
