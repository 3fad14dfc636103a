/*
 * Emits the double and float instances that the header declares extern.
 */
#include <libimagecore/distotransformfromcdf.hxx>

namespace itk {
template class DistoTransformFromCdf<double, 2u>;
template class DistoTransformFromCdf<float, 2u>;
} // namespace itk
