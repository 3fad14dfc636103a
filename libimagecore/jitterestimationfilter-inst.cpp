/*
 * Compiles the one instance the header declares extern, for unsigned 16-bit images.
 */
#include <libimagecore/jitterestimationfilter.hxx>

namespace qv {
template class JitterEstimationFilter<itk::Image<unsigned short, 2>, double>;
} // namespace qv
