// The plug-in library's entry points.
#include "plugautocontrast.h"
#include "pluginguiautocontrast.h"

QV_PLUGIN_ENTRY_POINTS("autocontrast", qv::PlugAutoContrast, qv::PluginGuiAutoContrast)
