/*
 * Rasterises one triangle at a time into a caller-supplied pixel buffer. ScanTriangle sorts the
 * corners by row, MakeEdgeFromLine records an x and a value per row for each side, and
 * ScanHorizontalLine interpolates between the two sides, writing through _put. The edge tables are
 * members that calls reuse without clearing, so a row may be read only after the current triangle
 * has written both its entries. A triangle lying on a single row bypasses the tables.
 */
#ifndef QV_TRIANGLESCANCONVERTOR_HXX
#define QV_TRIANGLESCANCONVERTOR_HXX

#include <libprobefit/trianglescanconvertor.h>

#include <algorithm>
#include <cmath>

namespace qv {

namespace tsc_detail {

// Differences of unsigned values are taken as signed 32-bit.
inline double diff(float a, float b) { return double(a) - double(b); }
// The subtraction wraps and the cast restores the sign: 3 - 5 gives 4294967294, read as -2.
inline double diff(std::uint32_t a, std::uint32_t b) { return double(std::int32_t(a - b)); }

inline void store(float* p, double v) { *p = static_cast<float>(v); }
inline void store(std::uint32_t* p, double v) { *p = v > 0 ? static_cast<std::uint32_t>(std::floor(v + 0.5)) : 0u; }

} // namespace tsc_detail

template <class T>
TriangleScanConvertor<T>::TriangleScanConvertor(unsigned bufferwidth, unsigned bufferheight, T* pixelbuffer)
    : m_PixelBuffer(pixelbuffer), m_BufferWidth(bufferwidth), m_BufferHeight(bufferheight),
      m_Left(bufferheight, EdgePoint(0.0, 0.0)), m_Right(bufferheight, EdgePoint(0.0, 0.0)), m_LeftEdgePtr(&m_Left),
      m_RightEdgePtr(&m_Right)
{}

template <class T>
void TriangleScanConvertor<T>::_put(std::uint32_t x, std::uint32_t y, double v)
{
    if (x < m_BufferWidth && y < m_BufferHeight)
        tsc_detail::store(m_PixelBuffer + std::size_t(y) * m_BufferWidth + x, v);
}

template <class T>
void TriangleScanConvertor<T>::ScanTriangle(std::uint32_t xa, std::uint32_t ya, T va, std::uint32_t xb,
                                            std::uint32_t yb, T vb, std::uint32_t xc, std::uint32_t yc, T vc)
{
    TSCVertex<T> c[3] = {{xa, ya, va}, {xb, yb, vb}, {xc, yc, vc}};
    // Ties in y are ordered by x, so on a flat top or bottom edge the first corner is never right
    // of the second; the branches below pick left and right from that.
    std::sort(c, c + 3,
              [](const TSCVertex<T>& l, const TSCVertex<T>& r) { return l.y != r.y ? l.y < r.y : l.x < r.x; });
    const TSCVertex<T>& top = c[0];
    const TSCVertex<T>& mid = c[1];
    const TSCVertex<T>& bot = c[2];
    // The edge tables hold one entry per raster row and bot.y is the largest y, so this test keeps
    // their indexing in range.
    if (bot.y >= m_BufferHeight)
        return;

    if (top.y == bot.y) {
        const std::uint32_t y = top.y;
        const TSCVertex<T>* run[3] = {&top, &mid, &bot};
        _put(top.x, y, double(top.v));
        for (int s = 0; s < 2; ++s) {
            const TSCVertex<T>& a = *run[s];
            const TSCVertex<T>& b = *run[s + 1];
            if (b.x > a.x + 1) {
                const double step = tsc_detail::diff(b.v, a.v) / double(b.x - a.x);
                double v = double(a.v);
                for (std::uint32_t x = a.x + 1; x < b.x; ++x) {
                    v += step;
                    _put(x, y, v);
                }
            }
            _put(b.x, y, double(b.v));
        }
        return;
    }

    if (top.y == mid.y) {
        MakeEdgeFromLine(top, bot, m_LeftEdgePtr);
        MakeEdgeFromLine(mid, bot, m_RightEdgePtr);
    } else if (mid.y == bot.y) {
        MakeEdgeFromLine(top, mid, m_LeftEdgePtr);
        MakeEdgeFromLine(top, bot, m_RightEdgePtr);
    } else {
        MakeEdgeFromLine(top, mid, m_LeftEdgePtr);
        MakeEdgeFromLine(mid, bot, m_LeftEdgePtr);
        MakeEdgeFromLine(top, bot, m_RightEdgePtr);
        // The side through mid may bulge either way, so x at mid.y decides. The swap outlasts the
        // call, which works because each call refills the rows it reads.
        if ((*m_LeftEdgePtr)[mid.y].first > (*m_RightEdgePtr)[mid.y].first)
            std::swap(m_LeftEdgePtr, m_RightEdgePtr);
    }
    for (std::uint32_t y = top.y; y <= bot.y; ++y)
        ScanHorizontalLine(y, (*m_LeftEdgePtr)[y], (*m_RightEdgePtr)[y]);
}

template <class T>
void TriangleScanConvertor<T>::MakeEdgeFromLine(const TSCVertex<T>& vertex0, const TSCVertex<T>& vertex1,
                                                EdgeTable* edgeptr)
{
    EdgeTable& e = *edgeptr;
    e[vertex0.y] = EdgePoint(double(vertex0.x), double(vertex0.v));
    e[vertex1.y] = EdgePoint(double(vertex1.x), double(vertex1.v));
    const std::uint32_t dy = vertex1.y - vertex0.y;
    if (dy <= 1)
        return;
    // From (2, 0) with value 0 to (8, 3) with value 30, dx is 2 and dv is 10, so rows 1 and 2 get
    // (4, 10) and (6, 20).
    const double dx = double(std::int32_t(vertex1.x - vertex0.x)) / dy;
    const double dv = tsc_detail::diff(vertex1.v, vertex0.v) / dy;
    double x = vertex0.x, v = double(vertex0.v);
    for (std::uint32_t y = vertex0.y + 1; y < vertex1.y; ++y) {
        x += dx;
        v += dv;
        e[y] = EdgePoint(x, v);
    }
}

template <class T>
void TriangleScanConvertor<T>::ScanHorizontalLine(std::uint32_t y, const EdgePoint& p0, const EdgePoint& p1)
{
    const double xlf = std::ceil(p0.first), xrf = std::floor(p1.first);
    // Edges at 2.3 and 2.7 give 3 > 2: no pixel centre lies between them. Negative bounds must
    // leave before the unsigned casts.
    if (xlf < 0 || xrf < 0 || xlf > xrf)
        return;
    const std::uint32_t xl = static_cast<std::uint32_t>(xlf), xr = static_cast<std::uint32_t>(xrf);
    if (p1.first - p0.first < 0.01) {
        _put(xl, y, p0.second);
        return;
    }
    const double slope = (p1.second - p0.second) / (p1.first - p0.first);
    // Starts at the first whole pixel, not at the edge: from (1.5, 10) to (4.5, 40), pixels 2, 3
    // and 4 get 15, 25 and 35.
    double value = p0.second + slope * (xl - p0.first);
    _put(xl, y, value);
    for (std::uint32_t x = xl + 1; x <= xr && x < m_BufferWidth; ++x) {
        value += slope;
        _put(x, y, value);
    }
}

} // namespace qv

#endif
