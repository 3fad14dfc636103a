/*
 * Registers one setting, the mosaicing thread pool limit, by passing the addresses of its value
 * and its default, both initially 2.
 */
#include <libtilemergeui/configmosaicing.h>

namespace qv {

ConfigMosaicing::ConfigMosaicing()
    : _value_thread_pool_category_limit_mosaicing(2), _defaultValue_thread_pool_category_limit_mosaicing(2)
{
    registerVar(QStringLiteral("thread_pool_category_limit_mosaicing"), &_value_thread_pool_category_limit_mosaicing,
                &_defaultValue_thread_pool_category_limit_mosaicing);
}

ConfigMosaicing::~ConfigMosaicing() = default;

} // namespace qv
