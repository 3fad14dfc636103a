#ifndef QV_KQVIEWERPREFERENCEMANAGER_H
#define QV_KQVIEWERPREFERENCEMANAGER_H

#include <libsettingspanel/viewerpreferencemanager.h>

namespace qv {

// Preferences of the KQ viewer: automatic LUT "qvlumautolumora.xml"; the user's pref.xml,
// or the section as it stands saved into it (no defaults file).
class KQViewerPreferenceManager : public ViewerPreferenceManager
{
public:
    KQViewerPreferenceManager();
    ~KQViewerPreferenceManager() override;

protected:
    bool _initLumAutoConfig() override;
};

} // namespace qv

#endif
