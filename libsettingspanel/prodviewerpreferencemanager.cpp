/*
 * Loads and saves the user's preferences as two sections, "user_pref" and "prod_pref", each with
 * its own file in the user's folder. Loading falls back to a defaults file for the first section
 * only, while saving writes both. A ConfigException from either operation is handed to
 * _terminateOn.
 */
#include <libsettingspanel/prodviewerpreferencemanager.h>

#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>
#include <libsettingspanel/userconfpath.h>

namespace qv {

ProdViewerPreferenceManager::ProdViewerPreferenceManager() = default;
ProdViewerPreferenceManager::~ProdViewerPreferenceManager() = default;

bool ProdViewerPreferenceManager::_initLumAutoConfig()
{
    return _loadReadOnlySection(QStringLiteral("lumauto"), QStringLiteral("/etc/config/qvlumautolumora.xml"));
}

bool ProdViewerPreferenceManager::_initUserPref()
{
    const QString folder = UserConfPath::folder(QString());
    // The folder has to be ready before the lookups below, since the defaults may be saved into
    // it.
    if (!_prepareUserFolder(folder, true, QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF")))
        return false;
    ConfigMgr* config = SimpleSingleton<ConfigMgr>::instance();
    try {
        const QString pref = _onlyMatch(folder, QStringLiteral("pref.xml"));
        if (!pref.isEmpty()) {
            config->load(QStringLiteral("user_pref"), folder + pref);
        } else {
            config->load(QStringLiteral("user_pref"), _readPath() + QStringLiteral("/etc/config/proddefaultpref.xml"));
            // Writing the defaults out at once means a later start finds pref.xml and no longer
            // reads the defaults file.
            config->save(QStringLiteral("user_pref"), folder + QStringLiteral("pref.xml"));
        }
        const QString prod = _onlyMatch(folder, QStringLiteral("prefprod.xml"));
        // Without prefprod.xml nothing is loaded for this section, and the result is still true.
        if (!prod.isEmpty())
            config->load(QStringLiteral("prod_pref"), folder + prod);
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

bool ProdViewerPreferenceManager::_saveUserPref()
{
    ConfigMgr* config = SimpleSingleton<ConfigMgr>::instance();
    try {
        config->save(QStringLiteral("user_pref"), UserConfPath::file(QString(), QStringLiteral("pref.xml")));
        // Not reached when saving "user_pref" throws.
        config->save(QStringLiteral("prod_pref"), UserConfPath::file(QString(), QStringLiteral("prefprod.xml")));
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

} // namespace qv
