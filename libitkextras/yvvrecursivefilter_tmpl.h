/*
 * Smooths an image with a recursive Gaussian in two passes, or smooths one axis derivative of it.
 * dofilter is the entry point: it has _init derive coefficients and work rows when none are ready
 * for the image size, then runs a row pass from input to output and a second pass in place on the
 * output. The second pass runs down the columns, or along slanted lines when the Gaussian is
 * rotated. All passes share _bufferptr and the coefficient arrays, and the second pass also uses
 * rows carved from _tempbuf, so one object cannot serve two calls at once.
 */
#ifndef LIBITKEXTRAS_YVVRECURSIVEFILTER_TMPL_H
#define LIBITKEXTRAS_YVVRECURSIVEFILTER_TMPL_H

#include <libitkextras/cpuid.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libitkextras/yvvrecursivefilter_sse.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace qv {

namespace yvvdetail {

// Failed preconditions in _init and dofilter leave through this throw, so the code after a failed
// check can rely on the condition.
[[noreturn]] inline void refuse(const char* message, const char* code)
{
    throw ProcessingException(QString::fromLatin1(message), SOFTWARE, QString::fromLatin1(code), QString(),
                              LocationInfo::locationUnavailable);
}

// Tests the address by remainder, so n must not be zero.
inline bool aligned(const void* p, std::uintptr_t n) { return reinterpret_cast<std::uintptr_t>(p) % n == 0; }

} // namespace yvvdetail

// The sigmas start at 0, which _init refuses, so they must be set before the first dofilter call.
// SSE2 support is looked up once here and kept for the object's life.
template <class TIn, class TOut>
YvVRecursiveFilter<TIn, TOut>::YvVRecursiveFilter()
    : _initDone(false), _su(0), _sv(0), _theta(0), _tanp(0), _q4(false), _sizeX(0), _sizeY(0), _inputIm(nullptr),
      _outputIm(nullptr), _mode(YvVGaussianFiltering), _bufferptr(nullptr), _uplusbuf(nullptr), _buf0(nullptr),
      _buf1(nullptr), _buf2(nullptr), _buf3(nullptr), _useSSE(CpuID::hasSSE2())
{
    for (int k = 0; k < 7; ++k)
        _filterx[k] = _filtert[k] = 0;
    for (int k = 0; k < 9; ++k)
        _triggsMx[k] = _triggsMt[k] = 0;
}

template <class TIn, class TOut>
YvVRecursiveFilter<TIn, TOut>::~YvVRecursiveFilter()
{}

