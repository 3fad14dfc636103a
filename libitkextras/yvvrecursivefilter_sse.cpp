/*
 * Runs a third-order recursive filter along rows, columns or rows of two-component pixels, two
 * doubles at a time with SSE2 where the addresses allow it. A line is filtered forward from a
 * steady-state start, its last values are corrected with the matrix M, and it is then filtered
 * backward inside the destination. Coefs holds the scalar arithmetic and VCoefs the same sums for
 * two lanes, so a pass can change between them in the middle of an image. Input and output may be
 * the same buffer, because the last input sample is read before it is overwritten. The column pass
 * keeps its state in work lines supplied by the caller; the row passes need none.
 */
#include "yvvrecursivefilter_sse.h"

#include <emmintrin.h>

#include <cstdint>

namespace qv {
namespace YvVRecursiveFilterHelpers {

namespace {

// Both lanes and the scalar paths group the sums the same way, so a lane and a scalar
// step give bit-identical results.
struct Coefs
{
    // Names ending in 1 belong to the nearest neighbour, 3 to the farthest. The input array stores
    // the a values in reverse, a3 first. M is only a pointer, so the caller's matrix must outlive
    // this object.
    double a1, a2, a3, B, c1, c2, c3, BB, causalSum, anticausalSum;
    const double* M;

    Coefs(const double* coef, const double* matrix)
        : a1(coef[2]), a2(coef[1]), a3(coef[0]), B(coef[3]), c1(coef[4]), c2(coef[5]), c3(coef[6]),
          BB(coef[3] * coef[3]), causalSum(1.0 - coef[2] - coef[1] - coef[0]),
          anticausalSum(1.0 - coef[4] - coef[5] - coef[6]), M(matrix)
    {}

    // The brackets fix the order of the additions. Floating-point sums depend on it, so a change
    // here must also be made in VCoefs::causal or the lanes and scalar samples will differ in
    // their last bits. The same holds for the two anticausal functions.
    double causal(double x, double w1, double w2, double w3) const { return (a1 * w1 + x) + (a2 * w2 + a3 * w3); }
    double anticausal(double w, double y1, double y2, double y3) const
    {
        return (c1 * y1 + BB * w) + (c2 * y2 + c3 * y3);
    }
    // The value the forward run would settle at if the last sample went on forever: w = x + (a1 +
    // a2 + a3) * w gives w = x / causalSum. With causalSum 0.25 and a last sample of 10 it is 40.
    double uplus(double last) const { return last / causalSum; }
    // End values y[N-1], y[N], y[N+1] from u+ and the last three causal values.
    void end(double u, double w1, double w2, double w3, double& y0, double& y1, double& y2) const
    {
        // The backward run's steady state for a constant input u, before the factor BB. On a line
        // already settled the three differences are 0 and all ends equal BB * v: with u = 40,
        // anticausalSum 0.25 and B = 0.25 that is 0.0625 * 160 = 10, the constant input.
        const double v = u / anticausalSum;
        const double d1 = w1 - u, d2 = w2 - u, d3 = w3 - u;
        y0 = BB * (v + M[0] * d1 + M[1] * d2 + M[2] * d3);
        y1 = BB * (v + M[3] * d1 + M[4] * d2 + M[5] * d3);
        y2 = BB * (v + M[6] * d1 + M[7] * d2 + M[8] * d3);
    }
};

// Holds each coefficient in both lanes. There is no vector form of uplus() or end(): the line ends
// are computed lane by lane through Coefs.
struct VCoefs
{
    __m128d a1, a2, a3, c1, c2, c3, BB;

    explicit VCoefs(const Coefs& c)
        : a1(_mm_set1_pd(c.a1)), a2(_mm_set1_pd(c.a2)), a3(_mm_set1_pd(c.a3)), c1(_mm_set1_pd(c.c1)),
          c2(_mm_set1_pd(c.c2)), c3(_mm_set1_pd(c.c3)), BB(_mm_set1_pd(c.BB))
    {}

