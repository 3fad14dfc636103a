#ifndef QV_TEST_PROBEFRAME_H
#define QV_TEST_PROBEFRAME_H

// A reconstructed probe frame as the viewers show it, signed 16-bit levels: the cores of a
// hexagonal bundle (levels about 250 .. 900, slowly varying from core to core) over darker
// cladding between them, the bundle's round edge cutting the outer cores, seeded noise,
// 0 outside the bundle. The bundle's radius is `radius` times the frame's shorter side:
// beyond 0.5 the frame's edges cut it too. Header only.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qv {
namespace test {

inline std::vector<std::int16_t> probeFrame(int width, int height, unsigned seed, double pitch = 5.0,
                                            double radius = 0.48)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 12.0);
    std::vector<std::int16_t> out(static_cast<std::size_t>(width) * height, 0);
    const double row = pitch * std::sqrt(3.0) / 2.0, edge = radius * std::min(width, height);
    const double sigma2 = 2.0 * (pitch / 4.0) * (pitch / 4.0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (std::hypot(x - (width - 1) / 2.0, y - (height - 1) / 2.0) > edge)
                continue;
            // Nearest core: rows shifted by half a pitch.
            const double r = std::floor(y / row + 0.5), shift = static_cast<long>(r) % 2 ? pitch / 2.0 : 0.0;
            const double cx = std::floor((x - shift) / pitch + 0.5) * pitch + shift, cy = r * row;
            const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
            const double gain = 0.8 + 0.2 * std::sin(0.3 * cx + 0.2 * cy + seed);
            const double v = 250.0 + 650.0 * gain * std::exp(-d2 / sigma2) + noise(rng);
            out[static_cast<std::size_t>(y) * width + x] = static_cast<std::int16_t>(std::floor(v + 0.5));
        }
    return out;
}

} // namespace test
} // namespace qv

#endif
