/*
 * Emits the filter's one explicit instantiation, matching the extern declaration in the header.
 */
#include <libtilemerge/zrvTransformPointSetFilter.hxx>

namespace itk {
template class TransformPointSetFilter<
    VectorFrame<float, double, Image<float, 2u>>,
    PointSet<float, 2u, DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>, Transform<double, 2u, 2u>>;
}
