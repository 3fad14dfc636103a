// The plug-in library's entry points.
#include "plugsnapshot.h"
#include "pluginguisnapshot.h"

QV_PLUGIN_ENTRY_POINTS("snapshot", qv::PlugSnapshot, qv::PluginGuiSnapshot)
