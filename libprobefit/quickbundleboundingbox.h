#ifndef QV_LIBPROBEFIT_QUICKBUNDLEBOUNDINGBOX_H
#define QV_LIBPROBEFIT_QUICKBUNDLEBOUNDINGBOX_H

#include <libimagecore/imagepixeltypes.h>

#include <itkImage.h>

namespace qv {

// A fast estimate of where the bundle lies in a raw 16-bit frame: the box of the largest
// 4-connected region that the background histogram cut leaves bright.
class QuickBundleBoundingBox
{
public:
    QuickBundleBoundingBox() = default;

    // Left column, top row, right column and bottom row of the box, inclusive, counted from
    // the first buffered pixel. A frame without such a region gives (w - 1, h - 1, 0, 0), so
    // x0 > x1: the caller has to recognise it. The cut's failures ("BKGCUT") pass through.
    void findBBox(const itk::Image<RawPixelType, 2>* img, int& x0, int& y0, int& x1, int& y1) const;
};

} // namespace qv

#endif
