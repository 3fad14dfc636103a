#ifndef QV_LIBFIBREGAIN_CALIBRATIONQUALITY_H
#define QV_LIBFIBREGAIN_CALIBRATIONQUALITY_H

#include <libfibregain/regressionresult.h>
#include <libfibregain/statutils.h>
#include <libutilkit/zip.h>

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/transformed.hpp>
#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

// Scores of a calibration over the fibre graph. coefs holds one value per fibre (gains for
// the ratio scores, backgrounds for the difference scores); every edge index is valid in
// coefs and regressions has one entry per edge. The one-argument forms score the sequence
// they are given. Edge forms work in the precision of coefs, regression forms in double.
// Only regressions with goodnessOfFit > 0.6 take part. Empty sequences give a CH of 0 and
// deviations of NaN.

namespace qv {

namespace detail {

// goodnessOfFit above which a regression is reliable (NaN is not).
constexpr double reliableGoodnessOfFit = 0.6;
// Normal consistency factor of the median absolute deviation.
constexpr double madConsistencyFactor = 1.4826;

template <class Coefs>
using CoefValue = std::decay_t<decltype(std::declval<const Coefs&>()[0])>;

template <class Coefs>
struct EdgeRatio
{
    const Coefs* coefs;
    CoefValue<Coefs> operator()(const std::pair<int, int>& e) const { return (*coefs)[e.first] / (*coefs)[e.second]; }
};

template <class Coefs>
struct EdgeDifference
{
    const Coefs* coefs;
    CoefValue<Coefs> operator()(const std::pair<int, int>& e) const { return (*coefs)[e.first] - (*coefs)[e.second]; }
};

struct IsReliable
{
    template <class Tuple>
    bool operator()(const Tuple& t) const
    {
        return boost::get<0>(t).goodnessOfFit > reliableGoodnessOfFit;
    }
};

// Regressed slope times coefs[j] / coefs[i]: 1 when the gains reproduce the slope.
template <class Coefs>
struct ResidualRatio
{
    const Coefs* coefs;
    template <class Tuple>
    double operator()(const Tuple& t) const
    {
        const RegressionResult& r = boost::get<0>(t);
        const std::pair<int, int>& e = boost::get<1>(t);
        return r.slope() * (*coefs)[e.second] / (*coefs)[e.first];
    }
};

// c + a·coefs[i] + b·coefs[j]: 0 when the backgrounds lie on the regressed line.
template <class Coefs>
struct ResidualOffset
{
    const Coefs* coefs;
    template <class Tuple>
    double operator()(const Tuple& t) const
    {
        const RegressionResult& r = boost::get<0>(t);
        const std::pair<int, int>& e = boost::get<1>(t);
        return r.c + r.a * (*coefs)[e.first] + r.b * (*coefs)[e.second];
    }
};

struct AbsLog
{
    template <class T>
    T operator()(T v) const
    {
        return std::abs(std::log(v));
    }
};

struct Abs
{
    template <class T>
    T operator()(T v) const
    {
        return std::abs(v);
    }
};

template <class Regressions, class Edges>
auto reliablePairs(const Regressions& regressions, const Edges& edges)
{
    return zip(regressions, edges) | boost::adaptors::filtered(IsReliable());
}

} // namespace detail

// Share of the values x with min(x, 1/x) > 0.9 (NaN counts in the total only).
template <class Sequence>
double computeCH(const Sequence& coefs)
{
    typedef detail::RangeValue<Sequence> T;
    std::size_t n = 0;
    for (auto it = boost::begin(coefs); it != boost::end(coefs); ++it)
        ++n;
    std::size_t count = 0;
    for (auto it = boost::begin(coefs); it != boost::end(coefs); ++it) {
        const T x = *it;
        const T inverse = T(1) / x;
        const T m = inverse < x ? inverse : x;
        if (m > T(0.9))
            ++count;
    }
    return double(count) / double(std::max<std::size_t>(n, 1));
}

// CH of coefs[i] / coefs[j] over the edges.
template <class Coefs, class Edges>
double computeCH(const Coefs& coefs, const Edges& edges)
{
    return computeCH(edges | boost::adaptors::transformed(detail::EdgeRatio<Coefs> {&coefs}));
}

// CH of slope · coefs[j] / coefs[i] over the edges with a reliable regression.
template <class Coefs, class Edges, class Regressions>
double computeCQ(const Coefs& coefs, const Edges& edges, const Regressions& regressions)
{
    return computeCH(detail::reliablePairs(regressions, edges) |
                     boost::adaptors::transformed(detail::ResidualRatio<Coefs> {&coefs}));
}

// 1.4826 × the median of |ln x|.
template <class Sequence>
double robustGainsGradientDeviation(const Sequence& coefs)
{
    return detail::madConsistencyFactor * double(quantile(coefs | boost::adaptors::transformed(detail::AbsLog()), 0.5));
}

template <class Coefs, class Edges>
double robustGainsGradientDeviation(const Coefs& coefs, const Edges& edges)
{
    return robustGainsGradientDeviation(edges | boost::adaptors::transformed(detail::EdgeRatio<Coefs> {&coefs}));
}

template <class Coefs, class Edges, class Regressions>
double robustGainsGradientDeviation(const Coefs& coefs, const Edges& edges, const Regressions& regressions)
{
    return robustGainsGradientDeviation(detail::reliablePairs(regressions, edges) |
                                        boost::adaptors::transformed(detail::ResidualRatio<Coefs> {&coefs}));
}

// 1.4826 × the median of |x|.
template <class Sequence>
double robustOffsetGradientDeviation(const Sequence& coefs)
{
    return detail::madConsistencyFactor * double(quantile(coefs | boost::adaptors::transformed(detail::Abs()), 0.5));
}

template <class Coefs, class Edges>
double robustOffsetGradientDeviation(const Coefs& coefs, const Edges& edges)
{
    return robustOffsetGradientDeviation(edges | boost::adaptors::transformed(detail::EdgeDifference<Coefs> {&coefs}));
}

template <class Coefs, class Edges, class Regressions>
double robustOffsetGradientDeviation(const Coefs& coefs, const Edges& edges, const Regressions& regressions)
{
    return robustOffsetGradientDeviation(detail::reliablePairs(regressions, edges) |
                                         boost::adaptors::transformed(detail::ResidualOffset<Coefs> {&coefs}));
}

} // namespace qv

#endif
