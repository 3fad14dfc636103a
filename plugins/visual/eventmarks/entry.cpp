// The plug-in library's entry points.
#include "plugeventmarks.h"
#include "pluginguieventmarks.h"

QV_PLUGIN_ENTRY_POINTS("eventmarks", qv::PlugEventMarks, qv::PluginGuiEventMarks)
