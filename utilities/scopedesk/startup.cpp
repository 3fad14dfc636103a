/*
 * Decides what main() needs around the browser window: the start folder, the layout path, the
 * privileged flag and tile mode. These functions keep no state of their own; results depend on the
 * arguments, the file system and the user services. main() takes the privileged flag once for the
 * first user, and the Users menu's signal renews it through the same role test.
 */
#include "startup.h"

#include "usersmenu.h"

#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libfilenav/wsovabrowser.h>
#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>
#include <libsettingspanel/userconfpath.h>
#include <libuseraccess/useraccess.h>
#include <libutilkit/osversionchecker.h>

#include <QAction>
#include <QDir>
#include <QMenuBar>

namespace qv {

StartLocation chooseStartLocation(bool hasArgument, const QString& argument, const QString& dataRoot,
                                  const WBrowser& browser)
{
    // These defaults are also the answer for a bad path, whose branch only logs; an empty argument
    // ends there too.
    StartLocation start {dataRoot, dataRoot, QFileInfo()};
    if (!hasArgument)
        return start;
    const QFileInfo named(argument);
    if (named.isDir()) {
        start.root = browser.getCloserRootPath(argument);
        start.folder = argument;
    } else if (named.isFile()) {
        start.root = browser.getCloserRootPath(argument);
        // For "clips/a.mov" this gives "clips"; for a bare "a.mov" it gives ".", which main()
        // makes canonical.
        start.folder = named.dir().path();
        start.file = named;
    } else {
        Logger::logger("main")->log(
            LogLevel::getWarning(), FILESYSTEM, QStringLiteral("MAIN_BADPATH"),
            QStringLiteral("The path %1 names no folder and no file: the data folder is opened.").arg(argument),
            QV_LOCATION);
    }
    return start;
}

QString layoutFile(const QString& userName)
{
    const QString path = UserConfPath::file(userName, QStringLiteral("layout.ini"));
    // An empty path is the helper's refusal, and must not reach QSettings as a file name.
    if (path.isEmpty())
        QV_THROW(ConfigException, Logger::logger("main"), CONFIG, QStringLiteral("MAIN_LAYOUT_PATH"),
                 QStringLiteral("Directory %1 unknown.").arg(UserConfPath::folder(userName)), QString());
    return path;
}

bool isPrivilegedUser(const User& user) { return user.hasRole(ROLE_ZRV) || user.hasRole(ROLE_DEV); }

bool isTileMode(bool allowedByConfiguration, const OSVersionChecker& checker)
{
    if (!allowedByConfiguration)
        return false;
    const MacOSVersion running = checker.getMacOSVersion();
    MacOSVersion upper;
    upper.major = 10;
    upper.minor = 10;
    const MacOSVersion lower;
    // Negated: a version the range accepts turns tile mode off, even when the configuration allows
    // it.
    return !running.isSupported(lower, upper);
}

UsersMenu* addUsersMenu(WSovaBrowser& browser, const QString& extraRoles)
{
    auto* menu = new UsersMenu(browser, extraRoles);
    // With the browser as context object, the connection ends with it, so the captured reference
    // cannot outlive it.
    QObject::connect(menu, &UsersMenu::loggedUserChanged, &browser, [&browser]() {
        browser.setPrivileged(isPrivilegedUser(*SimpleSingleton<UserAccess>::instance()->loggedUser()));
    });
    return menu;
}

} // namespace qv
