// The plug-in library's entry points.
#include "pluginguiswapcolours.h"
#include "plugswapcolours.h"

QV_PLUGIN_ENTRY_POINTS("swapcolours", qv::PlugSwapColours, qv::PluginGuiSwapColours)
