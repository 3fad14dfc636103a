#ifndef QV_FOVDIVINATOR_H
#define QV_FOVDIVINATOR_H

#include <cstdint>

namespace qv {

// Recognises a known probe and scanner format from the raw frame size and the proximal
// field of view spanned by the fibres, and gives the display width configured for it
// (section "ips", record fov_xsize). The caller fills the members directly.
class FovDivinator
{
public:
    FovDivinator() = default;

    // Display width in pixels; 0 when the format is unknown or the inputs do not suffice.
    int getSmartOutputPixelWidth() const;

    float _pfovx = 0;     // proximal field of view spanned by the fibres in x
    float _pfovy = 0;     // and in y
    std::int32_t _sx = 0; // raw frame width, pixels
    std::int32_t _sy = 0; // raw frame height, pixels
};

} // namespace qv

#endif
