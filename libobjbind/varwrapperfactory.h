#ifndef QV_VARWRAPPERFACTORY_H
#define QV_VARWRAPPERFACTORY_H

#include <libobjbind/varwrapper.h>

#include <boost/shared_ptr.hpp>

#include <type_traits>

namespace qv {

// A new binding of var; a named enumeration is bound through EnumClassBase.
// var is not owned and must outlive the binding.
template <class T>
boost::shared_ptr<VarWrapperBase> createVarWrapper(T& var)
{
    if constexpr (std::is_base_of<EnumClassBase, T>::value)
        return boost::shared_ptr<VarWrapperBase>(new VarWrapper<EnumClassBase>(var));
    else
        return boost::shared_ptr<VarWrapperBase>(new VarWrapper<T>(var));
}

} // namespace qv

#endif
