#ifndef QV_LIBMEDIAOUT_MOVIEAVERAGE_H
#define QV_LIBMEDIAOUT_MOVIEAVERAGE_H

#include <libmoviestore/dataiocommon.h>

namespace qv {

// Accumulator of the per-pixel sums when the movie joiner averages an input of `frames` frames:
// the bits of its integer type, 0 for double, -1 when the pixel type cannot be averaged.
// 16-bit pixels switch to 64 bits from 65537 frames, before a sum can overflow 32 bits.
int averageAccumulatorBits(QVImagePixelType type, unsigned frames);

} // namespace qv

#endif
