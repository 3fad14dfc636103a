// The scan-distortion transforms, instantiated once here for this library and libprobefit above it.
#include <libprobefit/distotransform.hxx>

namespace qv {

template class DistoTransform<float, 2>;
template class DistoTransform<double, 2>;
template class DirectDistoTransform<float, 2>;
template class DirectDistoTransform<double, 2>;
template class ReverseDistoTransform<float, 2>;
template class ReverseDistoTransform<double, 2>;
template class IdentityDistoTransform<float, 2>;
template class IdentityDistoTransform<double, 2>;

} // namespace qv
