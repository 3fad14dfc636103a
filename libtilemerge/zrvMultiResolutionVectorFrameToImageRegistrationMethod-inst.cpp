/*
 * Instantiates the frame-to-image registration for 2-D float images, matching the header's extern
 * template declaration.
 */
#include <libtilemerge/zrvMultiResolutionVectorFrameToImageRegistrationMethod.hxx>

namespace itk {
template class MultiResolutionVectorFrameToImageRegistrationMethod<VectorFrame<float, double, Image<float, 2u>>,
                                                                   Image<float, 2u>, float>;
}
