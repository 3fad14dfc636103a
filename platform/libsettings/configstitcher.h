#ifndef QV_CONFIGSTITCHER_H
#define QV_CONFIGSTITCHER_H

#include <libsettings/baseconfig.h>
#include <libsettings/configblockmatching.h>

namespace qv {

// Settings of the bundle stitcher, which builds injection, background and fibre-map images
// from acquisitions of a fibre bundle at three probe rotations. Window sizes and margins are
// pixels, angles degrees, probe_diameter micrometres. The child "blockmatching" drives the
// background registration and the six-strip refinement, with blocks of 24 pixels searched
// in windows of 40 (smaller than the record's own defaults). Defaults are set in the constructor
// and listed in resources/etc/config/stitcher.xml (element "stitcher").
// Assignment copies values and defaults; each record's keys stay bound to its own members.
class ConfigStitcher : public BaseConfig
{
public:
    ConfigStitcher();
    ConfigStitcher& operator=(const ConfigStitcher& other) = default;
    ~ConfigStitcher() override;

    float _value_quantile_for_min_estimation, _defaultValue_quantile_for_min_estimation;
    bool _value_substract_black_level, _defaultValue_substract_black_level;
    bool _value_estimate_distortions, _defaultValue_estimate_distortions;
    bool _value_register_bkg, _defaultValue_register_bkg;
    bool _value_use_matlab_centering, _defaultValue_use_matlab_centering;
    bool _value_center_on_bkg, _defaultValue_center_on_bkg;
    int _value_centering_margin, _defaultValue_centering_margin;
    bool _value_correct_image_bias, _defaultValue_correct_image_bias;
    float _value_bias_correction_sigma, _defaultValue_bias_correction_sigma;
    int _value_bias_correction_border, _defaultValue_bias_correction_border;
    int _value_n_images_per_strip, _defaultValue_n_images_per_strip;
    int _value_win_fix_strip, _defaultValue_win_fix_strip;
    int _value_win_mov_strip, _defaultValue_win_mov_strip;
    int _value_win_fix_rigid, _defaultValue_win_fix_rigid;
    int _value_win_mov_rigid, _defaultValue_win_mov_rigid;
    int _value_number_of_iterations, _defaultValue_number_of_iterations;
    float _value_probe_diameter, _defaultValue_probe_diameter;
    float _value_angle_search_range1, _defaultValue_angle_search_range1;
    float _value_angle_step1, _defaultValue_angle_step1;
    float _value_angle_search_range2, _defaultValue_angle_search_range2;
    float _value_angle_step2, _defaultValue_angle_step2;

    ConfigBlockmatching blockmatching;
};

} // namespace qv

#endif
