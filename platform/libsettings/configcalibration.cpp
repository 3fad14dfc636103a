#include <libsettings/configcalibration.h>

namespace qv {

AdjGraphParamConfiguration::AdjGraphParamConfiguration()
{
    _defaultValue_under_sized_factor = 0.6f;
    registerVar(QStringLiteral("under_sized_factor"), &_value_under_sized_factor, &_defaultValue_under_sized_factor);
    _defaultValue_under_sized_mendatory_merge_offset = 0.1f;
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
    _defaultValue_under_sized_filter_compact_max = 2;
    registerVar(QStringLiteral("under_sized_filter_compact_max"), &_value_under_sized_filter_compact_max,
                &_defaultValue_under_sized_filter_compact_max);
    _defaultValue_under_sized_filter_more_compact = 0;
    registerVar(QStringLiteral("under_sized_filter_more_compact"), &_value_under_sized_filter_more_compact,
                &_defaultValue_under_sized_filter_more_compact);
}

StandardConfiguration::StandardConfiguration()
{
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
    registerChildConfig(QStringLiteral("adjgraphparam_configuration"), &adjgraphparam_configuration);
}

ConfigCalibration::ConfigCalibration()
{
    registerChildConfig(QStringLiteral("standard"), &standard);
}


} // namespace qv