// Turns the sigmas, angle and image size into coefficients and work rows. _initDone is set only at
// the very end, so a refusal part way leaves the object uninitialised.
template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::_init()
{
    if (_mode != YvVGaussianFiltering) {
        // dofilter tests the angle before the Y derivative mode, so an angle let through here
        // could replace the derivative pass with the slanted one.
        if (_theta != 0 || std::isnan(_theta))
            yvvdetail::refuse("Non-zero angles is only supported in Gaussian filtering mode", "YVVNZNGANGLE");
        _theta = 0;
        _tanp = 0;
        _q4 = false;
    }

    const typename InputImageType::SizeType size = _inputIm->GetLargestPossibleRegion().GetSize();
    _sizeX = static_cast<std::uint32_t>(size[0]);
    _sizeY = static_cast<std::uint32_t>(size[1]);
    // The derivative passes take one-sided differences at both ends, which need at least two
    // samples along the axis.
    if (_sizeX <= 1 || _sizeY <= 1)
        yvvdetail::refuse("The input image is too small", "YVVTOOSMALL");

    // A zero, negative or non-finite sigma has no Gaussian; a zero sigma would also divide
    // by zero in the rotated decomposition below.
    if (!(_su > 0) || !(_sv > 0) || !std::isfinite(_su) || !std::isfinite(_sv))
        yvvdetail::refuse("The Gaussian sigmas must be positive and finite", "YVVBADSIGMA");

    TOut sigmax;
    TOut sigmat;
    // With equal sigmas the Gaussian is round and the angle has no effect, so that case takes the
    // cheaper axis-aligned branch.
    if (_su != _sv && _theta != 0) {
        if (!std::isfinite(_theta))
            yvvdetail::refuse("The Gaussian angle must be finite", "YVVBADANGLE");
        const TOut su2 = _su * _su;
        const TOut sv2 = _sv * _sv;
        const TOut c = std::cos(_theta);
        const TOut s = std::sin(_theta);
        // Covariance of the rotated Gaussian, split into a row blur and a blur along a slanted
        // line. With _su 2, _sv 1 and 45 degrees, a11 = a22 = 2.5 and a21 = -1.5, so sigmax =
        // sqrt(2.5 - 0.9) = 1.26, sigmat = sqrt(2.5) = 1.58 and the slope is -0.6.
        const TOut a11 = su2 * c * c + sv2 * s * s;
        const TOut a21 = s * c * (sv2 - su2);
        const TOut a22 = su2 * s * s + sv2 * c * c;
        sigmax = std::sqrt(a11 - a21 * a21 / a22);
        _tanp = a21 / a22;
        sigmat = std::sqrt(a22);
        // The slope is kept as a magnitude with its sign in _q4, so the integer casts in the
        // slanted pass round down.
        if (_tanp <= 0) {
            _q4 = true;
            _tanp = -_tanp;
        } else {
            _q4 = false;
        }
        // A line position can drift _sizeY * _tanp pixels beyond the row width. For 100 x 50
        // pixels and slope 0.6 this gives 100 + 30 + 2 = 132 values per history row.
        const std::size_t bufsize = static_cast<std::size_t>(_sizeX + _sizeY * _tanp + TOut(2));
        _tempbuf.resize(_sizeX + 4 * bufsize, TOut(0));
        // The row pointers are taken after the resize, which can move the storage.
        _uplusbuf = _tempbuf.data();
        _buf0 = _uplusbuf + _sizeX;
        _buf1 = _buf0 + bufsize;
        _buf2 = _buf1 + bufsize;
        _buf3 = _buf2 + bufsize;
    } else {
        // Clearing the angle is also what sends dofilter to the column passes instead of the
        // slanted one.
        _theta = 0;
        _tanp = 0;
        _q4 = false;
        sigmax = _su;
        sigmat = _sv;
        // Rows of even length starting on 16-byte boundaries, for the SSE2 column pass.
        const std::size_t sizeX2 = _sizeX + (_sizeX & 1u);
        // Room to move the start up to a 16-byte boundary: 2 extra doubles or 4 extra floats. A
        // width of 5 doubles gives rows of 6 and 5 * 6 + 2 = 32 values.
        const std::size_t slack = 16 / sizeof(TOut);
        _tempbuf.resize(5 * sizeX2 + slack, TOut(0));
        TOut* start = _tempbuf.data();
        while (!yvvdetail::aligned(start, 16) && start < _tempbuf.data() + slack)
            ++start;
        // The five rows must stay contiguous, because _columnPass hands over only this start
        // address as one work buffer.
        _uplusbuf = start;
        _buf0 = _uplusbuf + sizeX2;
        _buf1 = _buf0 + sizeX2;
        _buf2 = _buf1 + sizeX2;
        _buf3 = _buf2 + sizeX2;
    }

    // The x set drives the row pass and the t set the second pass. Each matrix is computed from
    // the coefficients filled in just before it.
    YvVRecursiveFilterHelpers::YvVfilterCoef(sigmax, _filterx);
    YvVRecursiveFilterHelpers::TriggsM(_filterx, _triggsMx);
    YvVRecursiveFilterHelpers::YvVfilterCoef(sigmat, _filtert);
    YvVRecursiveFilterHelpers::TriggsM(_filtert, _triggsMt);
    _initDone = true;
}

