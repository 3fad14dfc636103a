// dockpin: edits the Dock's tiles and settings, or a property-list file holding them.
#include "docklog.h"
#include "dockmanipulator.h"
#include "plistfile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

namespace {

// One slot per option, empty or false until given; a repeated option keeps its last argument.
struct DockOptions
{
    const char* addApp = nullptr;
    const char* appIndex = nullptr;
    const char* appLabel = nullptr;
    const char* addOther = nullptr;
    const char* otherIndex = nullptr;
    const char* otherLabel = nullptr;
    const char* cleanupWithPathApp = nullptr;
    const char* cleanupWithPathOther = nullptr;
    const char* removeApp = nullptr;
    const char* removeOther = nullptr;
    const char* removeWithPathApp = nullptr;
    const char* removeWithPathOther = nullptr;
    bool removeAllApps = false;
    bool removeAllOthers = false;
    const char* plist = nullptr;
    const char* autohide = nullptr;
    const char* magnification = nullptr;
    const char* tileSize = nullptr;
    const char* largeSize = nullptr;
    bool noRelaunch = false;
    bool tileDirectoryType = false;
};

struct UsageLine
{
    const char* option;
    const char* hint;
};

const UsageLine usageLines[] = {
    {"Usage:", nullptr},
    {"", nullptr},
    {"--add-app", "/path/to/app"},
    {"    --app-index", "int"},
    {"    --app-label", "string"},
    {"--add-other", "/path/to/app"},
    {"    --other-index", "int"},
    {"    --other-label", "string"},
    {"", nullptr},
    {"--cleanup-with-path-app", "string"},
    {"--cleanup-with-path-other", "string"},
    {"", nullptr},
    {"--remove-app", "string"},
    {"--remove-other", "string"},
    {"", nullptr},
    {"--remove-with-path-app", "string"},
    {"--remove-with-path-other", "string"},
    {"", nullptr},
    {"--remove-all-apps", nullptr},
    {"--remove-all-others", nullptr},
    {"", nullptr},
    {"--plist", "string"},
    {"--relaunch (default)", nullptr},
    {"--no-relaunch", nullptr},
    {"", nullptr},
    {"--autohide", "1 | 0"},
    {"--magnification", "1 | 0"},
    {"--tile-size", "int"},
    {"--tile-directory-type", nullptr},
    {"--large-size", "int"},
    {"", nullptr},
};

// 31 lines of 47 characters and a newline; hints begin at character 28.
[[noreturn]] void usage()
{
    std::string text;
    for (const UsageLine& line : usageLines) {
        char buffer[64];
        if (line.hint)
            std::snprintf(buffer, sizeof buffer, "%-27s%-20s\n", line.option, line.hint);
        else
            std::snprintf(buffer, sizeof buffer, "%-47s\n", line.option);
        text += buffer;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::exit(1);
}

const option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"add-app", required_argument, nullptr, 'b'},
    {"app-index", required_argument, nullptr, 'c'},
    {"app-label", required_argument, nullptr, 'd'},
    {"remove-app", required_argument, nullptr, 'e'},
    {"remove-with-path-app", required_argument, nullptr, 'f'},
    {"remove-all-apps", no_argument, nullptr, 'g'},
    {"cleanup-with-path-app", required_argument, nullptr, 'q'},
    {"add-other", required_argument, nullptr, 'i'},
    {"other-index", required_argument, nullptr, 'j'},
    {"other-label", required_argument, nullptr, 'k'},
    {"remove-other", required_argument, nullptr, 'l'},
    {"remove-with-path-other", required_argument, nullptr, 'm'},
    {"remove-all-others", no_argument, nullptr, 'n'},
    {"cleanup-with-path-other", required_argument, nullptr, 'o'},
    {"plist", required_argument, nullptr, 'p'},
    {"autohide", required_argument, nullptr, 't'},
    {"magnification", required_argument, nullptr, 'u'},
    {"tile-size", required_argument, nullptr, 'v'},
    {"tile-directory-type", no_argument, nullptr, 'w'},
    {"large-size", required_argument, nullptr, 'x'},
    {"no-relaunch", no_argument, nullptr, 'y'},
    {"relaunch", no_argument, nullptr, 'z'},
    {nullptr, 0, nullptr, 0},
};

