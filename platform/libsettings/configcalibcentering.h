#ifndef QV_CONFIGCALIBCENTERING_H
#define QV_CONFIGCALIBCENTERING_H

#include <libsettings/baseconfig.h>

namespace qv {

// Section "calibcentering": settings of the bundle bounding-box filter, copied by each filter
// when it is built. Lengths are pixels (radii in y-pixel units), angles radians; the int keys
// constrain_radius, refine_radius and constrain_angle are flags (nonzero: on). Defaults are
// set in the constructor and listed in resources/etc/config/calibcentering.xml.
class ConfigCalibCentering : public BaseConfig
{
public:
    ConfigCalibCentering();
    ConfigCalibCentering& operator=(const ConfigCalibCentering& other) = default;
    ~ConfigCalibCentering() override;

    float _value_grad_sigma, _defaultValue_grad_sigma;
    float _value_corona_sigma, _defaultValue_corona_sigma;
    float _value_angle_step, _defaultValue_angle_step;
    float _value_angle_start, _defaultValue_angle_start;
    float _value_angle_end, _defaultValue_angle_end;
    float _value_inner_radius, _defaultValue_inner_radius;
    float _value_outer_radius, _defaultValue_outer_radius;
    float _value_min_frac, _defaultValue_min_frac;
    int _value_border_width, _defaultValue_border_width;
    float _value_max_angle, _defaultValue_max_angle;
    float _value_min_inlier_frac, _defaultValue_min_inlier_frac;
    int _value_min_search_distance, _defaultValue_min_search_distance;
    float _value_ellipse_ratio_tolerance, _defaultValue_ellipse_ratio_tolerance;
    float _value_ellipse_radius_tolerance, _defaultValue_ellipse_radius_tolerance;
    int _value_constrain_radius, _defaultValue_constrain_radius;
    int _value_refine_radius, _defaultValue_refine_radius;
    int _value_constrain_angle, _defaultValue_constrain_angle;
    float _value_ransac_distance_threshold, _defaultValue_ransac_distance_threshold;
};

} // namespace qv

#endif
