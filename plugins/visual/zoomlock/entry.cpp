// The plug-in library's entry points.
#include "pluginguizoomlock.h"
#include "plugzoomlock.h"

QV_PLUGIN_ENTRY_POINTS("zoomlock", qv::PlugZoomLock, qv::PluginGuiZoomLock)
