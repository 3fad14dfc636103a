#include <libsettings/configmain.h>

namespace qv {

ConfigMain::ConfigMain()
{
    registerVar(QStringLiteral("users_key_file"), &_value_users_key_file, &_defaultValue_users_key_file);
    registerVar(QStringLiteral("default_user_roles"), &_value_default_user_roles, &_defaultValue_default_user_roles);
}

} // namespace qv