template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::dofilter(const InputImageType* inputIm, OutputImageType* outputIm)
{
    _inputIm = inputIm;
    _outputIm = outputIm;
    const typename InputImageType::SizeType size = inputIm->GetLargestPossibleRegion().GetSize();
    if (!(_initDone && _sizeX == size[0] && _sizeY == size[1])) {
        // Cleared first, so that if _init throws, the next call runs it again instead of using
        // half-updated state.
        _initDone = false;
        _init();
    }
    // The passes walk whole buffers of the largest possible region.
    if (inputIm->GetBufferedRegion() != inputIm->GetLargestPossibleRegion() || !inputIm->GetBufferPointer() ||
        !outputIm->GetBufferPointer())
        yvvdetail::refuse("The image buffer does not cover the largest possible region", "YVVBADBUFFER");
    // Last check before any pixel is written; a refused call leaves the output pixels untouched.
    if (_mode != YvVGaussianFiltering && _mode != YvVGaussianXDerivative && _mode != YvVGaussianYDerivative)
        yvvdetail::refuse("Unknow YVV filtering type.", "UNKNYVVTYPE");

    _bufferptr = outputIm->GetBufferPointer();
    const TIn* in = inputIm->GetBufferPointer();

    if (_mode == YvVGaussianXDerivative) {
        _f_iir_xline_1st_deriv_filter();
    } else {
        bool done = false;
        // The SSE2 routine takes only double pointers, so for other pixel types this call must not
        // be compiled at all.
        if constexpr (std::is_same<TIn, double>::value && std::is_same<TOut, double>::value) {
            if (_useSSE && _sizeX % 2 == 0 && yvvdetail::aligned(in, 8) && yvvdetail::aligned(_bufferptr, 8) &&
                reinterpret_cast<std::uintptr_t>(in) % 16 == reinterpret_cast<std::uintptr_t>(_bufferptr) % 16) {
                YvVRecursiveFilterHelpers::yvv_iir_xline_filter_sse(in, _bufferptr, _sizeX, _sizeY, _filterx,
                                                                    _triggsMx);
                done = true;
            }
        }
        // Handles other pixel types, odd widths, unsuitable alignment and processors without SSE2.
        if (!done)
            YvVRecursiveFilterHelpers::yvv_iir_xline_filter_unrolled16(in, _bufferptr, _sizeX, _sizeY, _filterx,
                                                                       _triggsMx);
    }

    if (_theta != 0)
        _f_iir_tline_filter();
    else if (_mode == YvVGaussianYDerivative)
        _f_iir_yline_1st_deriv_filter();
    else
        _columnPass();
}

// Smooths every column of _bufferptr in place with _filtert.
template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::_columnPass()
{
    // Reached only with a zero angle, so _uplusbuf has the five-row layout from the axis-aligned
    // branch of _init. An output buffer off a 16-byte boundary takes the plain pass.
    if constexpr (std::is_same<TOut, double>::value) {
        if (_useSSE && yvvdetail::aligned(_bufferptr, 16) && yvvdetail::aligned(_uplusbuf, 16)) {
            YvVRecursiveFilterHelpers::yvv_iir_yline_filter_sse(_bufferptr, _bufferptr, _sizeX, _sizeY, _filtert,
                                                                _triggsMt, _uplusbuf);
            return;
        }
    }
    YvVRecursiveFilterHelpers::yvv_iir_yline_filter_unrolled16(_bufferptr, _bufferptr, _sizeX, _sizeY, _filtert,
                                                               _triggsMt, _uplusbuf);
}

// Derivative samples of each row, then the row smoothing of Young-van Vliet on them. The
// input row is read completely before its output row is written, so in place is allowed.
template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::_f_iir_xline_1st_deriv_filter()
{
    const std::size_t W = _sizeX;
    _buffer.resize(W);
    TOut* g = _buffer.data();
    const TIn* in = _inputIm->GetBufferPointer();
    for (std::size_t row = 0; row < _sizeY; ++row) {
        const TIn* x = in + row * W;
        // Ends use one-sided differences, inner samples half the central one: a row 1, 4, 9, 16
        // gives 3, 4, 6, 7.
        g[0] = static_cast<TOut>(x[1]) - static_cast<TOut>(x[0]);
        for (std::size_t k = 1; k + 1 < W; ++k)
            g[k] = TOut(0.5) * (static_cast<TOut>(x[k + 1]) - static_cast<TOut>(x[k - 1]));
        g[W - 1] = static_cast<TOut>(x[W - 1]) - static_cast<TOut>(x[W - 2]);
        YvVRecursiveFilterHelpers::yvv_iir_xline_filter_unrolled16(g, _bufferptr + row * W, W, 1, _filterx, _triggsMx);
    }
}

