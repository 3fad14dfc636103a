/*
 * Instantiates the convertor for the two pixel types the header declares extern.
 */
#include <libprobefit/trianglescanconvertor.hxx>

namespace qv {

template class TriangleScanConvertor<float>;
template class TriangleScanConvertor<std::uint32_t>;

} // namespace qv
