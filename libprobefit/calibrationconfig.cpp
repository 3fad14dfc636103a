#include <libprobefit/calibrationconfig.h>

namespace qv {

ConfigCalibration& calibrationConfig()
{
    static ConfigCalibration config;
    return config;
}

} // namespace qv
