/*
 * Compiles the two instances the header declares extern: 32-bit labels and 16-bit pixels.
 */
#include <libimagecore/meshtoimagemosaicfilter.hxx>

namespace qv {
template class MeshToImageMosaicFilter<MeshToImageMosaicMeshType, itk::Image<unsigned int, 2u>>;
template class MeshToImageMosaicFilter<MeshToImageMosaicMeshType, itk::Image<unsigned short, 2u>>;
} // namespace qv
