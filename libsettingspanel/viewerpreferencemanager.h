#ifndef QV_VIEWERPREFERENCEMANAGER_H
#define QV_VIEWERPREFERENCEMANAGER_H

#include <QString>
#include <optional>

namespace qv {

class ConfigException;

// Prepares a viewer process before its first window: loads, in this order, the
// configuration sections "main", "user_pref", "rendertoggle", "image_viewer" and
// "lumauto" into qv::ConfigMgr, sets ITK's process-wide thread counts, loads the FFT
// wisdom and registers the movie-format image IO with ITK; at exit saves "user_pref".
// Files: VOVOVUVU_VIVO + "/etc/config/..." (read-only) and the per-user folder under
// QVLUMORA_WRITE (qv::UserConfPath). A configuration failure ends the step through
// qv::TerminateApplication::exit and makes initPreferences() false; other exceptions
// reach the caller. GUI thread, before and after the event loop. The state lives in the
// configuration manager and in files; the manager only keeps whose preferences it read,
// so that the exit saves them back there even when another user logged in meanwhile.
class ViewerPreferenceManager
{
public:
    ViewerPreferenceManager();
    virtual ~ViewerPreferenceManager();
    ViewerPreferenceManager(const ViewerPreferenceManager&) = delete;
    ViewerPreferenceManager& operator=(const ViewerPreferenceManager&) = delete;

    // Runs the six steps and stops at the first that fails; true when all succeeded.
    bool initPreferences();
    // False when the preferences could not be saved (reported to the user, old file kept).
    // They go back to the files of the user they were read for at start (the logged user
    // of that moment when they were not read).
    bool savePreferences();

    // ITK's thread count for an ideal thread count: the count itself, at least 1.
    static int itkThreadCount(int idealThreadCount);

protected:
    virtual bool _initLumAutoConfig() = 0;
    // Base: the logged user's folder, its pref.xml or the section saved as it is.
    virtual bool _initUserPref();
    // Base: "user_pref" into the pref.xml of _prefUserName().
    virtual bool _saveUserPref();

    bool _initMainConfig();
    bool _initPluginCfg();
    bool _initCommonImageProcessing();
    bool _initImageViewerConfig();

    // Shared by the variants.
    // Loads `section` from the read-only folder's `file` (a text beginning with "/").
    bool _loadReadOnlySection(const QString& section, const QString& file);
    // Creates the folder; a refused user name or a folder that does not exist afterwards
    // ends the step ("Directory %1 unknown.", `code`, CONFIG): false.
    bool _prepareUserFolder(const QString& folder, bool usableName, const QString& code);
    // The logged user's name ("" when nobody is logged in).
    static QString _loggedUserName();
    // Called by the steps that read a user's preferences, with that user's name.
    void _keepPrefUser(const QString& name);
    // The name given to _keepPrefUser, else the logged user's.
    QString _prefUserName() const;
    // The one file of `folder` named `name`, empty unless exactly one matches.
    static QString _onlyMatch(const QString& folder, const QString& name);
    static QString _readPath();
    // Ends the step on a configuration failure (TerminateApplication::exit).
    static void _terminateOn(const ConfigException& e);

private:
    std::optional<QString> _prefUser; // set once a step has read a user's preferences
};

} // namespace qv

#endif
