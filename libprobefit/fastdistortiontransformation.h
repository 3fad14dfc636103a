#ifndef QV_LIBPROBEFIT_FASTDISTORTIONTRANSFORMATION_H
#define QV_LIBPROBEFIT_FASTDISTORTIONTRANSFORMATION_H

#include <cstdint>
#include <vector>

namespace qv {

// Scan-distortion correction of whole 16-bit frames through a per-column table: each output
// column reads two neighbouring raw columns of its row with a 16-bit fixed-point weight
// (the reverse distortion in pixel units). The table is rebuilt when an angle moves by more
// than 0.001 or the width changes. Not thread-safe: one object serves one caller at a time.
class FastDistortionTransformation
{
public:
    FastDistortionTransformation();
    ~FastDistortionTransformation();

    // Corrects the width x height frame `input` (row by row) into `output`, a distinct
    // buffer of the same size. A width or height of 0 does nothing; a width of 1 copies.
    void transform(double t0, double t1, unsigned int width, unsigned int height, const std::uint16_t* input,
                   std::uint16_t* output);

private:
    // Per output column: the raw column idx in [0, width - 2] and the weight of column
    // idx + 1 in [0, 65536] (65536 only where the raw position is the last column).
    void _precompute(double t0, double t1, unsigned int width);

    std::vector<unsigned int> _lut;
    double _t0;
    double _t1;
    unsigned int _width;
};

} // namespace qv

#endif
