// Compiled instances of the aligned image and its container: double pixels, 2-D, 16 bytes.

#include <libitkextras/itkAlignedImage.h>

namespace itk {
template class ImportImageContainerWithAllocator<SizeValueType, double, qv::AlignedAllocator<double, 16>>;
template class AlignedImage<double, 2, 16>;
} // namespace itk
