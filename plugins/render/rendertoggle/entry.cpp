// The plug-in library's entry points.
#include "pluginguirendertoggle.h"
#include "plugrendertoggle.h"

QV_PLUGIN_ENTRY_POINTS("rendertoggle", qv::PlugRenderToggle, qv::PluginGuiRenderToggle)
