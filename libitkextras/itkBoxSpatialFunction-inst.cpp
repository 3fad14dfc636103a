/*
 * Instantiates the box function for 2-D points of doubles.
 */
#include <libitkextras/itkBoxSpatialFunction.hxx>

namespace itk {
template class BoxSpatialFunction<2, Point<double, 2>>;
}
