#ifndef QV_LIBPROBEFIT_BUNDLECONTOURSAMPLER_H
#define QV_LIBPROBEFIT_BUNDLECONTOURSAMPLER_H

#include <itkPoint.h>
#include <itkSize.h>

#include <vector>

namespace qv {

// Points around a bundle box of a raw frame that follow the scan distortion: the box is
// moved into distortion-corrected coordinates, the ellipse inscribed in it sampled there at
// equal angles, and every sample mapped back into raw coordinates (pixel indices).
class BundleContourSampler
{
public:
    using PointType = itk::Point<float, 2>;

    // p1: minimum corner, p2: maximum corner, raw pixel indices.
    BundleContourSampler(const PointType& p1, const PointType& p2) : _p1(p1), _p2(p2) {}
    ~BundleContourSampler() {}

    // Overwrites the pts.size() points, counter-clockwise in image terms from (xc + rx, yc).
    // useDistortions does not change the result: both mappings always apply. Needs a valid
    // distortion manager ("DISTOMGRINVALID", pts untouched) unless pts is empty.
    void sample(std::vector<PointType>& pts, bool useDistortions, const itk::Size<2>& size) const;

private:
    PointType _p1;
    PointType _p2;
};

} // namespace qv

#endif
