#include <libimagecore/exhaustivesearchthread.hxx>

#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>

namespace qv {
template class ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
template class ExhaustiveSearchThread<itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
} // namespace qv
