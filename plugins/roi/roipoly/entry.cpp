// The plug-in library's entry points.
#include "plugroipoly.h"

QV_PLUGIN_ENTRY_POINTS("roipoly", qv::PlugRoiPoly, qv::PluginGuiRoiPoly)
