/*
 * Supplies the "lumauto" section by passing a fixed configuration path to _loadReadOnlySection and
 * returning that call's result.
 */
#include <libsettingspanel/kqviewerpreferencemanager.h>

namespace qv {

KQViewerPreferenceManager::KQViewerPreferenceManager() = default;
KQViewerPreferenceManager::~KQViewerPreferenceManager() = default;

bool KQViewerPreferenceManager::_initLumAutoConfig()
{
    return _loadReadOnlySection(QStringLiteral("lumauto"), QStringLiteral("/etc/config/qvlumautolumora.xml"));
}

} // namespace qv
