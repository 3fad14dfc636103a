/*
 * Clears the neighbourhood, then marks the centre and one or both box diagonals. Half of a
 * diagonal is computed and the other half mirrored through the centre, so the element stays
 * point-symmetric.
 */
#ifndef LIBITKEXTRAS_ITKBINARYLINESTRUCTURINGELEMENT_HXX
#define LIBITKEXTRAS_ITKBINARYLINESTRUCTURINGELEMENT_HXX

#include <libitkextras/itkBinaryLineStructuringElement.h>

#include <cmath>

namespace itk {

template <typename TPixel, unsigned int VDimension, typename TAllocator>
void BinaryLineStructuringElement<TPixel, VDimension, TAllocator>::CreateStructuringElement()
{
    const long sx = static_cast<long>(this->GetSize(0));
    const long sy = static_cast<long>(this->GetSize(1));
    for (unsigned int i = 0; i < this->Size(); ++i)
        (*this)[i] = TPixel(false);
    if (sx == 0 || sy == 0)
        return;

    const long cx = (sx - 1) / 2;
    const long cy = (sy - 1) / 2;
    // Elements are stored row after row, the column running fastest.
    const auto set = [this, sx, cx, cy](long x, long y) {
        (*this)[static_cast<unsigned int>(y * sx + x)] = TPixel(true);
        (*this)[static_cast<unsigned int>((2 * cy - y) * sx + (2 * cx - x))] = TPixel(true);
    };
    set(cx, cy);

    // Angle 0 gives a sine of exactly 0 and draws both diagonals; at 90 degrees rounding leaves a
    // tiny positive cosine, so only the first is drawn.
    const double theta = static_cast<double>(m_angle) * M_PI / 180.0;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    const long A = sx - 1;
    const long B = sy - 1;
    // Quotients in extended precision, stored as float, then truncated toward zero.
    const auto coord = [](long double v) { return static_cast<long>(static_cast<float>(v)); };

    if ((c >= 0 && s >= 0) || (c <= 0 && s <= 0)) {
        // Stepping along the longer side leaves no gaps and keeps the divisor above zero whenever
        // the loop runs. For a 5 by 3 box, i = 0 and 1 give (0, 2) and (1, 1), mirrored to (4, 0)
        // and (3, 1).
        if (sx >= sy)
            for (long i = 0; i < A / 2; ++i)
                set(i, coord(B - static_cast<long double>(B) * i / A));
        else
            for (long j = 0; j < B / 2; ++j)
                set(coord(A - static_cast<long double>(A) * (B - j) / B), B - j);
    }
    if ((c >= 0 && s <= 0) || (c <= 0 && s >= 0)) {
        if (sx >= sy)
            for (long i = 0; i < A / 2; ++i)
                set(i, coord(static_cast<long double>(B) * i / A));
        else
            for (long j = 0; j < B / 2; ++j)
                set(coord(static_cast<long double>(A) * j / B), j);
    }
}

} // namespace itk

#endif
