/*
 * Compiles the two dual renders that dualrendertmpl.h declares extern, so other sources need not
 * instantiate them.
 */
#include <libglcanvas/dualrendertmpl.hxx>
#include <libglcanvas/gltexturemosaicrender.h>
#include <libglcanvas/gltexturerender.h>
#include <libglcanvas/glthumbnailrender.h>

namespace qv {

template class DualRender<GLTextureRender, GLThumbnailRender>;
template class DualRender<GLTextureRender, GLTextureMosaicRender>;

} // namespace qv
