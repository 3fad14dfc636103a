/*
 * Instantiates the correlation metric once for float frames over two-dimensional images.
 */
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.hxx>

namespace itk {
template class MotionCompensatedCorrCoeff<VectorFrame<float, double, Image<float, 2u>>>;
}
