#ifndef QV_PALDATAGENERATOR_H
#define QV_PALDATAGENERATOR_H

#include <libbasics/mathutil.h>
#include <libbasics/qvpalette.h>

#include <cmath>
#include <vector>

namespace qv {

enum PalIndexType
{
    IdxSigned8 = 0,
    IdxUnsigned8 = 1,
    IdxSigned16 = 2,
    IdxUnsigned16 = 3
};

// Bits of the generators' generationFlags. "Black" clears red, green and blue and keeps alpha;
// "transparent" clears the whole entry.
enum GenerationFlags
{
    Default = 0,
    MakeMinValueTransparent = 1,
    MakeMinValueBlack = 2,
    MakeSpecificValueTransparent = 4,
    MakeSpecificValueBlack = 8
};

// Value range of an index type. A value's table entry is its raw bit pattern read unsigned
// (for signed types the minimum value sits at entry 128 or 32768).
template <PalIndexType T>
struct PalIndexTraits;

template <>
struct PalIndexTraits<IdxSigned8>
{
    static constexpr int minValue = -128;
    static constexpr int maxValue = 127;
    using MaskLevel = unsigned char;
};

template <>
struct PalIndexTraits<IdxUnsigned8>
{
    static constexpr int minValue = 0;
    static constexpr int maxValue = 255;
    using MaskLevel = unsigned char;
};

template <>
struct PalIndexTraits<IdxSigned16>
{
    static constexpr int minValue = -32768;
    static constexpr int maxValue = 32767;
    using MaskLevel = unsigned short;
};

namespace detail {

// Colour of every value from minValue to maxValue (element v - minValue); empty when the
// palette has no node. Positions, crop values and transfer-function results of any size are
// handled without leaving the range.
std::vector<PalColor> paletteColours(const QvPalette& pal, int minValue, int maxValue);

// A component in [0, 1] as a byte: round(255 * c) half up, saturated to 0..255 (NaN gives 0).
inline unsigned char colourByte(float c)
{
    return std::isnan(c) ? 0 : saturatingRound<unsigned char>(255.0 * double(c));
}

} // namespace detail

// Packed colour entries (QRgb layout): alpha 255 in the top byte, then red, green, blue.
template <PalIndexType T>
struct LerpQRGB
{
    using Index = PalIndexTraits<T>;
    using value_type = unsigned int;
    static constexpr int entryWidth = 1;
    static void pack(const PalColor& c, value_type* e)
    {
        e[0] = 0xFF000000u | (unsigned(detail::colourByte(c._r)) << 16) | (unsigned(detail::colourByte(c._g)) << 8) |
               unsigned(detail::colourByte(c._b));
    }
    static void makeBlack(value_type* e) { e[0] &= 0xFF000000u; }
    static void makeTransparent(value_type* e) { e[0] = 0; }
};

// Three bytes per entry: red, green, blue.
template <PalIndexType T>
struct LerpRGB
{
    using Index = PalIndexTraits<T>;
    using value_type = unsigned char;
    static constexpr int entryWidth = 3;
    static void pack(const PalColor& c, value_type* e)
    {
        e[0] = detail::colourByte(c._r);
        e[1] = detail::colourByte(c._g);
        e[2] = detail::colourByte(c._b);
    }
    static void makeBlack(value_type* e) { e[0] = e[1] = e[2] = 0; }
    static void makeTransparent(value_type* e) { makeBlack(e); }
};

// Four bytes per entry: red, green, blue, alpha 255.
template <PalIndexType T>
struct LerpRGBA
{
    using Index = PalIndexTraits<T>;
    using value_type = unsigned char;
    static constexpr int entryWidth = 4;
    static void pack(const PalColor& c, value_type* e)
    {
        LerpRGB<T>::pack(c, e);
        e[3] = 255;
    }
    static void makeBlack(value_type* e) { LerpRGB<T>::makeBlack(e); }
    static void makeTransparent(value_type* e) { e[0] = e[1] = e[2] = e[3] = 0; }
};

// Three floats per entry, components in [0, 1], not quantised.
template <PalIndexType T>
struct LerpFloat
{
    using Index = PalIndexTraits<T>;
    using value_type = float;
    static constexpr int entryWidth = 3;
    static void pack(const PalColor& c, value_type* e)
    {
        e[0] = c._r;
        e[1] = c._g;
        e[2] = c._b;
    }
    static void makeBlack(value_type* e) { e[0] = e[1] = e[2] = 0.f; }
    static void makeTransparent(value_type* e) { makeBlack(e); }
};

// Fills a colour look-up table from a palette: one entry (Policy::entryWidth elements) per value
// of the policy's index type, at the value's raw bit pattern.
//
// The first and last nodes sit at start = round(cropMin + (cropMax - cropMin) * position), and
// likewise end (round = half up). A start below the type's minimum lowers cropMin to that
// minimum, an end above its maximum lowers cropMax to that maximum, so the nodes are compressed
// into the type's range rather than cut. Values below the first node take the low colour,
// values above the last the high colour (the signal colours with _saturationSignal, else the
// first and last node colours); between nodes colours are interpolated linearly, or, with a
// transfer function, looked up at its bent position between the first and last node.
// A palette without nodes leaves `buffer` untouched; otherwise every entry is written.
template <class Policy>
class PalDataGenerator
{
public:
    using Buffer = std::vector<typename Policy::value_type>;
    using MaskLevel = typename Policy::Index::MaskLevel;

    // specificMaskLevel is a raw table index, used by the MakeSpecificValue flags.
    void operator()(const QvPalette& palref, Buffer& buffer, int generationFlags, MaskLevel specificMaskLevel) const
    {
        constexpr int minValue = Policy::Index::minValue;
        constexpr int maxValue = Policy::Index::maxValue;
        constexpr unsigned size = unsigned(maxValue - minValue + 1);
        constexpr int width = Policy::entryWidth;

        const std::vector<PalColor> colours = detail::paletteColours(palref, minValue, maxValue);
        if (colours.empty())
            return;
        buffer.resize(std::size_t(size) * width);
        for (int v = minValue; v <= maxValue; ++v)
            Policy::pack(colours[std::size_t(v - minValue)], entry(buffer, unsigned(v) & (size - 1)));

        const unsigned minEntry = unsigned(minValue) & (size - 1);
        const unsigned specificEntry = unsigned(specificMaskLevel) & (size - 1);
        if (generationFlags & MakeMinValueTransparent)
            Policy::makeTransparent(entry(buffer, minEntry));
        if (generationFlags & MakeMinValueBlack)
            Policy::makeBlack(entry(buffer, minEntry));
        if (generationFlags & MakeSpecificValueTransparent)
            Policy::makeTransparent(entry(buffer, specificEntry));
        if (generationFlags & MakeSpecificValueBlack)
            Policy::makeBlack(entry(buffer, specificEntry));
    }

private:
    static typename Policy::value_type* entry(Buffer& buffer, unsigned index)
    {
        return buffer.data() + std::size_t(index) * Policy::entryWidth;
    }
};

// Holds one generated table; pass _dataVec to PalDataGenerator<Policy>. The second parameter
// carries no behaviour.
template <class Policy, bool Flag = false>
struct PalLookup
{
    std::vector<typename Policy::value_type> _dataVec;
};

} // namespace qv

#endif
