/*
 * Instantiates the frame-to-frame registration here, matching the header's extern template
 * declaration.
 */
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationMethod.hxx>

namespace itk {
template class MultiResolutionVectorFrameRegistrationMethod<VectorFrame<float, double, Image<float, 2u>>, float>;
}
