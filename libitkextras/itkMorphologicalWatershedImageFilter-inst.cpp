/*
 * Compiles the watershed once, for unsigned short relief and unsigned int labels.
 */
#include <libitkextras/itkMorphologicalWatershedImageFilter.hxx>

namespace qvitk {
template class MorphologicalWatershedImageFilter<itk::Image<unsigned short, 2>, itk::Image<unsigned int, 2>>;
}
