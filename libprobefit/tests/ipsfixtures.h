/*
 * Supplies the set-up that reconstruction tests share: a guard that puts process-wide settings
 * back, a generator of fibre positions, and builders for the mesh, box and image. Positions travel
 * as one flat vector of x, y pairs, which meshOf() turns into mesh points.
 */
#ifndef QV_PROBEFIT_TESTS_IPSFIXTURES_H
#define QV_PROBEFIT_TESTS_IPSFIXTURES_H

#include <libprobefit/distomgr.h>
#include <libprobefit/probefittypes.h>
#include <libsettings/configmgr.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qv {
namespace test {

// The process-wide "ips" section and distortion manager for one test: the section is
// restored and the manager's angles made identity again when the object goes.
class ScopedIpsConfig
{
public:
    ScopedIpsConfig()
    {
        // The section is copied, not reset: a test starts from whatever values it holds, and must
        // construct the guard before changing them.
        _saved = ips();
        SimpleSingleton<DistoMgr>::instance()->setIdentityDistortions();
    }
    ~ScopedIpsConfig()
    {
        ips() = _saved;
        SimpleSingleton<DistoMgr>::instance()->setIdentityDistortions();
    }
    static ConfigImageProcStream& ips() { return SimpleSingleton<ConfigMgr>::instance()->ips; }

private:
    ConfigImageProcStream _saved;
};

// Fibre centres of a jittered hexagonal lattice inside a disc, as x, y pairs.
inline std::vector<float> jitteredHexDisc(double pitch, double radius, double cx, double cy, double jitter,
                                          unsigned seed, bool wholePixels = false)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-jitter, jitter);
    std::vector<float> out;
    const double dy = pitch * std::sqrt(3.0) / 2;
    const int rows = int(radius / dy) + 1, cols = int(radius / pitch) + 2;
    for (int j = -rows; j <= rows; ++j)
        for (int i = -cols; i <= cols; ++i) {
            // Odd rows shift by half a pitch, which puts the six neighbours of a point at distance
            // pitch; j & 1 also holds for negative odd rows.
            const double x = i * pitch + (j & 1 ? pitch / 2 : 0), y = j * dy;
            // Tested before the jitter, so a fibre can end up to jitter * sqrt(2) beyond the
            // radius.
            if (x * x + y * y > radius * radius)
                continue;
            double px = cx + x + u(rng), py = cy + y + u(rng);
            if (wholePixels) {
                px = std::floor(px + 0.5);
                py = std::floor(py + 0.5);
            }
            out.push_back(float(px));
            out.push_back(float(py));
        }
    return out;
}

inline FiberMeshType::Pointer meshOf(const std::vector<float>& xy)
{
    FiberMeshType::Pointer mesh = FiberMeshType::New();
    // Point id k is the pair's place in the vector; a leftover odd float is dropped.
    for (std::size_t k = 0; k < xy.size() / 2; ++k) {
        FiberMeshType::PointType p;
        p[0] = xy[2 * k];
        p[1] = xy[2 * k + 1];
        mesh->SetPoint(k, p);
    }
    return mesh;
}

inline BundleBoxType::Pointer boxOf(float x0, float y0, float x1, float y1)
{
    BundleBoxType::Pointer box = BundleBoxType::New();
    BundleBoxType::PointType lo, hi;
    lo[0] = x0;
    lo[1] = y0;
    hi[0] = x1;
    hi[1] = y1;
    box->SetMinimum(lo);
    box->SetMaximum(hi);
    return box;
}

inline DispImage2DType::Pointer dispImage(unsigned w, unsigned h)
{
    DispImage2DType::Pointer img = DispImage2DType::New();
    DispImage2DType::RegionType r;
    r.SetSize(0, w);
    r.SetSize(1, h);
    img->SetRegions(r);
    // Passing true makes ITK zero the pixels.
    img->Allocate(true);
    return img;
}

} // namespace test
} // namespace qv

#endif
