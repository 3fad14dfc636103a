#ifndef QV_SCOPEDESK_STARTUP_H
#define QV_SCOPEDESK_STARTUP_H

#include <QFileInfo>
#include <QString>

namespace qv {

class OSVersionChecker;
class User;
class UsersMenu;
class WBrowser;
class WSovaBrowser;

// Where the browser starts: its root folder, the folder it opens and the file it then
// selects and opens (empty when none). Paths as given; the caller resolves them.
struct StartLocation
{
    QString root;
    QString folder;
    QFileInfo file;
};

// The start location for the command line's first argument (`hasArgument` false: none)
// and the data root D: no argument, or one naming neither a folder nor a file, gives D,
// D and no file (the latter logged as a warning); a folder gives the browser's closer
// root of it and the folder; a file gives the closer root of the file's path, the
// file's folder and the file. The folder test comes first.
StartLocation chooseStartLocation(bool hasArgument, const QString& argument, const QString& dataRoot,
                                  const WBrowser& browser);

// The browser is privileged for the maker's staff role, else for the developers' role.
bool isPrivilegedUser(const User& user);

// The user's layout file, "<QVLUMORA_WRITE>/userconf/<name>/layout.ini" (directly under
// "userconf/" for the empty name), built by the per-user path helper; a name that would
// leave the per-user folders raises qv::ConfigException "MAIN_LAYOUT_PATH".
QString layoutFile(const QString& userName);

// Tile mode: only when the configuration allows it and the running desktop lies
// outside the versions up to 10.10 (the version is not asked otherwise).
bool isTileMode(bool allowedByConfiguration, const OSVersionChecker& checker);

// The browser's "Users" menu (UsersMenu, `extraRoles` being viewer_user_roles); after each
// login the browser's privileged flag follows the new user.
UsersMenu* addUsersMenu(WSovaBrowser& browser, const QString& extraRoles);

} // namespace qv

#endif
