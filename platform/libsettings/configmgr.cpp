/*
 * Maps section names to member records and moves one section at a time between its record and an
 * XML file, looking the record up first so that an unknown section throws before the file is
 * touched.
 */
#include <libsettings/configmgr.h>

#include <libjournal/logthrow.h>
#include <libsettings/configexception.h>
#include <libsettings/configparser.h>

namespace qv {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("settings.configmgr");
    return log;
}

} // namespace

ConfigMgr::ConfigMgr()
{
    // These names are both the section argument of load and save and the element name in files:
    // changing one makes existing files fail with CONFIG_SECTION_MISSING.
    registerChildConfig(QStringLiteral("main"), &_main);
    registerChildConfig(QStringLiteral("calibration"), &calibration);
    registerChildConfig(QStringLiteral("calibcentering"), &calibcentering);
    registerChildConfig(QStringLiteral("ips"), &ips);
    registerChildConfig(QStringLiteral("opticalmodel"), &opticalmodel);
    registerChildConfig(QStringLiteral("acquisition"), &acquisition);
    registerChildConfig(QStringLiteral("config_application"), &configApplication);
    registerChildConfig(QStringLiteral("rendertoggle"), &renderToggle);
    registerChildConfig(QStringLiteral("image_viewer"), &imageViewer);
    registerChildConfig(QStringLiteral("lumauto"), &lumAuto);
    registerChildConfig(QStringLiteral("user_pref"), &userPref);
    registerChildConfig(QStringLiteral("prod_pref"), &prodPref);
}

ConfigMgr::~ConfigMgr() = default;

// Throws instead of returning null, which lets load and save pass the result on unchecked.
BaseConfig* ConfigMgr::_section(const QString& section) const
{
    BaseConfig* record = child(section);
    if (!record)
        QV_THROW(ConfigException, logger(), CONFIG, QStringLiteral("CONFIG_UNKNOWN_SECTION"),
                 QStringLiteral("Unknown configuration section <%1>.").arg(section), QString());
    return record;
}

void ConfigMgr::load(const QString& section, const QString& file)
{
    ConfigParser(_section(section)).parse(file, section);
}

void ConfigMgr::save(const QString& section, const QString& file)
{
    // The document is built from this section alone: saving two sections to one path leaves just
    // the second.
    ConfigParser(_section(section)).write(file, section);
}

} // namespace qv