// Derivative samples along y, in place, keeping copies of the unfiltered rows still needed;
// then the column smoothing with _filtert.
template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::_f_iir_yline_1st_deriv_filter()
{
    const std::size_t W = _sizeX;
    const std::size_t H = _sizeY;
    _buffer.resize(2 * W);
    TOut* prev = _buffer.data();    // unfiltered row k - 1
    TOut* cur = _buffer.data() + W; // unfiltered row k
    TOut* p = _bufferptr;
    std::copy(p, p + W, cur);
    for (std::size_t j = 0; j < W; ++j)
        p[j] = p[W + j] - cur[j];
    for (std::size_t k = 1; k + 1 < H; ++k) {
        // cur held row k - 1 and becomes prev, then takes row k before that row is overwritten.
        // The row below is still unfiltered because the loop runs downwards.
        std::swap(prev, cur);
        TOut* row = p + k * W;
        std::copy(row, row + W, cur);
        const TOut* next = row + W;
        for (std::size_t j = 0; j < W; ++j)
            row[j] = TOut(0.5) * (next[j] - prev[j]);
    }
    TOut* last = p + (H - 1) * W;
    // cur now holds the unfiltered row H - 2, or row 0 when H is 2 and the loop above did not run.
    for (std::size_t j = 0; j < W; ++j)
        last[j] = last[j] - cur[j];
    _columnPass();
}