    // Two independent recursions, one in each lane; the lanes never mix. The grouping is that of
    // Coefs::causal.
    __m128d causal(__m128d x, __m128d w1, __m128d w2, __m128d w3) const
    {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a1, w1), x), _mm_add_pd(_mm_mul_pd(a2, w2), _mm_mul_pd(a3, w3)));
    }
    __m128d anticausal(__m128d w, __m128d y1, __m128d y2, __m128d y3) const
    {
        return _mm_add_pd(_mm_add_pd(_mm_mul_pd(c1, y1), _mm_mul_pd(BB, w)),
                          _mm_add_pd(_mm_mul_pd(c2, y2), _mm_mul_pd(c3, y3)));
    }
};

inline bool aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0; }

inline std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Input and output both on 8-byte boundaries with the same address modulo 16.
inline bool sameAlignment(const double* src, const double* dest)
{
    // Equal low four address bits mean that moving both pointers by one double brings both to a
    // boundary together. Addresses 0x1008 and 0x2008 pass, 0x1000 and 0x2008 do not. Without the
    // 8-byte test, two addresses ending in 4 would pass although no step of whole doubles aligns
    // them.
    return (address(src) & 7u) == 0 && (address(dest) & 7u) == 0 && ((address(src) ^ address(dest)) & 15u) == 0;
}

inline double lo(__m128d v) { return _mm_cvtsd_f64(v); }

// The scalar read takes the lower lane, so the upper one is first copied down.
inline double hi(__m128d v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

// One line x[0], x[step], ... of N values into y, scalar. x and y may coincide.
void filterLineScalar(const double* x, double* y, unsigned long N, unsigned long step, const Coefs& c)
{
    if (N == 0)
        return;
    // Read before the forward loop, which overwrites this sample when x and y coincide.
    const double last = x[(N - 1) * step];
    // Starts as if the first sample had also filled the space before the line, which avoids a dip
    // at its beginning.
    double w1 = x[0] / c.B, w2 = w1, w3 = w1;
    for (unsigned long n = 0; n < N; ++n) {
        const double w = c.causal(x[n * step], w1, w2, w3);
        y[n * step] = w;
        w3 = w2;
        w2 = w1;
        w1 = w;
    }
    // The backward state at positions N-1, N and N+1. Just the first belongs to the line; the
    // other two serve only as neighbours for the run below.
    double y1, y2, y3;
    c.end(c.uplus(last), w1, w2, w3, y1, y2, y3);
    y[(N - 1) * step] = y1;
    // Position N-1 is already final, so the run covers N-2 down to 0: for N = 4 it visits 2, 1, 0.
    // For N = 1 the test fails at once, so the unsigned counter is not used after wrapping.
    for (unsigned long n = N - 1; n-- > 0;) {
        const double v = c.anticausal(y[n * step], y1, y2, y3);
        y[n * step] = v;
        y3 = y2;
        y2 = y1;
        y1 = v;
    }
}

// Columns [j, X) of one row, scalar; the causal or anticausal step on the three lines.
void causalColumnsScalar(const double* x, double* y, double* p0, const double* p1, const double* p2, const double* p3,
                         unsigned long j, unsigned long X, const Coefs& c)
{
    // Starts where the vector part stopped, or at 0 if there was none. The result goes to the
    // image and to the state line p0, which the next row reads as its nearest neighbour.
    for (; j < X; ++j) {
        const double w = c.causal(x[j], p1[j], p2[j], p3[j]);
        y[j] = w;
        p0[j] = w;
    }
}

void anticausalColumnsScalar(double* y, double* p0, const double* p1, const double* p2, const double* p3,
                             unsigned long j, unsigned long X, const Coefs& c)
{
    // y still holds the causal value of this row and is replaced by the final one, so a row must
    // pass through here or the vector code exactly once.
    for (; j < X; ++j) {
        const double v = c.anticausal(y[j], p1[j], p2[j], p3[j]);
        y[j] = v;
        p0[j] = v;
    }
}

// The local arrays of 16 registers and the loops over k below depend on this number and must
// change with it.
constexpr unsigned long kColumnBlock = 32; // 16 registers of two columns

} // namespace

