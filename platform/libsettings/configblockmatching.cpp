/*
 * Gives each block matching key its default and binds it by name to this record's own members.
 * Filters read those members directly while other code goes through the names, so both routes
 * reach the same storage.
 */
#include <libsettings/configblockmatching.h>

namespace qv {

// Expands to two statements, so it needs a braced body; the key token must match the member suffix
// exactly, as it also becomes the key text.
#define QV_BM_KEY(key, value)                                                                                          \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigBlockmatching::ConfigBlockmatching()
{
    // Registration order differs from the member order: the two bool keys come last.
    QV_BM_KEY(block_size, 64);
    QV_BM_KEY(block_search_size, 112);
    QV_BM_KEY(corr_thresh1, 0.45f);
    QV_BM_KEY(corr_thresh2, 0.5f);
    QV_BM_KEY(corr_thresh3, 0.5f);
    // In pixels, far beyond any real image size.
    QV_BM_KEY(trans_thresh, 1e10f);
    QV_BM_KEY(black_thresh_fix, 0.15f);
    QV_BM_KEY(black_thresh_mov, 0.15f);
    QV_BM_KEY(interscale_thresh, 0.5f);
    QV_BM_KEY(scale01, 2.0f);
    QV_BM_KEY(scale02, 1.0f);
    QV_BM_KEY(scale03, 0.0f);
    QV_BM_KEY(scale11, 2.0f);
    QV_BM_KEY(scale12, 1.0f);
    QV_BM_KEY(scale13, 0.0f);
    QV_BM_KEY(number_of_scales, 2);
    QV_BM_KEY(displacement_eps, 0.1f);
    QV_BM_KEY(cubic_spline_grid_size, 16);
    QV_BM_KEY(zero_background_detection_fix, true);
    QV_BM_KEY(zero_background_detection_mov, true);
}

#undef QV_BM_KEY

ConfigBlockmatching::~ConfigBlockmatching() = default;

} // namespace qv
