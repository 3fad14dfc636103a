#ifndef LIBITKEXTRAS_YVVRECURSIVEFILTERHELPERS_H
#define LIBITKEXTRAS_YVVRECURSIVEFILTERHELPERS_H

// Building blocks of the third-order recursive Gaussian (Young and van Vliet) with the
// end conditions of Triggs and Sdika: coefficients, boundary matrix and the plain line
// passes. The SSE2 forms of the passes are in yvvrecursivefilter_sse.h.
//
// Coefficient array, 7 values: (a3, a2, a1, B, b1, b2, b3); a* drive the causal
// recursion, b* (equal to a*) the anticausal one, B = 1 - a1 - a2 - a3 is the gain.
// Boundary matrix, 9 values, row-major 3 x 3.

#include <libitkextras/cpuid.h>

namespace qv {
namespace YvVRecursiveFilterHelpers {

// Fills coef[0..6] for a standard deviation in pixels. No check of sigma: sigma below
// about 0.426 gives q <= 0 and meaningless coefficients.
template <class T>
void YvVfilterCoef(T sigma, T* coef)
{
    // The threshold is compared in T, so that a float sigma of 3.556 takes the linear branch.
    const double s = static_cast<double>(sigma);
    const T q = static_cast<T>(sigma < T(3.556) ? 0.0561 * s * s + 0.5784 * s - 0.2568 : 0.9804 * (s - 3.556) + 2.5091);
    const T d = (q + T(1.1668)) * (q * q + T(2.21566) * q + T(3.2037296485));
    const T a1 = q * (T(3) * q * q + T(6.76492) * q + T(5.7889617365)) / d;
    const T a2 = -q * q * (T(3) * q + T(3.38246)) / d;
    const T a3 = q * q * q / d;
    const T b = T(3.7381117538698008) / d;
    coef[0] = a3;
    coef[1] = a2;
    coef[2] = a1;
    coef[3] = b;
    coef[4] = a1;
    coef[5] = a2;
    coef[6] = a3;
}

// Fills M[0..8] from coef[0..2] (a3, a2, a1).
template <class T>
void TriggsM(const T* coef, T* M)
{
    const T a3 = coef[0];
    const T a2 = coef[1];
    const T a1 = coef[2];
    const T d = T(1) / ((T(1) - a1 - a2 - a3) * (T(1) + a1 - a2 + a3) * (T(1) + a2 + a3 * (a1 - a3)));
    M[0] = d * (T(1) - a1 * a3 - a3 * a3 - a2);
    M[1] = d * (a1 + a3) * (a1 * a3 + a2);
    M[2] = d * a3 * (a1 + a2 * a3);
    M[3] = d * (a1 + a2 * a3);
    M[4] = -d * (a2 - T(1)) * (a2 + a1 * a3);
    M[5] = -d * a3 * (a1 * a3 + a3 * a3 + a2 - T(1));
    M[6] = d * (a1 * a1 + a2 + a1 * a3 - a2 * a2);
    M[7] = d * (a3 + a1 * a2 + a2 * a2 * a3 - a1 * a3 * a3 - a3 * a3 * a3 - a2 * a3);
    M[8] = d * a3 * (a1 + a2 * a3);
}

// Smooths every row of a dense row-major sizeX x sizeY block (unnormalised form: causal
// gain 1, anticausal gain B^2). src and dest may be the same block (same type only).
// Rows of 2 samples are valid.
template <class TIn, class TOut>
void yvv_iir_xline_filter_unrolled16(const TIn* src, TOut* dest, unsigned long sizeX, unsigned long sizeY,
                                     const TOut* coef, const TOut* M)
{
    if (sizeX == 0)
        return;
    const TOut a3 = coef[0], a2 = coef[1], a1 = coef[2], B = coef[3];
    const TOut b1 = coef[4], b2 = coef[5], b3 = coef[6];
    const TOut B2 = B * B;
    const unsigned long N = sizeX;
    for (unsigned long row = 0; row < sizeY; ++row) {
        const TIn* x = src + row * sizeX;
        TOut* y = dest + row * sizeX;
        const TOut first = static_cast<TOut>(x[0]);
        const TOut last = static_cast<TOut>(x[N - 1]);

        TOut p1 = first / B, p2 = p1, p3 = p1;
        unsigned long n = 0;
        for (; n + 16 <= N; n += 16) {
            for (unsigned long k = 0; k < 16; ++k) {
                const TOut w = static_cast<TOut>(x[n + k]) + a1 * p1 + a2 * p2 + a3 * p3;
                y[n + k] = w;
                p3 = p2;
                p2 = p1;
                p1 = w;
            }
        }
        for (; n < N; ++n) {
            const TOut w = static_cast<TOut>(x[n]) + a1 * p1 + a2 * p2 + a3 * p3;
            y[n] = w;
            p3 = p2;
            p2 = p1;
            p1 = w;
        }

        const TOut uplus = last / (TOut(1) - a1 - a2 - a3);
        const TOut vplus = uplus / (TOut(1) - b1 - b2 - b3);
        const TOut d1 = p1 - uplus, d2 = p2 - uplus, d3 = p3 - uplus;
        TOut q1 = B2 * (vplus + M[0] * d1 + M[1] * d2 + M[2] * d3);
        TOut q2 = B2 * (vplus + M[3] * d1 + M[4] * d2 + M[5] * d3);
        TOut q3 = B2 * (vplus + M[6] * d1 + M[7] * d2 + M[8] * d3);
        y[N - 1] = q1;

        // Anticausal positions N-2 .. 0; m counts the positions still to do.
        unsigned long m = N - 1;
        for (; m >= 16; m -= 16) {
            for (unsigned long k = 0; k < 16; ++k) {
                TOut& out = y[m - 1 - k];
                const TOut v = B2 * out + b1 * q1 + b2 * q2 + b3 * q3;
                out = v;
                q3 = q2;
                q2 = q1;
                q1 = v;
            }
        }
        for (; m > 0; --m) {
            TOut& out = y[m - 1];
            const TOut v = B2 * out + b1 * q1 + b2 * q2 + b3 * q3;
            out = v;
            q3 = q2;
            q2 = q1;
            q1 = v;
        }
    }
}

// The row pass of a two-component vector image: rows of 2 * sizeX values, component 0 first,
// each component smoothed on its own exactly as yvv_iir_xline_filter_unrolled16 smooths a row;
// the two advance in lockstep. src and dest may be the same block (same type only).
template <class TIn, class TOut>
void yvv_iir_xline_filter_vec2_unrolled16(const TIn* src, TOut* dest, unsigned long sizeX, unsigned long sizeY,
                                          const TOut* coef, const TOut* M)
{
    if (sizeX == 0)
        return;
    const TOut a3 = coef[0], a2 = coef[1], a1 = coef[2], B = coef[3];
    const TOut b1 = coef[4], b2 = coef[5], b3 = coef[6];
    const TOut B2 = B * B;
    const unsigned long N = sizeX;
    for (unsigned long row = 0; row < sizeY; ++row) {
        const TIn* x = src + 2 * row * sizeX;
        TOut* y = dest + 2 * row * sizeX;
        const TOut last0 = static_cast<TOut>(x[2 * (N - 1)]);
        const TOut last1 = static_cast<TOut>(x[2 * (N - 1) + 1]);

        TOut p1a = static_cast<TOut>(x[0]) / B, p2a = p1a, p3a = p1a;
        TOut p1b = static_cast<TOut>(x[1]) / B, p2b = p1b, p3b = p1b;
        auto causal = [&](unsigned long n) {
            const TOut wa = static_cast<TOut>(x[2 * n]) + a1 * p1a + a2 * p2a + a3 * p3a;
            const TOut wb = static_cast<TOut>(x[2 * n + 1]) + a1 * p1b + a2 * p2b + a3 * p3b;
            y[2 * n] = wa;
            y[2 * n + 1] = wb;
            p3a = p2a;
            p2a = p1a;
            p1a = wa;
            p3b = p2b;
            p2b = p1b;
            p1b = wb;
        };
        unsigned long n = 0;
        for (; n + 16 <= N; n += 16) {
            for (unsigned long k = 0; k < 16; ++k)
                causal(n + k);
        }
        for (; n < N; ++n)
            causal(n);

        const TOut uplusA = last0 / (TOut(1) - a1 - a2 - a3);
        const TOut vplusA = uplusA / (TOut(1) - b1 - b2 - b3);
        const TOut d1a = p1a - uplusA, d2a = p2a - uplusA, d3a = p3a - uplusA;
        TOut q1a = B2 * (vplusA + M[0] * d1a + M[1] * d2a + M[2] * d3a);
        TOut q2a = B2 * (vplusA + M[3] * d1a + M[4] * d2a + M[5] * d3a);
        TOut q3a = B2 * (vplusA + M[6] * d1a + M[7] * d2a + M[8] * d3a);
        const TOut uplusB = last1 / (TOut(1) - a1 - a2 - a3);
        const TOut vplusB = uplusB / (TOut(1) - b1 - b2 - b3);
        const TOut d1b = p1b - uplusB, d2b = p2b - uplusB, d3b = p3b - uplusB;
        TOut q1b = B2 * (vplusB + M[0] * d1b + M[1] * d2b + M[2] * d3b);
        TOut q2b = B2 * (vplusB + M[3] * d1b + M[4] * d2b + M[5] * d3b);
        TOut q3b = B2 * (vplusB + M[6] * d1b + M[7] * d2b + M[8] * d3b);
        y[2 * (N - 1)] = q1a;
        y[2 * (N - 1) + 1] = q1b;

        auto anticausal = [&](unsigned long position) {
            TOut& outA = y[2 * position];
            TOut& outB = y[2 * position + 1];
            const TOut va = B2 * outA + b1 * q1a + b2 * q2a + b3 * q3a;
            const TOut vb = B2 * outB + b1 * q1b + b2 * q2b + b3 * q3b;
            outA = va;
            outB = vb;
            q3a = q2a;
            q2a = q1a;
            q1a = va;
            q3b = q2b;
            q2b = q1b;
            q1b = vb;
        };
        // Positions N-2 .. 0; m counts the positions still to do.
        unsigned long m = N - 1;
        for (; m >= 16; m -= 16) {
            for (unsigned long k = 0; k < 16; ++k)
                anticausal(m - 1 - k);
        }
        for (; m > 0; --m)
            anticausal(m - 1);
    }
}

// Smooths every column of a dense row-major sizeX x sizeY block, all columns advancing
// together one row at a time. work holds at least 5 * sizeX values (contents on entry
// do not matter). src and dest may be the same block (same type only).
template <class TIn, class TOut>
void yvv_iir_yline_filter_unrolled16(const TIn* src, TOut* dest, unsigned long sizeX, unsigned long sizeY,
                                     const TOut* coef, const TOut* M, TOut* work)
{
    if (sizeX == 0 || sizeY == 0)
        return;
    const TOut a3 = coef[0], a2 = coef[1], a1 = coef[2], B = coef[3];
    const TOut b1 = coef[4], b2 = coef[5], b3 = coef[6];
    const TOut B2 = B * B;
    const TOut causalSum = TOut(1) - a1 - a2 - a3;
    const TOut anticausalSum = TOut(1) - b1 - b2 - b3;
    const unsigned long X = sizeX;
    const unsigned long blocked = X - X % 16;

    TOut* p0 = work;
    TOut* p1 = work + X;
    TOut* p2 = work + 2 * X;
    TOut* p3 = work + 3 * X;
    TOut* uplus = work + 4 * X;

    const TIn* firstRow = src;
    const TIn* lastRow = src + (sizeY - 1) * X;
    for (unsigned long j = 0; j < X; ++j) {
        const TOut s = static_cast<TOut>(firstRow[j]) / B;
        p1[j] = s;
        p2[j] = s;
        p3[j] = s;
        uplus[j] = static_cast<TOut>(lastRow[j]) / causalSum;
    }

    auto rotate = [&]() {
        TOut* freeLine = p3;
        p3 = p2;
        p2 = p1;
        p1 = p0;
        p0 = freeLine;
    };

    for (unsigned long i = 0; i < sizeY; ++i) {
        const TIn* x = src + i * X;
        TOut* y = dest + i * X;
        unsigned long j = 0;
        for (; j < blocked; j += 16) {
            for (unsigned long k = j; k < j + 16; ++k) {
                const TOut w = static_cast<TOut>(x[k]) + a1 * p1[k] + a2 * p2[k] + a3 * p3[k];
                y[k] = w;
                p0[k] = w;
            }
        }
        for (; j < X; ++j) {
            const TOut w = static_cast<TOut>(x[j]) + a1 * p1[j] + a2 * p2[j] + a3 * p3[j];
            y[j] = w;
            p0[j] = w;
        }
        rotate();
    }

    TOut* yLast = dest + (sizeY - 1) * X;
    for (unsigned long j = 0; j < X; ++j) {
        const TOut u = uplus[j];
        const TOut v = u / anticausalSum;
        const TOut d1 = p1[j] - u, d2 = p2[j] - u, d3 = p3[j] - u;
        const TOut y0 = B2 * (v + M[0] * d1 + M[1] * d2 + M[2] * d3);
        const TOut y1 = B2 * (v + M[3] * d1 + M[4] * d2 + M[5] * d3);
        const TOut y2 = B2 * (v + M[6] * d1 + M[7] * d2 + M[8] * d3);
        yLast[j] = y0;
        p1[j] = y0;
        p2[j] = y1;
        p3[j] = y2;
    }

    for (unsigned long i = sizeY - 1; i > 0; --i) {
        TOut* y = dest + (i - 1) * X;
        unsigned long j = 0;
        for (; j < blocked; j += 16) {
            for (unsigned long k = j; k < j + 16; ++k) {
                const TOut v = B2 * y[k] + b1 * p1[k] + b2 * p2[k] + b3 * p3[k];
                y[k] = v;
                p0[k] = v;
            }
        }
        for (; j < X; ++j) {
            const TOut v = B2 * y[j] + b1 * p1[j] + b2 * p2[j] + b3 * p3[j];
            y[j] = v;
            p0[j] = v;
        }
        rotate();
    }
}

} // namespace YvVRecursiveFilterHelpers
} // namespace qv

#endif
