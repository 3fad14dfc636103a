#ifndef QV_CONFIGACQUISITION_H
#define QV_CONFIGACQUISITION_H

#include <libsettings/baseconfig.h>

namespace qv {

// Section "acquisition": display crop range of processed (black-subtracted) frames, in grey
// levels above the movie's black level. Defaults are set in the constructor and listed in
// resources/etc/config/acquisition.xml.
class ConfigAcquisition : public BaseConfig
{
public:
    ConfigAcquisition();
    ConfigAcquisition& operator=(const ConfigAcquisition& other) = default;
    ~ConfigAcquisition() override;

    int _value_processed_crop_min, _defaultValue_processed_crop_min;
    int _value_processed_crop_max, _defaultValue_processed_crop_max;
};

} // namespace qv

#endif
