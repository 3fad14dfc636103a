#ifndef QV_PROBEFIT_TESTS_DISTORTIONMOVIE_H
#define QV_PROBEFIT_TESTS_DISTORTIONMOVIE_H

#include <libmoviestore/imagewriter.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {
namespace test {

// Raw x positions of `count` fibres spread evenly in true space over a frame `width` pixels
// wide scanned with angles (t0, t1): fibre j sits at the reverse distortion of j / (count - 1)
// of the width, so the cumulative distribution of the x positions follows the direct curve.
inline std::vector<float> distortedFibreColumns(double t0, double t1, int width, int count)
{
    std::vector<float> xs;
    const double wm1 = width - 1;
    for (int j = 0; j < count; ++j) {
        const double u = static_cast<double>(j) / (count - 1);
        xs.push_back(
            static_cast<float>(wm1 * (std::asin(std::sin(t0) + u * (std::sin(t1) - std::sin(t0))) - t0) / (t1 - t0)));
    }
    return xs;
}

// A one-frame 16-bit movie of width x height pixels holding the fibre centres (x from xs,
// y spread over the rows); without a fibre chunk when xs is empty.
inline void writeFibreMovie(const QString& path, const std::vector<float>& xs, int width = 896, int height = 640)
{
    ImageWriter writer;
    writer.create(path, false);
    writer.width(width);
    writer.height(height);
    writer.pixType(QV_USHORT);
    std::vector<std::uint16_t> frame(static_cast<std::size_t>(width) * height, 0);
    writer.addFrame(frame.data(), -1.0f);
    if (!xs.empty()) {
        std::vector<float> centres;
        for (std::size_t j = 0; j < xs.size(); ++j) {
            centres.push_back(xs[j]);
            centres.push_back(static_cast<float>((j * 37) % static_cast<std::size_t>(height - 1)));
        }
        writer.addRasterFiberContinuousIndexes(centres);
    }
    writer.close();
}

} // namespace test
} // namespace qv

#endif