void parseArgs(int argc, char** argv, DockOptions& options)
{
    int code;
    while ((code = getopt_long(argc, argv, "args:", longOptions, nullptr)) != -1) {
        switch (code) {
        case 'b': options.addApp = optarg; break;
        case 'c': options.appIndex = optarg; break;
        case 'd': options.appLabel = optarg; break;
        case 'e': options.removeApp = optarg; break;
        case 'f': options.removeWithPathApp = optarg; break;
        case 'g': options.removeAllApps = true; break;
        case 'q': options.cleanupWithPathApp = optarg; break;
        case 'i': options.addOther = optarg; break;
        case 'j': options.otherIndex = optarg; break;
        case 'k': options.otherLabel = optarg; break;
        case 'l': options.removeOther = optarg; break;
        case 'm': options.removeWithPathOther = optarg; break;
        case 'n': options.removeAllOthers = true; break;
        case 'o': options.cleanupWithPathOther = optarg; break;
        case 'p': options.plist = optarg; break;
        case 't': options.autohide = optarg; break;
        case 'u': options.magnification = optarg; break;
        case 'v': options.tileSize = optarg; break;
        case 'w': options.tileDirectoryType = true; break;
        case 'x': options.largeSize = optarg; break;
        case 'y': options.noRelaunch = true; break;
        case 'z': break;  // the default
        default: usage(); // h, a, r, s and getopt's '?'
        }
    }
}

void checkTexts(const DockOptions& options)
{
    const char* const texts[] = {options.addApp,
                                 options.appLabel,
                                 options.addOther,
                                 options.otherLabel,
                                 options.cleanupWithPathApp,
                                 options.cleanupWithPathOther,
                                 options.removeApp,
                                 options.removeOther,
                                 options.removeWithPathApp,
                                 options.removeWithPathOther};
    for (const char* text : texts) {
        if (text && !isXmlText(text, std::strlen(text)))
            DOCK_LOG_FATAL("Texts must be UTF-8 without control characters");
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A full disk or a file-size limit must fail the save, not kill the process half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2)
        usage();
    DockOptions options;
    parseArgs(argc, argv, options);
    checkTexts(options);

    DockManipulator dock;
    dock.init(options.plist);
    if (options.addApp) {
        if (options.appIndex)
            dock.addApp(options.addApp, std::atoi(options.appIndex), options.appLabel);
        else
            dock.addApp(options.addApp, options.appLabel);
    }
    if (options.addOther) {
        if (options.otherIndex)
            dock.addOther(options.addOther, std::atoi(options.otherIndex), options.otherLabel,
                          options.tileDirectoryType);
        else
            dock.addOther(options.addOther, options.otherLabel, options.tileDirectoryType);
    }
    if (options.cleanupWithPathApp)
        dock.cleanupWithPathApp(options.cleanupWithPathApp);
    if (options.cleanupWithPathOther)
        dock.cleanupWithPathOther(options.cleanupWithPathOther);
    if (options.removeApp)
        dock.removeApp(options.removeApp);
    if (options.removeOther)
        dock.removeOther(options.removeOther);
    if (options.removeWithPathApp)
        dock.removeWithPathApp(options.removeWithPathApp);
    if (options.removeWithPathOther)
        dock.removeWithPathOther(options.removeWithPathOther);
    if (options.removeAllApps)
        dock.removeAllApps();
    if (options.removeAllOthers)
        dock.removeAllOthers();
    if (options.autohide) {
        const int v = std::atoi(options.autohide);
        if (v == 1 || v == 0)
            dock.setAutohide(v == 1);
    }
    if (options.magnification) {
        const int v = std::atoi(options.magnification);
        if (v == 1 || v == 0)
            dock.setMagnification(v == 1);
    }
    if (options.tileSize)
        dock.setSizeTile(std::atoi(options.tileSize));
    if (options.largeSize)
        dock.setSizeLarge(std::atoi(options.largeSize));

    if (dock.applyChanges(!options.noRelaunch))
        return 0;
    DOCK_LOG_FATAL("Unable to save Dock modifications");
}
