#ifndef QV_PRODVIEWERPREFERENCEMANAGER_H
#define QV_PRODVIEWERPREFERENCEMANAGER_H

#include <libsettingspanel/viewerpreferencemanager.h>

namespace qv {

// Preferences of the production viewer: automatic LUT "qvlumautolumora.xml"; one folder
// for all users (QVLUMORA_WRITE + "/userconf/") holding pref.xml (defaults
// "proddefaultpref.xml") and prefprod.xml (section "prod_pref", loaded only when
// present, always saved).
class ProdViewerPreferenceManager : public ViewerPreferenceManager
{
public:
    ProdViewerPreferenceManager();
    ~ProdViewerPreferenceManager() override;

protected:
    bool _initLumAutoConfig() override;
    bool _initUserPref() override;
    bool _saveUserPref() override;
};

} // namespace qv

#endif
