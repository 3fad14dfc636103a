// The extractor in a process without an application object: rendering, the no-application
// variant's scale bar, and the factory's choice there.

#include "extractortestutil.h"

#include <libjournal/logcapture.h>
#include <libmediaout/integerimageresize.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmediaout/qvqimageextractornoqapp.h>
#include <libutilkit/autocontrasthelper.h>

#include <expectthrown.h>

// Both macros must come before CImg.h, which reads them as it is parsed; with display set to 0 the
// library is built without its window code.
#define cimg_display 0
#define cimg_verbosity 0
#include <CImg.h>

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using qv::QvQImageExtractor;
using qv::QvQImageExtractorNoQApp;
using namespace qv::mediaouttest;

const qv::test::Thrown kZeroScale {QStringLiteral("QIMAGEEXTRACTOR_ERROR"), "Zero sized scale!", qv::SOFTWARE,
                                   "exporter.qvqimageextractor"};

// A frame of w x h values: a diagonal ramp over the whole type, with the type's ends present.
template <class T>
std::vector<T> rampFrame(unsigned w, unsigned h)
{
    std::vector<T> f(std::size_t(w) * h);
    // The factor 2477 is odd, so no value repeats within the first 65536 pixels. For i = 14 the
    // product 34678 stays 34678 as unsigned short and becomes -30858 as short.
    for (std::size_t i = 0; i < f.size(); ++i)
        f[i] = T((i * 2477u) & 0xFFFFu);
    // The first three pixels are overwritten, so a frame needs at least three. For an unsigned
    // type T(-1) equals the maximum, so pixels 1 and 2 are then both 65535.
    f[0] = std::numeric_limits<T>::min();
    f[1] = std::numeric_limits<T>::max();
    f[2] = T(-1);
    return f;
}

template <class T>
QImage render(QvQImageExtractor& ex, const std::vector<T>& frame)
{
    // Only a bare pointer reaches the extractor: the vector must hold input width times input
    // height values of the pixel type that ex was built with.
    const void* buffer = frame.data();
    return ex.getNextImage(buffer);
}

TEST(ExtractorNoApp, FactoryGivesTheNoApplicationVariant)
{
    // Precondition of the whole test: had the process an application object, the factory's choice
    // below would prove nothing.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    std::unique_ptr<QvQImageExtractor> here(qv::QvQImageExtractorFactory::create(8, 8, QV_SHORT));
    EXPECT_NE(dynamic_cast<QvQImageExtractorNoQApp*>(here.get()), nullptr);
    std::unique_ptr<QvQImageExtractor> worker;
    // The thread is joined at once, so worker is set before it is examined.
    std::thread([&] { worker.reset(qv::QvQImageExtractorFactory::create(8, 8, QV_SHORT)); }).join();
    EXPECT_NE(dynamic_cast<QvQImageExtractorNoQApp*>(worker.get()), nullptr);

    // Asking for an application object is ignored by this variant.
    here->useScaleBarOn(300.f, 300.f, true);
    EXPECT_FALSE(here->createdQApp());
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(ExtractorNoApp, SignedFramesTakeTheGeneratorsEntries)
{
    QvQImageExtractorNoQApp ex(64, 48, QV_SHORT);
    ex._palette = colourPalette(-1000, 20000);
    const std::vector<short> frame = rampFrame<short>(64, 48);
    const QImage image = render(ex, frame);
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // The expected table is built apart from the extractor, from the same palette, and
    // expectLookedUp then compares each pixel with the entry for its value.
    const std::vector<unsigned int> lut = table(ex._palette, qv::MakeMinValueBlack, 0);
    expectLookedUp(image, frame, lut);
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000u); // -32768: black by default
}

