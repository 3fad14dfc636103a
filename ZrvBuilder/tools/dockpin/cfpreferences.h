#ifndef DOCKPIN_CFPREFERENCES_H
#define DOCKPIN_CFPREFERENCES_H

// The preference calls of the Dock's platform, on Linux: the domain "<id>" is the XML property
// list "$HOME/Library/Preferences/<id>.plist", read on first use and written (folders and file
// created as needed) by the synchronisation. Values are property-list nodes.

#include <plist/plist.h>

// A copy of the key's value (the caller frees it), or null when the domain has no such key or its
// store cannot be read.
plist_t CFPreferencesCopyAppValue(const char* key, const char* applicationID);

// Sets the key to a copy of `value`; a null value removes the key.
void CFPreferencesSetAppValue(const char* key, plist_t value, const char* applicationID);

// Writes the domain to its store, atomically. False when the store cannot be written, or when
// the existing store could not be read (it is never replaced by values that overlooked it).
bool CFPreferencesAppSynchronize(const char* applicationID);

// Restarts the Dock so that it shows the saved settings: "/usr/bin/killall" with the argument
// "Dock", run directly, where a Dock exists; elsewhere it logs "Dock relaunch not available".
void relaunchDock();

#endif
