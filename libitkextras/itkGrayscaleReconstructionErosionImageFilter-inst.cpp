/*
 * Compiles the filter and its base class for 2-D unsigned short images with a diamond kernel,
 * matching the extern declarations that suppress implicit instantiation elsewhere.
 */
#include <libitkextras/itkGrayscaleReconstructionErosionImageFilter.hxx>

namespace itk {
template class MorphologyReconstructionImageFilter<Image<unsigned short, 2>, Image<unsigned short, 2>,
                                                   DiamondStructuringElement<unsigned short, 2>>;
template class GrayscaleReconstructionErosionImageFilter<Image<unsigned short, 2>, Image<unsigned short, 2>,
                                                         DiamondStructuringElement<unsigned short, 2>>;
} // namespace itk
