/*
 * Carries out the start-up and exit steps that the viewer variants share. Read-only sections go
 * through _loadReadOnlySection(), while the user step works in a folder that UserConfPath builds
 * from the logged user's name. That name is kept in _prefUser, and _saveUserPref() uses it later
 * to write to the same place. A ConfigException from a load or save becomes a call of
 * _terminateOn() and a false result, which stops the start-up chain.
 */
#include <libsettingspanel/viewerpreferencemanager.h>

#include <libbasics/dirchecker.h>
#include <libimagecore/fftwisdom.h>
#include <libimagecore/threadingguards.h>
#include <libimagecore/zrvimageiofactory.h>
#include <libsettings/configexception.h>
#include <libsettings/configmgr.h>
#include <libsettings/env.h>
#include <libsettingspanel/userconfpath.h>
#include <libuseraccess/useraccess.h>
#include <libutilkit/terminateapplication.h>

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace qv {

namespace {

ConfigMgr* config() { return SimpleSingleton<ConfigMgr>::instance(); }

} // namespace

ViewerPreferenceManager::ViewerPreferenceManager() = default;
ViewerPreferenceManager::~ViewerPreferenceManager() = default;

bool ViewerPreferenceManager::initPreferences()
{
    // The && chain fixes the order and skips what follows a false result, so a refused user folder
    // leaves "rendertoggle" and the later sections unloaded.
    return _initMainConfig() && _initUserPref() && _initPluginCfg() && _initCommonImageProcessing() &&
           _initImageViewerConfig() && _initLumAutoConfig();
}

bool ViewerPreferenceManager::savePreferences() { return _saveUserPref(); }

int ViewerPreferenceManager::itkThreadCount(int idealThreadCount)
{
    return idealThreadCount >= 2 ? idealThreadCount : 1;
}

void ViewerPreferenceManager::_terminateOn(const ConfigException& e)
{
    // Control comes back from exit(), so the callers still have to return false themselves.
    TerminateApplication::exit(e.getMessage(), e.getCode(), e.getOrigin(), QString(), QString(), true);
}

QString ViewerPreferenceManager::_readPath() { return Env::getQVar("VOVOVUVU_VIVO"); }

QString ViewerPreferenceManager::_loggedUserName()
{
    return SimpleSingleton<UserAccess>::instance()->loggedUser()->name();
}

void ViewerPreferenceManager::_keepPrefUser(const QString& name) { _prefUser = name; }

// An empty kept name still counts as kept: after a start with nobody logged in, the save goes to
// userconf/pref.xml, whoever is logged in by then.
QString ViewerPreferenceManager::_prefUserName() const { return _prefUser ? *_prefUser : _loggedUserName(); }

QString ViewerPreferenceManager::_onlyMatch(const QString& folder, const QString& name)
{
    // CaseSensitive keeps a neighbour such as Pref.xml from counting as a second match, which
    // would give an empty result and make the caller write pref.xml anew.
    const QStringList found =
        QDir(folder).entryList(QStringList {name}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::Unsorted);
    return found.size() == 1 ? found.first() : QString();
}

bool ViewerPreferenceManager::_loadReadOnlySection(const QString& section, const QString& file)
{
    try {
        config()->load(section, _readPath() + file);
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

bool ViewerPreferenceManager::_prepareUserFolder(const QString& folder, bool usableName, const QString& code)
{
    // The name is tested first, so createDir() does not run for one such as "../x"; isDir() then
    // confirms that a folder, not a plain file, stands there.
    if (usableName && DirChecker::createDir(folder) && QFileInfo(folder).isDir())
        return true;
    TerminateApplication::exit(QStringLiteral("Directory %1 unknown.").arg(folder), code, CONFIG, QString(), QString(),
                               true);
    return false;
}

bool ViewerPreferenceManager::_initMainConfig()
{
    if (!_loadReadOnlySection(QStringLiteral("main"), QStringLiteral("/etc/config/qvmain.xml")))
        return false;
    const int threads = itkThreadCount(QThread::idealThreadCount());
    setItkThreadCount(unsigned(threads));
    return true;
}

bool ViewerPreferenceManager::_initUserPref()
{
    const QString name = _loggedUserName();
    // Kept before the name is checked, so after a refused start the save refuses the same name.
    _keepPrefUser(name);
    const QString folder = UserConfPath::folder(name);
    if (!_prepareUserFolder(folder, UserConfPath::isUsableName(name), QStringLiteral("PREF_CFG_USER_PREF")))
        return false;
    try {
        // A pref.xml that fails to load ends the start here; without a match, the section's
        // present values become the new file.
        const QString match = _onlyMatch(folder, QStringLiteral("pref.xml"));
        if (!match.isEmpty())
            config()->load(QStringLiteral("user_pref"), folder + match);
        else
            config()->save(QStringLiteral("user_pref"), folder + QStringLiteral("pref.xml"));
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

bool ViewerPreferenceManager::_initPluginCfg()
{
    return _loadReadOnlySection(QStringLiteral("rendertoggle"),
                                QStringLiteral("/etc/config/plugins/rendertoggle/rendertoggle.xml"));
}

bool ViewerPreferenceManager::_initCommonImageProcessing()
{
    const QString wisdom = QStringLiteral("%1/fftw_wisdom").arg(Env::getQVar("QVLUMORA_WRITE"));
    SimpleSingleton<FFTWisdom>::instance()->load(wisdom.toLocal8Bit().constData());
    // Creates the factory and hands it to itk::ObjectFactoryBase::RegisterFactory once
    // per process, so later runs of this step do not register it twice.
    ZRVImageIOFactory::RegisterOneFactory();
    return true;
}

bool ViewerPreferenceManager::_initImageViewerConfig()
{
    return _loadReadOnlySection(QStringLiteral("image_viewer"), QStringLiteral("/etc/config/qvimageviewer.xml"));
}

bool ViewerPreferenceManager::_saveUserPref()
{
    const QString name = _prefUserName();
    // Needed before the save: file() gives an empty text for a refused name, and that would be
    // passed on as the target path.
    if (!UserConfPath::isUsableName(name)) {
        TerminateApplication::exit(QStringLiteral("Directory %1 unknown.").arg(UserConfPath::folder(name)),
                                   QStringLiteral("PREF_CFG_USER_PREF"), CONFIG, QString(), QString(), true);
        return false;
    }
    try {
        config()->save(QStringLiteral("user_pref"), UserConfPath::file(name, QStringLiteral("pref.xml")));
        return true;
    } catch (const ConfigException& e) {
        _terminateOn(e);
    }
    return false;
}

} // namespace qv
