#ifndef QV_CONFIGCALIBRATION_H
#define QV_CONFIGCALIBRATION_H

#include <libsettings/baseconfig.h>
#include <libsettings/configblockmatching.h>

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

// Expected covariance of (compactness, relative area) of a fibre, row by row (record
// "cov_matrix" of "calibration/standard/fiber_confidence").
class CovMatrixConfiguration : public BaseConfig
{
public:
    CovMatrixConfiguration();
    CovMatrixConfiguration& operator=(const CovMatrixConfiguration& other) = default;

    float _value_c00, _defaultValue_c00;
    float _value_c01, _defaultValue_c01;
    float _value_c10, _defaultValue_c10;
    float _value_c11, _defaultValue_c11;
};

// Expected mean compactness and mean relative area (record "mean_vector").
class MeanVectorConfiguration : public BaseConfig
{
public:
    MeanVectorConfiguration();
    MeanVectorConfiguration& operator=(const MeanVectorConfiguration& other) = default;

    float _value_m0, _defaultValue_m0;
    float _value_m1, _defaultValue_m1;
};

// Fibre confidence measure (record "fiber_confidence" of "calibration/standard"):
// a fibre is good when the chi-square probability of its features is below chi2test.
class FiberConfidenceConfiguration : public BaseConfig
{
public:
    FiberConfidenceConfiguration();
    FiberConfidenceConfiguration& operator=(const FiberConfidenceConfiguration& other) = default;

    float _value_chi2test, _defaultValue_chi2test;

    CovMatrixConfiguration cov_matrix;
    MeanVectorConfiguration mean_vector;
};

// Fibre detector and standard calibration settings (record "standard" of "calibration").
class StandardConfiguration : public BaseConfig
{
public:
    StandardConfiguration();
    StandardConfiguration& operator=(const StandardConfiguration& other) = default;

    // Non-zero: blank the raw image outside the bundle's ellipse before detection, and
    // (refine_masking) refit the bundle box first.
    int _value_masking, _defaultValue_masking;
    int _value_refine_masking, _defaultValue_refine_masking;

    int _value_do_zoom, _defaultValue_do_zoom;
    int _value_use_bandpass_filter, _defaultValue_use_bandpass_filter;
    int _value_use_matlab_watershed, _defaultValue_use_matlab_watershed;
    int _value_h_dome_watershed, _defaultValue_h_dome_watershed;
    float _value_oversized_factor, _defaultValue_oversized_factor;
    int _value_oversized_neigh_limit, _defaultValue_oversized_neigh_limit;
    int _value_measure_confidence, _defaultValue_measure_confidence;
    int _value_measure_confidence_on_zoomed_image, _defaultValue_measure_confidence_on_zoomed_image;

    AdjGraphParamConfiguration adjgraphparam_configuration;
    FiberConfidenceConfiguration fiber_confidence;
};

// Line-offset search of the sub-sampled calibration (record "linescan" of "calibration"):
// offsets tried, in micrometres relative to the expected offset.
class LinescanConfiguration : public BaseConfig
{
public:
    LinescanConfiguration();
    LinescanConfiguration& operator=(const LinescanConfiguration& other) = default;

    float _value_errLimInf, _defaultValue_errLimInf;
    float _value_errLimSup, _defaultValue_errLimSup;
};

// Rigid search of the automatic calibration (record "exsearch" of "calibration/autocal"):
// angles in degrees, tried from min_angle to max_angle by angle_step (> 0, min <= max); the
// best normalised correlation must reach corr_thresh.
class ExsearchConfiguration : public BaseConfig
{
public:
    ExsearchConfiguration();
    ExsearchConfiguration& operator=(const ExsearchConfiguration& other) = default;

    float _value_min_angle, _defaultValue_min_angle;
    float _value_max_angle, _defaultValue_max_angle;
    float _value_angle_step, _defaultValue_angle_step;
    float _value_corr_thresh, _defaultValue_corr_thresh;
};

// Deformable stage of the automatic calibration (record "blockproc" of "calibration/autocal"):
// the block matching, accepted when its kept-block rate over the bundle's share of the field
// reaches block_corr_rate and its black-block rate beyond the expected one stays within
// black_block_rate (both fractions).
class BlockprocConfiguration : public BaseConfig
{
public:
    BlockprocConfiguration();
    BlockprocConfiguration& operator=(const BlockprocConfiguration& other) = default;

    float _value_block_corr_rate, _defaultValue_block_corr_rate;
    float _value_black_block_rate, _defaultValue_black_block_rate;

    ConfigBlockmatching blockmatching;
};

// Automatic calibration (record "autocal" of "calibration"). Windows are square sides in
// pixels; masking_mode is a bit set (1: base box mapped into the new image, 2: the given box,
// 4: the given box refitted first, with 2 only). win_fix_affine, win_mov_affine and
// use_standard_calibration are kept for stored files; nothing reads them.
class AutocalConfiguration : public BaseConfig
{
public:
    AutocalConfiguration();
    AutocalConfiguration& operator=(const AutocalConfiguration& other) = default;

    int _value_win_fix_rigid, _defaultValue_win_fix_rigid;
    int _value_win_mov_rigid, _defaultValue_win_mov_rigid;
    int _value_win_fix_affine, _defaultValue_win_fix_affine;
    int _value_win_mov_affine, _defaultValue_win_mov_affine;
    bool _value_check_registration, _defaultValue_check_registration;
    bool _value_use_standard_calibration, _defaultValue_use_standard_calibration;
    int _value_masking_mode, _defaultValue_masking_mode;

    ExsearchConfiguration exsearch;
    BlockprocConfiguration blockproc;
};

// Configuration section "calibration".
class ConfigCalibration : public BaseConfig
{
public:
    ConfigCalibration();
    ConfigCalibration& operator=(const ConfigCalibration& other) = default;

    StandardConfiguration standard;
    LinescanConfiguration linescan;
    AutocalConfiguration autocal;
};

} // namespace qv

#endif
