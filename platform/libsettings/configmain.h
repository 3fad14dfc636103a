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
    // viewer_user_roles: roles added to the logged user by the viewer at start; empty: none.
    const QString& viewerUserRoles() const { return _value_viewer_user_roles; }
    // tile_mode_broken_agl_clip_region_macosx: allows the browser's tile mode where the
    // system's clip regions are known to work (false).
    bool tileModeBrokenAglClipRegionMacosx() const { return _value_tile_mode_broken_agl_clip_region_macosx; }

private:
    QString _value_users_key_file;
    QString _defaultValue_users_key_file;
    QString _value_default_user_roles;
    QString _defaultValue_default_user_roles;
    QString _value_viewer_user_roles, _defaultValue_viewer_user_roles;
    bool _value_tile_mode_broken_agl_clip_region_macosx, _defaultValue_tile_mode_broken_agl_clip_region_macosx;
};

} // namespace qv

#endif
