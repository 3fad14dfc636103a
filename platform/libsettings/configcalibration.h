#ifndef QV_CONFIGCALIBRATION_H
#define QV_CONFIGCALIBRATION_H

#include <libsettings/baseconfig.h>

namespace qv {

// Records of the configuration section "calibration" (keys `_value_<key>` with their
// `_defaultValue_<key>`; assignment copies values, never bindings). Defaults are set in
// the constructors and listed in resources/etc/config/calibration.xml.

// Merge-graph parameters of the fibre detector's merge pass (record
// "adjgraphparam_configuration" of "calibration/standard"). Surfaces are pixel counts.
class AdjGraphParamConfiguration : public BaseConfig
{
public:
    AdjGraphParamConfiguration();
    AdjGraphParamConfiguration& operator=(const AdjGraphParamConfiguration& other) = default;

    float _value_under_sized_factor, _defaultValue_under_sized_factor;
    float _value_under_sized_mendatory_merge_offset, _defaultValue_under_sized_mendatory_merge_offset;
    int _value_under_sized_filter_size, _defaultValue_under_sized_filter_size;
    float _value_under_sized_filter_size_max, _defaultValue_under_sized_filter_size_max;
    int _value_under_sized_filter_compact, _defaultValue_under_sized_filter_compact;
    int _value_under_sized_filter_compact_max, _defaultValue_under_sized_filter_compact_max;
    int _value_under_sized_filter_more_compact, _defaultValue_under_sized_filter_more_compact;
};

// Fibre detector settings (record "standard" of "calibration").
class StandardConfiguration : public BaseConfig
{
public:
    StandardConfiguration();
    StandardConfiguration& operator=(const StandardConfiguration& other) = default;

    int _value_do_zoom, _defaultValue_do_zoom;
    int _value_use_bandpass_filter, _defaultValue_use_bandpass_filter;
    int _value_use_matlab_watershed, _defaultValue_use_matlab_watershed;
    int _value_h_dome_watershed, _defaultValue_h_dome_watershed;
    float _value_oversized_factor, _defaultValue_oversized_factor;
    int _value_oversized_neigh_limit, _defaultValue_oversized_neigh_limit;
    int _value_measure_confidence, _defaultValue_measure_confidence;
    int _value_measure_confidence_on_zoomed_image, _defaultValue_measure_confidence_on_zoomed_image;

    AdjGraphParamConfiguration adjgraphparam_configuration;
};

// Configuration section "calibration".
class ConfigCalibration : public BaseConfig
{
public:
    ConfigCalibration();
    ConfigCalibration& operator=(const ConfigCalibration& other) = default;

    StandardConfiguration standard;
};

} // namespace qv

#endif
