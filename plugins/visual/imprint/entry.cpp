// The plug-in library's entry points.
#include "plugcopyright.h"
#include "pluginguicopyright.h"

QV_PLUGIN_ENTRY_POINTS("copyright", qv::PlugCopyright, qv::PluginGuiCopyright)
