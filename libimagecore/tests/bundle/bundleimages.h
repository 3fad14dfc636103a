#ifndef QV_TESTS_BUNDLEIMAGES_H
#define QV_TESTS_BUNDLEIMAGES_H

// Synthetic bundle frames for the bundle-filter tests.

#include "itktestimage.h"

#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace qv {
namespace test {

// Gaussian noise of deviation sigma, redrawn beyond `limit` deviations so that the disc
// and the background never overlap while the histogram between them stays continuous
// once smoothed.
inline double truncatedNoise(std::mt19937& generator, double sigma, double limit)
{
    std::normal_distribution<double> gauss(0.0, 1.0);
    double z = gauss(generator);
    while (std::fabs(z) > limit)
        z = gauss(generator);
    return sigma * z;
}

// A size x size float frame: a disc of radius r at (cx, cy) whose level falls linearly with
// the distance from `centre` to `rim`, with noise of deviation `noise` (cut at 2.4
// deviations), on a background of 100 with noise of deviation 40 (cut at 3 deviations).
inline itk::Image<float, 2>::Pointer bundleDisc(unsigned size, double cx, double cy, double r, double centre,
                                                double rim, double noise, unsigned seed = 7)
{
    std::mt19937 generator(seed);
    return makeImage<float>(size, size, [&](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        if (d < r)
            return centre + (rim - centre) * d / r + truncatedNoise(generator, noise, 2.4);
        return 100.0 + truncatedNoise(generator, 40, 3);
    });
}

// A one-row image holding `count` pixels of each value, in the order given.
template <class T>
typename itk::Image<T, 2>::Pointer rowOf(const std::vector<std::pair<double, int>>& counts)
{
    std::vector<T> values;
    for (const auto& c : counts)
        values.insert(values.end(), c.second, static_cast<T>(c.first));
    auto im = allocateImage<itk::Image<T, 2>>(values.size(), 1);
    std::copy(values.begin(), values.end(), im->GetBufferPointer());
    return im;
}

} // namespace test
} // namespace qv

#endif
