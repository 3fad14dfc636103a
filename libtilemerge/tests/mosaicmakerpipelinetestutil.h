#ifndef LIBTILEMERGE_TESTS_MOSAICMAKERPIPELINETESTUTIL_H
#define LIBTILEMERGE_TESTS_MOSAICMAKERPIPELINETESTUTIL_H

#include <libtilemerge/zrvmosaicmaker.h>

#include <scenemovie.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <thread>
#include <vector>

namespace qv {
namespace test {

typedef ZRVMosaicMaker<float, short> PipelineMaker;

// Gives the tests the maker's protected state and helpers.
class PipelineProbe : public PipelineMaker
{
public:
    using PipelineMaker::_freeFormOrder;
    using PipelineMaker::_initSceneInfoText;
    using PipelineMaker::_linearNextStep;
    using PipelineMaker::_pipelinePlan;
    using PipelineMaker::_spatialPairBatches;
    using PipelineMaker::_stageFilePrefix;
    using PipelineMaker::_storeTranslationResults;
    using PipelineMaker::_translationChunks;
    using PipelineMaker::LinearBoundedRun;
    using PipelineMaker::LinearFullResolutionRun;
    using PipelineMaker::LinearNextStep;
    using PipelineMaker::LinearStore;
    using PipelineMaker::m_ActiveIndexes;
    using PipelineMaker::m_DeformationFieldParameters;
    using PipelineMaker::m_DemonsLabelImages;
    using PipelineMaker::m_FiberCenters;
    using PipelineMaker::m_FrameCenter;
    using PipelineMaker::m_GlobalLinearParameters;
    using PipelineMaker::m_GlobalSpeedParameters;
    using PipelineMaker::m_InputRegion;
    using PipelineMaker::m_InputSpacing;
    using PipelineMaker::m_InterCoreDistance;
    using PipelineMaker::m_NumberOfDemonsIterations;
    using PipelineMaker::m_PartialMosaicBuilder;
    using PipelineMaker::m_PartialReconsOutsideValue;
    using PipelineMaker::m_TempPartialMosaic;
    using PipelineMaker::PipelineMaker;
    using typename PipelineMaker::PairwiseRegistrationParametersType;
    using typename PipelineMaker::PipelinePlan;
};

// n frames along position(k, x, y) (physical units; smooth, as it is also read at k = -1 and
// k = n) turned by angle(k) radians; each frame's scan speed is that of its motion, v = m / d,
// with m its displacement over one frame period in its own axes (central difference) and d the
// scan distance of a frame period, fovy · framePeriod / verticalScanningTime (rows are scanned
// downwards during the vertical scan time).
template <class Position, class Angle>
std::vector<SceneFrameMotion> pathMotions(const SceneMovieSpec& spec, int n, Position position, Angle angle)
{
    const double d = double(spec.fovy) * spec.framePeriod / (double(spec.verticalScanningTime) / 1000.0);
    std::vector<SceneFrameMotion> frames;
    for (int k = 0; k < n; ++k) {
        SceneFrameMotion m;
        position(double(k), m.tx, m.ty);
        m.angle = angle(double(k));
        double nx = 0.0, ny = 0.0, px = 0.0, py = 0.0;
        position(double(k + 1), nx, ny);
        position(double(k - 1), px, py);
        const double c = std::cos(m.angle), s = std::sin(m.angle);
        const double mx = 0.5 * (c * (nx - px) + s * (ny - py)), my = 0.5 * (-s * (nx - px) + c * (ny - py));
        m.vx = mx / d;
        m.vy = my / d;
        frames.push_back(m);
    }
    return frames;
}

// Position at frame k on circles of the given radius, one every period frames, starting at the
// origin and drifting by drift along x per circle (so that later circles cross earlier ones).
inline void loopPosition(double radius, double period, double drift, double k, double& x, double& y)
{
    const double phi = 2.0 * 3.141592653589793 * k / period;
    x = radius * std::sin(phi) + drift * k / period;
    y = radius * (1.0 - std::cos(phi));
}

// Position at frame k of n on a serpentine over a field of view fov: three rows 0.6 fov apart
// (40 % overlap), each 5/3 fov long, then a return along a row halfway between the first two;
// before the first and after the last frame the end rows go on straight.
inline void serpentinePosition(double fov, int n, double k, double& x, double& y)
{
    static const double corners[][2] = {{0, 0},   {5, 0},   {5, 1.8}, {0, 1.8},
                                        {0, 3.6}, {5, 3.6}, {5, 0.9}, {0, 0.9}};
    const std::size_t count = sizeof(corners) / sizeof(corners[0]);
    const double unit = fov / 3.0; // rows 1.8 units = 0.6 fov apart
    x = y = 0.0;
    double length = 0.0;
    for (std::size_t c = 0; c + 1 < count; ++c)
        length += std::hypot(corners[c + 1][0] - corners[c][0], corners[c + 1][1] - corners[c][1]);
    double s = k * length / double(n);
    for (std::size_t c = 0; c + 1 < count; ++c) {
        const double dx = corners[c + 1][0] - corners[c][0], dy = corners[c + 1][1] - corners[c][1];
        const double len = std::hypot(dx, dy);
        if (s <= len || c + 2 == count) {
            x = unit * (corners[c][0] + dx * s / len);
            y = unit * (corners[c][1] + dy * s / len);
            return;
        }
        s -= len;
    }
}

// Heap in use (malloc'ed bytes), sampled every millisecond while work() runs: its peak above
// the level it started from. A sample can miss a short peak, never report one that was not.
template <class Work>
double heapPeakBytes(Work work)
{
    auto inUse = []() {
        const struct mallinfo2 m = mallinfo2();
        return double(m.uordblks) + double(m.hblkhd);
    };
    const double start = inUse();
    std::atomic<bool> done(false);
    double peak = start;
    std::thread sampler([&]() {
        while (!done.load()) {
            peak = std::max(peak, inUse());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    try {
        work();
    } catch (...) {
        done = true;
        sampler.join();
        throw;
    }
    done = true;
    sampler.join();
    return std::max(peak, inUse()) - start;
}

// Placement (angle, x, y, vx, vy) of a scene frame about the maker's frame centre: the scene
// maps about ((w - 1) sx / 2, (h - 1) sy / 2), the maker about (w sx / 2, h sy / 2).
struct Placement
{
    double angle, x, y, vx, vy;
};

inline Placement truthPlacement(const SceneFrameMotion& m, const SceneMovieSpec& spec)
{
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    const double d[2] = {0.5 * sx, 0.5 * sy}; // maker centre - scene centre
    const double c = std::cos(m.angle), s = std::sin(m.angle);
    const double a00 = c, a01 = m.vx * c - (1.0 + m.vy) * s, a10 = s, a11 = m.vx * s + (1.0 + m.vy) * c;
    return Placement {m.angle, m.tx + (a00 - 1.0) * d[0] + a01 * d[1], m.ty + a10 * d[0] + (a11 - 1.0) * d[1], m.vx,
                      m.vy};
}

inline void setPlacements(PipelineProbe& maker, const SceneMovieTruth& truth, const SceneMovieSpec& spec)
{
    for (std::size_t i = 0; i < truth.frames.size(); ++i) {
        const Placement p = truthPlacement(truth.frames[i], spec);
        maker.m_GlobalLinearParameters[i](0) = p.angle;
        maker.m_GlobalLinearParameters[i](1) = p.x;
        maker.m_GlobalLinearParameters[i](2) = p.y;
        maker.m_GlobalSpeedParameters[i][0] = p.vx;
        maker.m_GlobalSpeedParameters[i][1] = p.vy;
    }
}

// x -> R(a) [[1, vx], [0, 1 + vy]] (x - c) + c + t, and its inverse.
struct Affine
{
    double m[2][2], c[2], t[2];

    Affine(const Placement& p, const double centre[2])
    {
        const double co = std::cos(p.angle), si = std::sin(p.angle);
        m[0][0] = co;
        m[0][1] = p.vx * co - (1.0 + p.vy) * si;
        m[1][0] = si;
        m[1][1] = p.vx * si + (1.0 + p.vy) * co;
        c[0] = centre[0];
        c[1] = centre[1];
        t[0] = p.x;
        t[1] = p.y;
    }
    void map(const double in[2], double out[2]) const
    {
        const double u = in[0] - c[0], v = in[1] - c[1];
        out[0] = m[0][0] * u + m[0][1] * v + c[0] + t[0];
        out[1] = m[1][0] * u + m[1][1] * v + c[1] + t[1];
    }
    void unmap(const double in[2], double out[2]) const
    {
        const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
        const double u = in[0] - c[0] - t[0], v = in[1] - c[1] - t[1];
        out[0] = (m[1][1] * u - m[0][1] * v) / det + c[0];
        out[1] = (-m[1][0] * u + m[0][0] * v) / det + c[1];
    }
};

// RMS distance, in pixels, between the estimated and the true positions of a grid x grid
// array of points of every frame (grid 1: its centre), both expressed in the root frame's
// coordinates.
inline double placementRmsPixels(PipelineProbe& maker, const SceneMovieTruth& truth, const SceneMovieSpec& spec,
                                 unsigned int root, int grid = 5)
{
    const double centre[2] = {maker.m_FrameCenter[0], maker.m_FrameCenter[1]};
    auto estimated = [&](std::size_t i) {
        return Affine(Placement {maker.m_GlobalLinearParameters[i](0), maker.m_GlobalLinearParameters[i](1),
                                 maker.m_GlobalLinearParameters[i](2), maker.m_GlobalSpeedParameters[i][0],
                                 maker.m_GlobalSpeedParameters[i][1]},
                      centre);
    };
    auto real = [&](std::size_t i) { return Affine(truthPlacement(truth.frames[i], spec), centre); };
    const Affine estRoot = estimated(root), realRoot = real(root);
    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < truth.frames.size(); ++i) {
        const Affine e = estimated(i), r = real(i);
        for (int gy = 0; gy < grid; ++gy)
            for (int gx = 0; gx < grid; ++gx) {
                const double x[2] = {(gx + 0.5) / grid * spec.fovx, (gy + 0.5) / grid * spec.fovy};
                double a[2], b[2], ea[2], rb[2];
                e.map(x, a);
                estRoot.unmap(a, ea);
                r.map(x, b);
                realRoot.unmap(b, rb);
                const double dx = (ea[0] - rb[0]) / maker.m_InputSpacing[0];
                const double dy = (ea[1] - rb[1]) / maker.m_InputSpacing[1];
                sum += dx * dx + dy * dy;
                ++count;
            }
    }
    return std::sqrt(sum / double(count));
}

} // namespace test
} // namespace qv

#endif
