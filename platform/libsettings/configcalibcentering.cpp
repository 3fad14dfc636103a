/*
 * Sets and binds the bounding-box filter's keys in its constructor. Each filter copies the record
 * when it is built, so a later change here does not reach a filter that already exists.
 */
#include <libsettings/configcalibcentering.h>

namespace qv {

#define QV_CENTERING_KEY(key, value)                                                                                   \
    _defaultValue_##key = value;                                                                                       \
    registerVar(QStringLiteral(#key), &_value_##key, &_defaultValue_##key)

ConfigCalibCentering::ConfigCalibCentering()
{
    QV_CENTERING_KEY(grad_sigma, 3.0f);
    QV_CENTERING_KEY(corona_sigma, 30.0f);
    // In radians: 0 to 3.1 by 0.05 makes 62 steps and ends just short of a half turn (about 3.14).
    QV_CENTERING_KEY(angle_step, 0.05f);
    QV_CENTERING_KEY(angle_start, 0.0f);
    QV_CENTERING_KEY(angle_end, 3.1f);
    QV_CENTERING_KEY(inner_radius, 100.0f);
    QV_CENTERING_KEY(outer_radius, 400.0f);
    QV_CENTERING_KEY(min_frac, 0.5f);
    QV_CENTERING_KEY(border_width, 10);
    // In radians, about 11.5 degrees.
    QV_CENTERING_KEY(max_angle, 0.2f);
    QV_CENTERING_KEY(min_inlier_frac, 0.5f);
    QV_CENTERING_KEY(min_search_distance, 10);
    QV_CENTERING_KEY(ellipse_ratio_tolerance, 0.1f);
    QV_CENTERING_KEY(ellipse_radius_tolerance, 0.2f);
    // The flags are ints, hence 0 and 1: by default the radius and angle are unconstrained and
    // radius refinement is on.
    QV_CENTERING_KEY(constrain_radius, 0);
    QV_CENTERING_KEY(refine_radius, 1);
    QV_CENTERING_KEY(constrain_angle, 0);
    QV_CENTERING_KEY(ransac_distance_threshold, 2.0f);
}

#undef QV_CENTERING_KEY

ConfigCalibCentering::~ConfigCalibCentering() = default;

} // namespace qv
