// Compiled instances of the vector interpolator: float fields in 2-D and 3-D, double fields in 2-D.

#include <libtilemerge/itkVectorLinearInterpolateNearestNeighborExtrapolateImageFunction.h>

namespace qvitk {
template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<itk::Image<itk::Vector<float, 2u>, 2u>,
                                                                              double>;
template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<itk::Image<itk::Vector<float, 3u>, 3u>,
                                                                              double>;
template class VectorLinearInterpolateNearestNeighborExtrapolateImageFunction<itk::Image<itk::Vector<double, 2u>, 2u>,
                                                                              double>;
} // namespace qvitk
