/*
 * Scales 16-bit images by blending up to four source pixels around each target position in integer
 * arithmetic. Column positions and weights are computed once and shared by the rows; each row then
 * blends two source rows, or just one when its vertical weight is zero. The tests for zero weights
 * also keep the reads inside the source, so they are more than shortcuts.
 */
#include <libmediaout/integerimageresize.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

// Step between target samples in 16.16 source positions; a target side of 1 stays on source 0.
inline std::uint32_t fixedStep(unsigned int sourceSide, unsigned int targetSide)
{
    if (targetSide <= 1)
        return 0;
    // The division rounds down, so the last target sample cannot pass the last source one: 3 to 5
    // samples gives 131072 / 4 = 32768, half a pixel a step. The shift needs sourceSide - 1 to fit
    // 16 bits.
    return (std::uint32_t(sourceSide - 1) << 16) / std::uint32_t(targetSide - 1);
}

} // namespace

template <class TIn, class TOut, class TAcc, int FracBits>
void resizeIntegerImageFastBilinear(const TIn* src_ptr, unsigned int owidth, unsigned int oheight, TOut* dest_ptr,
                                    unsigned int width, unsigned int height)
{
    static_assert(FracBits > 0 && FracBits <= 16, "weights are taken from the 16 fraction bits");
    constexpr int weightShift = 16 - FracBits;
    constexpr TAcc one = TAcc(1) << FracBits;
    constexpr std::uint32_t weightMask = (std::uint32_t(1) << FracBits) - 1;

    if (height == 0 || width == 0)
        return;
    // Has to come before fixedStep, where sourceSide - 1 would wrap round for a side of 0.
    if (owidth == 0 || oheight == 0) {
        std::fill(dest_ptr, dest_ptr + std::size_t(width) * height, TOut(0));
        return;
    }

    const std::uint32_t stepY = fixedStep(oheight, height);
    const std::uint32_t stepX = fixedStep(owidth, width);

    // Source column and weight of every target column, computed once.
    std::vector<std::uint32_t> cols(width);
    std::vector<TAcc> fxs(width);
    for (unsigned int j = 0; j < width; ++j) {
        const std::uint32_t q = j * stepX;
        cols[j] = q >> 16;
        fxs[j] = TAcc((q >> weightShift) & weightMask);
    }

    for (unsigned int i = 0; i < height; ++i) {
        const std::uint32_t p = i * stepY;
        const std::uint32_t r = p >> 16;
        const TAcc fy = TAcc((p >> weightShift) & weightMask);
        const TIn* row0 = src_ptr + std::size_t(r) * owidth;
        TOut* out = dest_ptr + std::size_t(i) * width;
        if (fy != 0) {
            // A non-zero fraction puts r below the last source row.
            const TIn* row1 = row0 + owidth;
            for (unsigned int j = 0; j < width; ++j) {
                const std::uint32_t c = cols[j];
                const TAcc fx = fxs[j];
                TAcc top = TAcc(row0[c]) * (one - fx);
                TAcc bottom = TAcc(row1[c]) * (one - fx);
                if (fx != 0) { // c + 1 exists only then
                    top += TAcc(row0[c + 1]) * fx;
                    bottom += TAcc(row1[c + 1]) * fx;
                }
                out[j] = TOut(((one - fy) * top + fy * bottom) >> (2 * FracBits));
            }
        } else {
            for (unsigned int j = 0; j < width; ++j) {
                const std::uint32_t c = cols[j];
                const TAcc fx = fxs[j];
                // Only the horizontal weight was applied, hence the single shift: 10 and 11 at
                // weight 128 give 2688 >> 8 = 10, with the half dropped.
                out[j] =
                    fx != 0 ? TOut((TAcc(row0[c]) * (one - fx) + TAcc(row0[c + 1]) * fx) >> FracBits) : TOut(row0[c]);
            }
        }
    }
}

// The weights of a pixel add up to 65536 with 8 bits, so the extreme sums, 32767 * 65536 and
// -32768 * 65536, just fit a 32-bit int.
template void resizeIntegerImageFastBilinear<short, short, int, 8>(const short*, unsigned int, unsigned int, short*,
                                                                   unsigned int, unsigned int);
template void resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(
    const unsigned short*, unsigned int, unsigned int, unsigned short*, unsigned int, unsigned int);

} // namespace qv
