#include <libglcanvas/imageviewer.h>

namespace qv {

ImageViewer::~ImageViewer() = default;

} // namespace qv
