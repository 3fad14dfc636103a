#ifndef QV_LIBFIBREGAIN_STATUTILS_H
#define QV_LIBFIBREGAIN_STATUTILS_H

#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator_range.hpp>
#include <boost/range/value_type.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace qv {

namespace detail {

// Added to the denominators of the correlation coefficients (2^-52).
constexpr double corrEpsilon = 2.220446049250313e-16;

// Rank of a quantile among n > 0 elements: q·(n − 1) rounded half up, kept inside 0 … n − 1
// so that a probability outside [0, 1] (or NaN) cannot index outside the data.
inline std::size_t quantileRank(double quantile, std::size_t n)
{
    const double rank = std::floor(quantile * double(n - 1) + 0.5);
    if (!(rank > 0.0))
        return 0;
    return rank >= double(n - 1) ? n - 1 : std::size_t(rank);
}

template <class R>
using RangeValue = std::decay_t<typename boost::range_value<const R>::type>;

} // namespace detail

// Order statistic without interpolation: the element of rank ⌊q·(n − 1) + 0.5⌋ (the median
// of an even count is the upper middle value). Reorders r partially; an empty r gives NaN
// (0 for an integer element type).
template <class T>
T quantile_inplace(std::vector<T>& r, double quantile)
{
    if (r.empty())
        return std::numeric_limits<T>::quiet_NaN();
    const std::size_t k = detail::quantileRank(quantile, r.size());
    std::nth_element(r.begin(), r.begin() + k, r.end());
    return r[k];
}

// quantile_inplace on a copy of any readable sequence; r is walked once and not changed.
template <class R>
detail::RangeValue<R> quantile(const R& r, double quantile)
{
    std::vector<detail::RangeValue<R>> copy(boost::begin(r), boost::end(r));
    return quantile_inplace(copy, quantile);
}

// res[k] = quantile(r, quantiles[k]) for every k, from one copy of r. quantiles and res are
// fixed-size arrays of doubles of the same size.
template <class R, class Probabilities, class Results>
void quantiles(const R& r, const Probabilities& quantiles, Results& res)
{
    std::vector<detail::RangeValue<R>> copy(boost::begin(r), boost::end(r));
    const std::size_t count = std::size(quantiles);
    for (std::size_t k = 0; k < count; ++k)
        res[k] = double(quantile_inplace(copy, quantiles[k]));
}

// Pearson's coefficient with a guarded denominator: sumxy / (√(sumxx·sumyy) + 2^-52).
// yval has the length of xval. Empty, single or constant sequences give 0.
template <class RX, class RY>
double correlationCoefficient(const RX& xval, const RY& yval)
{
    std::size_t n = 0;
    double sumx = 0.0;
    for (auto it = boost::begin(xval); it != boost::end(xval); ++it, ++n)
        sumx += double(*it);
    double sumy = 0.0;
    for (auto it = boost::begin(yval); it != boost::end(yval); ++it)
        sumy += double(*it);
    const double meanx = sumx / double(n);
    const double meany = sumy / double(n);

    double sumxy = 0.0, sumxx = 0.0, sumyy = 0.0;
    auto y = boost::begin(yval);
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++y) {
        const double dx = double(*x) - meanx;
        const double dy = double(*y) - meany;
        sumxy += dx * dy;
        sumxx += dx * dx;
        sumyy += dy * dy;
    }
    return sumxy / (std::sqrt(sumxx * sumyy) + detail::corrEpsilon);
}

// Weighted Pearson coefficient; yval and weights have the length of xval.
template <class RX, class RY>
double weightedCorrelationCoefficient(const RX& xval, const RY& yval, const std::vector<double>& weights)
{
    double wsum = 0.0;
    for (double w : weights)
        wsum += w;

    double sx = 0.0;
    auto w = weights.begin();
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++w)
        sx += double(*x) * *w;
    double sy = 0.0;
    w = weights.begin();
    for (auto y = boost::begin(yval); y != boost::end(yval); ++y, ++w)
        sy += double(*y) * *w;
    const double meanx = sx / wsum;
    const double meany = sy / wsum;

    double sxy = 0.0, sxx = 0.0, syy = 0.0;
    auto y = boost::begin(yval);
    w = weights.begin();
    for (auto x = boost::begin(xval); x != boost::end(xval); ++x, ++y, ++w) {
        const double dx = double(*x) - meanx;
        const double dy = double(*y) - meany;
        sxy += *w * dx * dy;
        sxx += *w * dx * dx;
        syy += *w * dy * dy;
    }
    return sxy / (std::sqrt(sxx * syy) + detail::corrEpsilon);
}

