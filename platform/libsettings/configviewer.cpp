/*
 * Constructors store a default and then bind the key's text name to the addresses of the value and
 * default members, so that BaseConfig can read, set and reset the member by name.
 */
#include <libsettings/configviewer.h>

namespace qv {

ConfigRenderToggle::ConfigRenderToggle()
{
    _defaultValue_mosaic_enabled = false;
    registerVar(QStringLiteral("mosaic_enabled"), &_value_mosaic_enabled, &_defaultValue_mosaic_enabled);
}

ConfigImageViewer::ConfigImageViewer()
{
    _defaultValue_maximum_zoom_to_image_width_ratio = 0.02f;
    registerVar(QStringLiteral("maximum_zoom_to_image_width_ratio"), &_value_maximum_zoom_to_image_width_ratio,
                &_defaultValue_maximum_zoom_to_image_width_ratio);
    // The float operands matter: 1 / 350 in integers would give 0.
    _defaultValue_zoom_step = 1.0f / 350.0f;
    registerVar(QStringLiteral("zoom_step"), &_value_zoom_step, &_defaultValue_zoom_step);
}

ConfigLumAutoLut::ConfigLumAutoLut()
{
    _defaultValue_lutmin = 0;
    registerVar(QStringLiteral("lutmin"), &_value_lutmin, &_defaultValue_lutmin);
}

ConfigLumAuto::ConfigLumAuto()
{
    _defaultValue_opacitymap_sigma = 0.01f;
    registerVar(QStringLiteral("opacitymap_sigma"), &_value_opacitymap_sigma, &_defaultValue_opacitymap_sigma);
    // Registered by address; lut is a member, so it lives as long as this record.
    registerChildConfig(QStringLiteral("lut"), &lut);
}

} // namespace qv
