#ifndef DOCKPIN_DOCKMANIPULATOR_H
#define DOCKPIN_DOCKMANIPULATOR_H

#include <plist/plist.h>

#include <string>

// Loads the Dock's settings (its preference domain, or an XML property-list file holding the same
// keys), edits them in memory and writes them back once with applyChanges. Texts are UTF-8.
// Fatal errors (an unreadable file, a removal on a foreign list) end the process with status -1
// before anything is written.
class DockManipulator
{
public:
    DockManipulator();
    ~DockManipulator();
    DockManipulator(const DockManipulator&) = delete;
    DockManipulator& operator=(const DockManipulator&) = delete;

    // Null path: preference mode; otherwise file mode on that file.
    void init(const char* plistPath);
    // False when the file or the domain could not be written; the file is then unchanged.
    bool applyChanges(bool relaunch);

    void removeAll(plist_t array);
    void removeAllApps();
    void removeAllOthers();

    // Drops the tiles whose label begins with `label` (case-sensitive).
    void removeItem(const std::string& label, plist_t array);
    void removeApp(const std::string& label);
    void removeOther(const std::string& label);

    // Drops the tiles whose path begins with `path`, ignoring case; with cleanup only those whose
    // file is gone.
    void removeWithPathItem(const std::string& path, plist_t array, bool cleanup);
    void removeWithPathApp(const std::string& path);
    void removeWithPathOther(const std::string& path);
    void cleanupWithPathApp(const std::string& path);
    void cleanupWithPathOther(const std::string& path);

    // Index -1, or any index beyond the list's length (every negative one), appends. A null label
    // writes no "file-label".
    void addItem(const std::string& path, int index, const char* label, plist_t array, bool directory);
    void addApp(const std::string& path, int index, const char* label);
    void addApp(const std::string& path, const char* label);
    void addOther(const std::string& path, int index, const char* label, bool directory);
    void addOther(const std::string& path, const char* label, bool directory);

    void setAutohide(bool value) { autohide = value; }
    void setMagnification(bool value) { magnification = value; }
    void setSizeTile(int value) { sizeTile = value; }
    void setSizeLarge(int value) { sizeLarge = value; }

private:
    void _replaceMember(plist_t array, plist_t replacement);

    const char* dockIdentifier = "com.apple.dock";
    const char* dockKeyPersistentApps = "persistent-apps";
    const char* dockKeyPersistentOthers = "persistent-others";
    const char* dockKeyAutoHide = "autohide";
    const char* dockKeyMagnification = "magnification";
    const char* dockKeySizeTile = "tilesize";
    const char* dockKeySizeLarge = "largesize";
    std::string plistFilePath; // empty: preference mode
    plist_t dictRef = nullptr;
    plist_t persistentApps = nullptr;
    plist_t persistentOthers = nullptr;
    bool autohide = false;
    bool magnification = false;
    int sizeTile = 0;
    int sizeLarge = 0;
};

// The POSIX path of a "file://localhost/" or "file:///" URL, percent escapes decoded and a
// trailing slash dropped; any other text unchanged.
std::string dockTilePath(const std::string& urlString);

#endif
