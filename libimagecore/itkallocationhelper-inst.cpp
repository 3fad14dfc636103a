// Compiled instance of the scratch-image helper.

#include <libimagecore/itkallocationhelper.h>

namespace qv {

template void ItkAllocationHelper::AllocateIfNeeded<itk::Image<float, 2u>>(itk::Image<float, 2u>::Pointer&,
                                                                           const itk::Image<float, 2u>::SizeType&);

} // namespace qv
