#ifndef QV_CONFIGMOSAICING_H
#define QV_CONFIGMOSAICING_H

#include <libsettings/baseconfig.h>

namespace qv {

// Settings of the mosaicing wizards (section "mosaicing" of
// etc/config/plugins/aftermerge/mosaicing.xml and etc/config/plugins/spanmerge/mosaicing.xml):
// thread_pool_category_limit_mosaicing is the number of tasks of the pool category
// "mosaicing" that may run at once. Assignment copies values and defaults; the keys stay
// bound to the record's own members.
class ConfigMosaicing : public BaseConfig
{
public:
    ConfigMosaicing();
    ConfigMosaicing& operator=(const ConfigMosaicing& other) = default;
    ~ConfigMosaicing() override;

    int _value_thread_pool_category_limit_mosaicing, _defaultValue_thread_pool_category_limit_mosaicing;
};

} // namespace qv

#endif
