// The extractor with an application object made before the tests: the Qt variant's scale bar,
// the logo, and the factory on the GUI thread and on a worker thread.

#include "extractortestutil.h"

#include <libmediaout/qvqimageextractorfactory.h>
#include <libmediaout/qvqimageextractornoqapp.h>

#include <expectthrown.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using qv::QvQImageExtractor;
using namespace qv::mediaouttest;

// Makes the application object once, before the first test runs, since fonts and text drawing in
// Qt need one.
class GuiApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { qv::test::ensureGuiApplication(); }
};
// The variable exists so that the registration runs during static initialisation, ahead of the
// test run. GoogleTest owns the environment from then on, so it must not be deleted here.
const ::testing::Environment* const guiEnvironment = ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

TEST(ExtractorGui, FactoryChoosesByThread)
{
    std::unique_ptr<QvQImageExtractor> gui(qv::QvQImageExtractorFactory::create(8, 8, QV_SHORT));
    EXPECT_EQ(dynamic_cast<qv::QvQImageExtractorNoQApp*>(gui.get()), nullptr);
    std::unique_ptr<QvQImageExtractor> worker;
    // Just the creation runs on the other thread. The join ends the statement, so worker is set
    // and no longer shared when it is read below.
    std::thread([&] { worker.reset(qv::QvQImageExtractorFactory::create(8, 8, QV_SHORT)); }).join();
    EXPECT_NE(dynamic_cast<qv::QvQImageExtractorNoQApp*>(worker.get()), nullptr);
}

TEST(ExtractorGui, ScaleBarTable)
{
    // The second function gives the expected text width, measured with the extractor's own font
    // plus 2 pixels, so the table doesn't depend on the fonts installed.
    checkScaleTable(
        [](unsigned w, unsigned h, QVImagePixelType t) { return new QvQImageExtractor(w, h, t); },
        [](const QvQImageExtractor& ex) { return QFontMetrics(ex.font()).boundingRect(ex.scaleText()).width() + 2; });
}

TEST(ExtractorGui, ScaleBarFontAndApplicationObject)
{
    QvQImageExtractor ex(500, 400, QV_SHORT);
    ex.useScaleBarOn(300.f, 300.f, true);
    EXPECT_FALSE(ex.createdQApp()); // one exists already
    EXPECT_EQ(ex.font().pointSize(), 18);
    EXPECT_EQ(ex.font().weight(), 75);
    std::vector<short> frame(500 * 400, 0);
    const void* buffer = frame.data();
    ex.getNextImage(buffer);
    // The baseline is at 390, 10 pixels above the lower edge of the 400-pixel frame.
    EXPECT_EQ(ex.scaleTextPt().y(), 400 - 35 + 25);
}

TEST(ExtractorGui, FieldOfViewMustBeFiniteAndPositive)
{
    const qv::test::Thrown zero {QStringLiteral("QIMAGEEXTRACTOR_ERROR"), "Zero sized scale!", qv::SOFTWARE,
                                 "exporter.qvqimageextractor"};
    // The second field stays valid at 300, so one bad value must be enough to be refused, and with
    // the same error whatever the value is.
    for (float bad : badFields()) {
        SCOPED_TRACE(bad);
        QvQImageExtractor ex(100, 100, QV_SHORT);
        qv::test::expectThrown([&] { ex.useScaleBarOn(bad, 300.f, true); }, zero);
    }
}

// A logo fixture under <root>/share/icon/software/logo_brx.png: a solid colour.
void writeLogo(const QString& root, int w, int h)
{
    // Returns void because the fatal assertions need it; they leave this helper but not the
    // calling test.
    const QString folder = root + QStringLiteral("/share/icon/software");
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage logo(w, h, QImage::Format_RGB32);
    // No black in it, so drawnBox() can tell the logo from a black background.
    logo.fill(QColor(200, 30, 40));
    ASSERT_TRUE(logo.save(folder + QStringLiteral("/logo_brx.png")));
}

