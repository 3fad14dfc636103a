// The plug-in library's entry points.
#include "pluginguisnapshot.h"
#include "plugsnapshot.h"

QV_PLUGIN_ENTRY_POINTS("snapshot", qv::PlugSnapshot, qv::PluginGuiSnapshot)
