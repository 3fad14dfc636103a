#ifndef QV_FIBREBUNDLEFRAMES_H
#define QV_FIBREBUNDLEFRAMES_H

// Synthetic fibre bundle without images: jittered hexagonal fibre centres with per-fibre
// gains and backgrounds, and vectorized frames (one value per fibre) of a texture moving
// under the fibres, with dark frames. Header only, no ITK; fibrebundle.h renders the same
// bundle as raw images.
//
// Layout (coordinates are pixel indices): the `fibreCount` sites of a hexagonal lattice of
// the given pitch (rows pitch·√3/2 apart, odd rows shifted by pitch/2) nearest the frame
// centre, so the bundle is a disc; each centre then moves by a uniform jitter in
// [-jitter, +jitter] per axis. Every fibre has a gain (uniform in [gainMin, gainMax]) and a
// background (uniform in [backgroundMin, backgroundMax]).
// Everything random comes from std::mt19937 generators seeded from the specs, through
// portable transforms, so a spec gives the same values everywhere.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace qv {
namespace test {

struct FibreBundleSpec
{
    unsigned int width = 640;
    unsigned int height = 640;
    double pitch = 4.0;             // pixels between neighbouring lattice sites
    std::size_t fibreCount = 20401; // 0: an empty (all-zero) frame
    double jitter = 0.2;            // pixels, per axis
    double sigma = 1.1;             // spot standard deviation, pixels (raw images only)
    double gainMin = 0.6, gainMax = 1.4;
    double backgroundMin = 20.0, backgroundMax = 60.0;
    double noise = 3.0; // grey levels (raw images only)
    std::uint32_t seed = 1;
    // Raw images only. peak: spot height at gain 1. maxValue: 255 gives an 8-bit frame.
    // darkLevel < 0: a pixel farther than 0.75 pitch from every centre is 0 (as a bundle mask
    // leaves it); otherwise it shows darkLevel plus noise, as a real frame does around the
    // bundle. A fibre's background reaches backgroundReach pitch from its centre; nearer
    // 0.75 pitch than that, dark gaps show darkLevel between the cores (when it is >= 0).
    double peak = 1000.0;
    double maxValue = 65535.0;
    double darkLevel = -1.0;
    double backgroundReach = 0.75;
};

struct SyntheticFibre
{
    double x, y; // true centre, pixel indices
    double gain;
    double background;
};

namespace detail {

inline double uniform01(std::mt19937& rng) { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; }

inline double uniform(std::mt19937& rng, double lo, double hi) { return lo + (hi - lo) * uniform01(rng); }

inline double gaussian(std::mt19937& rng)
{
    const double u1 = uniform01(rng), u2 = uniform01(rng);
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

// The fibres of the spec, drawn from rng (seeded with spec.seed by the caller); the raw
// image renderer goes on drawing its noise from the same generator.
inline std::vector<SyntheticFibre> drawFibres(const FibreBundleSpec& spec, std::mt19937& rng)
{
    const double cx = (spec.width - 1) / 2.0, cy = (spec.height - 1) / 2.0;
    const double rowStep = spec.pitch * std::sqrt(3.0) / 2.0;

    // Lattice sites nearest the centre: enough rows and columns to hold fibreCount sites.
    struct Site
    {
        double x, y, d2;
    };
    std::vector<Site> sites;
    const long reach = static_cast<long>(std::sqrt(static_cast<double>(spec.fibreCount) / 2.5)) + 3;
    for (long j = -reach; j <= reach; ++j)
        for (long i = -reach; i <= reach; ++i) {
            const double x = cx + (static_cast<double>(i) + ((j & 1) ? 0.5 : 0.0)) * spec.pitch;
            const double y = cy + static_cast<double>(j) * rowStep;
            sites.push_back(Site {x, y, (x - cx) * (x - cx) + (y - cy) * (y - cy)});
        }
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.d2 < b.d2; });
    sites.resize(std::min(sites.size(), spec.fibreCount));

    std::vector<SyntheticFibre> fibres;
    fibres.reserve(sites.size());
    for (const Site& s : sites) {
        SyntheticFibre f;
        f.x = s.x + uniform(rng, -spec.jitter, spec.jitter);
        f.y = s.y + uniform(rng, -spec.jitter, spec.jitter);
        f.gain = uniform(rng, spec.gainMin, spec.gainMax);
        f.background = uniform(rng, spec.backgroundMin, spec.backgroundMax);
        fibres.push_back(f);
    }
    return fibres;
}

} // namespace detail

// The fibres of the spec: the same centres, gains and backgrounds as makeFibreBundle draws.
inline std::vector<SyntheticFibre> makeFibreLayout(const FibreBundleSpec& spec = FibreBundleSpec())
{
    std::mt19937 rng(spec.seed);
    return detail::drawFibres(spec, rng);
}

