#include <libimagecore/discrete5x5gaussianfilter.hxx>

namespace qv {
template class Discrete5x5GaussianFilter<unsigned short, double>;
template class Discrete5x5GaussianFilter<float, float>;
} // namespace qv
