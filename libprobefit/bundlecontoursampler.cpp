/*
 * Carries the box through the distortion manager's direct mapping in place, lays the points on the
 * ellipse inscribed in the result, and overwrites each entry of pts with its image under the
 * reverse transform for a frame of that size.
 */
#include <libprobefit/bundlecontoursampler.h>

#include <libprobefit/distomgr.h>

#include <cmath>

namespace qv {

void BundleContourSampler::sample(std::vector<PointType>& pts, bool, const itk::Size<2>& size) const
{
    const std::size_t n = pts.size();
    if (n == 0)
        return;
    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    DistoMgr::BoundingBoxType::Pointer box = DistoMgr::BoundingBoxType::New();
    box->SetMinimum(_p1);
    box->SetMaximum(_p2);
    disto->directBoundingBoxTransfo(box, box, size);
    DistoMgr::RegionType region;
    region.SetSize(size);
    const DistoTransform<float, 2>::Pointer reverse =
        disto->getReverseTransform<float>(region, DistoMgr::DefaultSpacing, DistoMgr::DefaultOrigin);

    const PointType lo = box->GetMinimum(), hi = box->GetMaximum();
    const double xc = (double(lo[0]) + double(hi[0])) / 2, yc = (double(lo[1]) + double(hi[1])) / 2;
    const double rx = (double(hi[0]) - double(lo[0])) / 2, ry = (double(hi[1]) - double(lo[1])) / 2;
    const double twoPi = 4 * std::acos(0.0);
    for (std::size_t k = 0; k < n; ++k) {
        // The angle step is 2 pi / n, so the end does not repeat the start: four points fall at 0,
        // pi/2, pi and 3 pi/2.
        const double t = double(k) * twoPi / double(n);
        PointType p;
        p[0] = static_cast<float>(xc + rx * std::cos(t));
        p[1] = static_cast<float>(yc + ry * std::sin(t));
        pts[k] = reverse->TransformPoint(p);
    }
}

} // namespace qv
