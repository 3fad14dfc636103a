// The plug-in library's entry points.
#include "plugroirectangle.h"

QV_PLUGIN_ENTRY_POINTS("roirectangle", qv::PlugRoiRectangle, qv::PluginGuiRoiRectangle)
