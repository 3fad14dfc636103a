#ifndef QV_USERCONFPATH_H
#define QV_USERCONFPATH_H

#include <QString>

namespace qv {

// The one place that turns a user name into a per-user path under the writable folder
// (QVLUMORA_WRITE + "/userconf/"). The name is one folder name: a name holding "/",
// "\\" or NUL, or "." or "..", is not usable, so nothing outside "userconf" is ever
// named through it. The empty name (nobody logged in) is "userconf/" itself.
class UserConfPath
{
public:
    // WRITE + "/userconf/" + name + "/" (WRITE + "/userconf/" for the empty name). The
    // text is built for any name, so that a refusal can show it.
    static QString folder(const QString& userName);
    static bool isUsableName(const QString& userName);
    // folder(userName) + fileName when the name is usable, else an empty text.
    static QString file(const QString& userName, const QString& fileName);
};

} // namespace qv

#endif
