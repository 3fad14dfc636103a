#include <libimagecore/cloneimage.h>

namespace qv {
template itk::Image<float, 2u>::Pointer CloneImage<itk::Image<float, 2u>>(const itk::Image<float, 2u>*);
} // namespace qv
