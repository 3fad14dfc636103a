/*
 * Compiles the exhaustive search templates for linear and for nearest-neighbour interpolation over
 * 2-D float images; their bodies live in the .hxx, so code that includes just the header links
 * against these instances, which the header's extern template lines announce.
 */
#include <libimagecore/exhaustivesearchthread.hxx>

#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>

namespace qv {
template class ExhaustiveSearchWorker<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
template class ExhaustiveSearchWorker<itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
// Another interpolator needs the worker, this function and the thread instantiated for it here,
// with matching extern lines in the header.
template std::vector<ExhaustiveSearchResult>
exhaustiveSearch<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>(
    const itk::Image<float, 2u>*, const itk::Image<float, 2u>*, const std::vector<std::pair<float, float>>&, float,
    unsigned int, unsigned int);
template std::vector<ExhaustiveSearchResult>
exhaustiveSearch<itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>(
    const itk::Image<float, 2u>*, const itk::Image<float, 2u>*, const std::vector<std::pair<float, float>>&, float,
    unsigned int, unsigned int);
template class ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<itk::Image<float, 2u>, float>>;
template class ExhaustiveSearchThread<itk::NearestNeighborInterpolateImageFunction<itk::Image<float, 2u>, float>>;
} // namespace qv
