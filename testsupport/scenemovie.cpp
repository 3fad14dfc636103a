/*
 * Synthesises a movie of a random texture seen through a fibre bundle, and returns the truth it
 * was made from. The texture is a sum of plane waves over the plane of the field of view; a
 * frame's motion changes where each pixel samples it, while the fibres stay fixed. writeSceneMovie
 * gives each pixel an owning fibre once, then renders each frame with that fibre's gain and
 * offset. Waves and noise use separate generators derived from the spec's seed, so one spec gives
 * the same texture here and in sceneTexture.
 */
#include "scenemovie.h"

#include "testmovie.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

namespace qv {
namespace test {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// One term amplitude * cos(kx * x + ky * y + phase), with kx and ky in radians per unit of the
// field of view.
struct Wave
{
    double kx, ky, phase, amplitude;
};

// The order of the draws is part of the result: reordering them gives another texture for the same
// seed.
std::vector<Wave> drawWaves(const SceneMovieSpec& spec)
{
    // A generator of its own, so the texture does not change with the bundle's size.
    std::mt19937 rng(spec.seed ^ 0x5bd1e995u);
    std::vector<Wave> waves;
    // At least one wave, or evalWaves would divide zero by zero.
    const int n = std::max(spec.waves, 1);
    const double ratio = spec.maxWavelength / spec.minWavelength;
    for (int i = 0; i < n; ++i) {
        // One wavelength from each of n equal slices of the logarithmic range, so short and long
        // ones are both present. With 4 waves over 2 .. 32, slice 1 and a draw of 0.5 give u =
        // 0.375 and a wavelength of about 5.66.
        const double u = (i + detail::uniform01(rng)) / n;
        const double lambda = spec.minWavelength * std::pow(ratio, u);
        const double dir = kTwoPi * detail::uniform01(rng);
        Wave w;
        w.kx = kTwoPi / lambda * std::cos(dir);
        w.ky = kTwoPi / lambda * std::sin(dir);
        w.phase = kTwoPi * detail::uniform01(rng);
        w.amplitude = detail::uniform(rng, 0.5, 1.0);
        waves.push_back(w);
    }
    return waves;
}

double evalWaves(const std::vector<Wave>& waves, double x, double y)
{
    double sum = 0.0, norm = 0.0;
    for (const Wave& w : waves) {
        sum += w.amplitude * std::cos(w.kx * x + w.ky * y + w.phase);
        norm += w.amplitude;
    }
    // Dividing by the summed amplitudes keeps the texture within -1 .. 1 however many waves there
    // are.
    return sum / norm;
}

void checkSpec(const SceneMovieSpec& spec)
{
    if (spec.pixType != QV_SHORT && spec.pixType != QV_USHORT)
        throw std::invalid_argument("scene movies are QV_SHORT or QV_USHORT");
    // The form !(a > 0) also rejects NaN, which a <= 0 would let through.
    if (spec.width <= 0 || spec.height <= 0 || !(spec.fovx > 0) || !(spec.fovy > 0) || !(spec.pitch > 0) ||
        !(spec.minWavelength > 0) || !(spec.maxWavelength >= spec.minWavelength))
        throw std::invalid_argument("scene movie: size, field of view, pitch and wavelengths must be positive");
}

} // namespace

// Draws all waves anew on each call; to sample many points, draw once and call evalWaves, as
// writeSceneMovie does.
double sceneTexture(const SceneMovieSpec& spec, double x, double y) { return evalWaves(drawWaves(spec), x, y); }

// Frame 0 is at rest and frame k is k steps away; n of zero or less gives an empty list.
std::vector<SceneFrameMotion> sceneTranslations(int n, double stepx, double stepy)
{
    std::vector<SceneFrameMotion> frames(static_cast<std::size_t>(std::max(n, 0)));
    for (int k = 0; k < n; ++k) {
        frames[static_cast<std::size_t>(k)].tx = k * stepx;
        frames[static_cast<std::size_t>(k)].ty = k * stepy;
    }
    return frames;
}

// Lengths {2, 3} give six frames: two, a dark one, three. Steps are in pixels and become
// field-of-view units through sx.
std::vector<SceneFrameMotion> darkPartedScenes(const SceneMovieSpec& spec, const std::vector<int>& lengths,
                                              const std::vector<double>& steps)
{
    if (lengths.size() != steps.size())
        throw std::invalid_argument("darkPartedScenes: one step per scene");
    const double sx = double(spec.fovx) / spec.width;
    std::vector<SceneFrameMotion> frames;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (i > 0) {
            SceneFrameMotion dark;
            dark.dark = true;
            frames.push_back(dark);
        }
        for (int k = 0; k < lengths[i]; ++k) {
            SceneFrameMotion m;
            // Each scene starts 300 units further along x, to show another part of the texture.
            // With sx = 2 and a step of 1.5, frame 2 of scene 1 has tx = 306 and ty = 3.
            m.tx = 300.0 * double(i) + k * steps[i] * sx;
            m.ty = 0.5 * k * steps[i] * sx;
            frames.push_back(m);
        }
    }
    return frames;
}

