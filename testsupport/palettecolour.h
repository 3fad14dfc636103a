#ifndef QV_TEST_PALETTECOLOUR_H
#define QV_TEST_PALETTECOLOUR_H

// The colour a palette gives a level, worked out by the tests from the palette rule
// alone: node positions 0..1 span the window [_cropMinInt, _cropMaxInt], colours are
// linear between nodes, the end nodes' colours hold outside; components as bytes
// rounded half up. Header only.

#include <libbasics/qvpalette.h>

#include <QColor>

#include <algorithm>
#include <cmath>

namespace qv {
namespace test {

inline QRgb paletteColour(const QvPalette& palette, int level)
{
    const PalNodeList& nodes = palette._nodes;
    if (nodes.empty())
        return qRgb(0, 0, 0);
    const double span = double(palette._cropMaxInt) - double(palette._cropMinInt);
    const double t = span > 0 ? (level - double(palette._cropMinInt)) / span : (level < palette._cropMinInt ? 0 : 1);
    PalColor c = nodes.front()._col;
    if (t >= nodes.back()._val) {
        c = nodes.back()._col;
    } else {
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (t < nodes[i]._val) {
                const PalNode& a = nodes[i - 1];
                const PalNode& b = nodes[i];
                const double f = t <= a._val ? 0.0 : (t - a._val) / (b._val - a._val);
                c = PalColor(float(a._col._r + f * (b._col._r - a._col._r)),
                             float(a._col._g + f * (b._col._g - a._col._g)),
                             float(a._col._b + f * (b._col._b - a._col._b)));
                break;
            }
    }
    auto q = [](double v) { return int(std::floor(std::min(1.0, std::max(0.0, v)) * 255.0 + 0.5)); };
    return qRgb(q(c._r), q(c._g), q(c._b));
}

// Red at the window's bottom, green in its middle, blue at its top.
inline QvPalette threeColourPalette(int cropMin, int cropMax)
{
    QvPalette p;
    p.initDefault();
    p._nodes = {PalNode(0.0f, PalColor(1.f, 0.f, 0.f)), PalNode(0.5f, PalColor(0.f, 1.f, 0.f)),
                PalNode(1.0f, PalColor(0.f, 0.f, 1.f))};
    p._cropMinInt = cropMin;
    p._cropMaxInt = cropMax;
    return p;
}

// Largest difference of the red, green and blue bytes.
inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace test
} // namespace qv

#endif
