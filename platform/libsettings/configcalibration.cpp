/*
 * Builds the calibration section as a tree of records, each binding its own keys and registering
 * its member records as children. Member records are constructed before the enclosing
 * constructor's body runs, so a child already holds its defaults and keys when its address is
 * registered. Assigning a record copies values member by member, while the child pointers keep
 * leading to the target's own members. From the root, a path such as
 * "standard/fiber_confidence/cov_matrix" reaches a leaf through findPathChild.
 */
#include <libsettings/configcalibration.h>

namespace qv {

AdjGraphParamConfiguration::AdjGraphParamConfiguration()
{
    _defaultValue_under_sized_factor = 0.6f;
    registerVar(QStringLiteral("under_sized_factor"), &_value_under_sized_factor, &_defaultValue_under_sized_factor);
    _defaultValue_under_sized_mendatory_merge_offset = 0.1f;
    // The key text is what lookups by name compare, so changing its spelling would stop settings
    // stored under it from matching.
    registerVar(QStringLiteral("under_sized_mendatory_merge_offset"), &_value_under_sized_mendatory_merge_offset,
                &_defaultValue_under_sized_mendatory_merge_offset);
    _defaultValue_under_sized_filter_size = 1;
    registerVar(QStringLiteral("under_sized_filter_size"), &_value_under_sized_filter_size,
                &_defaultValue_under_sized_filter_size);
    _defaultValue_under_sized_filter_size_max = 2.0f;
    registerVar(QStringLiteral("under_sized_filter_size_max"), &_value_under_sized_filter_size_max,
                &_defaultValue_under_sized_filter_size_max);
    _defaultValue_under_sized_filter_compact = 1;
    registerVar(QStringLiteral("under_sized_filter_compact"), &_value_under_sized_filter_compact,
                &_defaultValue_under_sized_filter_compact);
    // An int, unlike the float under_sized_filter_size_max, so a limit such as 2.5 cannot be held
    // here.
    _defaultValue_under_sized_filter_compact_max = 2;
    registerVar(QStringLiteral("under_sized_filter_compact_max"), &_value_under_sized_filter_compact_max,
                &_defaultValue_under_sized_filter_compact_max);
    _defaultValue_under_sized_filter_more_compact = 0;
    registerVar(QStringLiteral("under_sized_filter_more_compact"), &_value_under_sized_filter_more_compact,
                &_defaultValue_under_sized_filter_more_compact);
}

// A covariance matrix is symmetric, so c01 and c10 must be changed together although they are
// separate keys. It must also stay invertible to serve in a distance: the defaults give a
// determinant of 3.0 * 0.028 - 0.09 * 0.09 = 0.0759, which is positive.
CovMatrixConfiguration::CovMatrixConfiguration()
{
    _defaultValue_c00 = 3.0f;
    registerVar(QStringLiteral("c00"), &_value_c00, &_defaultValue_c00);
    _defaultValue_c01 = -0.09f;
    registerVar(QStringLiteral("c01"), &_value_c01, &_defaultValue_c01);
    _defaultValue_c10 = -0.09f;
    registerVar(QStringLiteral("c10"), &_value_c10, &_defaultValue_c10);
    _defaultValue_c11 = 0.028f;
    registerVar(QStringLiteral("c11"), &_value_c11, &_defaultValue_c11);
}

// The order follows the covariance: m0 (compactness) goes with c00 and m1 (relative area) with
// c11. The default variances mean standard deviations of about 1.73 around 27.5 and 0.17 around
// 1.0.
MeanVectorConfiguration::MeanVectorConfiguration()
{
    _defaultValue_m0 = 27.5f;
    registerVar(QStringLiteral("m0"), &_value_m0, &_defaultValue_m0);
    _defaultValue_m1 = 1.0f;
    registerVar(QStringLiteral("m1"), &_value_m1, &_defaultValue_m1);
}

FiberConfidenceConfiguration::FiberConfidenceConfiguration()
{
    // For two features, a chi-square probability of 0.95 matches a squared Mahalanobis distance of
    // about 5.99. With the default mean and covariance, a fibre of relative area 1.0 and
    // compactness 31 lies at about 4.5 and is good; at compactness 32 it lies at about 7.5 and is
    // not.
    _defaultValue_chi2test = 0.95f;
    registerVar(QStringLiteral("chi2test"), &_value_chi2test, &_defaultValue_chi2test);
    registerChildConfig(QStringLiteral("cov_matrix"), &cov_matrix);
    registerChildConfig(QStringLiteral("mean_vector"), &mean_vector);
}

StandardConfiguration::StandardConfiguration()
{
    // The on/off settings of this record are ints, so a stored value other than 0 or 1 is
    // possible; for masking, any non-zero value counts as on.
    _defaultValue_masking = 1;
    registerVar(QStringLiteral("masking"), &_value_masking, &_defaultValue_masking);
    _defaultValue_refine_masking = 0;
    registerVar(QStringLiteral("refine_masking"), &_value_refine_masking, &_defaultValue_refine_masking);
    _defaultValue_do_zoom = 0;
    registerVar(QStringLiteral("do_zoom"), &_value_do_zoom, &_defaultValue_do_zoom);
    _defaultValue_use_bandpass_filter = 1;
    registerVar(QStringLiteral("use_bandpass_filter"), &_value_use_bandpass_filter, &_defaultValue_use_bandpass_filter);
    _defaultValue_use_matlab_watershed = 0;
    registerVar(QStringLiteral("use_matlab_watershed"), &_value_use_matlab_watershed,
                &_defaultValue_use_matlab_watershed);
    _defaultValue_h_dome_watershed = 20;
    registerVar(QStringLiteral("h_dome_watershed"), &_value_h_dome_watershed, &_defaultValue_h_dome_watershed);
    _defaultValue_oversized_factor = 1.8f;
    registerVar(QStringLiteral("oversized_factor"), &_value_oversized_factor, &_defaultValue_oversized_factor);
    _defaultValue_oversized_neigh_limit = 6;
    registerVar(QStringLiteral("oversized_neigh_limit"), &_value_oversized_neigh_limit,
                &_defaultValue_oversized_neigh_limit);
    _defaultValue_measure_confidence = 0;
    registerVar(QStringLiteral("measure_confidence"), &_value_measure_confidence, &_defaultValue_measure_confidence);
    _defaultValue_measure_confidence_on_zoomed_image = 0;
    registerVar(QStringLiteral("measure_confidence_on_zoomed_image"), &_value_measure_confidence_on_zoomed_image,
                &_defaultValue_measure_confidence_on_zoomed_image);
    // The names given here are the path elements under "standard". Registering the members makes
    // resetAll and checkAllPropInit on this record cover them too.
    registerChildConfig(QStringLiteral("adjgraphparam_configuration"), &adjgraphparam_configuration);
    registerChildConfig(QStringLiteral("fiber_confidence"), &fiber_confidence);
}

LinescanConfiguration::LinescanConfiguration()
{
    // Signed and relative to the expected offset: with 120 micrometres expected, the defaults span
    // 70 to 170.
    _defaultValue_errLimInf = -50.0f;
    registerVar(QStringLiteral("errLimInf"), &_value_errLimInf, &_defaultValue_errLimInf);
    _defaultValue_errLimSup = 50.0f;
    registerVar(QStringLiteral("errLimSup"), &_value_errLimSup, &_defaultValue_errLimSup);
}

ExsearchConfiguration::ExsearchConfiguration()
{
    // The defaults give 21 angles, both ends included. The step 0.5 is exact in binary floating
    // point, so adding it repeatedly from -5 lands exactly on 5; a step such as 0.1 would not
    // guarantee that.
    _defaultValue_min_angle = -5.0f;
    registerVar(QStringLiteral("min_angle"), &_value_min_angle, &_defaultValue_min_angle);
    _defaultValue_max_angle = 5.0f;
    registerVar(QStringLiteral("max_angle"), &_value_max_angle, &_defaultValue_max_angle);
    _defaultValue_angle_step = 0.5f;
    registerVar(QStringLiteral("angle_step"), &_value_angle_step, &_defaultValue_angle_step);
    _defaultValue_corr_thresh = 0.5f;
    registerVar(QStringLiteral("corr_thresh"), &_value_corr_thresh, &_defaultValue_corr_thresh);
}

BlockprocConfiguration::BlockprocConfiguration()
{
    // The kept-block rate is first divided by the bundle's share of the field: 0.3 kept over a
    // share of 0.5 gives 0.6, which reaches 0.5.
    _defaultValue_block_corr_rate = 0.5f;
    registerVar(QStringLiteral("block_corr_rate"), &_value_block_corr_rate, &_defaultValue_block_corr_rate);
    // Margin above the expected rate, not an absolute limit: with 0.1 expected, up to 0.3 is
    // accepted.
    _defaultValue_black_block_rate = 0.2f;
    registerVar(QStringLiteral("black_block_rate"), &_value_black_block_rate, &_defaultValue_black_block_rate);
    // This record holds its own block matching settings, so changing them leaves any other
    // ConfigBlockmatching as it was.
    registerChildConfig(QStringLiteral("blockmatching"), &blockmatching);
}

AutocalConfiguration::AutocalConfiguration()
{
    // The moving window is 100 pixels wider than the fixed one, which leaves 50 pixels of shift on
    // each side when both are centred.
    _defaultValue_win_fix_rigid = 200;
    registerVar(QStringLiteral("win_fix_rigid"), &_value_win_fix_rigid, &_defaultValue_win_fix_rigid);
    _defaultValue_win_mov_rigid = 300;
    registerVar(QStringLiteral("win_mov_rigid"), &_value_win_mov_rigid, &_defaultValue_win_mov_rigid);
    _defaultValue_win_fix_affine = 200;
    registerVar(QStringLiteral("win_fix_affine"), &_value_win_fix_affine, &_defaultValue_win_fix_affine);
    _defaultValue_win_mov_affine = 300;
    registerVar(QStringLiteral("win_mov_affine"), &_value_win_mov_affine, &_defaultValue_win_mov_affine);
    _defaultValue_check_registration = false;
    registerVar(QStringLiteral("check_registration"), &_value_check_registration, &_defaultValue_check_registration);
    _defaultValue_use_standard_calibration = false;
    registerVar(QStringLiteral("use_standard_calibration"), &_value_use_standard_calibration,
                &_defaultValue_use_standard_calibration);
    // 3 is 1 + 2, so both the mapped base box and the given box apply. Adding the refit makes 7; 5
    // would carry bit 4 without the bit 2 it depends on.
    _defaultValue_masking_mode = 3;
    registerVar(QStringLiteral("masking_mode"), &_value_masking_mode, &_defaultValue_masking_mode);
    registerChildConfig(QStringLiteral("exsearch"), &exsearch);
    registerChildConfig(QStringLiteral("blockproc"), &blockproc);
}

// The root has no keys of its own. The registration order fixes the ranks seen by operator[]: 0
// standard, 1 linescan, 2 autocal.
ConfigCalibration::ConfigCalibration()
{
    registerChildConfig(QStringLiteral("standard"), &standard);
    registerChildConfig(QStringLiteral("linescan"), &linescan);
    registerChildConfig(QStringLiteral("autocal"), &autocal);
}

} // namespace qv