TEST(ExtractorNoApp, UnsignedFramesGoThroughTheSameTable)
{
    QvQImageExtractorNoQApp ex(64, 48, QV_USHORT);
    ex._palette = colourPalette(-1000, 20000);
    std::vector<unsigned short> frame = rampFrame<unsigned short>(64, 48);
    // The ramp would put 3 * 2477 = 7431 here; 32768 is planted because its bits are those of the
    // signed minimum.
    frame[3] = 32768;
    const QImage image = render(ex, frame);
    expectLookedUp(image, frame, table(ex._palette, qv::MakeMinValueBlack, 0));

    // A signed extractor with the same palette supplies the reference pixels, so the two pixel
    // types are compared directly and not only through the test's own table.
    QvQImageExtractorNoQApp signedEx(2, 1, QV_SHORT);
    signedEx._palette = ex._palette;
    const QImage s = render(signedEx, std::vector<short> {-1, -32768});
    EXPECT_EQ(image.pixel(1, 0), s.pixel(0, 0)); // 65535 as -1
    EXPECT_EQ(image.pixel(3, 0), s.pixel(1, 0)); // 32768 as -32768
    // The masked entry goes by bit pattern: for unsigned frames the middle value 32768 turns
    // black, not the smallest value 0.
    EXPECT_EQ(image.pixel(3, 0), 0xFF000000u);
}