// buf must hold 5 lines of sizeX doubles, each rounded up to an even count, and start on a 16-byte
// boundary once sizeX reaches 32, because the aligned loads fault otherwise. Its contents on entry
// do not matter. The stride counts doubles and applies to both images, which may be the same.
void yvv_iir_yline_filter_sse(const double* srcPtr, double* destPtr, unsigned long stride, unsigned long sizeX,
                              unsigned long sizeY, const double* filtert, const double* triggsMt, double* buf)
{
    if (sizeX == 0 || sizeY == 0)
        return;
    const Coefs c(filtert, triggsMt);
    const VCoefs vc(c);
    const unsigned long X = sizeX;
    // An even line length keeps all five work lines on 16-byte boundaries if the first one is: 33
    // columns take 34 doubles, 40 take 40.
    const unsigned long sizeX2 = (X + 1) & ~1ul;
    // Columns in whole blocks: 40 gives 32, 96 gives 96, and 31 gives 0, which turns the vector
    // code off.
    const unsigned long blocked = X >= kColumnBlock ? X - X % kColumnBlock : 0;

    // p1, p2 and p3 hold the three previous rows, nearest first, p0 takes the row being computed,
    // and uplus keeps one value per column until the end step.
    double* p0 = buf;
    double* p1 = buf + sizeX2;
    double* p2 = buf + 2 * sizeX2;
    double* p3 = buf + 3 * sizeX2;
    double* uplus = buf + 4 * sizeX2;

    const double* first = srcPtr;
    const double* last = srcPtr + (sizeY - 1) * stride;
    // Has to finish before the forward pass, which overwrites the first and last rows when it runs
    // in place.
    for (unsigned long j = 0; j < X; ++j) {
        const double s = first[j] / c.B;
        p1[j] = s;
        p2[j] = s;
        p3[j] = s;
        uplus[j] = c.uplus(last[j]);
    }

    // Renames the lines instead of copying them: the row just written becomes the nearest and the
    // oldest line is freed for the next row. It captures the pointers by reference, so it also
    // serves the backward pass after p0 has been set to another line.
    const auto rotate = [&]() {
        double* freeLine = p3;
        p3 = p2;
        p2 = p1;
        p1 = p0;
        p0 = freeLine;
    };

    // All columns advance together, one image row at a time, so memory is walked along the rows
    // although the recursion runs down the columns.
    for (unsigned long i = 0; i < sizeY; ++i) {
        const double* x = srcPtr + i * stride;
        double* y = destPtr + i * stride;
        unsigned long j = 0;
        // The work lines are 16-byte aligned; rows are checked, so a misaligned row
        // simply takes the scalar path.
        if (blocked > 0 && aligned16(x) && aligned16(y)) {
            for (; j < blocked; j += kColumnBlock) {
                __m128d w[16];
                for (int k = 0; k < 16; ++k) {
                    // Register k holds two neighbouring columns: for j = 32 and k = 3 they are
                    // columns 38 and 39.
                    const unsigned long o = j + 2 * k;
                    w[k] = vc.causal(_mm_load_pd(x + o), _mm_load_pd(p1 + o), _mm_load_pd(p2 + o), _mm_load_pd(p3 + o));
                }
                for (int k = 0; k < 16; ++k) {
                    const unsigned long o = j + 2 * k;
                    _mm_store_pd(y + o, w[k]);
                    // The same values go to the state line, so the next row reads its neighbours
                    // from aligned memory even if the image rows are misaligned.
                    _mm_store_pd(p0 + o, w[k]);
                }
            }
        }
        // Does the columns past the last block, or the whole row if the alignment test failed.
        // With an odd stride that test can give a different answer from row to row.
        causalColumnsScalar(x, y, p0, p1, p2, p3, j, X, c);
        rotate();
    }

    double* yLast = destPtr + (sizeY - 1) * stride;
    // After the last rotation p1 is the last causal row. Its three values per column pass into
    // end() by value, so the lines can be refilled at once with the backward state for rows
    // sizeY-1, sizeY and sizeY+1.
    for (unsigned long j = X; j-- > 0;) {
        double y0, y1, y2;
        c.end(uplus[j], p1[j], p2[j], p3[j], y0, y1, y2);
        yLast[j] = y0;
        p1[j] = y0;
        p2[j] = y1;
        p3[j] = y2;
    }

    // The u+ line is free from here on.
    p0 = uplus;
    // The last row is final already, so the backward pass starts one row above it and has nothing
    // to do for an image of one row.
    for (unsigned long i = sizeY - 1; i-- > 0;) {
        double* y = destPtr + i * stride;
        unsigned long j = 0;
        // Only the destination matters now, since the source is no longer read. A misaligned
        // source therefore makes the forward pass scalar but not this one.
        if (blocked > 0 && aligned16(y)) {
            for (; j < blocked; j += kColumnBlock) {
                __m128d v[16];
                for (int k = 0; k < 16; ++k) {
                    const unsigned long o = j + 2 * k;
                    // The loaded y values are the causal results; the three work lines hold the
                    // finished rows below, nearest first.
                    v[k] = vc.anticausal(_mm_load_pd(y + o), _mm_load_pd(p1 + o), _mm_load_pd(p2 + o),
                                         _mm_load_pd(p3 + o));
                }
                for (int k = 0; k < 16; ++k) {
                    const unsigned long o = j + 2 * k;
                    _mm_store_pd(y + o, v[k]);
                    _mm_store_pd(p0 + o, v[k]);
                }
            }
        }
        anticausalColumnsScalar(y, p0, p1, p2, p3, j, X, c);
        rotate();
    }
}

