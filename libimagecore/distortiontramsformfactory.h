#ifndef QV_DISTORTIONTRAMSFORMFACTORY_H
#define QV_DISTORTIONTRAMSFORMFACTORY_H

#include <libprobefit/distotransform.h>

#include <itkPoint.h>
#include <itkVector.h>

#include <cstdint>

namespace qv {

// Sinusoidal scan distortion: scan angles t0 and t1 (radians) at the first and last grid
// column, over a grid m_width pixels wide.
struct DistortionParameters
{
    double m_t0;
    double m_t1;
    std::uint32_t m_width;
};

class DistortionTramsformFactory
{
public:
    // The direct transform (raw frame to corrected geometry) of the parameters, or the identity
    // when both angles are 0 (a NaN angle is not 0). Its grid: the given origin and spacing,
    // m_width columns and 4294967295 rows, so only x is bounded. A zero width throws
    // qv::ProcessingException "Invalid disto params" (origin IMPROCESS, no code, not logged).
    // Instance: double.
    template <class T>
    static typename DistoTransform<T, 2u>::Pointer createDirectTransform(const DistortionParameters& params,
                                                                         const itk::Vector<double, 2u>& gridSpacing,
                                                                         const itk::Point<double, 2u>& gridOrigin);
    // Grid spacing (1, 1), origin (0, 0).
    template <class T>
    static typename DistoTransform<T, 2u>::Pointer createDirectTransform(const DistortionParameters& params);
};

} // namespace qv

#endif
