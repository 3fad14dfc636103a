#ifndef QV_IMAGEPIXELTYPES_H
#define QV_IMAGEPIXELTYPES_H

#include <cstdint>

namespace qv {

// Pixel types shared by the image-processing code.
typedef unsigned short raw_type; // raw frames and fibre images, unsigned 16-bit
typedef short disp_type;         // display frames, signed 16-bit
typedef raw_type RawPixelType;
typedef unsigned char MaskPixelType;  // masks: non-zero keeps the pixel
typedef std::uint32_t LabelPixelType; // fibre labels: 0 background, k for fibre k

} // namespace qv

#endif
