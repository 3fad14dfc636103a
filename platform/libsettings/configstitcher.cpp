/*
 * Sets the stitcher's defaults, binds them by name, and retunes the nested block-matching record
 * before registering it as a child.
 */
#include <libsettings/configstitcher.h>

namespace qv {

// The key's text is the member suffix: centering_margin in a file reaches _value_centering_margin,
// and a renamed member no longer matches existing files.
#define QV_STITCHER_KEY(key, value)                                                                                    \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigStitcher::ConfigStitcher()
{
    QV_STITCHER_KEY(quantile_for_min_estimation, 0.05f);
    QV_STITCHER_KEY(substract_black_level, true);
    QV_STITCHER_KEY(estimate_distortions, false);
    QV_STITCHER_KEY(register_bkg, true);
    QV_STITCHER_KEY(use_matlab_centering, false);
    QV_STITCHER_KEY(center_on_bkg, false);
    QV_STITCHER_KEY(centering_margin, 10);
    QV_STITCHER_KEY(correct_image_bias, true);
    QV_STITCHER_KEY(bias_correction_sigma, 20.0f);
    QV_STITCHER_KEY(bias_correction_border, 5);
    QV_STITCHER_KEY(n_images_per_strip, 3);
    QV_STITCHER_KEY(win_fix_strip, 32);
    QV_STITCHER_KEY(win_mov_strip, 160);
    QV_STITCHER_KEY(win_fix_rigid, 64);
    QV_STITCHER_KEY(win_mov_rigid, 128);
    QV_STITCHER_KEY(number_of_iterations, 2);
    QV_STITCHER_KEY(probe_diameter, 214.5f);
    QV_STITCHER_KEY(angle_search_range1, 6.0f);
    QV_STITCHER_KEY(angle_step1, 1.0f);
    // This range equals angle_step1 (1.0), and angle_step2 divides it into tenths.
    QV_STITCHER_KEY(angle_search_range2, 1.0f);
    QV_STITCHER_KEY(angle_step2, 0.1f);
    // Blocks sized for strips of a few hundred pixels: the first scale doubles them.
    blockmatching._value_block_size = blockmatching._defaultValue_block_size = 24;
    // The member's own constructor has already run, so these assignments replace its defaults;
    // value and default change together to stay equal. A block of 24 in a window of 40 has 40 - 24
    // = 16 pixels of travel.
    blockmatching._value_block_search_size = blockmatching._defaultValue_block_search_size = 40;
    registerChildConfig(QStringLiteral("blockmatching"), &blockmatching);
}

#undef QV_STITCHER_KEY

ConfigStitcher::~ConfigStitcher() = default;

} // namespace qv
