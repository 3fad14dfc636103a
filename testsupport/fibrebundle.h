#ifndef QV_FIBREBUNDLE_H
#define QV_FIBREBUNDLE_H

// Synthetic raw frames of a fibre bundle lit uniformly, for the fibre detection, estimation
// and calibration tests and benchmarks. Header only; needs ITK through the library under test.
// The fibres (centres, gains, backgrounds) and their vectorized frames are those of
// fibrebundleframes.h.
//
// Image model (pixel (x, y) sampled at its centre): a pixel within backgroundReach pitch of
// some centre holds the background of its nearest fibre plus the spots of all fibres,
// peak · gain · exp(-r² / (2 sigma²)), plus Gaussian noise of standard deviation `noise`,
// rounded half up and clamped to 1 … maxValue. Every other pixel is 0 (outside the bundle,
// as a bundle mask leaves it) or, with darkLevel >= 0, darkLevel plus the spots and noise
// (the cladding between cores and the dark frame around the bundle). The noise comes from
// the generator that drew the fibres.

#include <fibrebundleframes.h>

#include <itkImage.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace qv {
namespace test {

struct FibreBundle
{
    itk::Image<unsigned short, 2>::Pointer image;
    std::vector<SyntheticFibre> fibres;
};

// The image of `fibres` (any centres, gains and backgrounds) with the spec's size, spot width
// and noise, the noise drawn from rng.
inline itk::Image<unsigned short, 2>::Pointer renderFibres(const FibreBundleSpec& spec,
                                                           const std::vector<SyntheticFibre>& fibres, std::mt19937& rng)
{
    const long w = spec.width, h = spec.height;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::vector<double> signal(n, 0.0), background(n, 0.0);
    std::vector<double> nearest(n, std::numeric_limits<double>::max());
    const long spot = static_cast<long>(std::ceil(5.0 * spec.sigma));
    const long cell = static_cast<long>(std::ceil(spec.pitch));
    const double twoSigma2 = 2.0 * spec.sigma * spec.sigma;
    const double reach = spec.darkLevel >= 0.0 ? spec.backgroundReach : 0.75;
    const double reach2 = reach * reach * spec.pitch * spec.pitch;
    for (const SyntheticFibre& f : fibres) {
        const long fx = static_cast<long>(std::floor(f.x + 0.5)), fy = static_cast<long>(std::floor(f.y + 0.5));
        const long r = std::max(spot, cell);
        for (long y = std::max(0L, fy - r); y <= std::min(h - 1, fy + r); ++y)
            for (long x = std::max(0L, fx - r); x <= std::min(w - 1, fx + r); ++x) {
                const double d2 = (x - f.x) * (x - f.x) + (y - f.y) * (y - f.y);
                const std::size_t p = static_cast<std::size_t>(y * w + x);
                signal[p] += spec.peak * f.gain * std::exp(-d2 / twoSigma2);
                if (d2 < nearest[p] && d2 <= reach2) {
                    nearest[p] = d2;
                    background[p] = f.background;
                }
            }
    }

    using ImageType = itk::Image<unsigned short, 2>;
    ImageType::Pointer image = ImageType::New();
    ImageType::RegionType region;
    region.SetSize(0, spec.width);
    region.SetSize(1, spec.height);
    image->SetRegions(region);
    image->Allocate();
    unsigned short* out = image->GetBufferPointer();
    for (std::size_t p = 0; p < n; ++p) {
        const bool lit = nearest[p] != std::numeric_limits<double>::max();
        if (!lit && spec.darkLevel < 0.0) {
            out[p] = 0;
            continue;
        }
        const double level = lit ? background[p] : spec.darkLevel;
        const double v = std::floor(level + signal[p] + spec.noise * detail::gaussian(rng) + 0.5);
        out[p] = static_cast<unsigned short>(std::min(spec.maxValue, std::max(1.0, v)));
    }
    return image;
}

inline FibreBundle makeFibreBundle(const FibreBundleSpec& spec = FibreBundleSpec())
{
    std::mt19937 rng(spec.seed);
    FibreBundle bundle;
    bundle.fibres = detail::drawFibres(spec, rng);
    bundle.image = renderFibres(spec, bundle.fibres, rng);
    return bundle;
}

// One-to-one comparison of found centres with the true ones: a found centre and a fibre
// match when each is the other's nearest and they lie at most maxDistance apart.
struct CentreMatch
{
    std::size_t fibres = 0;     // true fibres
    std::size_t found = 0;      // found centres
    std::size_t matched = 0;    // pairs within maxDistance
    std::size_t withinHalf = 0; // of those, pairs within 0.5 pixel
    double medianError = 0.0;   // over the matched pairs, pixels
};

inline CentreMatch matchCentres(const std::vector<SyntheticFibre>& fibres,
                                const std::vector<std::pair<double, double>>& found, double maxDistance = 1.0)
{
    CentreMatch result;
    result.fibres = fibres.size();
    result.found = found.size();
    if (fibres.empty() || found.empty())
        return result;

    // Buckets of 4 × 4 pixels over the extent of both sets.
    double x0 = found[0].first, y0 = found[0].second, x1 = x0, y1 = y0;
    auto extend = [&](double x, double y) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    };
    for (const auto& f : fibres)
        extend(f.x, f.y);
    for (const auto& f : found)
        extend(f.first, f.second);
    const double cellSize = 4.0;
    const long gw = static_cast<long>((x1 - x0) / cellSize) + 1, gh = static_cast<long>((y1 - y0) / cellSize) + 1;
    auto bucketsOf = [&](auto&& at, std::size_t count) {
        std::vector<std::vector<std::size_t>> buckets(static_cast<std::size_t>(gw * gh));
        for (std::size_t i = 0; i < count; ++i) {
            const auto p = at(i);
            const long bx = static_cast<long>((p.first - x0) / cellSize),
                       by = static_cast<long>((p.second - y0) / cellSize);
            buckets[static_cast<std::size_t>(by * gw + bx)].push_back(i);
        }
        return buckets;
    };
    auto fibreAt = [&](std::size_t i) { return std::make_pair(fibres[i].x, fibres[i].y); };
    auto foundAt = [&](std::size_t i) { return found[i]; };
    const auto fibreBuckets = bucketsOf(fibreAt, fibres.size());
    const auto foundBuckets = bucketsOf(foundAt, found.size());
    // Nearest within two cells (8 pixels), or none.
    auto nearest = [&](std::pair<double, double> p, const std::vector<std::vector<std::size_t>>& buckets, auto&& at,
                       double& bestD2) {
        const long bx = static_cast<long>((p.first - x0) / cellSize),
                   by = static_cast<long>((p.second - y0) / cellSize);
        std::size_t best = std::numeric_limits<std::size_t>::max();
        bestD2 = std::numeric_limits<double>::max();
        for (long y = std::max(0L, by - 2); y <= std::min(gh - 1, by + 2); ++y)
            for (long x = std::max(0L, bx - 2); x <= std::min(gw - 1, bx + 2); ++x)
                for (std::size_t i : buckets[static_cast<std::size_t>(y * gw + x)]) {
                    const auto q = at(i);
                    const double d2 =
                        (q.first - p.first) * (q.first - p.first) + (q.second - p.second) * (q.second - p.second);
                    if (d2 < bestD2) {
                        bestD2 = d2;
                        best = i;
                    }
                }
        return best;
    };
    std::vector<double> errors;
    for (std::size_t i = 0; i < found.size(); ++i) {
        double d2;
        const std::size_t f = nearest(found[i], fibreBuckets, fibreAt, d2);
        if (f == std::numeric_limits<std::size_t>::max() || d2 > maxDistance * maxDistance)
            continue;
        double back;
        if (nearest(fibreAt(f), foundBuckets, foundAt, back) != i)
            continue;
        errors.push_back(std::sqrt(d2));
    }
    result.matched = errors.size();
    result.withinHalf =
        static_cast<std::size_t>(std::count_if(errors.begin(), errors.end(), [](double e) { return e <= 0.5; }));
    if (!errors.empty()) {
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        result.medianError = errors[errors.size() / 2];
    }
    return result;
}

} // namespace test
} // namespace qv

#endif