// Pearson coefficients of fixed variable pairs (edges) over a sliding window of sample
// vectors, kept by one-pass (Welford) updates: O(variables + edges) per added or removed
// vector, one square root per edge only when the coefficients are asked for. NaN values
// are not skipped; callers replace them first. Not thread-safe.
template <class T>
class RollingCorrelationCoefficients
{
public:
    typedef std::pair<int, int> Edge;

    RollingCorrelationCoefficients(unsigned long nvars, const std::vector<Edge>& edges);
    ~RollingCorrelationCoefficients();

    // samples: random-access sequence of nvars values convertible to T.
    template <class Samples>
    void addSamples(const Samples& samples);

    // samples must be a vector added earlier and not removed yet. Removing the last
    // vector empties the window exactly (all sums back to 0), and a window left with one
    // vector has zero spread; on an empty window this does nothing.
    template <class Samples>
    void removeSamples(const Samples& samples);

    // Recomputes every coefficient: cossd / (√(ssd_i·ssd_j) + 2^-52); 0 for an empty window.
    boost::iterator_range<typename std::vector<T>::const_iterator> correlationCoefficients() const;

private:
    void _reset();

    std::uint32_t m_nsamples;
    std::vector<Edge> m_edges;
    std::vector<T> m_mean;
    std::vector<T> m_ssd;
    std::vector<T> m_cossd;
    mutable std::vector<T> m_corrCoeffs;
};

template <class T>
template <class Samples>
void RollingCorrelationCoefficients<T>::addSamples(const Samples& samples)
{
    const auto x = boost::begin(samples);
    m_nsamples += 1;
    const T n = T(m_nsamples);
    const T k = (n - T(1)) / n;
    for (std::size_t e = 0; e < m_edges.size(); ++e) {
        const int i = m_edges[e].first, j = m_edges[e].second;
        m_cossd[e] += k * (T(x[i]) - m_mean[i]) * (T(x[j]) - m_mean[j]);
    }
    for (std::size_t v = 0; v < m_mean.size(); ++v) {
        const T xv = T(x[v]);
        const T d = xv - m_mean[v];
        m_mean[v] += d / n;
        m_ssd[v] += d * (xv - m_mean[v]);
    }
}

template <class T>
template <class Samples>
void RollingCorrelationCoefficients<T>::removeSamples(const Samples& samples)
{
    if (m_nsamples == 0)
        return;
    m_nsamples -= 1;
    if (m_nsamples == 0) {
        // The inverse update would divide by a window size of 0.
        _reset();
        return;
    }
    const auto x = boost::begin(samples);
    const T n = T(m_nsamples);
    const T k = (n + T(1)) / n;
    for (std::size_t e = 0; e < m_edges.size(); ++e) {
        const int i = m_edges[e].first, j = m_edges[e].second;
        m_cossd[e] -= k * (T(x[i]) - m_mean[i]) * (T(x[j]) - m_mean[j]);
    }
    for (std::size_t v = 0; v < m_mean.size(); ++v) {
        const T xv = T(x[v]);
        const T d = xv - m_mean[v];
        m_mean[v] -= d / n;
        m_ssd[v] -= d * (xv - m_mean[v]);
    }
    if (m_nsamples == 1) {
        // One sample has no spread; rounding residue would give arbitrary coefficients.
        std::fill(m_ssd.begin(), m_ssd.end(), T(0));
        std::fill(m_cossd.begin(), m_cossd.end(), T(0));
    }
}

extern template class RollingCorrelationCoefficients<double>;

} // namespace qv

#endif
