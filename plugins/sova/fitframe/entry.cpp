// The plug-in library's entry points.
#include "plugfitframe.h"
#include "pluginguifitframe.h"

QV_PLUGIN_ENTRY_POINTS("fitframe", qv::PlugFitFrame, qv::PluginGuiFitFrame)
