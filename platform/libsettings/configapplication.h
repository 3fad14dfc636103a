#ifndef QV_CONFIGAPPLICATION_H
#define QV_CONFIGAPPLICATION_H

#include <libsettings/baseconfig.h>

#include <QString>

namespace qv {

// Section "config_application" of a program's application file
// ("etc/config/qvconfigapplication-<program>.xml"). Defaults are listed in
// resources/etc/config/qvconfigapplication-scopedesk.xml.
class ConfigApplication : public BaseConfig
{
public:
    ConfigApplication();
    ConfigApplication& operator=(const ConfigApplication&) = default;

    // app_name: the program's name as written into exported files ("scopedesk").
    const QString& appName() const { return _value_app_name; }
    // app_type: the application kind the viewer adapts to ("scopedesk"; "sovalum" also known).
    const QString& appType() const { return _value_app_type; }
    // app_icon: file name of the window icon under share/icon/software/ ("scopedesk.png").
    const QString& appIcon() const { return _value_app_icon; }

private:
    QString _value_app_name, _defaultValue_app_name;
    QString _value_app_type, _defaultValue_app_type;
    QString _value_app_icon, _defaultValue_app_icon;
};

} // namespace qv

#endif
