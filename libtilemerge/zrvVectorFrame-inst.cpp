/*
 * Emits the one explicit instantiation that the header declares extern.
 */
#include <libtilemerge/zrvVectorFrame.hxx>

namespace itk {
template class VectorFrame<float, double, Image<float, 2u>>;
}
