#ifndef QV_SCOPEDESKPREFERENCEMANAGER_H
#define QV_SCOPEDESKPREFERENCEMANAGER_H

#include <libsettingspanel/viewerpreferencemanager.h>

namespace qv {

// The viewer program's preferences: automatic LUT "qvlumautosova.xml"; the user's
// pref.xml, or the model defaults "qvmodelpref.xml" written into it on first start and
// when the file is corrupted (the user is warned once, "PREF_FILE_CORRUPTED").
class ScopedeskPreferenceManager : public ViewerPreferenceManager
{
public:
    ScopedeskPreferenceManager();
    ~ScopedeskPreferenceManager() override;

protected:
    bool _initLumAutoConfig() override;
    bool _initUserPref() override;
};

} // namespace qv

#endif
