/*
 * Compiles the one FiberDetectorFilter instantiation that the header declares extern for its
 * includers.
 */
#include <libprobefit/fiberdetectorfilter.hxx>

namespace qv {
template class FiberDetectorFilter<itk::Image<RawPixelType, 2>, FiberMeshType,
                                   itk::LinearInterpolateImageFunction<itk::Image<RawPixelType, 2>, double>>;
}
