/*
 * Builds the same six correction keys for three imaging modes, each with its own values, reached
 * by paths such as opticalmodel/fluo/saturation_level.
 */
#include <libsettings/configopticalmodels.h>

namespace qv {

// Expands to two statements, so it cannot stand as the body of an unbraced if; the default is
// stored before its address is registered.
#define QV_OM_KEY(key, value)                                                                                          \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigOpticalModel::ConfigOpticalModel()
{
    QV_OM_KEY(min_calibration_coeff, 0.01f);
    QV_OM_KEY(max_calibration_coeff, 1.0f);
    QV_OM_KEY(quantile_for_estimation_of_max, 0.98f);
    QV_OM_KEY(saturation_level, 8191);
    QV_OM_KEY(compensate_fiber_injection, true);
    QV_OM_KEY(substract_background, true);
}

#undef QV_OM_KEY

ConfigOpticalModel::~ConfigOpticalModel() = default;

ConfigOpticalModels::ConfigOpticalModels()
{
    registerChildConfig(QStringLiteral("fluo"), &fluo);
    registerChildConfig(QStringLiteral("retro"), &retro);
    registerChildConfig(QStringLiteral("webcam"), &webcam);
}

ConfigOpticalModels::~ConfigOpticalModels() = default;

} // namespace qv
