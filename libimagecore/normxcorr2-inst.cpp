#include <libimagecore/normxcorr2.hxx>

namespace qv {

template class NormXCorr2<double, double>;
template class NormXCorr2<float, double>;
template class NormXCorr2<double, float>;
template class NormXCorr2<float, float>;
template class NormXCorr2<unsigned short, float>;
template class NormXCorr2<short, float>;

} // namespace qv
