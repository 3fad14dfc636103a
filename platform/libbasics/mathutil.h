#ifndef QV_MATHUTIL_H
#define QV_MATHUTIL_H

#include <cmath>
#include <limits>
#include <type_traits>

namespace qv {

// v truncated toward zero, as static_cast<T> does, but saturated at T's limits instead of
// undefined outside them (infinities included). T is an integer type other than bool.
// NaN gives 0 so that the result is always defined; it is no rule of its own: callers
// that give NaN a meaning test it before the call.
template <class T>
constexpr T saturatingCast(double v)
{
    static_assert(std::is_integral<T>::value && !std::is_same<T, bool>::value, "integer target only");
    using Limits = std::numeric_limits<T>;
    if (v != v)
        return T(0);
    // lowest() is exact as a double; max() may round up to the next power of two, hence >=.
    if (v <= static_cast<double>(Limits::lowest()))
        return Limits::lowest();
    if (v >= static_cast<double>(Limits::max()))
        return Limits::max();
    return static_cast<T>(v);
}

// v rounded half up (the nearest integer, halves toward +infinity: 2.5 gives 3, -2.5 gives
// -2), saturated at T's limits. This is floor(v + 0.5) without the rounding error of the
// addition (which turns 0.49999999999999994 into 1 and 2^52 + 1 into 2^52 + 2).
// Same NaN contract as saturatingCast: 0, to be handled by the caller.
template <class T>
inline T saturatingRound(double v)
{
    const double down = std::floor(v);
    // v - floor(v) is exact for every finite double.
    return saturatingCast<T>(v - down >= 0.5 ? down + 1.0 : down);
}

// Half-up rounding to int, saturated at the int limits (NaN gives 0).
inline int iRound(double v) { return saturatingRound<int>(v); }
inline int iRound(float v) { return iRound(static_cast<double>(v)); }

} // namespace qv

#endif
