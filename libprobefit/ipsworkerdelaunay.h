#ifndef QV_IPSWORKERDELAUNAY_H
#define QV_IPSWORKERDELAUNAY_H

#include <libprobefit/ipsworker.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

// Linear interpolation over the Delaunay triangulation of the fibre centres, rounded to
// display pixels. Set-up builds a table of three (fibre slot, weight) entries per display
// pixel: barycentric weights inside the kept triangles, copies of the nearest covered
// pixel in a band around them (2 * half-up(fibre pitch) steps), (k + 1, 1) at fibre k's
// own pixel, and slot 0xFFFF ("no pixel": the mask level) elsewhere and outside the
// bundle mask when masking is on. A frame is then three multiply-adds per pixel, rows
// split over ITK's global default number of threads; the pixels do not depend on the
// thread count.
class IPSWorkerDelaunay : public IPSWorker
{
public:
    typedef std::pair<std::uint16_t, float> Coeff;
    static constexpr std::uint16_t noPixel = 0xFFFF;

    explicit IPSWorkerDelaunay(ImageProcStream* myParent);
    ~IPSWorkerDelaunay() override;

    void initialization() override;
    void fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize, SpacingType outputSpacing,
                            BoundingBoxType* bboxOutPix) override;
    // Sums outside the 16-bit range keep their low 16 bits (no clamping).
    void processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData) override;

    const std::vector<std::int32_t>& triangles() const { return _triangles; }
    const std::vector<Coeff>& coefficients() const { return _coeffVector; }

protected:
    void _initDelaunay();
    void _initCoeff();

private:
    void _processRows(const float* vec, disp_type* out, std::size_t begin, std::size_t end) const;

    std::vector<std::int32_t> _triangles;
    std::vector<std::pair<std::uint16_t, std::uint16_t> > _roundedfibers;
    std::vector<Coeff> _coeffVector;
};

} // namespace qv

#endif
