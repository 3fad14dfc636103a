#ifndef QV_CONFIGOPTICALMODELS_H
#define QV_CONFIGOPTICALMODELS_H

#include <libsettings/baseconfig.h>

namespace qv {

// Correction settings of one optical model. A fibre's relative injection (its injection
// divided by the value at quantile_for_estimation_of_max of all fibres) is held within
// [min_calibration_coeff, max_calibration_coeff]; corrected values are limited to
// saturation_level (grey levels). Defaults are listed in resources/etc/config/opticalmodel.xml.
class ConfigOpticalModel : public BaseConfig
{
public:
    ConfigOpticalModel();
    ConfigOpticalModel& operator=(const ConfigOpticalModel& other) = default;
    ~ConfigOpticalModel() override;

    float _value_min_calibration_coeff;
    float _defaultValue_min_calibration_coeff;
    float _value_max_calibration_coeff;
    float _defaultValue_max_calibration_coeff;
    float _value_quantile_for_estimation_of_max;
    float _defaultValue_quantile_for_estimation_of_max;
    int _value_saturation_level;
    int _defaultValue_saturation_level;
    bool _value_compensate_fiber_injection;
    bool _defaultValue_compensate_fiber_injection;
    bool _value_substract_background;
    bool _defaultValue_substract_background;
};

// Configuration section "opticalmodel": one record per imaging mode.
class ConfigOpticalModels : public BaseConfig
{
public:
    ConfigOpticalModels();
    ConfigOpticalModels& operator=(const ConfigOpticalModels& other) = default;
    ~ConfigOpticalModels() override;

    ConfigOpticalModel fluo;
    ConfigOpticalModel retro;
    ConfigOpticalModel webcam;
};

} // namespace qv

#endif
