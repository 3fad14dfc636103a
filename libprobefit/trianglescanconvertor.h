#ifndef QV_TRIANGLESCANCONVERTOR_H
#define QV_TRIANGLESCANCONVERTOR_H

#include <cstdint>
#include <utility>
#include <vector>

namespace qv {

template <class T>
struct TSCVertex
{
    std::uint32_t x;
    std::uint32_t y;
    T v;
};

// Fills the pixels of a triangle with values interpolated linearly between its corners.
// On each row the triangle owns the pixels from ceil(left edge x) to floor(right edge x),
// edge positions accumulated row by row from the upper corner; a later triangle
// overwrites shared pixels. The unsigned instance stores half-up values (0 for values not
// above 0). Corners must lie in the raster; pixels outside it are never written.
// Instances: float, std::uint32_t.
template <class T>
class TriangleScanConvertor
{
public:
    TriangleScanConvertor(unsigned bufferwidth, unsigned bufferheight, T* pixelbuffer);

    void ScanTriangle(std::uint32_t xa, std::uint32_t ya, T va, std::uint32_t xb, std::uint32_t yb, T vb,
                      std::uint32_t xc, std::uint32_t yc, T vc);

private:
    typedef std::pair<double, double> EdgePoint; // x, value
    typedef std::vector<EdgePoint> EdgeTable;    // one entry per raster row

    // Only for vertex0.y < vertex1.y.
    void MakeEdgeFromLine(const TSCVertex<T>& vertex0, const TSCVertex<T>& vertex1, EdgeTable* edgeptr);
    void ScanHorizontalLine(std::uint32_t y, const EdgePoint& p0, const EdgePoint& p1);
    void _put(std::uint32_t x, std::uint32_t y, double v);

    T* m_PixelBuffer;
    std::uint32_t m_BufferWidth;
    std::uint32_t m_BufferHeight;
    EdgeTable m_Left;
    EdgeTable m_Right;
    EdgeTable* m_LeftEdgePtr;
    EdgeTable* m_RightEdgePtr;
};

extern template class TriangleScanConvertor<float>;
extern template class TriangleScanConvertor<std::uint32_t>;

} // namespace qv

#endif
