#ifndef QV_CONFIGVIEWER_H
#define QV_CONFIGVIEWER_H

#include <libsettings/baseconfig.h>

#include <QString>

namespace qv {

// Viewer sections loaded by the preference managers at start-up; each is read-only for
// the program. Defaults are listed in the shipped files named on each record.

// Section "rendertoggle" ("etc/config/plugins/rendertoggle/rendertoggle.xml").
class ConfigRenderToggle : public BaseConfig
{
public:
    ConfigRenderToggle();
    ConfigRenderToggle& operator=(const ConfigRenderToggle&) = default;

    // mosaic_enabled: the render manager offers the live mosaic (false).
    bool mosaicEnabled() const { return _value_mosaic_enabled; }

private:
    bool _value_mosaic_enabled, _defaultValue_mosaic_enabled;
};

// Section "image_viewer" ("etc/config/qvimageviewer.xml").
class ConfigImageViewer : public BaseConfig
{
public:
    ConfigImageViewer();
    ConfigImageViewer& operator=(const ConfigImageViewer&) = default;

    // maximum_zoom_to_image_width_ratio: deepest wheel zoom per frame-width pixel (0.02,
    // about 50 image pixels across at the deepest zoom).
    float maximumZoomToImageWidthRatio() const { return _value_maximum_zoom_to_image_width_ratio; }
    // zoom_step: zoom exponent per unit of wheel delta (1/350).
    float zoomStep() const { return _value_zoom_step; }

private:
    float _value_maximum_zoom_to_image_width_ratio, _defaultValue_maximum_zoom_to_image_width_ratio;
    float _value_zoom_step, _defaultValue_zoom_step;
};

// Group "lut" of section "lumauto".
class ConfigLumAutoLut : public BaseConfig
{
public:
    ConfigLumAutoLut();
    ConfigLumAutoLut& operator=(const ConfigLumAutoLut&) = default;

    // lutmin: width in raw levels of the palette bar's reset to the black level (0).
    int lutMin() const { return _value_lutmin; }

private:
    int _value_lutmin, _defaultValue_lutmin;
};

// Section "lumauto" (automatic LUT; "etc/config/qvlumautosova.xml" for the viewer,
// "etc/config/qvlumautolumora.xml" for the other viewers).
class ConfigLumAuto : public BaseConfig
{
public:
    ConfigLumAuto();
    ConfigLumAuto& operator=(const ConfigLumAuto&) = default;

    // opacitymap_sigma: width of the histogram smoothing of the opacity map's best guess, as a
    // fraction of the number of bins (0.01); a positive value.
    float opacityMapSigma() const { return _value_opacitymap_sigma; }

    ConfigLumAutoLut lut;

private:
    float _value_opacitymap_sigma, _defaultValue_opacitymap_sigma;
};

// Section "user_pref": the user's own preferences ("userconf/<user>/pref.xml", defaults
// "etc/config/qvmodelpref.xml"); no key is read yet.
class ConfigUserPref : public BaseConfig
{
public:
    ConfigUserPref& operator=(const ConfigUserPref&) = default;
};

// Section "prod_pref": production preferences of the production viewer
// ("userconf/prefprod.xml"); no key is read yet.
class ConfigProdPref : public BaseConfig
{
public:
    ConfigProdPref& operator=(const ConfigProdPref&) = default;
};

} // namespace qv

#endif
