/*
 * Provides the 2-D float instance that the class header declares extern.
 */
#include <libtilemerge/itkBlockMatchingImageRegistrationMethod.hxx>

namespace itk {
template class BlockMatchingImageRegistrationMethod<Image<float, 2>, Image<float, 2>>;
}
