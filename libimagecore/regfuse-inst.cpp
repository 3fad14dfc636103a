/*
 * Compiles the float-to-float Regfuse here once, matching the header's extern template.
 */
#include <libimagecore/regfuse.hxx>

namespace qv {
template class Regfuse<itk::Image<float, 2u>, itk::Image<float, 2u>>;
} // namespace qv
