/*
 * Binds three text keys to private members, read through the getters. Name and type start with
 * equal text but are separate keys, so changing one leaves the other.
 */
#include <libsettings/configapplication.h>

namespace qv {

ConfigApplication::ConfigApplication()
{
    _defaultValue_app_name = QStringLiteral("scopedesk");
    registerVar(QStringLiteral("app_name"), &_value_app_name, &_defaultValue_app_name);
    _defaultValue_app_type = QStringLiteral("scopedesk");
    registerVar(QStringLiteral("app_type"), &_value_app_type, &_defaultValue_app_type);
    _defaultValue_app_icon = QStringLiteral("scopedesk.png");
    registerVar(QStringLiteral("app_icon"), &_value_app_icon, &_defaultValue_app_icon);
}

} // namespace qv
