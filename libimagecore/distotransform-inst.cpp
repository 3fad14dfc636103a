// The scan-distortion transforms for the filters of this library, which sits below libprobefit.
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
