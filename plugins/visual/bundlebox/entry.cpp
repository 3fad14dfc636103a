// The plug-in library's entry points.
#include "plugbundlebox.h"
#include "pluginguibundlebox.h"

QV_PLUGIN_ENTRY_POINTS("bundlebox", qv::PlugBundleBox, qv::PluginGuiBundleBox)
