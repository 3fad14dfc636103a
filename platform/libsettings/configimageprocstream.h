#ifndef QV_CONFIGIMAGEPROCSTREAM_H
#define QV_CONFIGIMAGEPROCSTREAM_H

#include <libsettings/baseconfig.h>

namespace qv {

// Display widths (pixels) for the probe formats the display pixel-width chooser knows.
class ConfigFovXSize : public BaseConfig
{
public:
    ConfigFovXSize();
    ConfigFovXSize& operator=(const ConfigFovXSize& other) = default;
    ~ConfigFovXSize() override;

    int _value_fovsug;
    int _defaultValue_fovsug;
    int _value_fovmax640;
    int _defaultValue_fovmax640;
    int _value_fovmax900;
    int _defaultValue_fovmax900;
    int _value_fovfull;
    int _defaultValue_fovfull;
    int _value_fovmini;
    int _defaultValue_fovmini;
};

// Component-mosaic worker: Voronoi cells on/off and the low-pass width (fibre pitches).
class ConfigIpsMoslp : public BaseConfig
{
public:
    ConfigIpsMoslp();
    ConfigIpsMoslp& operator=(const ConfigIpsMoslp& other) = default;
    ~ConfigIpsMoslp() override;

    int _value_voronoi_reconstruction;
    int _defaultValue_voronoi_reconstruction;
    float _value_output_sigma_filter;
    float _defaultValue_output_sigma_filter;
};

// Gaussian-Shepard worker: Gaussian width in fibre pitches (0 or more).
class ConfigIpsGaussShep : public BaseConfig
{
public:
    ConfigIpsGaussShep();
    ConfigIpsGaussShep& operator=(const ConfigIpsGaussShep& other) = default;
    ~ConfigIpsGaussShep() override;

    float _value_output_sigma_filter;
    float _defaultValue_output_sigma_filter;
};

// Workers without settings of their own.
class ConfigIpsEmpty : public BaseConfig
{
public:
    ConfigIpsEmpty& operator=(const ConfigIpsEmpty& other) = default;
};

// The image-processing section ("ips"): how per-fibre values become display images.
// distorsion_correction, masking: 0 off, else on; smart_size 1 lets the display
// pixel-width chooser pick the width; reconstruction_method is an image-processing stream
// mode (3 Delaunay); mask_level is the value of masked display pixels (low 16 bits);
// nbpix_per_fiber is the display area of one fibre in pixels.
class ConfigImageProcStream : public BaseConfig
{
public:
    ConfigImageProcStream();
    ConfigImageProcStream& operator=(const ConfigImageProcStream& other) = default;
    ~ConfigImageProcStream() override;

    int _value_distorsion_correction;
    int _defaultValue_distorsion_correction;
    int _value_masking;
    int _defaultValue_masking;
    int _value_smart_size;
    int _defaultValue_smart_size;
    int _value_reconstruction_method;
    int _defaultValue_reconstruction_method;
    int _value_mask_level;
    int _defaultValue_mask_level;
    float _value_nbpix_per_fiber;
    float _defaultValue_nbpix_per_fiber;

    ConfigFovXSize fov_xsize;
    ConfigIpsMoslp moslp;
    ConfigIpsGaussShep gaussshep;
    ConfigIpsEmpty delaunay;
    ConfigIpsEmpty bspline;
};

} // namespace qv

#endif
