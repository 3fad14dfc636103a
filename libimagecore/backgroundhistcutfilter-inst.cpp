/*
 * Instantiates the filter for the three pixel type pairs that the header declares as extern
 * templates.
 */
#include <libimagecore/backgroundhistcutfilter.hxx>

namespace qv {
template class BackgroundHistCutFilter<itk::Image<unsigned short, 2>, itk::Image<unsigned short, 2>>;
template class BackgroundHistCutFilter<itk::Image<float, 2>, itk::Image<float, 2>>;
template class BackgroundHistCutFilter<itk::Image<float, 2>, itk::Image<unsigned int, 2>>;
} // namespace qv
