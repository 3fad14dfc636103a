#include "dockmanipulator.h"

#include "cfpreferences.h"
#include "docklog.h"
#include "plistfile.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

const char* const notPersistentArray = "Try to edit an array which is not persistent-apps nor persistent-others";

plist_t _copyArrayOrEmpty(plist_t value)
{
    return value && plist_get_node_type(value) == PLIST_ARRAY ? plist_copy(value) : plist_new_array();
}

bool _boolOf(plist_t value)
{
    if (!value)
        return false;
    switch (plist_get_node_type(value)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(value, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(value, &v);
        return v != 0;
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(value, &v);
        return v != 0;
    }
    default: return false;
    }
}

// Integers are stored as 64-bit two's complement; fractions are truncated; out of range clamps.
int _intOf(plist_t value)
{
    if (!value)
        return 0;
    double v = 0;
    if (plist_get_node_type(value) == PLIST_UINT) {
        uint64_t raw = 0;
        plist_get_uint_val(value, &raw);
        v = static_cast<double>(static_cast<int64_t>(raw));
    } else if (plist_get_node_type(value) == PLIST_REAL) {
        plist_get_real_val(value, &v);
        if (std::isnan(v))
            return 0;
    } else if (plist_get_node_type(value) == PLIST_BOOLEAN) {
        return _boolOf(value) ? 1 : 0;
    }
    if (v >= INT_MAX)
        return INT_MAX;
    if (v <= INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

plist_t _newInt(int value) { return plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(value))); }

// A string value at tile[key1][key2]..., or null.
const char* _stringAt(plist_t tile, std::initializer_list<const char*> keys, char** owned)
{
    plist_t node = tile;
    for (const char* key : keys) {
        if (!node || plist_get_node_type(node) != PLIST_DICT)
            return nullptr;
        node = plist_dict_get_item(node, key);
    }
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return nullptr;
    plist_get_string_val(node, owned);
    return *owned;
}

int _hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// ASCII letters and the accented Latin-1 capitals (UTF-8 C3 80..9E, but the multiplication
// sign) fold to lower case, enough for the file names of Dock tiles.
std::string _foldCase(const std::string& text)
{
    std::string folded = text;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(folded[i]);
        if (c >= 'A' && c <= 'Z') {
            folded[i] = static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < folded.size()) {
            const unsigned char next = static_cast<unsigned char>(folded[i + 1]);
            if (next >= 0x80 && next <= 0x9E && next != 0x97)
                folded[i + 1] = static_cast<char>(next + 0x20);
            ++i;
        }
    }
    return folded;
}

bool _hasPrefix(const std::string& text, const std::string& prefix)
{
    return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

bool _fileExistsAtPath(const std::string& path)
{
    struct stat info
    {};
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &info) == 0;
}

} // namespace

std::string dockTilePath(const std::string& urlString)
{
    std::string rest;
    if (urlString.compare(0, 17, "file://localhost/") == 0)
        rest = urlString.substr(16);
    else if (urlString.compare(0, 8, "file:///") == 0)
        rest = urlString.substr(7);
    else
        return urlString;
    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size() && _hexValue(rest[i + 1]) >= 0 && _hexValue(rest[i + 2]) >= 0) {
            const char decoded = static_cast<char>(_hexValue(rest[i + 1]) * 16 + _hexValue(rest[i + 2]));
            // A decoded NUL would cut the path short: keep the escape as written.
            if (decoded != '\0') {
                path += decoded;
                i += 2;
                continue;
            }
        }
        path += rest[i];
    }
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

DockManipulator::DockManipulator() = default;

DockManipulator::~DockManipulator()
{
    plist_free(persistentApps);
    plist_free(persistentOthers);
    plist_free(dictRef);
}

void DockManipulator::init(const char* plistPath)
{
    plistFilePath.clear();
    if (plistPath) {
        plistFilePath = plistPath;
        dictRef = readPlistDictionary(plistFilePath);
        if (!dictRef)
            DOCK_LOG_FATAL("Failed to read plist file");
    }
    // A key of the file's root, or a copy of the domain's value (freed when init returns).
    std::vector<std::unique_ptr<void, void (*)(plist_t)>> copies;
    const auto read = [&](const char* key) -> plist_t {
        if (dictRef)
            return plist_dict_get_item(dictRef, key);
        copies.emplace_back(CFPreferencesCopyAppValue(key, dockIdentifier), plist_free);
        return copies.back().get();
    };
    persistentApps = _copyArrayOrEmpty(read(dockKeyPersistentApps));
    persistentOthers = _copyArrayOrEmpty(read(dockKeyPersistentOthers));
    autohide = _boolOf(read(dockKeyAutoHide));
    magnification = _boolOf(read(dockKeyMagnification));
    sizeTile = _intOf(read(dockKeySizeTile));
    sizeLarge = _intOf(read(dockKeySizeLarge));
}

void DockManipulator::_replaceMember(plist_t array, plist_t replacement)
{
    if (array == persistentApps) {
        persistentApps = replacement;
    } else if (array == persistentOthers) {
        persistentOthers = replacement;
    } else {
        plist_free(replacement);
        DOCK_LOG_FATAL(notPersistentArray);
    }
    plist_free(array);
}

