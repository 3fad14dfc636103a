// The plug-in library's entry points.
#include "plugcolourclip.h"
#include "pluginguicolourclip.h"

QV_PLUGIN_ENTRY_POINTS("colourclip", qv::PlugColourClip, qv::PluginGuiColourClip)
