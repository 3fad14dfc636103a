#ifndef QV_CONFIGBLOCKMATCHING_H
#define QV_CONFIGBLOCKMATCHING_H

#include <libsettings/baseconfig.h>

namespace qv {

// Settings of the multi-scale block matching. Sizes are in pixels, thresholds are
// fractions except trans_thresh and displacement_eps (pixels). The filters read the
// `_value_` members directly; others change keys by name through the property set.
// Assignment copies values and defaults; each record's keys stay bound to its own members.
class ConfigBlockmatching : public BaseConfig
{
public:
    ConfigBlockmatching();
    ConfigBlockmatching& operator=(const ConfigBlockmatching& other) = default;
    ~ConfigBlockmatching() override;

    int _value_block_size;
    int _defaultValue_block_size;
    int _value_block_search_size;
    int _defaultValue_block_search_size;
    float _value_corr_thresh1;
    float _defaultValue_corr_thresh1;
    float _value_corr_thresh2;
    float _defaultValue_corr_thresh2;
    float _value_corr_thresh3;
    float _defaultValue_corr_thresh3;
    float _value_trans_thresh;
    float _defaultValue_trans_thresh;
    float _value_black_thresh_fix;
    float _defaultValue_black_thresh_fix;
    float _value_black_thresh_mov;
    float _defaultValue_black_thresh_mov;
    bool _value_zero_background_detection_fix;
    bool _defaultValue_zero_background_detection_fix;
    bool _value_zero_background_detection_mov;
    bool _defaultValue_zero_background_detection_mov;
    float _value_interscale_thresh;
    float _defaultValue_interscale_thresh;
    float _value_scale01;
    float _defaultValue_scale01;
    float _value_scale02;
    float _defaultValue_scale02;
    float _value_scale03;
    float _defaultValue_scale03;
    float _value_scale11;
    float _defaultValue_scale11;
    float _value_scale12;
    float _defaultValue_scale12;
    float _value_scale13;
    float _defaultValue_scale13;
    int _value_number_of_scales;
    int _defaultValue_number_of_scales;
    float _value_displacement_eps;
    float _defaultValue_displacement_eps;
    int _value_cubic_spline_grid_size;
    int _defaultValue_cubic_spline_grid_size;
};

} // namespace qv

#endif
