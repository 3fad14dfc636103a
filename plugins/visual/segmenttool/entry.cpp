// The plug-in library's entry points.
#include "pluginguisegmenttool.h"
#include "plugsegmenttool.h"

QV_PLUGIN_ENTRY_POINTS("segmenttool", qv::PlugSegmentTool, qv::PluginGuiSegmentTool)
