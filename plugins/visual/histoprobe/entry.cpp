// The plug-in library's entry points.
#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"

QV_PLUGIN_ENTRY_POINTS("histoprobe", qv::PlugHistoProbe, qv::PluginGuiHistoProbe)