TEST(ExtractorNoApp, SpecificMaskLevelReplacesTheDefaultOne)
{
    QvQImageExtractorNoQApp ex(4, 1, QV_SHORT);
    ex._palette = colourPalette(-1000, 20000);
    // 500 will be the mask level; its neighbour 501 is there to show a mask that is off by one.
    const std::vector<short> frame {-32768, 500, 501, -1};
    const QImage byDefault = render(ex, frame);
    EXPECT_EQ(byDefault.pixel(0, 0), 0xFF000000u);
    EXPECT_NE(byDefault.pixel(1, 0), 0xFF000000u);

    // Once the flag is set, the level replaces the default mask instead of adding to it: -32768
    // gets its palette colour back and 500 becomes black.
    ex._useSpecificMaskLevel = true;
    ex._maskLevel = 500;
    const QImage specific = render(ex, frame);
    expectLookedUp(specific, frame, table(ex._palette, qv::MakeSpecificValueBlack, 500));
    EXPECT_NE(specific.pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(specific.pixel(1, 0), 0xFF000000u);

    // A palette changed between frames is applied at once, as is a new mask level.
    ex._palette = colourPalette(0, 100);
    // table() casts the level to unsigned short, so -32768 is passed on as 32768, the index
    // expectLookedUp uses for that value.
    ex._maskLevel = -32768;
    const QImage changed = render(ex, frame);
    expectLookedUp(changed, frame, table(ex._palette, qv::MakeSpecificValueBlack, -32768));
    // The first image keeps its pixels while later frames are rendered.
    expectLookedUp(byDefault, frame, table(colourPalette(-1000, 20000), qv::MakeMinValueBlack, 0));
}

TEST(ExtractorNoApp, PaletteWithoutNodesRendersBlack)
{
    QvQImageExtractorNoQApp ex(3, 1, QV_SHORT);
    ex._palette = qv::QvPalette();
    // There is no node to take a colour from, so black is expected for values on both sides of
    // zero.
    const QImage image = render(ex, std::vector<short> {0, 100, -5});
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(image.pixel(x, 0), 0xFF000000u);
}

TEST(ExtractorNoApp, CropCentresTheFrame)
{
    struct Case
    {
        unsigned inW, inH, outW, outH;
    };
    // The cases pad both sides, cut both sides, and mix the two. In the last one the width loses 3
    // columns, 3 / 2 = 1 on the left and 2 on the right, and the height gains 3 rows, 1 above and
    // 2 below.
    for (const Case& c : {Case {4, 3, 8, 7}, Case {8, 8, 4, 4}, Case {6, 3, 3, 6}}) {
        SCOPED_TRACE(testing::Message() << c.inW << "x" << c.inH << " to " << c.outW << "x" << c.outH);
        std::vector<short> frame(c.inW * c.inH);
        // Counting from 1 makes each frame value distinct and keeps 0 for the padding, so a shift
        // by a single pixel shows up.
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = short(i + 1);
        QvQImageExtractorNoQApp ex(c.inW, c.inH, QV_SHORT);
        ex._palette = colourPalette(0, 100);
        // With false as last argument the mode is CROP even where the output is larger than the
        // input.
        ex.setOutputSize(c.outW, c.outH, false);
        EXPECT_EQ(ex.rescaleType(), QvQImageExtractor::CROP);
        const QImage image = render(ex, frame);
        ASSERT_EQ(image.size(), QSize(int(c.outW), int(c.outH)));
        // Padding counts as pixel value 0 and goes through the palette like the rest of the image,
        // so it takes the entry for 0 and not the masked black.
        std::vector<short> want(c.outW * c.outH, 0);
        for (unsigned y = 0; y < c.outH; ++y)
            for (unsigned x = 0; x < c.outW; ++x) {
                // Frame coordinates: the centres of frame and output coincide (integer halves).
                const int fx = int(x) - (int(c.outW) - int(c.inW)) / 2, fy = int(y) - (int(c.outH) - int(c.inH)) / 2;
                // The unsigned difference is taken only where the input is at least as large as
                // the output; otherwise it would wrap. For 4 to 8 columns x = 0 gives 0 - 2 = -2,
                // which the range check below leaves as padding.
                const int sx = c.outW > c.inW ? fx : int(x) + int(c.inW - c.outW) / 2;
                const int sy = c.outH > c.inH ? fy : int(y) + int(c.inH - c.outH) / 2;
                if (sx >= 0 && sy >= 0 && sx < int(c.inW) && sy < int(c.inH))
                    want[y * c.outW + x] = frame[std::size_t(sy) * c.inW + std::size_t(sx)];
            }
        expectLookedUp(image, want, table(ex._palette, qv::MakeMinValueBlack, 0));
    }
}

TEST(ExtractorNoApp, ScaleUsesTheFixedPointResizeOfItsPixelType)
{
    std::vector<unsigned short> frame(100 * 100);
    // The values run from 40000 to 59999, all above the signed range: read as short, 40000 would
    // be -25536. The resize therefore has to work on the unsigned type.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<unsigned short>(40000 + (i * 7) % 20000);
    QvQImageExtractorNoQApp ex(100, 100, QV_USHORT);
    ex._palette = colourPalette(-32768, 32767);
    ex.setOutputSize(200, 200, true);
    EXPECT_EQ(ex.rescaleType(), QvQImageExtractor::SCALE);
    const QImage image = render(ex, frame);
    std::vector<unsigned short> resized(200 * 200);
    // The raw values are resized first and looked up afterwards; interpolating finished colours
    // would give other pixels.
    qv::resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(frame.data(), 100, 100,
                                                                                        resized.data(), 200, 200);
    expectLookedUp(image, resized, table(ex._palette, qv::MakeMinValueBlack, 0));
    EXPECT_EQ(ex._outputW, 200u);

    // Back to the input size keeps the rescale type.
    ex.setOutputSize(100, 100, false);
    EXPECT_EQ(ex.rescaleType(), QvQImageExtractor::SCALE);
}

// Fibre offsets and their values: two frames whose fibre values differ in range.
struct AutoLutFixture
{
    static constexpr unsigned W = 32, H = 24;
    std::vector<unsigned int> offsets;
    std::vector<short> frameA, frameB;
    AutoLutFixture() : frameA(W * H, 0), frameB(W * H, 0)
    {
        // 37 has no common factor with 32 * 24 = 768, so the 40 offsets are distinct, though not
        // ascending: k = 20 gives 740 and k = 21 wraps round to 9.
        for (unsigned k = 0; k < 40; ++k) {
            const unsigned off = (k * 37u) % (W * H);
            offsets.push_back(off);
            // Frame A spans 100 to 490 at the offsets, frame B -2000 to 9700. The sum for B is
            // computed in unsigned arithmetic, and the narrowing to short brings the negative
            // values back.
            frameA[off] = short(100 + 10 * k);
            frameB[off] = short(-2000 + 300 * k);
        }
    }
    std::vector<short> samples(const std::vector<short>& frame) const
    {
        // Collects the values in the order of the offsets, as input for a reference helper that
        // runs beside the extractor's own.
        std::vector<short> s;
        for (unsigned off : offsets)
            s.push_back(frame[off]);
        return s;
    }
};

TEST(ExtractorNoApp, OneShotAsksTheHelperOnceRecurseEveryFrame)
{
    const AutoLutFixture f;
    for (bool oneshot : {true, false}) {
        SCOPED_TRACE(oneshot);
        // A new extractor and a new helper for each mode, so that nothing learned in the one-shot
        // pass reaches the recurse pass.
        QvQImageExtractorNoQApp ex(f.W, f.H, QV_SHORT);
        ex._palette = colourPalette(0, 1000);
        ex._autoLutHelper = std::make_shared<qv::AutoContrastHelper<short>>(ex._palette);
        ex.useAutoLutOn(f.offsets, oneshot);
        EXPECT_EQ(ex.autoLutType(), oneshot ? QvQImageExtractor::ONESHOT : QvQImageExtractor::RECURSE);

        // The reference starts from the same palette and is given A and then B, the order in which
        // the extractor renders them. Each result is copied out before the next call.
        qv::AutoContrastHelper<short> reference(colourPalette(0, 1000));
        std::vector<short> s = f.samples(f.frameA);
        const qv::QvPalette afterA = *reference.getNextPaletteInPlace(s);
        s = f.samples(f.frameB);
        const qv::QvPalette afterB = *reference.getNextPaletteInPlace(s);
        // Were both palettes alike, the two modes could not be told apart below.
        ASSERT_NE(afterA._cropMaxInt, afterB._cropMaxInt);

        const QImage a = render(ex, f.frameA);
        EXPECT_EQ(ex._palette, afterA);
        expectLookedUp(a, f.frameA, table(afterA, qv::MakeMinValueBlack, 0));
        const QImage b = render(ex, f.frameB);
        // One-shot keeps the palette found on frame A while B is rendered; recurse moves on to the
        // one found on B.
        const qv::QvPalette& want = oneshot ? afterA : afterB;
        EXPECT_EQ(ex._palette, want);
        expectLookedUp(b, f.frameB, table(want, qv::MakeMinValueBlack, 0));
    }
}

TEST(ExtractorNoApp, ConfigurationBetweenFramesTakesEffect)
{
    const AutoLutFixture f;
    QvQImageExtractorNoQApp ex(f.W * 10, f.H * 10, QV_SHORT);
    std::vector<short> big(std::size_t(f.W * 10) * f.H * 10, 0);
    // This frame is rendered only so that the scale bar is switched on after the extractor has
    // already worked.
    render(ex, big);
    ex.useScaleBarOn(300.f, 300.f, false);
    const QImage withBar = render(ex, big);
    EXPECT_EQ(ex.scalePtA().y(), int(f.H * 10) - 35);
    EXPECT_EQ(withBar.pixel(ex.scalePtB().x(), ex.scalePtB().y()), 0xFFFFFFFFu);

    QvQImageExtractorNoQApp late(f.W, f.H, QV_SHORT);
    render(late, f.frameA);
    // Frame A was rendered before the call and must not use up the single shot: the first frame
    // after it, B, decides the palette. No helper is assigned here, so the extractor has to
    // provide one that starts from its current palette.
    late.useAutoLutOn(f.offsets, true);
    qv::AutoContrastHelper<short> reference(late._palette);
    std::vector<short> s = f.samples(f.frameB);
    const qv::QvPalette want = *reference.getNextPaletteInPlace(s);
    render(late, f.frameB);
    EXPECT_EQ(late._palette, want);
}

TEST(ExtractorNoApp, FibreValuesAreReadFromTheInputBeforeScaling)
{
    const AutoLutFixture f;
    QvQImageExtractorNoQApp ex(f.W, f.H, QV_SHORT);
    // Offsets count in the input frame. Offset 37 is column 5 of row 1 at the input width of 32,
    // but would be column 37 of row 0 in the output, which is 64 wide.
    ex.setOutputSize(f.W * 2, f.H * 2, true);
    ex.useAutoLutOn(f.offsets, false);
    qv::AutoContrastHelper<short> reference(ex._palette);
    std::vector<short> s = f.samples(f.frameB);
    const qv::QvPalette want = *reference.getNextPaletteInPlace(s);
    render(ex, f.frameB);
    EXPECT_EQ(ex._palette._cropMinInt, want._cropMinInt);
    EXPECT_EQ(ex._palette._cropMaxInt, want._cropMaxInt);
}

TEST(ExtractorNoApp, OffsetsOutsideTheFrameAreDropped)
{
    const AutoLutFixture f;
    QvQImageExtractorNoQApp ex(f.W, f.H, QV_SHORT);
    std::vector<unsigned int> offsets = f.offsets;
    // Valid offsets run from 0 to 767; 768 is the first one past the frame and 0xFFFFFFFF the
    // largest an unsigned int can hold. Both together cause a single warning.
    offsets.push_back(f.W * f.H);
    offsets.push_back(0xFFFFFFFFu);
    // The capture has to exist before the call, since the warning is raised there and not at the
    // next frame.
    qv::LogCapture capture;
    ex.useAutoLutOn(offsets, false);
    const auto warnings = capture.withCode(QStringLiteral("QIMAGEEXTRACTOR_ERROR"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
    EXPECT_EQ(warnings[0].logger, QStringLiteral("exporter.qvqimageextractor"));
    qv::AutoContrastHelper<short> reference(ex._palette);
    std::vector<short> s = f.samples(f.frameB);
    const qv::QvPalette want = *reference.getNextPaletteInPlace(s);
    render(ex, f.frameB);
    EXPECT_EQ(ex._palette, want);

    const qv::test::Thrown noOffsets {QStringLiteral("QIMNOOFFSETS"), "The AutoLUT need a non-empty set of offsets",
                                      qv::SOFTWARE, "exporter.qvqimageextractor"};
    // An empty list and a list with no offset left after the dropping end in the same error.
    qv::test::expectThrown([&] { ex.useAutoLutOn({}, true); }, noOffsets);
    qv::test::expectThrown([&] { ex.useAutoLutOn({f.W * f.H, f.W * f.H + 5}, true); }, noOffsets);
}

TEST(ExtractorNoApp, FloatFramesAreRefused)
{
    // Construction with the float type succeeds; the error is raised only when a frame is
    // rendered, hence the constructor stands outside expectThrown.
    QvQImageExtractorNoQApp ex(4, 4, QV_FLOAT);
    std::vector<float> frame(16, 0.f);
    const void* buffer = frame.data();
    qv::test::expectThrown(
        [&] { ex.getNextImage(buffer); },
        {QStringLiteral("QIMAGEEXTRACTOR_ERROR"), "Unknown Pixel Type", qv::SOFTWARE, "exporter.qvqimageextractor"});
}

TEST(ExtractorNoApp, ScaleBarTable)
{
    // The extractor comes back as a raw pointer, which checkScaleTable takes into a unique_ptr.
    checkScaleTable([](unsigned w, unsigned h, QVImagePixelType t) { return new QvQImageExtractorNoQApp(w, h, t); },
                    [](const QvQImageExtractor& ex) {
                        // Sum of the glyph widths of the font of height 24.
                        const auto& font = cimg_library::CImgList<unsigned char>::font(24, true);
                        int w = 0;
                        // In Latin-1 the micro sign is the single byte 0xB5. Where char is signed
                        // that byte is negative, so it must be cast before it can serve as a glyph
                        // index.
                        for (char c : ex.scaleText().toLatin1())
                            w += font[static_cast<unsigned char>(c)].width();
                        return w;
                    });
}

TEST(ExtractorNoApp, LabelIsDrawnBelowTheBar)
{
    QvQImageExtractorNoQApp ex(500, 400, QV_SHORT);
    ex.useScaleBarOn(300.f, 300.f, false);
    std::vector<short> frame(500 * 400, 0);
    const QImage image = render(ex, frame);
    // White text pixels lie only in the label's rows (top at bar row + 5, font height 24).
    int white = 0;
    // Rows 364 to 366 are left out as the bar's own. The label may then cover rows 370 to 393,
    // from 365 + 5 on for 24 rows.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 500; ++x)
            if (image.pixel(x, y) == 0xFFFFFFFFu && y != 365 && std::abs(y - 365) > 1) {
                ++white;
                EXPECT_GE(y, ex.scaleTextPt().y());
                EXPECT_LT(y, ex.scaleTextPt().y() + 24);
            }
    // Without this lower bound an image with no label at all would pass the loop.
    EXPECT_GT(white, 20);
    EXPECT_EQ(ex.scaleTextPt().y(), 400 - 35 + 5);
}

// FNV-1a of the pixels of rows [top, image height).
std::uint64_t rowsHash(const QImage& image, int top)
{
    // The unsigned 64-bit product is meant to wrap. Bytes are taken from the QRgb value by shifts,
    // blue first and alpha last, so the hash depends neither on byte order nor on padding at the
    // ends of rows.
    std::uint64_t h = 14695981039346656037ull;
    for (int y = top; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            for (int shift = 0; shift < 32; shift += 8) {
                h ^= (p >> shift) & 0xFFu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// The bar and its label, pixel for pixel as they have always been drawn, over a ramp.
TEST(ExtractorNoApp, ScaleBarPixelsAreUnchanged)
{
    struct Case
    {
        unsigned w, h;
        QVImagePixelType type;
        float fov;
        std::uint64_t hash;
    };
    // The hashes also cover the ramp around the bar, so they change with rampFrame and with the
    // extractor's initial palette, not just with the drawing of bar and label.
    const Case cases[] = {
        {500, 400, QV_SHORT, 300.f, 9528872887197118803ull},
        {320, 240, QV_SHORT, 600.f, 5616778158972566739ull},
        {640, 480, QV_USHORT, 240.f, 15264491040149825703ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        QvQImageExtractorNoQApp ex(c.w, c.h, c.type);
        ex.useScaleBarOn(c.fov, c.fov, false);
        const QImage image = c.type == QV_USHORT ? render(ex, rampFrame<unsigned short>(c.w, c.h))
                                                 : render(ex, rampFrame<short>(c.w, c.h));
        // Hashing starts three rows above the bar, at row 362 for a height of 400, to take in what
        // is drawn around the bar's own row.
        EXPECT_EQ(rowsHash(image, ex.scalePtA().y() - 3), c.hash);
    }
}

TEST(ExtractorNoApp, FieldOfViewMustBeFiniteAndPositive)
{
    // NaN needs its own case because it compares false with every number. Each bad value is tried
    // as the first and as the second argument with a good partner, so both must be checked.
    for (float bad : badFields()) {
        SCOPED_TRACE(bad);
        QvQImageExtractorNoQApp ex(100, 100, QV_SHORT);
        qv::test::expectThrown([&] { ex.useScaleBarOn(bad, 300.f, false); }, kZeroScale);
        qv::test::expectThrown([&] { ex.useScaleBarOn(300.f, bad, false); }, kZeroScale);
    }
}

} // namespace
