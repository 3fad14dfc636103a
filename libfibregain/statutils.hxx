/*
 * Holds the members that take no sample sequence, for the source that instantiates the class; the
 * templated addSamples and removeSamples stay in statutils.h.
 */
#ifndef QV_LIBFIBREGAIN_STATUTILS_HXX
#define QV_LIBFIBREGAIN_STATUTILS_HXX

#include <libfibregain/statutils.h>

namespace qv {

template <class T>
RollingCorrelationCoefficients<T>::RollingCorrelationCoefficients(unsigned long nvars, const std::vector<Edge>& edges)
    : m_nsamples(0), m_edges(edges), m_mean(nvars, T(0)), m_ssd(nvars, T(0)), m_cossd(edges.size(), T(0)),
      m_corrCoeffs(edges.size(), T(0))
{}

template <class T>
RollingCorrelationCoefficients<T>::~RollingCorrelationCoefficients()
{}

template <class T>
void RollingCorrelationCoefficients<T>::_reset()
{
    // m_corrCoeffs needs no clearing, since each read recomputes it.
    std::fill(m_mean.begin(), m_mean.end(), T(0));
    std::fill(m_ssd.begin(), m_ssd.end(), T(0));
    std::fill(m_cossd.begin(), m_cossd.end(), T(0));
}

template <class T>
boost::iterator_range<typename std::vector<T>::const_iterator> RollingCorrelationCoefficients<
    T>::correlationCoefficients() const
{
    const T eps = T(detail::corrEpsilon);
    for (std::size_t e = 0; e < m_edges.size(); ++e) {
        const int i = m_edges[e].first, j = m_edges[e].second;
        // With zero spread this is 0 / (0 + eps) = 0 instead of NaN.
        m_corrCoeffs[e] = m_cossd[e] / (std::sqrt(m_ssd[i] * m_ssd[j]) + eps);
    }
    // The range views a member buffer, so the next call overwrites its values.
    return boost::make_iterator_range(m_corrCoeffs.cbegin(), m_corrCoeffs.cend());
}

} // namespace qv

#endif