void DockManipulator::removeAll(plist_t array) { _replaceMember(array, plist_new_array()); }

void DockManipulator::removeAllApps() { removeAll(persistentApps); }

void DockManipulator::removeAllOthers() { removeAll(persistentOthers); }

void DockManipulator::removeItem(const std::string& label, plist_t array)
{
    if (array != persistentApps && array != persistentOthers)
        DOCK_LOG_FATAL(notPersistentArray);
    plist_t kept = plist_new_array();
    const uint32_t count = plist_array_get_size(array);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t tile = plist_array_get_item(array, i);
        char* owned = nullptr;
        const char* tileLabel = _stringAt(tile, {"tile-data", "file-label"}, &owned);
        const bool drop = tileLabel && _hasPrefix(tileLabel, label);
        free(owned);
        if (!drop)
            plist_array_append_item(kept, plist_copy(tile));
    }
    _replaceMember(array, kept);
}

void DockManipulator::removeApp(const std::string& label) { removeItem(label, persistentApps); }

void DockManipulator::removeOther(const std::string& label) { removeItem(label, persistentOthers); }

void DockManipulator::removeWithPathItem(const std::string& path, plist_t array, bool cleanup)
{
    if (array != persistentApps && array != persistentOthers)
        DOCK_LOG_FATAL(notPersistentArray);
    const std::string foldedPath = _foldCase(path);
    plist_t kept = plist_new_array();
    const uint32_t count = plist_array_get_size(array);
    for (uint32_t i = 0; i < count; ++i) {
        plist_t tile = plist_array_get_item(array, i);
        char* owned = nullptr;
        const char* url = _stringAt(tile, {"tile-data", "file-data", "_CFURLString"}, &owned);
        bool drop = false;
        if (url) {
            const std::string tilePath = dockTilePath(url);
            if (_hasPrefix(_foldCase(tilePath), foldedPath))
                drop = !cleanup || !_fileExistsAtPath(tilePath);
        }
        free(owned);
        if (!drop)
            plist_array_append_item(kept, plist_copy(tile));
    }
    _replaceMember(array, kept);
}

void DockManipulator::removeWithPathApp(const std::string& path) { removeWithPathItem(path, persistentApps, false); }

void DockManipulator::removeWithPathOther(const std::string& path)
{
    removeWithPathItem(path, persistentOthers, false);
}

void DockManipulator::cleanupWithPathApp(const std::string& path) { removeWithPathItem(path, persistentApps, true); }

void DockManipulator::cleanupWithPathOther(const std::string& path)
{
    removeWithPathItem(path, persistentOthers, true);
}

void DockManipulator::addItem(const std::string& path, int index, const char* label, plist_t array, bool directory)
{
    plist_t fileData = plist_new_dict();
    plist_dict_set_item(fileData, "_CFURLString", plist_new_string(path.c_str()));
    plist_dict_set_item(fileData, "_CFURLStringType", plist_new_uint(0));
    plist_t tileData = plist_new_dict();
    plist_dict_set_item(tileData, "file-data", fileData);
    if (label)
        plist_dict_set_item(tileData, "file-label", plist_new_string(label));
    plist_t tile = plist_new_dict();
    plist_dict_set_item(tile, "tile-data", tileData);
    plist_dict_set_item(tile, "tile-type", plist_new_string(directory ? "directory-tile" : "file-tile"));

    const uint32_t count = plist_array_get_size(array);
    if (index == -1 || static_cast<unsigned>(index) >= count)
        plist_array_append_item(array, tile);
    else
        plist_array_insert_item(array, tile, static_cast<uint32_t>(index));
}

void DockManipulator::addApp(const std::string& path, int index, const char* label)
{
    addItem(path, index, label, persistentApps, false);
}

void DockManipulator::addApp(const std::string& path, const char* label)
{
    addItem(path, -1, label, persistentApps, false);
}

void DockManipulator::addOther(const std::string& path, int index, const char* label, bool directory)
{
    addItem(path, index, label, persistentOthers, directory);
}

void DockManipulator::addOther(const std::string& path, const char* label, bool directory)
{
    addItem(path, -1, label, persistentOthers, directory);
}

bool DockManipulator::applyChanges(bool relaunch)
{
    // Takes `value`. File mode replaces only keys the file holds; preference mode sets all six.
    const auto write = [this](const char* key, plist_t value) {
        if (plistFilePath.empty())
            CFPreferencesSetAppValue(key, value, dockIdentifier);
        else if (plist_dict_get_item(dictRef, key))
            plist_dict_set_item(dictRef, key, plist_copy(value));
        plist_free(value);
    };
    write(dockKeyPersistentApps, plist_copy(persistentApps));
    write(dockKeyPersistentOthers, plist_copy(persistentOthers));
    write(dockKeyAutoHide, plist_new_bool(autohide));
    write(dockKeyMagnification, plist_new_bool(magnification));
    write(dockKeySizeTile, _newInt(sizeTile));
    write(dockKeySizeLarge, _newInt(sizeLarge));

    // The running Dock is left alone in file mode, whatever `relaunch` says.
    if (!plistFilePath.empty())
        return writePlistAtomically(plistFilePath, dictRef);
    if (!CFPreferencesAppSynchronize(dockIdentifier))
        return false;
    if (relaunch)
        relaunchDock();
    return true;
}
