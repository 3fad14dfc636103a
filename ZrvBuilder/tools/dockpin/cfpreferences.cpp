#include "cfpreferences.h"

#include "docklog.h"
#include "plistfile.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

extern char** environ;

namespace {

struct PlistDeleter
{
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct Domain
{
    PlistPtr values;
    bool readable = true;
};

std::string _home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? std::string(home) : std::string();
}

std::string _storePath(const char* applicationID)
{
    const std::string home = _home();
    if (home.empty())
        return std::string();
    return home + "/Library/Preferences/" + applicationID + ".plist";
}

bool _makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

Domain& _domain(const char* applicationID)
{
    static std::map<std::string, Domain> domains;
    auto found = domains.find(applicationID);
    if (found != domains.end())
        return found->second;
    Domain& domain = domains[applicationID];
    const std::string path = _storePath(applicationID);
    struct stat info
    {};
    if (path.empty()) {
        domain.readable = false;
    } else if (::lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        // No store yet: an empty domain, created by the first synchronisation.
    } else {
        domain.values.reset(readPlistDictionary(path));
        domain.readable = domain.values != nullptr;
    }
    if (!domain.values)
        domain.values.reset(plist_new_dict());
    return domain;
}

} // namespace

plist_t CFPreferencesCopyAppValue(const char* key, const char* applicationID)
{
    Domain& domain = _domain(applicationID);
    const plist_t value = plist_dict_get_item(domain.values.get(), key);
    return value ? plist_copy(value) : nullptr;
}

void CFPreferencesSetAppValue(const char* key, plist_t value, const char* applicationID)
{
    Domain& domain = _domain(applicationID);
    if (value)
        plist_dict_set_item(domain.values.get(), key, plist_copy(value));
    else
        plist_dict_remove_item(domain.values.get(), key);
}

bool CFPreferencesAppSynchronize(const char* applicationID)
{
    Domain& domain = _domain(applicationID);
    const std::string path = _storePath(applicationID);
    if (!domain.readable || path.empty())
        return false;
    return _makeFolders(path) && writePlistAtomically(path, domain.values.get());
}

void relaunchDock()
{
#ifdef __APPLE__
    char program[] = "/usr/bin/killall";
    char name[] = "Dock";
    char* arguments[] = {program, name, nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments, environ) == 0) {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }
#else
    dockLog("Dock relaunch not available");
#endif
}
