#ifndef LIBTILEMERGE_ZRVMOVIEPIXTYPE_H
#define LIBTILEMERGE_ZRVMOVIEPIXTYPE_H

#include <libmoviestore/dataiocommon.h>

namespace qv {

// The movie pixel type whose frames the scene finders and the shadow remover over T accept.
template <class T>
struct MoviePixType;
template <>
struct MoviePixType<short>
{
    static constexpr QVImagePixelType value = QV_SHORT;
};
template <>
struct MoviePixType<unsigned short>
{
    static constexpr QVImagePixelType value = QV_USHORT;
};

} // namespace qv

#endif
