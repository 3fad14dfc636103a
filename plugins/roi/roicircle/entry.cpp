// The plug-in library's entry points.
#include "plugroicircle.h"

QV_PLUGIN_ENTRY_POINTS("roicircle", qv::PlugRoiCircle, qv::PluginGuiRoiCircle)
