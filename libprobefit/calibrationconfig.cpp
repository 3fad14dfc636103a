/*
 * Returns a reference into the configuration manager, so later changes show through.
 */
#include <libprobefit/calibrationconfig.h>

#include <libsettings/configmgr.h>

namespace qv {

ConfigCalibration& calibrationConfig() { return ConfigMgr::instance()->calibration; }

} // namespace qv