void yvv_iir_yline_filter_sse(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                              const double* filtert, const double* triggsMt, double* buf)
{
    // Contiguous rows: the stride equals the width.
    yvv_iir_yline_filter_sse(src, dest, sizeX, sizeX, sizeY, filtert, triggsMt, buf);
}

void yvv_iir_yline_filter_sse_blocked(const double* src, double* dest, unsigned long blocksize, unsigned long sizeX,
                                      unsigned long sizeY, const double* filter, const double* triggsM, double* buf)
{
    // A block size of 0 means no filtering at all; it also keeps the remainder below from dividing
    // by zero.
    if (blocksize == 0)
        return;
    // Columns are independent, so they can be filtered in strips with the full width as stride.
    // For 70 columns and blocks of 32 the strips start at 0 and 32, and the last 6 columns follow.
    // If the block is wider than the image, rest is sizeX and only the last call runs.
    const unsigned long rest = sizeX % blocksize;
    // buf needs room for one strip only, as each call sets up its work lines afresh. An odd start
    // leaves the strip misaligned with respect to the image, so alignment is decided inside each
    // call.
    for (unsigned long start = 0; start < sizeX - rest; start += blocksize)
        yvv_iir_yline_filter_sse(src + start, dest + start, sizeX, blocksize, sizeY, filter, triggsM, buf);
    if (rest != 0)
        yvv_iir_yline_filter_sse(src + sizeX - rest, dest + sizeX - rest, sizeX, rest, sizeY, filter, triggsM, buf);
}

