/*
 * Compiles the averaging class for three-component double vectors, matching the header's
 * declaration.
 */
#include <libtilemerge/zrvMeanRigid2DTransforms.hxx>

namespace itk {
template class MeanRigid2DTransforms<boost::numeric::ublas::c_vector<double, 3>>;
}
