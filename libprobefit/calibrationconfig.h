#ifndef QV_LIBPROBEFIT_CALIBRATIONCONFIG_H
#define QV_LIBPROBEFIT_CALIBRATIONCONFIG_H

#include <libsettings/configcalibration.h>

namespace qv {

// The configuration manager's "calibration" section, read by the fibre detector and its
// merge graph.
// Read without a lock: it must not change while a detection runs.
ConfigCalibration& calibrationConfig();

} // namespace qv

#endif
