/*
 * Resamples each row of a 16-bit frame at sine-spaced positions. transform() compares the angles
 * and width with those of the stored table and has _precompute() rebuild it when they differ
 * enough; then it blends two neighbouring input pixels into each output pixel. The table holds
 * index and weight in turn and depends on the column alone, so one table serves all rows.
 */
#include <libprobefit/fastdistortiontransformation.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qv {

FastDistortionTransformation::FastDistortionTransformation() : _t0(0.0), _t1(0.0), _width(0) {}

FastDistortionTransformation::~FastDistortionTransformation() = default;

void FastDistortionTransformation::_precompute(double t0, double t1, unsigned int width)
{
    _t0 = t0;
    _t1 = t1;
    _width = width;
    _lut.resize(2 * static_cast<std::size_t>(width));
    if (width < 2)
        return;
    const double wm1 = static_cast<double>(width - 1);
    const double sin0 = std::sin(t0);
    const double sin1 = std::sin(t1);
    // Equal angles (both zero included) are the formulas' limit, the identity.
    const bool identity = t0 == t1;
    for (unsigned int i = 0; i < width; ++i) {
        double pos = i;
        if (!identity) {
            const double s = std::clamp(sin0 + (i / wm1) * (sin1 - sin0), -1.0, 1.0);
            // With t0 = 0, t1 = pi/2 and width 5, column 2 has s = 0.5, so pos = 4 * (pi/6) /
            // (pi/2) = 1.333, stored as idx 1 and weight 21845.
            pos = wm1 * ((std::asin(s) - t0) / (t1 - t0));
        }
        // Angles outside [-pi/2, pi/2] may carry the position off the row.
        if (!(pos >= 0.0))
            pos = 0.0;
        pos = std::min(pos, wm1);
        double idx = std::floor(pos);
        unsigned int w;
        if (idx >= wm1) {
            // The last column, read as the full weight of the next one from the column before.
            idx = wm1 - 1.0;
            w = 65536;
        } else {
            w = static_cast<unsigned int>(std::floor((pos - idx) * 65535.0 + 0.5));
        }
        _lut[2 * i] = static_cast<unsigned int>(idx);
        _lut[2 * i + 1] = w;
    }
}

void FastDistortionTransformation::transform(double t0, double t1, unsigned int width, unsigned int height,
                                             const std::uint16_t* input, std::uint16_t* output)
{
    if (width == 0 || height == 0)
        return;
    if (width == 1) {
        std::memcpy(output, input, static_cast<std::size_t>(height) * sizeof(std::uint16_t));
        return;
    }
    // The comparison is with the angles the table was built for, not those of the last call, so
    // slow drift adds up until it forces a rebuild. The initial _width of 0 makes the first call
    // that gets here build the table.
    if (std::fabs(_t0 - t0) > 0.001 || std::fabs(_t1 - t1) > 0.001 || width != _width)
        _precompute(t0, t1, width);
    // Every index is at most width - 2: no read leaves the row, also on the last row. Four
    // rows share each table read.
    const unsigned int* lut = _lut.data();
    const std::size_t w = width;
    unsigned int r = 0;
    for (; r + 4 <= height; r += 4) {
        const std::uint16_t* in0 = input + r * w;
        const std::uint16_t* in1 = in0 + w;
        const std::uint16_t* in2 = in1 + w;
        const std::uint16_t* in3 = in2 + w;
        std::uint16_t* out0 = output + r * w;
        std::uint16_t* out1 = out0 + w;
        std::uint16_t* out2 = out1 + w;
        std::uint16_t* out3 = out2 + w;
        for (unsigned int j = 0; j < width; ++j) {
            const unsigned int idx = lut[2 * j];
            const std::uint32_t wb = lut[2 * j + 1];
            // The weights sum to 65536, so a flat area keeps its value, and the largest sum, 65536
            // * 65535, still fits in 32 bits.
            const std::uint32_t wa = 65536u - wb;
            out0[j] = static_cast<std::uint16_t>((wa * in0[idx] + wb * in0[idx + 1]) >> 16);
            out1[j] = static_cast<std::uint16_t>((wa * in1[idx] + wb * in1[idx + 1]) >> 16);
            out2[j] = static_cast<std::uint16_t>((wa * in2[idx] + wb * in2[idx + 1]) >> 16);
            out3[j] = static_cast<std::uint16_t>((wa * in3[idx] + wb * in3[idx + 1]) >> 16);
        }
    }
    // Takes the 0 to 3 rows left by the block loop: for height 10, rows 8 and 9.
    for (; r < height; ++r) {
        const std::uint16_t* in = input + r * w;
        std::uint16_t* out = output + r * w;
        for (unsigned int j = 0; j < width; ++j) {
            const unsigned int idx = lut[2 * j];
            const std::uint32_t wb = lut[2 * j + 1];
            out[j] = static_cast<std::uint16_t>(((65536u - wb) * in[idx] + wb * in[idx + 1]) >> 16);
        }
    }
}

} // namespace qv
