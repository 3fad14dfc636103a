/*
 * Instantiates the coarse-to-fine registration once for float frames and float images.
 */
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationBase.hxx>

namespace itk {
template class MultiResolutionVectorFrameRegistrationBase<VectorFrame<float, double, Image<float, 2u>>,
                                                          Image<float, 2u>, float>;
}