// Second pass of the rotated Gaussian, in place on _bufferptr, along lines that move _tanp
// pixels in x per row; normalised form (input and output gain B). The history rows are
// addressed by line position, offset so that negative slopes stay inside the rows.
template <class TIn, class TOut>
void YvVRecursiveFilter<TIn, TOut>::_f_iir_tline_filter()
{
    const long X = static_cast<long>(_sizeX);
    const long Y = static_cast<long>(_sizeY);
    const TOut mu = _tanp;
    const bool q4 = _q4;
    // Causal weights are stored oldest row first, anticausal weights nearest row first.
    const TOut a3 = _filtert[0], a2 = _filtert[1], a1 = _filtert[2], B = _filtert[3];
    const TOut b1 = _filtert[4], b2 = _filtert[5], b3 = _filtert[6];
    const TOut* M = _triggsMt;
    TOut* P = _bufferptr;
    TOut* L0 = _buf0;
    TOut* L1 = _buf1;
    TOut* L2 = _buf2;
    TOut* L3 = _buf3;
    TOut* U = _uplusbuf;
    // With _q4 positions move left as i grows, so column 0 of row 0 starts at base. For 50 rows
    // and slope 0.6, base is 31 and the largest shift is 29, leaving the lowest index at 2.
    const long base = q4 ? static_cast<long>(Y * mu + TOut(1)) : 0;
    // The row just computed becomes L1, and the oldest row is recycled as the next L0.
    auto rotate = [&]() {
        TOut* freeRow = L3;
        L3 = L2;
        L2 = L1;
        L1 = L0;
        L0 = freeRow;
    };
    auto kOf = [&](long i) { return static_cast<long>(i * mu); };

    for (long j = 0; j < X; ++j)
        L1[base + j] = L2[base + j] = L3[base + j] = P[j];
    const TOut causalSum = TOut(1) - a1 - a2 - a3;
    // Steady causal response to the last input row continued below the image. It must be saved
    // now, because the causal loop overwrites that row.
    for (long j = 0; j < X; ++j)
        U[j] = B * P[(Y - 1) * X + j] / causalSum;

    long kprev = 0;
    for (long i = 1; i < Y; ++i) {
        const TOut s = i * mu;
        const long k = kOf(i);
        const TOut f = s - k;
        // When the whole-pixel shift grows, positions enter that the history rows never held; they
        // repeat the edge value. At slope 0.6, rows 0, 1 and 2 have shifts 0, 0 and 1, so row 2
        // adds one position.
        for (long c = 1; c <= k - kprev; ++c) {
            if (!q4) {
                const long from = base + kprev + X - 1;
                L1[from + c] = L1[from];
                L2[from + c] = L2[from];
                L3[from + c] = L3[from];
            } else {
                const long from = base - kprev;
                L1[from - c] = L1[from];
                L2[from - c] = L2[from];
                L3[from - c] = L3[from];
            }
        }
        // Lines cross a row between pixels, so input and result are both interpolated. With f =
        // 0.6 and _q4 false, cj uses 0.4 * x[j] + 0.6 * x[j - 1], and row[j] = 0.4 * c[j - 1] +
        // 0.6 * c[j]. That is the value at column j - 1: results are stored one pixel to the
        // right, since c[j + 1] is not known yet.
        const TOut W0 = q4 ? B * f : B * (1 - f);
        const TOut W1 = q4 ? B * (1 - f) : B * f;
        const TOut g0 = q4 ? f : 1 - f;
        const TOut g1 = q4 ? 1 - f : f;
        const long o = base + (q4 ? -k : k);
        TOut* row = P + i * X;
        // Left of column 0 the edge pixel is repeated, so both input samples equal row[0] and
        // their weights add up to B.
        TOut xPrev = row[0];
        TOut cPrev = a1 * L1[o] + a2 * L2[o] + a3 * L3[o] + B * row[0];
        for (long j = 0; j < X; ++j) {
            const TOut xj = row[j];
            const TOut cj = a1 * L1[o + j] + a2 * L2[o + j] + a3 * L3[o + j] + W0 * xj + W1 * xPrev;
            L0[o + j] = cj;
            row[j] = g0 * cPrev + g1 * cj;
            cPrev = cj;
            xPrev = xj;
        }
        rotate();
        kprev = k;
    }

    {
        const long k = kOf(Y - 1);
        const long o = base + (q4 ? -k : k);
        const TOut anticausalSum = TOut(1) - b1 - b2 - b3;
        TOut* row = P + (Y - 1) * X;
        for (long j = X - 1; j >= 0; --j) {
            const TOut u = U[j];
            const TOut v = u / anticausalSum;
            // The matrix turns the last three causal rows, as deviations from the steady value,
            // into the anticausal start: the last row and two imagined rows below it. All three
            // deviations are read before L1 to L3 are overwritten.
            const TOut d1 = L1[o + j] - u, d2 = L2[o + j] - u, d3 = L3[o + j] - u;
            const TOut y0 = B * (v + M[0] * d1 + M[1] * d2 + M[2] * d3);
            row[j] = y0;
            L1[o + j] = y0;
            L2[o + j] = B * (v + M[3] * d1 + M[4] * d2 + M[5] * d3);
            L3[o + j] = B * (v + M[6] * d1 + M[7] * d2 + M[8] * d3);
        }
        kprev = k;
    }

    for (long i = Y - 2; i >= 0; --i) {
        const TOut s = i * mu;
        const long k = kOf(i);
        const TOut f = s - k;
        // Going up, the shift shrinks, so the missing positions lie on the side opposite to the
        // causal loop.
        for (long c = 1; c <= kprev - k; ++c) {
            if (!q4) {
                const long from = base + kprev;
                L1[from - c] = L1[from];
                L2[from - c] = L2[from];
                L3[from - c] = L3[from];
            } else {
                const long from = base - kprev + X - 1;
                L1[from + c] = L1[from];
                L2[from + c] = L2[from];
                L3[from + c] = L3[from];
            }
        }
        // Mirror of the causal weights. Reading row[j + 1] along with row[j] takes out the
        // one-pixel offset the causal loop stored, so the sweep must run from right to left, with
        // row[j + 1] kept in xNext before it is overwritten.
        const TOut Q = q4 ? B * f : B * (1 - f);
        const TOut R = q4 ? B * (1 - f) : B * f;
        const TOut h0 = q4 ? 1 - f : f;
        const TOut h1 = q4 ? f : 1 - f;
        const long o = base + (q4 ? -k : k);
        TOut* row = P + i * X;
        TOut xNext = row[X - 1];
        TOut cNext = B * row[X - 1] + b1 * L1[o + X - 1] + b2 * L2[o + X - 1] + b3 * L3[o + X - 1];
        for (long j = X - 1; j >= 0; --j) {
            const TOut xj = row[j];
            const TOut cj = b1 * L1[o + j] + b2 * L2[o + j] + b3 * L3[o + j] + Q * xNext + R * xj;
            L0[o + j] = cj;
            row[j] = h0 * cNext + h1 * cj;
            cNext = cj;
            xNext = xj;
        }
        rotate();
        kprev = k;
    }
}

} // namespace qv

#endif
