#ifndef QV_CONFIGAUTOFLUOCHECK_H
#define QV_CONFIGAUTOFLUOCHECK_H

#include <libsettings/baseconfig.h>

namespace qv {

// Settings of the autofluorescence settling check. check_interval is the time between
// two processed frames (the model's time step); window_size is the side, in pixels, of
// the central window whose mean is a frame's sample; the thresholds are in grey levels
// (per time unit for the derivative).
class ConfigAutoFluoCheck : public BaseConfig
{
public:
    ConfigAutoFluoCheck();
    ConfigAutoFluoCheck& operator=(const ConfigAutoFluoCheck& other) = default;
    ~ConfigAutoFluoCheck() override;

    float _value_check_interval;
    float _defaultValue_check_interval;
    int _value_window_size;
    int _defaultValue_window_size;
    float _value_derivative_threshold;
    float _defaultValue_derivative_threshold;
    int _value_min_nsamples;
    int _defaultValue_min_nsamples;
    int _value_model_estimation_interval;
    int _defaultValue_model_estimation_interval;
    float _value_discontinuity_detection_threshold;
    float _defaultValue_discontinuity_detection_threshold;
    int _value_max_failures_before_reset;
    int _defaultValue_max_failures_before_reset;
};

} // namespace qv

#endif
