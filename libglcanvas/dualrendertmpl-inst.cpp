#include <libglcanvas/dualrendertmpl.hxx>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>

namespace qv {

template class DualRender<GLTextureRender, GLThumbnailRender>;

} // namespace qv
