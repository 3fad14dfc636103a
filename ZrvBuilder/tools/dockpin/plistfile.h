#ifndef DOCKPIN_PLISTFILE_H
#define DOCKPIN_PLISTFILE_H

#include <plist/plist.h>

#include <cstddef>
#include <string>

// Whether the bytes are UTF-8 holding only characters XML 1.0 allows (no NUL, no control
// character but tab, line feed and carriage return, no surrogate, U+FFFE or U+FFFF).
bool isXmlText(const char* text, std::size_t length);

// Reads an XML property list whose root is a dictionary. Returns null when the file cannot be
// read, holds a character XML 1.0 cannot hold (raw or as a character reference), is not an XML
// property list, nests deeper than a Dock file ever does, or has another root; the caller owns
// the result.
plist_t readPlistDictionary(const std::string& path);

// Writes `root` as an XML property list: the whole text goes to a temporary file in the same
// folder, is flushed to disk and renamed over `path`. On failure the temporary is removed, an
// existing file stays byte for byte and the result is false. A symbolic link is followed and its
// target replaced; an existing file keeps its permissions.
bool writePlistAtomically(const std::string& path, plist_t root);

#endif
