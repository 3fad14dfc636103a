#ifndef QV_MEDIAOUT_EXTRACTORTESTUTIL_H
#define QV_MEDIAOUT_EXTRACTORTESTUTIL_H

// Checks shared by the extractor test programs (with and without an application object).

#include <libbasics/paldatagenerator.h>
#include <libmediaout/qvqimageextractor.h>

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace qv {
namespace mediaouttest {

// A palette of three coloured nodes, the low end not black, so that masked levels stand out.
inline QvPalette colourPalette(int cropMin, int cropMax)
{
    QvPalette p;
    p._cropMinInt = cropMin;
    p._cropMaxInt = cropMax;
    p._nodes = {PalNode(0.f, PalColor(0.2f, 0.4f, 0.6f)), PalNode(0.5f, PalColor(1.f, 0.f, 0.f)),
                PalNode(1.f, PalColor(1.f, 1.f, 0.5f))};
    return p;
}

inline std::vector<unsigned int> table(const QvPalette& p, int flags, int level)
{
    std::vector<unsigned int> t;
    PalDataGenerator<LerpQRGB<IdxSigned16>>()(p, t, flags, static_cast<unsigned short>(level));
    return t;
}

// Every pixel of the image is the table's entry for the frame value at the same place.
template <class T>
void expectLookedUp(const QImage& image, const std::vector<T>& frame, const std::vector<unsigned int>& lut)
{
    ASSERT_EQ(std::size_t(image.width()) * std::size_t(image.height()), frame.size());
    int bad = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const T v = frame[std::size_t(y) * std::size_t(image.width()) + std::size_t(x)];
            if (image.pixel(x, y) != lut[static_cast<unsigned short>(v)] && bad++ < 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") value " << int(v);
        }
    EXPECT_EQ(bad, 0);
}

// Scale-bar cases: field of view, output width (CROP when below the input width of 500), the
// bar in micrometres and in pixels.
struct ScaleCase
{
    float fov;
    unsigned int outputW;
    int length;
    int barPixels;
};

inline const std::vector<ScaleCase>& scaleCases()
{
    static const std::vector<ScaleCase> cases = {
        {300.f, 500, 20, 33},  // 20 * 500 / 300 = 33.3
        {600.f, 500, 50, 42},  // 50 * 500 / 600 = 41.7
        {120.f, 500, 10, 42},  // 10 * 500 / 120 = 41.7
        {800.f, 500, 100, 63}, // 50 * round(1.6); 100 * 500 / 800 = 62.5
        {600.f, 250, 20, 17},  // cropped to half: 300 um shown, 20 * 250 / 300 = 16.7
    };
    return cases;
}

// Runs the scale-bar table on extractors made by `make`; textWidth gives the label width the
// variant measures. Checks label, bar ends and label column against the placement rule.
template <class Make, class TextWidth>
void checkScaleTable(Make make, TextWidth textWidth)
{
    for (const ScaleCase& c : scaleCases()) {
        SCOPED_TRACE(c.fov);
        SCOPED_TRACE(c.outputW);
        std::unique_ptr<QvQImageExtractor> ex(make(500u, 400u, QV_SHORT));
        ex->useScaleBarOn(c.fov, c.fov * 0.8f, false);
        if (c.outputW != 500)
            ex->setOutputSize(c.outputW, 400, false);
        std::vector<short> frame(500 * 400, 0);
        const void* buffer = frame.data();
        const QImage image = ex->getNextImage(buffer);
        const int W = int(c.outputW), H = 400;
        ASSERT_EQ(image.width(), W);
        EXPECT_EQ(ex->scaleText(), QStringLiteral("%1 %2m").arg(c.length).arg(QChar(0xB5)));
        const int b = ex->scalePtB().x() - ex->scalePtA().x();
        EXPECT_EQ(b, c.barPixels);
        EXPECT_EQ(ex->scalePtA().y(), H - 35);
        EXPECT_EQ(ex->scalePtB().y(), H - 35);
        const int t = textWidth(*ex);
        const int m = std::max(b, t);
        EXPECT_EQ(ex->scalePtA().x(), W - (b + m) / 2 - 15);
        EXPECT_EQ(ex->scaleTextPt().x(), W - (m + t) / 2 - 15);
        if (t > b) { // the label is right-aligned, the bar centred over it
            EXPECT_EQ(ex->scaleTextPt().x() + t, W - 15);
        }
        // The white bar on its row, between the computed ends; the frame around stays black.
        for (int x = ex->scalePtA().x(); x <= ex->scalePtB().x(); ++x)
            ASSERT_EQ(image.pixel(x, H - 35), 0xFFFFFFFFu) << x;
        EXPECT_NE(image.pixel(ex->scalePtA().x() - 4, H - 35), 0xFFFFFFFFu);
        EXPECT_NE(image.pixel(ex->scalePtB().x() + 4, H - 35), 0xFFFFFFFFu);
        EXPECT_EQ(image.pixel(W / 2, 10), 0xFF000000u);
    }
}

inline std::vector<float> badFields()
{
    return {0.f, -1.f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
}

} // namespace mediaouttest
} // namespace qv

#endif
