/*
 * Instantiates the line structuring element for 2-D bool neighbourhoods.
 */
#include <libitkextras/itkBinaryLineStructuringElement.hxx>

namespace itk {
template class BinaryLineStructuringElement<bool, 2>;
}