void yvv_iir_xline_filter_sse(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                              const double* filterx, const double* triggsMx)
{
    const Coefs c(filterx, triggsMx);
    const unsigned long N = sizeX;
    if (N == 0)
        return;

    // Layouts the vector path cannot take: one row at a time, scalar.
    const bool vectorOk = N % 2 == 0 && sameAlignment(src, dest);
    // The pair loop leaves this at the first row it did not filter. With 3 rows that is row 2,
    // which then goes to the scalar loop at the end.
    unsigned long row = 0;
    // An even N puts every row at the same alignment as the first, so the two rows of a pair can
    // be loaded alike and one test of src holds for the whole image.
    if (vectorOk) {
        const VCoefs vc(c);
        const bool srcAligned = aligned16(src);
        for (; row + 1 < sizeY; row += 2) {
            const double* xa = src + row * N;
            const double* xb = xa + N;
            double* ya = dest + row * N;
            double* yb = ya + N;
            // Both last samples are saved before the forward run can overwrite them in place.
            const double lastA = xa[N - 1], lastB = xb[N - 1];

            // Lane 0 carries row a and lane 1 row b. The intrinsic takes the upper lane first,
            // hence xb before xa.
            __m128d p1 = _mm_set_pd(xb[0] / c.B, xa[0] / c.B);
            __m128d p2 = p1, p3 = p1;
            unsigned long n = 0;
            // One sample by itself brings all four pointers to a 16-byte boundary. Since N is
            // even, one more sample is then left over at the other end.
            if (!srcAligned) {
                const __m128d w = vc.causal(_mm_set_pd(xb[0], xa[0]), p1, p2, p3);
                ya[0] = lo(w);
                yb[0] = hi(w);
                p3 = p2;
                p2 = p1;
                p1 = w;
                n = 1;
            }
            // Loads two samples of each row and transposes them, so that a register holds the same
            // position of both rows. The second step needs w0 as its nearest neighbour, so the two
            // positions cannot be computed at once.
            for (; n + 1 < N; n += 2) {
                const __m128d va = _mm_load_pd(xa + n);
                const __m128d vb = _mm_load_pd(xb + n);
                const __m128d w0 = vc.causal(_mm_unpacklo_pd(va, vb), p1, p2, p3);
                const __m128d w1 = vc.causal(_mm_unpackhi_pd(va, vb), w0, p1, p2);
                // After two steps the state moves by two places. p3 must take the old p1 before p1
                // is replaced.
                p3 = p1;
                p2 = w0;
                p1 = w1;
                // Transposes back, so each row gets its own two consecutive results.
                _mm_store_pd(ya + n, _mm_unpacklo_pd(w0, w1));
                _mm_store_pd(yb + n, _mm_unpackhi_pd(w0, w1));
            }
            // Runs once if the first sample was done alone and not at all otherwise. For N = 4 in
            // the misaligned case the order is 0, then the pair 1 and 2, then 3.
            for (; n < N; ++n) {
                const __m128d w = vc.causal(_mm_set_pd(xb[n], xa[n]), p1, p2, p3);
                ya[n] = lo(w);
                yb[n] = hi(w);
                p3 = p2;
                p2 = p1;
                p1 = w;
            }

            double a0, a1, a2, b0, b1, b2;
            // Each lane ends with its own row's last sample and last three causal values, through
            // the scalar code.
            c.end(c.uplus(lastA), lo(p1), lo(p2), lo(p3), a0, a1, a2);
            c.end(c.uplus(lastB), hi(p1), hi(p2), hi(p3), b0, b1, b2);
            ya[N - 1] = a0;
            yb[N - 1] = b0;
            __m128d q1 = _mm_set_pd(b0, a0), q2 = _mm_set_pd(b1, a1), q3 = _mm_set_pd(b2, a2);

            // Positions N-2 .. 0; k is one past the next position to do.
            unsigned long k = N - 1;
            // The pairs below must begin on a boundary. For N = 6 and aligned rows, position 4 is
            // done alone, followed by the pairs (2, 3) and (0, 1). For misaligned rows this step
            // is skipped, the pairs are (3, 4) and (1, 2), and position 0 remains for the last
            // step.
            if (k > 0 && !aligned16(ya + N - 1)) {
                --k;
                const __m128d v = vc.anticausal(_mm_set_pd(yb[k], ya[k]), q1, q2, q3);
                ya[k] = lo(v);
                yb[k] = hi(v);
                q3 = q2;
                q2 = q1;
                q1 = v;
            }
            for (; k >= 2; k -= 2) {
                const __m128d va = _mm_load_pd(ya + k - 2);
                const __m128d vb = _mm_load_pd(yb + k - 2);
                // The run goes backward, so the upper position k-1 comes first and its result
                // feeds k-2.
                const __m128d v1 = vc.anticausal(_mm_unpackhi_pd(va, vb), q1, q2, q3);
                const __m128d v0 = vc.anticausal(_mm_unpacklo_pd(va, vb), v1, q1, q2);
                q3 = q1;
                q2 = v1;
                q1 = v0;
                _mm_store_pd(ya + k - 2, _mm_unpacklo_pd(v0, v1));
                _mm_store_pd(yb + k - 2, _mm_unpackhi_pd(v0, v1));
            }
            // Reached with k = 1 for misaligned rows only. The state needs no update, as nothing
            // follows position 0.
            if (k == 1) {
                const __m128d v = vc.anticausal(_mm_set_pd(yb[0], ya[0]), q1, q2, q3);
                ya[0] = lo(v);
                yb[0] = hi(v);
            }
        }
    }
    // Takes the odd last row, or all rows if the layout ruled out the vector path.
    for (; row < sizeY; ++row)
        filterLineScalar(src + row * N, dest + row * N, N, 1, c);
}

