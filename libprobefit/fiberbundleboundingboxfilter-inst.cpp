/*
 * Emits the filter's member code for float and unsigned short pixels.
 */
#include <libprobefit/fiberbundleboundingboxfilter.hxx>

namespace qv {
template class FiberBundleBoundingBoxFilter<float>;
template class FiberBundleBoundingBoxFilter<unsigned short>;
} // namespace qv
