// Compiled instances of the multi-resolution deformable registration driver: float images with
// float 2-vector, float 3-vector and double 2-vector fields.

#include <libtilemerge/itkMultiResolutionPDEDeformableRegistration2.h>

namespace itk {
template class MultiResolutionPDEDeformableRegistration2<Image<float, 2u>, Image<float, 2u>,
                                                         Image<Vector<float, 2u>, 2u>, float>;
template class MultiResolutionPDEDeformableRegistration2<Image<float, 3u>, Image<float, 3u>,
                                                         Image<Vector<float, 3u>, 3u>, float>;
template class MultiResolutionPDEDeformableRegistration2<Image<float, 2u>, Image<float, 2u>,
                                                         Image<Vector<double, 2u>, 2u>, float>;
} // namespace itk