namespace {

// Two rows of 2-vector pixels (16-byte aligned, N pixels each) filtered along x together,
// each with exactly the arithmetic of the one-row loop below.
void filterTwoRowsVec2Aligned(const double* xa, double* ya, const double* xb, double* yb, unsigned long N,
                              const Coefs& c, const VCoefs& vc)
{
    // Saved first because the rows may be filtered in place. Here a register holds the two
    // components of one pixel, so nothing needs transposing.
    const double la0 = xa[2 * (N - 1)], la1 = xa[2 * (N - 1) + 1];
    const double lb0 = xb[2 * (N - 1)], lb1 = xb[2 * (N - 1) + 1];
    __m128d pa1 = _mm_set_pd(xa[1] / c.B, xa[0] / c.B), pa2 = pa1, pa3 = pa1;
    __m128d pb1 = _mm_set_pd(xb[1] / c.B, xb[0] / c.B), pb2 = pb1, pb3 = pb1;
    for (unsigned long n = 0; n < N; ++n) {
        const __m128d wa = vc.causal(_mm_load_pd(xa + 2 * n), pa1, pa2, pa3);
        const __m128d wb = vc.causal(_mm_load_pd(xb + 2 * n), pb1, pb2, pb3);
        _mm_store_pd(ya + 2 * n, wa);
        _mm_store_pd(yb + 2 * n, wb);
        pa3 = pa2;
        pa2 = pa1;
        pa1 = wa;
        pb3 = pb2;
        pb2 = pb1;
        pb1 = wb;
    }
    double ea0[3], ea1[3], eb0[3], eb1[3];
    // Four separate line ends: each component of each row has its own last sample and causal
    // values.
    c.end(c.uplus(la0), lo(pa1), lo(pa2), lo(pa3), ea0[0], ea0[1], ea0[2]);
    c.end(c.uplus(la1), hi(pa1), hi(pa2), hi(pa3), ea1[0], ea1[1], ea1[2]);
    c.end(c.uplus(lb0), lo(pb1), lo(pb2), lo(pb3), eb0[0], eb0[1], eb0[2]);
    c.end(c.uplus(lb1), hi(pb1), hi(pb2), hi(pb3), eb1[0], eb1[1], eb1[2]);
    ya[2 * (N - 1)] = ea0[0];
    ya[2 * (N - 1) + 1] = ea1[0];
    yb[2 * (N - 1)] = eb0[0];
    yb[2 * (N - 1) + 1] = eb1[0];
    __m128d qa1 = _mm_set_pd(ea1[0], ea0[0]), qa2 = _mm_set_pd(ea1[1], ea0[1]), qa3 = _mm_set_pd(ea1[2], ea0[2]);
    __m128d qb1 = _mm_set_pd(eb1[0], eb0[0]), qb2 = _mm_set_pd(eb1[1], eb0[1]), qb3 = _mm_set_pd(eb1[2], eb0[2]);
    // Pixel N-1 was stored above, so this starts at N-2; for a single pixel it does not run.
    for (unsigned long n = N - 1; n-- > 0;) {
        const __m128d va = vc.anticausal(_mm_load_pd(ya + 2 * n), qa1, qa2, qa3);
        const __m128d vb = vc.anticausal(_mm_load_pd(yb + 2 * n), qb1, qb2, qb3);
        _mm_store_pd(ya + 2 * n, va);
        _mm_store_pd(yb + 2 * n, vb);
        qa3 = qa2;
        qa2 = qa1;
        qa1 = va;
        qb3 = qb2;
        qb2 = qb1;
        qb1 = vb;
    }
}

} // namespace

