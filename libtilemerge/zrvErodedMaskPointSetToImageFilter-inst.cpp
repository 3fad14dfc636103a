/*
 * Compiles the mask filter once for float points with unsigned char masks and for short and
 * unsigned short points with char masks, matching the header's extern template declarations.
 */
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.hxx>

namespace itk {
template class ErodedMaskPointSetToImageFilter<
    PointSet<float, 2u, DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>, Image<unsigned char, 2u>>;
template class ErodedMaskPointSetToImageFilter<
    PointSet<short, 2u, DefaultStaticMeshTraits<short, 2u, 2u, double, float, short>>, Image<char, 2u>>;
template class ErodedMaskPointSetToImageFilter<
    PointSet<unsigned short, 2u, DefaultStaticMeshTraits<unsigned short, 2u, 2u, double, float, unsigned short>>,
    Image<char, 2u>>;
} // namespace itk
