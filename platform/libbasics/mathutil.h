#ifndef QV_MATHUTIL_H
#define QV_MATHUTIL_H

#include <cmath>

namespace qv {

// Rounds half up: floor(v + 0.5), negative values included (-2.5 gives -2).
inline int iRound(double v) { return static_cast<int>(std::floor(v + 0.5)); }
inline int iRound(float v) { return iRound(static_cast<double>(v)); }

} // namespace qv

#endif
