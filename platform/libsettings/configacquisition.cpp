/*
 * Binds the two crop limits to their keys, giving each default its value before registerVar
 * receives the address of that member.
 */
#include <libsettings/configacquisition.h>

namespace qv {

ConfigAcquisition::ConfigAcquisition()
{
    _defaultValue_processed_crop_min = 0;
    registerVar(QStringLiteral("processed_crop_min"), &_value_processed_crop_min, &_defaultValue_processed_crop_min);
    _defaultValue_processed_crop_max = 4095;
    registerVar(QStringLiteral("processed_crop_max"), &_value_processed_crop_max, &_defaultValue_processed_crop_max);
}

ConfigAcquisition::~ConfigAcquisition() = default;

} // namespace qv
