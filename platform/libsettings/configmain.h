#ifndef QV_CONFIGMAIN_H
#define QV_CONFIGMAIN_H

#include <libsettings/baseconfig.h>

#include <QString>

namespace qv {

// Section "main" of the main configuration file ("etc/config/qvmain.xml").
class ConfigMain : public BaseConfig
{
public:
    ConfigMain();
    ConfigMain& operator=(const ConfigMain&) = default;

    // users_key_file: the key file of the users file (two lines of 32 and 16 hexadecimal
    // digits, key then initialisation vector); empty: "users.key" beside the users file.
    const QString& usersKeyFile() const { return _value_users_key_file; }
    // default_user_roles: role string of the built-in default user; empty: no role.
    const QString& defaultUserRoles() const { return _value_default_user_roles; }

private:
    QString _value_users_key_file;
    QString _defaultValue_users_key_file;
    QString _value_default_user_roles;
    QString _defaultValue_default_user_roles;
};

} // namespace qv

#endif
