#ifndef QV_LIBFIBREGAIN_LAZYUTILS_H
#define QV_LIBFIBREGAIN_LAZYUTILS_H

#include <boost/tuple/tuple.hpp>

#include <cmath>
#include <cstddef>
#include <utility>

namespace qv {
namespace detail {

// Element functions for transformed and filtered views (boost::adaptors), usable on
// their own or through qv::unpacked over zipped views.

template <std::size_t N>
struct SelectFn
{
    template <class A, class B>
    const auto& operator()(const std::pair<A, B>& p) const
    {
        return std::get<N>(p);
    }

    // Tuples, and the elements of zipped views (which are tuples' cons lists).
    template <class H, class T>
    decltype(auto) operator()(const boost::tuples::cons<H, T>& t) const
    {
        return boost::get<N>(t);
    }
};

// The first (N = 0) or second (N = 1) element of a pair or tuple; on an edge, its first
// or second fibre.
template <std::size_t N>
inline constexpr SelectFn<N> select {};

struct AbsFn
{
    template <class T>
    T operator()(T v) const
    {
        return std::abs(v);
    }
};

struct LogFn
{
    // In the precision of the argument: single precision for a float.
    template <class T>
    T operator()(T v) const
    {
        return std::log(v);
    }
};

struct MinFn
{
    // The first argument unless the second is smaller.
    template <class T>
    T operator()(T a, T b) const
    {
        return b < a ? b : a;
    }
};

inline constexpr AbsFn abs {};
inline constexpr LogFn log {};
inline constexpr MinFn min {};

} // namespace detail
} // namespace qv

#endif