// sizeX counts pixels, so a row takes 2 * sizeX doubles. The components are two independent lines
// that lie interleaved.
void yvv_iir_xline_filter_sse_vec2(const double* src, double* dest, unsigned long sizeX, unsigned long sizeY,
                                   const double* filterx, const double* triggsMx)
{
    const Coefs c(filterx, triggsMx);
    const unsigned long N = sizeX;
    if (N == 0)
        return;
    // Each component is filtered as a line with step 2, starting at double 0 or 1 of the row.
    // Neither call touches the other component, so this works in place as well.
    if (!sameAlignment(src, dest)) {
        for (unsigned long row = 0; row < sizeY; ++row) {
            filterLineScalar(src + 2 * row * N, dest + 2 * row * N, N, 2, c);
            filterLineScalar(src + 2 * row * N + 1, dest + 2 * row * N + 1, N, 2, c);
        }
        return;
    }

    const VCoefs vc(c);
    // A row has 2 * N doubles, an even number whatever N is, so the answer for the first row holds
    // for all rows.
    const bool srcAligned = aligned16(src);
    for (unsigned long row = 0; row < sizeY; ++row) {
        const double* x = src + 2 * row * N;
        double* y = dest + 2 * row * N;
        // Values of component 0 and 1 at pixel n: x[2n], x[2n + 1].
        const double last0 = x[2 * (N - 1)], last1 = x[2 * (N - 1) + 1];
        const double s0 = x[0] / c.B, s1 = x[1] / c.B;

        if (srcAligned && row + 1 < sizeY) {
            // Two rows side by side: two independent recursions keep the pipeline busy.
            filterTwoRowsVec2Aligned(x, y, x + 2 * N, y + 2 * N, N, c, vc);
            // Together with the loop's own increment this moves on by two rows. Of 5 rows, the
            // pairs are (0, 1) and (2, 3), and row 4 goes to the single-row code below.
            ++row;
            continue;
        }
        if (srcAligned) {
            // Lanes: (component 0, component 1) of one pixel.
            __m128d p1 = _mm_set_pd(s1, s0), p2 = p1, p3 = p1;
            for (unsigned long n = 0; n < N; ++n) {
                const __m128d w = vc.causal(_mm_load_pd(x + 2 * n), p1, p2, p3);
                _mm_store_pd(y + 2 * n, w);
                p3 = p2;
                p2 = p1;
                p1 = w;
            }
            double e0[3], e1[3];
            c.end(c.uplus(last0), lo(p1), lo(p2), lo(p3), e0[0], e0[1], e0[2]);
            c.end(c.uplus(last1), hi(p1), hi(p2), hi(p3), e1[0], e1[1], e1[2]);
            y[2 * (N - 1)] = e0[0];
            y[2 * (N - 1) + 1] = e1[0];
            // Regroups the ends by position, since end() returned them by component: q1 holds
            // pixel N-1, q2 and q3 the two places beyond it.
            __m128d q1 = _mm_set_pd(e1[0], e0[0]);
            __m128d q2 = _mm_set_pd(e1[1], e0[1]);
            __m128d q3 = _mm_set_pd(e1[2], e0[2]);
            for (unsigned long n = N - 1; n-- > 0;) {
                const __m128d v = vc.anticausal(_mm_load_pd(y + 2 * n), q1, q2, q3);
                _mm_store_pd(y + 2 * n, v);
                q3 = q2;
                q2 = q1;
                q1 = v;
            }
            continue;
        }

        // src 8 bytes off: lanes hold (component 1 of pixel k, component 0 of pixel k + 1),
        // so lane 1 runs one pixel ahead of lane 0.
        const double w00 = c.causal(x[0], s0, s0, s0);
        y[0] = w00;
        // Lane 1, component 0, has already passed pixel 0 and so has w00 as its nearest value,
        // while lane 0, component 1, is still at its start value.
        __m128d p1 = _mm_set_pd(w00, s1), p2 = _mm_set_pd(s0, s1), p3 = p2;
        for (unsigned long k = 0; k + 1 < N; ++k) {
            // Offset 2k + 1 is aligned when x itself is 8 bytes off. For N = 3 the loads cover
            // doubles 1 to 2 and 3 to 4, which leaves double 5, component 1 of the last pixel.
            const __m128d w = vc.causal(_mm_load_pd(x + 2 * k + 1), p1, p2, p3);
            _mm_store_pd(y + 2 * k + 1, w);
            p3 = p2;
            p2 = p1;
            p1 = w;
        }
        // Component 0 has all its causal values; component 1 lacks its last one.
        const double w1last = c.causal(x[2 * N - 1], lo(p1), lo(p2), lo(p3));
        y[2 * N - 1] = w1last;
        double e0[3], e1[3];
        c.end(c.uplus(last0), hi(p1), hi(p2), hi(p3), e0[0], e0[1], e0[2]);
        // Component 1 made its last step outside the registers, so w1last is its nearest value and
        // lane 0 supplies just the two before it.
        c.end(c.uplus(last1), w1last, lo(p1), lo(p2), e1[0], e1[1], e1[2]);
        y[2 * (N - 1)] = e0[0];
        y[2 * N - 1] = e1[0];
        // With a single pixel both components are final now, and the index N - 2 used next would
        // wrap around.
        if (N < 2)
            continue;

        // Component 1 of pixel N-2 alone, then lanes (component 1 of pixel k - 1,
        // component 0 of pixel k) for k = N-2 down to 1, then component 0 of pixel 0.
        const double y1n2 = c.anticausal(y[2 * (N - 2) + 1], e1[0], e1[1], e1[2]);
        y[2 * (N - 2) + 1] = y1n2;
        // Component 1 is now one pixel ahead on the way back. Lane 0 therefore starts from its
        // values at N-2, N-1 and N, and lane 1 from component 0 at N-1, N and N+1.
        __m128d q1 = _mm_set_pd(e0[0], y1n2);
        __m128d q2 = _mm_set_pd(e0[1], e1[0]);
        __m128d q3 = _mm_set_pd(e0[2], e1[1]);
        // For N = 4 this visits k = 2 and 1, loading doubles 3 to 4 and then 1 to 2. For N = 2 it
        // does not run, and the starting state goes straight to the last step.
        for (unsigned long k = N - 1; k-- > 1;) {
            const __m128d v = vc.anticausal(_mm_load_pd(y + 2 * k - 1), q1, q2, q3);
            _mm_store_pd(y + 2 * k - 1, v);
            q3 = q2;
            q2 = q1;
            q1 = v;
        }
        // Component 0 lags by one pixel, so its pixel 0 is still to do. Its state is in the upper
        // lanes.
        y[0] = c.anticausal(y[0], hi(q1), hi(q2), hi(q3));
    }
}

} // namespace YvVRecursiveFilterHelpers
} // namespace qv
