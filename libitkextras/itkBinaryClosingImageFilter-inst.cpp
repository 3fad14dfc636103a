/*
 * Instantiates the closing filter for the 2-D bool and unsigned int images that the header
 * declares extern.
 */
#include <libitkextras/itkBinaryClosingImageFilter.hxx>

namespace itk {
template class BinaryClosingImageFilter<Image<bool, 2>, Image<bool, 2>, BinaryBallStructuringElement<bool, 2>>;
template class BinaryClosingImageFilter<Image<unsigned int, 2>, Image<unsigned int, 2>,
                                        BinaryBallStructuringElement<unsigned int, 2>>;
} // namespace itk
