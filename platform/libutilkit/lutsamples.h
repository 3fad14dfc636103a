#ifndef QV_LUTSAMPLES_H
#define QV_LUTSAMPLES_H
// Where the palette plug-ins sample the displayed image: every fibre centre, a random
// quarter-image subset of them when there are more, or an 8-pixel grid without fibres.

#include <boost/random/linear_congruential.hpp>
#include <boost/random/uniform_int_distribution.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace qv {
namespace lutsamples {

enum class Mode
{
    Grid,
    AllFibres,
    DrawnFibres
};

// Flat (column, row) pairs into `positions`. Fibre positions outside the w x h image are
// dropped first. More fibres than (w * h) / 4 gives exactly that many, drawn with replacement
// (rand48 seeded with clock()); no fibre gives x = 0, 8, ... (outer) by y = 0, 8, ... (inner).
inline Mode choosePositions(const std::vector<unsigned>& fibres, int w, int h, std::vector<std::uint32_t>& positions)
{
    w = w < 0 ? 0 : w;
    h = h < 0 ? 0 : h;
    positions.clear();
    for (std::size_t i = 0; i + 1 < fibres.size(); i += 2)
        if (fibres[i] < unsigned(w) && fibres[i + 1] < unsigned(h)) {
            positions.push_back(fibres[i]);
            positions.push_back(fibres[i + 1]);
        }
    const std::size_t n = positions.size() / 2;
    const std::size_t q = (std::size_t(w) * std::size_t(h)) / 4;
    if (n > q) {
        boost::rand48 generator(static_cast<std::int32_t>(std::clock()));
        boost::random::uniform_int_distribution<std::size_t> draw(0, n - 1);
        std::vector<std::uint32_t> subset(2 * q);
        for (std::size_t i = 0; i < q; ++i) {
            const std::size_t k = draw(generator);
            subset[2 * i] = positions[2 * k];
            subset[2 * i + 1] = positions[2 * k + 1];
        }
        positions.swap(subset);
        return Mode::DrawnFibres;
    }
    if (n > 0)
        return Mode::AllFibres;
    for (int x = 0; x < w; x += 8)
        for (int y = 0; y < h; y += 8) {
            positions.push_back(std::uint32_t(x));
            positions.push_back(std::uint32_t(y));
        }
    return Mode::Grid;
}

// A normalised pixel value in 16-bit levels, halves up: (2 * 65535 * v + 0.5) to the nearest
// integer, shifted right by one.
inline int level(float v) { return int(std::lrint(2.0 * 65535.0 * double(v) + 0.5) >> 1); }

} // namespace lutsamples
} // namespace qv

#endif
