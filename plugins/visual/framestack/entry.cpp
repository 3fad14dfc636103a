// The plug-in library's entry points.
#include "plugframestack.h"
#include "pluginguiframestack.h"

QV_PLUGIN_ENTRY_POINTS("accu", qv::PlugFrameStack, qv::PluginGuiFrameStack)
