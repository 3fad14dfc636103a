#include <libimagecore/bundlecenterfilter.hxx>

namespace qv {
template class BundleCenterFilter<float>;
} // namespace qv
