#ifndef DOCKPIN_PLISTFILE_H
#define DOCKPIN_PLISTFILE_H

#include <plist/plist.h>

#include <string>

// Reads an XML property list whose root is a dictionary. Returns null when the file cannot be
// read, is not an XML property list, nests deeper than a Dock file ever does, or has another
// root; the caller owns the result.
plist_t readPlistDictionary(const std::string& path);

// Writes `root` as an XML property list: the whole text goes to a temporary file in the same
// folder, is flushed to disk and renamed over `path`. On failure the temporary is removed, an
// existing file stays byte for byte and the result is false. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions.
bool writePlistAtomically(const std::string& path, plist_t root);

#endif