// Bounding box of the pixels that are not black.
QRect drawnBox(const QImage& image)
{
    // Starts null, and uniting a null rectangle with another gives the other. An all-black image
    // therefore returns an empty box. The mask in the loop drops alpha, which is opaque even for
    // black pixels.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFFu) != 0)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(ExtractorGui, LogoPlacementAndSize)
{
    struct Case
    {
        int logoW, logoH, W, H, wantW;
    };
    // The width is the smaller of W / 2 and the root of W * H * 0.01 * ratio, with the ratio cut
    // to a whole number. For the third row the root would be 28.3, so the limit of 10 applies.
    const Case cases[] = {
        {60, 20, 400, 300, 60}, // ratio 3: sqrt(400 * 300 * 0.01 * 3) = 60
        {50, 20, 400, 300, 49}, // ratio 2, not 2.5: sqrt(2400) = 49.0 (2.5 would give 55)
        {100, 10, 20, 400, 10}, // W / 2 = 10 is the smaller
        {60, 20, 401, 300, 60}, // sqrt(3609) = 60.07
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logoW << "x" << c.logoH << " on " << c.W << "x" << c.H);
        qv::test::TempDir root;
        writeLogo(root.path(), c.logoW, c.logoH);
        qv::test::ScopedEnv env("VOVOVUVU_VIVO", root.path());
        // The logo is static state shared by all extractors. Resetting it after the variable is
        // set makes the draw use this case's file, not the one before.
        QvQImageExtractor::resetBrxLogo();
        QImage device(c.W, c.H, QImage::Format_RGB32);
        device.fill(Qt::black);
        QvQImageExtractor::drawBrxLogo(device);
        const QRect box = drawnBox(device);
        EXPECT_EQ(box.width(), c.wantW);
        EXPECT_EQ(box.left(), 9);
        // QRect::bottom() is the last row inside the box: 290 for a height of 300, which leaves 9
        // black rows below.
        EXPECT_EQ(box.bottom(), c.H - 1 - 9);
        // The height follows the true ratio, not the whole-number one: 49 * 20 / 50 = 19.6, hence
        // the tolerance of one pixel.
        EXPECT_NEAR(box.height(), double(c.wantW) * c.logoH / c.logoW, 1.0);
    }
    // Keeps the last case's logo from reaching later tests.
    QvQImageExtractor::resetBrxLogo();
}

TEST(ExtractorGui, LogoOnRenderedFrames)
{
    qv::test::TempDir root;
    writeLogo(root.path(), 60, 20);
    qv::test::ScopedEnv env("VOVOVUVU_VIVO", root.path());
    QvQImageExtractor::resetBrxLogo();
    QvQImageExtractor ex(400, 300, QV_SHORT);
    ex.useBrxLogoOn();
    std::vector<short> frame(400 * 300, 0);
    const void* buffer = frame.data();
    const QRect box = drawnBox(ex.getNextImage(buffer));
    // The zero frame renders black, so the box holds the logo alone: 60 x 20 with its top at 271.
    EXPECT_EQ(box, QRect(9, 300 - 20 - 9, 60, 20));
    QvQImageExtractor::resetBrxLogo();
}

TEST(ExtractorGui, NoLogoFileDrawsNothing)
{
    qv::test::TempDir empty;
    // Recorded apart from the value, because qgetenv() returns an empty array for an unset
    // variable as well as for an empty one.
    const bool hadVariable = qEnvironmentVariableIsSet("VOVOVUVU_VIVO");
    const QByteArray oldValue = qgetenv("VOVOVUVU_VIVO");
    // First the variable points to a folder without a logo, then it is not set at all; both must
    // draw nothing and not throw.
    for (bool set : {true, false}) {
        SCOPED_TRACE(set);
        std::unique_ptr<qv::test::ScopedEnv> env;
        if (set)
            env = std::make_unique<qv::test::ScopedEnv>("VOVOVUVU_VIVO", empty.path());
        else
            unsetenv("VOVOVUVU_VIVO");
        QvQImageExtractor::resetBrxLogo();
        QImage device(200, 100, QImage::Format_RGB32);
        device.fill(Qt::black);
        EXPECT_NO_THROW(QvQImageExtractor::drawBrxLogo(device));
        EXPECT_TRUE(drawnBox(device).isEmpty());
    }
    // The second pass removes the variable outside ScopedEnv, so it is put back by hand, and stays
    // unset if it was unset before.
    if (hadVariable)
        qputenv("VOVOVUVU_VIVO", oldValue);
    QvQImageExtractor::resetBrxLogo();
}

} // namespace
