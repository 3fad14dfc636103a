/*
 * Sets and binds the settling check's keys through a local macro that derives both member names
 * and the key text from one token.
 */
#include <libsettings/configautofluocheck.h>

namespace qv {

#define QV_AF_KEY(key, value)                                                                                          \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigAutoFluoCheck::ConfigAutoFluoCheck()
{
    QV_AF_KEY(check_interval, 0.5f);
    QV_AF_KEY(window_size, 200);
    // Negative because it bounds a falling signal: -0.1 per time unit is -0.05 grey level per
    // frame at the 0.5 interval.
    QV_AF_KEY(derivative_threshold, -0.1f);
    QV_AF_KEY(min_nsamples, 60);
    QV_AF_KEY(model_estimation_interval, 10);
    QV_AF_KEY(discontinuity_detection_threshold, 50.0f);
    QV_AF_KEY(max_failures_before_reset, 6);
}

#undef QV_AF_KEY

ConfigAutoFluoCheck::~ConfigAutoFluoCheck() = default;

} // namespace qv