// The same fibres seen after the bundle moved: each centre (x, y) is rotated by `degrees`
// about the frame centre of the spec, shifted by (dx, dy) and warped by
// (warp · sin(2π y / period), warp · sin(2π x / period)) taken at its former position.
// Gains and backgrounds stay.
struct FibreMotion
{
    double degrees = 0.0;
    double dx = 0.0, dy = 0.0; // pixels
    double warp = 0.0;         // pixels
    double period = 700.0;     // pixels
};

inline std::vector<SyntheticFibre> moveFibres(const FibreBundleSpec& spec, const std::vector<SyntheticFibre>& fibres,
                                              const FibreMotion& motion)
{
    const double pi = 3.141592653589793;
    const double a = motion.degrees / 180.0 * pi, c = std::cos(a), s = std::sin(a);
    const double cx = (spec.width - 1) / 2.0, cy = (spec.height - 1) / 2.0;
    std::vector<SyntheticFibre> moved;
    moved.reserve(fibres.size());
    for (SyntheticFibre f : fibres) {
        const double x = f.x - cx, y = f.y - cy;
        const double wx = motion.warp * std::sin(2.0 * pi * f.y / motion.period);
        const double wy = motion.warp * std::sin(2.0 * pi * f.x / motion.period);
        f.x = c * x - s * y + cx + motion.dx + wx;
        f.y = s * x + c * y + cy + motion.dy + wy;
        moved.push_back(f);
    }
    return moved;
}

// Centres as x0, y0, x1, y1, ..., the form the estimator takes them in.
inline std::vector<float> fibreCentres(const std::vector<SyntheticFibre>& fibres)
{
    std::vector<float> xy;
    xy.reserve(2 * fibres.size());
    for (const SyntheticFibre& f : fibres) {
        xy.push_back(static_cast<float>(f.x));
        xy.push_back(static_cast<float>(f.y));
    }
    return xy;
}

// Frames of a texture moving under the fibres. Fibre i of frame k holds
//     background_i · backgroundFactor + gain_i · signal · brightness_k · (1 + contrast · t(x_i − k·v))
// plus Gaussian noise of standard deviation `noise`, where t is a smooth texture in [-1, 1]
// (two crossed sinusoids), v a constant velocity of `speed` pixels per frame and
// brightness_k a frame-wide factor uniform in [brightnessMin, brightnessMax]. Every
// darkPeriod-th frame (k = darkPeriod − 1, 2·darkPeriod − 1, ...) is dark: background and
// noise only. Neighbouring fibres see slightly different texture; with a weak contrast the
// gains show through the brightness changes rather than the texture.
struct MovingTextureSpec
{
    double signal = 1000.0; // grey levels of a fibre of gain 1 at brightness 1
    double contrast = 0.02; // texture amplitude relative to the mean
    double period = 24.0;   // texture wavelength, pixels
    double speed = 2.5;     // pixels per frame
    double brightnessMin = 0.4, brightnessMax = 1.8;
    unsigned int darkPeriod = 5;   // 0: no dark frame
    double backgroundFactor = 1.0; // scales every fibre's background in every frame
    double noise = 5.0;            // grey levels
    std::uint32_t seed = 2;
};

class MovingTextureFrames
{
public:
    MovingTextureFrames(const std::vector<SyntheticFibre>& fibres, const MovingTextureSpec& spec)
        : _fibres(fibres), _spec(spec), _rng(spec.seed), _next(0)
    {}

    // Whether frame k is dark.
    bool isDark(std::size_t k) const { return _spec.darkPeriod != 0 && k % _spec.darkPeriod == _spec.darkPeriod - 1; }

    // Index of the frame the next call of next() gives.
    std::size_t frameIndex() const { return _next; }

    std::vector<float> next()
    {
        const std::size_t k = _next++;
        const bool dark = isDark(k);
        const double brightness = detail::uniform(_rng, _spec.brightnessMin, _spec.brightnessMax);
        const double pi2 = 6.283185307179586;
        const double vx = _spec.speed * std::cos(0.3), vy = _spec.speed * std::sin(0.3);
        std::vector<float> frame;
        frame.reserve(_fibres.size());
        for (const SyntheticFibre& f : _fibres) {
            double v = f.background * _spec.backgroundFactor;
            if (!dark) {
                const double x = f.x - vx * static_cast<double>(k), y = f.y - vy * static_cast<double>(k);
                const double t = 0.5 * (std::sin(pi2 * (0.8 * x + 0.6 * y) / _spec.period) +
                                        std::sin(pi2 * (-0.5 * x + 0.866 * y) / (0.73 * _spec.period)));
                v += f.gain * _spec.signal * brightness * (1.0 + _spec.contrast * t);
            }
            v += _spec.noise * detail::gaussian(_rng);
            frame.push_back(static_cast<float>(v));
        }
        return frame;
    }

private:
    std::vector<SyntheticFibre> _fibres;
    MovingTextureSpec _spec;
    std::mt19937 _rng;
    std::size_t _next;
};

} // namespace test
} // namespace qv

#endif
