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
    // Entry i (0 to 2) of display pixel p (x + y * W) after set-up.
    Coeff coefficient(std::size_t p, int i) const;

protected:
    void _initDelaunay();
    void _initCoeff();

private:
    void _processRows(const double* vec, disp_type* out, std::size_t begin, std::size_t end) const;

    std::vector<std::int32_t> _triangles;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> _roundedfibers;
    void _processRowsSSE2(const double* vec, disp_type* out, std::size_t begin, std::size_t end) const;

    // The table, three entries per pixel in pixel order, kept as two arrays that a frame
    // reads sequentially: the slots, and the first two weights. The third weight is
    // clamp(1 - (w0 + w1)) formed in double and stored as float at set-up, so a frame
    // forms it again from the first two, bit for bit. A pixel without interpolation has
    // slots 0 (read, then discarded) and w0 = -1.
    std::vector<std::uint16_t> _slots;
    std::vector<float> _weights01;
    std::vector<double> _vecd; // the frame's values, N + 1 of them, widened once per frame
};

} // namespace qv

#endif
