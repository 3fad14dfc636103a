/*
 * Implements the two start-up steps in which this variant differs: the "lumauto" section from its
 * own file, and the user's preferences with a fallback to model defaults. The base class's
 * initPreferences() calls them, "user_pref" second and "lumauto" last. A pref.xml that fails to
 * load costs a warning, whereas a refused folder or a failure with the model defaults ends the
 * start.
 */
#include <libsettingspanel/scopedeskpreferencemanager.h>

#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>
#include <libsettingspanel/userconfpath.h>
#include <libutilkit/hotlinetools.h>

namespace qv {

ScopedeskPreferenceManager::ScopedeskPreferenceManager() = default;
ScopedeskPreferenceManager::~ScopedeskPreferenceManager() = default;

bool ScopedeskPreferenceManager::_initLumAutoConfig()
{
    return _loadReadOnlySection(QStringLiteral("lumauto"), QStringLiteral("/etc/config/qvlumautosova.xml"));
}

bool ScopedeskPreferenceManager::_initUserPref()
{
    const QString name = _loggedUserName();
    _keepPrefUser(name);
    const QString folder = UserConfPath::folder(name);
    if (!_prepareUserFolder(folder, UserConfPath::isUsableName(name), QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF")))
        return false;
    ConfigMgr* config = SimpleSingleton<ConfigMgr>::instance();
    try {
        const QString match = _onlyMatch(folder, QStringLiteral("pref.xml"));
        if (!match.isEmpty()) {
            // The inner catch keeps a failed load of the user's own file away from the outer one:
            // after the warning, control falls out of the if block to the model defaults, which
            // overwrite pref.xml.
            try {
                config->load(QStringLiteral("user_pref"), folder + match);
                return true;
            } catch (const ConfigException&) {
                HotlineTools::warningDialog(
                    QStringLiteral("Your personal preferences have been lost. They will be restored to default."),
                    QStringLiteral("PREF_FILE_CORRUPTED"), QString(),
                    HotlineTools::ContactSupport | HotlineTools::IfProblemPersists, -1);
            }
        }
        config->load(QStringLiteral("user_pref"), _readPath() + QStringLiteral("/etc/config/qvmodelpref.xml"));
        config->save(QStringLiteral("user_pref"), folder + QStringLiteral("pref.xml"));
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

} // namespace qv
