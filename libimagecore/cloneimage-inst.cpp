#include <libimagecore/cloneimage.h>

namespace qv {
template itk::Image<float, 2u>::Pointer CloneImage<itk::Image<float, 2u>>(const itk::Image<float, 2u>*);
template itk::Image<unsigned short, 2u>::Pointer CloneImage<itk::Image<unsigned short, 2u>>(
    const itk::Image<unsigned short, 2u>*);
} // namespace qv
