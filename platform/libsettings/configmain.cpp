/*
 * Binds the keys of the main section by name to private members that the class's accessors read
 * back.
 */
#include <libsettings/configmain.h>

namespace qv {

ConfigMain::ConfigMain()
{
    registerVar(QStringLiteral("users_key_file"), &_value_users_key_file, &_defaultValue_users_key_file);
    registerVar(QStringLiteral("default_user_roles"), &_value_default_user_roles, &_defaultValue_default_user_roles);
    registerVar(QStringLiteral("viewer_user_roles"), &_value_viewer_user_roles, &_defaultValue_viewer_user_roles);
    // A bool member has no initial value of its own, unlike the QString defaults, which start
    // empty.
    _defaultValue_tile_mode_broken_agl_clip_region_macosx = false;
    registerVar(QStringLiteral("tile_mode_broken_agl_clip_region_macosx"),
                &_value_tile_mode_broken_agl_clip_region_macosx,
                &_defaultValue_tile_mode_broken_agl_clip_region_macosx);
}

} // namespace qv
