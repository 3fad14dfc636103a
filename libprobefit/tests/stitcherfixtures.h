#ifndef QV_PROBEFIT_TESTS_STITCHERFIXTURES_H
#define QV_PROBEFIT_TESTS_STITCHERFIXTURES_H

// Small helpers of the stitcher tests: float images from rasters and functions, and the
// extent of an image's positive pixels.

#include <libprobefit/bundlestitcher_imp.h>

#include <stitchacquisitions.h>

#include <algorithm>
#include <functional>

namespace qv {
namespace test {

using StitchFloatImage = BundleStitcher::Imp::FloatImageType;

inline StitchFloatImage::Pointer makeFloatImage(unsigned int w, unsigned int h,
                                                const std::function<float(unsigned int, unsigned int)>& value)
{
    StitchFloatImage::Pointer image = StitchFloatImage::New();
    StitchFloatImage::RegionType region;
    region.SetSize({{w, h}});
    image->SetRegions(region);
    image->Allocate();
    for (unsigned int y = 0; y < h; ++y)
        for (unsigned int x = 0; x < w; ++x)
            image->GetBufferPointer()[static_cast<std::size_t>(y) * w + x] = value(x, y);
    return image;
}

inline StitchFloatImage::Pointer toImage(const Raster& r)
{
    return makeFloatImage(r.width, r.height, [&r](unsigned int x, unsigned int y) { return r.at(x, y); });
}

// Smallest and largest column and row of the pixels above 0: {minx, miny, maxx, maxy}.
template <class TImage>
std::array<long, 4> positiveExtent(const TImage* image)
{
    const auto size = image->GetLargestPossibleRegion().GetSize();
    const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
    std::array<long, 4> e {w, h, -1, -1};
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            if (image->GetBufferPointer()[y * w + x] > 0) {
                e[0] = std::min(e[0], x);
                e[1] = std::min(e[1], y);
                e[2] = std::max(e[2], x);
                e[3] = std::max(e[3], y);
            }
    return e;
}

} // namespace test
} // namespace qv

#endif
