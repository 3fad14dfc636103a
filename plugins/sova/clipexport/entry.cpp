// The plug-in library's entry points.
#include "plugclipexport.h"
#include "pluginguiclipexport.h"

QV_PLUGIN_ENTRY_POINTS("clipexport", qv::PlugClipExport, qv::PluginGuiClipExport)