SceneMovieTruth writeSceneMovie(const SceneMovieSpec& spec, const QString& path)
{
    checkSpec(spec);
    const int W = spec.width, H = spec.height;
    SceneMovieTruth truth;
    truth.path = path;
    truth.spacingX = double(spec.fovx) / W;
    truth.spacingY = double(spec.fovy) / H;
    truth.frames = spec.frames;
    truth.black = spec.black;

    // Bundle: lattice sites of a disc of the bundle's radius, centred on the frame.
    const double radius = spec.bundleRadius >= 0 ? spec.bundleRadius : std::min(W, H) / 2.0 - 1.0;
    FibreBundleSpec layout;
    layout.width = static_cast<unsigned int>(W);
    layout.height = static_cast<unsigned int>(H);
    layout.pitch = spec.pitch;
    layout.jitter = spec.jitter;
    // Disc area over the area of one hexagonal lattice cell: radius 50 and pitch 5 give 7853.98 /
    // 21.65, cut to 362 fibres.
    layout.fibreCount = static_cast<std::size_t>(3.141592653589793 * radius * radius /
                                                 (spec.pitch * spec.pitch * std::sqrt(3.0) / 2.0));
    layout.gainMin = spec.gainMin;
    layout.gainMax = spec.gainMax;
    layout.backgroundMin = spec.offsetMin;
    layout.backgroundMax = spec.offsetMax;
    layout.seed = spec.seed;
    // Fibres centred off the frame are dropped here, before indices are given out: the cell grid
    // below needs centres inside the frame, and the owner, gain and offset lists all share this
    // numbering.
    std::vector<SyntheticFibre> fibres;
    for (const SyntheticFibre& f : makeFibreLayout(layout))
        if (f.x >= 0 && f.x <= W - 1 && f.y >= 0 && f.y <= H - 1)
            fibres.push_back(f);
    // Centres are interleaved, so fibre i is at 2i and 2i + 1, but its gain and offset are at i.
    for (const SyntheticFibre& f : fibres) {
        truth.centres.push_back(static_cast<float>(f.x));
        truth.centres.push_back(static_cast<float>(f.y));
        truth.gains.push_back(f.gain);
        truth.offsets.push_back(f.background);
    }

    // Nearest fibre per pixel through a grid of pitch-sized cells.
    const double cell = spec.pitch;
    const int cw = static_cast<int>(std::ceil(W / cell)) + 1, ch = static_cast<int>(std::ceil(H / cell)) + 1;
    std::vector<std::vector<int>> cells(static_cast<std::size_t>(cw * ch));
    for (std::size_t i = 0; i < fibres.size(); ++i) {
        const int cx = static_cast<int>(fibres[i].x / cell), cy = static_cast<int>(fibres[i].y / cell);
        cells[static_cast<std::size_t>(cy * cw + cx)].push_back(static_cast<int>(i));
    }
    // In an unjittered hexagonal lattice no point is further than 0.58 pitch from a centre, so a
    // reach of 0.75 leaves no gaps inside the bundle. A core radius of zero or less means this
    // full reach, and a larger one is cut to it.
    const double reach = 0.75 * spec.pitch;
    const double core = spec.coreRadius > 0 ? spec.coreRadius * spec.pitch : reach;
    truth.owner.assign(static_cast<std::size_t>(W * H), -1);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
            double best = std::numeric_limits<double>::max();
            int who = -1;
            // Cells are one pitch wide, so the 3 x 3 block holds every fibre within a pitch of the
            // pixel, more than the reach.
            for (int j = std::max(cy - 1, 0); j <= std::min(cy + 1, ch - 1); ++j)
                for (int i = std::max(cx - 1, 0); i <= std::min(cx + 1, cw - 1); ++i)
                    for (int f : cells[static_cast<std::size_t>(j * cw + i)]) {
                        const double dx = fibres[f].x - x, dy = fibres[f].y - y;
                        const double d2 = dx * dx + dy * dy;
                        if (d2 < best) {
                            best = d2;
                            who = f;
                        }
                    }
            if (who >= 0 && std::sqrt(best) <= std::min(reach, core))
                truth.owner[static_cast<std::size_t>(y * W + x)] = who;
        }

    const std::vector<Wave> waves = drawWaves(spec);
    // One noise sequence runs through all frames, so a change to an early frame's draws alters the
    // noise of later ones.
    std::mt19937 noise(spec.seed + 1u);
    const double lo = spec.pixType == QV_SHORT ? -32768.0 : 0.0;
    const double hi = spec.pixType == QV_SHORT ? 32767.0 : 65535.0;
    const double sx = truth.spacingX, sy = truth.spacingY;
    // Rotation and distortion are about the midpoint between the first and last pixel centres, not
    // W / 2.
    const double ccx = (W - 1) * sx / 2.0, ccy = (H - 1) * sy / 2.0;

    TestMovie movie(W, H);
    movie.pixType(spec.pixType)
        .attr("fovx", spec.fovx)
        .attr("fovy", spec.fovy)
        .attr("verticalscanningtime", spec.verticalScanningTime)
        .attr("black", spec.black)
        .attr("bbox_min_x", static_cast<float>((W - 1) / 2.0 - radius - spec.pitch))
        .attr("bbox_min_y", static_cast<float>((H - 1) / 2.0 - radius - spec.pitch))
        .attr("bbox_max_x", static_cast<float>((W - 1) / 2.0 + radius + spec.pitch))
        .attr("bbox_max_y", static_cast<float>((H - 1) / 2.0 + radius + spec.pitch))
        .fibres(truth.centres);

    for (std::size_t k = 0; k < spec.frames.size(); ++k) {
        const SceneFrameMotion& m = spec.frames[k];
        const double ca = std::cos(m.angle), sa = std::sin(m.angle);
        std::vector<int> values(static_cast<std::size_t>(W * H));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t at = static_cast<std::size_t>(y * W + x);
                const int f = truth.owner[at];
                double v = spec.outside;
                if (f >= 0) {
                    v = spec.black + truth.offsets[f];
                    // A dark frame keeps black level, fibre offsets and noise, and loses only the
                    // texture signal.
                    if (!m.dark) {
                        // q = R(a) D(v) (p - c) + c + t
                        const double px = x * sx - ccx, py = y * sy - ccy;
                        // The distortion grows with the distance from the middle row: with vx =
                        // 0.02, a row 50 units below it samples 1 unit further in x.
                        const double dx = px + m.vx * py, dy = (1.0 + m.vy) * py;
                        const double qx = ca * dx - sa * dy + ccx + m.tx, qy = sa * dx + ca * dy + ccy + m.ty;
                        // With gain 1.2, signal 1000 and contrast 0.5 the term stays within 600 ..
                        // 1800.
                        v += truth.gains[f] * spec.signal * (1.0 + spec.contrast * evalWaves(waves, qx, qy));
                    }
                }
                if (f >= 0 || spec.outsideNoise)
                    v += spec.noise * detail::gaussian(noise);
                // Clamped before rounding, so the value always fits the pixel type: 70000 becomes
                // 65535 in an unsigned movie. Halves round up, -2.5 to -2.
                values[at] = static_cast<int>(std::floor(std::min(std::max(v, lo), hi) + 0.5));
            }
        // Computed from k rather than summed, so rounding errors do not build up over a long
        // movie.
        truth.frameTimes.push_back(spec.firstTime + static_cast<double>(k) * spec.framePeriod);
        if (spec.pixType == QV_SHORT)
            movie.frame(std::vector<std::int16_t>(values.begin(), values.end()));
        else
            movie.frame(std::vector<std::uint16_t>(values.begin(), values.end()));
        // Moved last, as the frame above is built from these values.
        truth.pixels.push_back(std::move(values));
    }
    movie.frameSeconds(truth.frameTimes);
    movie.write(path);
    return truth;
}

} // namespace test
} // namespace qv
