#ifndef QV_TEST_FIBREPICTURE_H
#define QV_TEST_FIBREPICTURE_H

#include <QImage>

#include <algorithm>
#include <cmath>
#include <random>

namespace qv {
namespace test {

// A grab of the viewer as picture writers receive it: grey fibre cores on a hexagonal grid
// of the given pitch, dark cladding between them, the bundle's round edge cutting the outer
// fibres, and seeded noise (so that encoders cannot shrink it much). RGB32.
inline QImage fibrePicture(int width = 160, int height = 120, double pitch = 4.5, unsigned seed = 7)
{
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    const double cx = width / 2.0, cy = height / 2.0, radius = 0.45 * std::min(width, height);
    const double rowStep = pitch * std::sqrt(3.0) / 2.0, sigma = pitch / 4.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Nearest core of the hexagonal grid (rows shifted by half a pitch).
            const double row = std::floor(y / rowStep + 0.5);
            const double shift = (static_cast<long>(row) % 2) ? pitch / 2.0 : 0.0;
            const double fx = std::floor((x - shift) / pitch + 0.5) * pitch + shift, fy = row * rowStep;
            const double d2 = (x - fx) * (x - fx) + (y - fy) * (y - fy);
            const bool inside = std::hypot(fx - cx, fy - cy) < radius;
            double v = 8.0 + (inside ? 180.0 * std::exp(-d2 / (2.0 * sigma * sigma)) : 0.0) + noise(rng);
            v = std::clamp(std::floor(v + 0.5), 0.0, 255.0);
            const int g = static_cast<int>(v);
            image.setPixel(x, y, qRgb(g, g, std::min(255, g + 20)));
        }
    return image;
}

} // namespace test
} // namespace qv

#endif
