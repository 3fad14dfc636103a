#ifndef QV_TEST_TESTPALETTE_H
#define QV_TEST_TESTPALETTE_H

#include <libbasics/qvpalette.h>

#include <QColor>
#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qv {
namespace test {

// Red at 0, green at 0.5, blue at 1 over the levels 0 .. 1000.
inline QvPalette threeColours()
{
    QvPalette p;
    p.initDefault();
    p._nodes.clear();
    p._nodes.push_back(PalNode {0.0f, PalColor {1.f, 0.f, 0.f}});
    p._nodes.push_back(PalNode {0.5f, PalColor {0.f, 1.f, 0.f}});
    p._nodes.push_back(PalNode {1.0f, PalColor {0.f, 0.f, 1.f}});
    p._cropMinInt = 0;
    p._cropMaxInt = 1000;
    return p;
}

// The colour of a level under threeColours(), worked out from the palette rule:
// nodes at levels 0, 500, 1000, linear between, the end colours outside.
inline QRgb expectedColour(int level)
{
    const double t = std::min(std::max(level / 1000.0, 0.0), 1.0);
    double r, g, b;
    if (t <= 0.5) {
        r = 1 - t / 0.5;
        g = t / 0.5;
        b = 0;
    } else {
        r = 0;
        g = 1 - (t - 0.5) / 0.5;
        b = (t - 0.5) / 0.5;
    }
    auto q = [](double v) { return static_cast<int>(std::floor(v * 255 + 0.5)); };
    return qRgb(q(r), q(g), q(b));
}

// Largest difference of the red, green and blue components.
inline int channelDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

} // namespace test
} // namespace qv

#endif
