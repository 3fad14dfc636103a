#ifndef QV_LIBUTILKIT_ZIP_H
#define QV_LIBUTILKIT_ZIP_H

#include <boost/assert.hpp>
#include <boost/iterator/zip_iterator.hpp>
#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/tuple/tuple.hpp>

#include <cstddef>
#include <iterator>
#include <utility>

namespace qv {

// Zipped view: element k is the tuple of the k-th elements of every range, as references
// into the ranges. The ranges must have the same length: a zip iterator equals the end
// only when all of its iterators are at their ends, so a shorter range would be overrun.
template <class... Ranges>
boost::iterator_range<boost::zip_iterator<boost::tuple<typename boost::range_iterator<Ranges>::type...>>> zip(
    Ranges&... ranges)
{
    typedef boost::tuple<typename boost::range_iterator<Ranges>::type...> Tuple;
#ifndef NDEBUG
    const std::ptrdiff_t lengths[] = {std::distance(boost::begin(ranges), boost::end(ranges))...};
    for (std::ptrdiff_t len : lengths)
        BOOST_ASSERT(len == lengths[0]);
#endif
    return boost::make_iterator_range(boost::make_zip_iterator(Tuple(boost::begin(ranges)...)),
                                      boost::make_zip_iterator(Tuple(boost::end(ranges)...)));
}

namespace detail {

template <class F>
struct Unpacked
{
    F f;

    template <class Tuple>
    decltype(auto) operator()(const Tuple& t) const
    {
        return call(t, std::make_index_sequence<boost::tuples::length<Tuple>::value>());
    }

    template <class Tuple, std::size_t... I>
    decltype(auto) call(const Tuple& t, std::index_sequence<I...>) const
    {
        return f(boost::get<I>(t)...);
    }
};

} // namespace detail

// Wraps f so that, applied to an element of a zipped view, it receives the tuple's
// elements as separate arguments.
template <class F>
detail::Unpacked<F> unpacked(F f)
{
    return detail::Unpacked<F> {f};
}

} // namespace qv

#endif
