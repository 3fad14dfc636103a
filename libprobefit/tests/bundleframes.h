#ifndef QV_PROBEFIT_TESTS_BUNDLEFRAMES_H
#define QV_PROBEFIT_TESTS_BUNDLEFRAMES_H

// Synthetic raw frames of a whole bundle for the bundle-box tests: the fibres of a hexagonal
// lattice (pitch `pitch`) whose sites lie inside the ellipse of centre (cx, cy) and semi-axes
// ax, ay (pixels) show as Gaussian spots of standard deviation pitch / 3.5 and height
// `peak` over a dark level with Gaussian noise. A site's x may be sent through `toRaw` (for
// frames drawn in distortion-corrected coordinates). Pixels are rounded half up and clamped
// to 0 … 65535. Header only; ITK comes through the library under test.

#include <itkImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace qv {
namespace test {

struct BundleFrameSpec
{
    unsigned width = 640, height = 640;
    double cx = 319.5, cy = 319.5;
    double ax = 250, ay = 250;
    double pitch = 4.0;
    double peak = 1500.0;
    double background = 40.0;
    double noise = 4.0;
    std::uint32_t seed = 3;
    std::function<double(double)> toRaw; // empty: identity
};

template <class TPixel = unsigned short>
typename itk::Image<TPixel, 2>::Pointer makeBundleFrame(const BundleFrameSpec& spec)
{
    const long w = long(spec.width), h = long(spec.height);
    std::vector<double> signal(std::size_t(w) * std::size_t(h), spec.background);
    const double sigma = spec.pitch / 3.5, rowStep = spec.pitch * std::sqrt(3.0) / 2;
    const long reach = long(std::ceil(3 * sigma));
    const long rows = long(spec.ay / rowStep) + 2, cols = long(spec.ax / spec.pitch) + 2;
    for (long j = -rows; j <= rows; ++j)
        for (long i = -cols; i <= cols; ++i) {
            const double sx = spec.cx + (double(i) + ((j & 1) ? 0.5 : 0.0)) * spec.pitch;
            const double sy = spec.cy + double(j) * rowStep;
            const double ex = (sx - spec.cx) / spec.ax, ey = (sy - spec.cy) / spec.ay;
            if (ex * ex + ey * ey > 1)
                continue;
            const double fx = spec.toRaw ? spec.toRaw(sx) : sx;
            const long px = long(std::floor(fx + 0.5)), py = long(std::floor(sy + 0.5));
            for (long y = std::max(0L, py - reach); y <= std::min(h - 1, py + reach); ++y)
                for (long x = std::max(0L, px - reach); x <= std::min(w - 1, px + reach); ++x) {
                    const double d2 = (x - fx) * (x - fx) + (y - sy) * (y - sy);
                    signal[std::size_t(y * w + x)] += spec.peak * std::exp(-d2 / (2 * sigma * sigma));
                }
        }
    std::mt19937 rng(spec.seed);
    std::normal_distribution<double> noise(0.0, spec.noise);
    using ImageType = itk::Image<TPixel, 2>;
    typename ImageType::Pointer image = ImageType::New();
    typename ImageType::RegionType region;
    region.SetSize(0, spec.width);
    region.SetSize(1, spec.height);
    image->SetRegions(region);
    image->Allocate();
    TPixel* out = image->GetBufferPointer();
    for (std::size_t p = 0; p < signal.size(); ++p)
        out[p] = static_cast<TPixel>(std::min(65535.0, std::max(0.0, std::floor(signal[p] + noise(rng) + 0.5))));
    return image;
}

} // namespace test
} // namespace qv

#endif
