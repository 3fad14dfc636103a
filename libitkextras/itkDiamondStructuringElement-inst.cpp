/*
 * Instantiates the diamond element for 2-D unsigned short neighbourhoods.
 */
#include <libitkextras/itkDiamondStructuringElement.hxx>

namespace itk {
template class DiamondStructuringElement<unsigned short, 2>;
}
