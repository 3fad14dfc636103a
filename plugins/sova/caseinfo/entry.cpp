// The plug-in library's entry points.
#include "plugcaseinfo.h"
#include "pluginguicaseinfo.h"

QV_PLUGIN_ENTRY_POINTS("caseinfo", qv::PlugCaseInfo, qv::PluginGuiCaseInfo)
