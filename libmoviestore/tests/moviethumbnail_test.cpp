/*
 * Writes one-frame movies whose pixels follow a known formula and checks the thumbnails that
 * ImageReader makes of them: size, sampled positions, colours and logged range warnings. The
 * fixture's movie() creates a file in a temporary directory and returns its path; a test then
 * opens it with a reader and computes the expected pixels from the same formula. An optional
 * callback changes the header before the frame is added. The last test writes a per-fibre movie by
 * hand and lets FakeService turn it into an image.
 */
#include "moviefixture.h"
#include "testenv.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/qvpalette.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <functional>

namespace {

using qv::test::S;

class MovieThumbnailTest : public ::testing::Test
{
protected:
    // One frame of W x H pixels of the given type, value of pixel (x, y) from value(x, y).
    template <class T>
    QString movie(int W, int H, QVImagePixelType type, const std::function<int(int, int)>& value,
                  const std::function<void(qv::ImageWriter&)>& header = {})
    {
        // The counter gives each movie its own file, so a test can build a table of several movies
        // first and open them afterwards.
        const QString path = _dir.filePath(QStringLiteral("movie%1.zrv").arg(_count++));
        std::vector<T> frame(std::size_t(W) * H);
        // Rows are stored one after the other: in a frame 50 pixels wide, pixel (3, 2) is element
        // 103.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                frame[std::size_t(y) * W + x] = static_cast<T>(value(x, y));
        qv::ImageWriter w;
        w.create(path, false);
        w.width(W);
        w.height(H);
        w.pixType(type);
        // Runs after the size and pixel type are set, so a callback can also take them away again,
        // as the "no width" case does. An empty std::function must be skipped because calling it
        // throws.
        if (header)
            header(w);
        w.addFrame(frame.data(), int(frame.size() * sizeof(T)), -1.0f);
        w.close();
        return path;
    }

    qv::test::TempDir _dir;
    int _count = 0;
};

QRgb grey(int level) { return qRgb(level, level, level); }

TEST_F(MovieThumbnailTest, SizeFitsTheBox)
{
    struct Case
    {
        // Frame size, box size, expected thumbnail size. The smaller of the two ratios applies to
        // both sides: 640 x 480 in 160 x 160 has ratios 0.25 and 0.33, giving 160 x 120, and 50 x
        // 20 in 200 x 200 has 4 and 10, giving 200 x 80. At 1000 x 8 in 5 x 5 the ratio 0.005
        // leaves a height of 0.
        int W, H, w, h, tw, th;
    } cases[] = {
        {640, 480, 160, 160, 160, 120}, {100, 100, 30, 40, 30, 30},
        {480, 640, 160, 160, 120, 160}, {50, 20, 200, 200, 200, 80}, // enlarged
        {1000, 8, 5, 5, 5, 0},                                       // too flat: an empty image
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " in " << c.w << "x" << c.h);
        const QString path = movie<std::uint8_t>(c.W, c.H, QV_UCHAR, [](int x, int y) { return x + y; });
        qv::ImageReader reader(path);
        QImage img;
        ASSERT_TRUE(reader.thumbnail(img, c.w, c.h, 0));
        // A QImage with no rows is a null image and reports width 0 too, although the call itself
        // succeeds.
        EXPECT_EQ(img.width(), c.th ? c.tw : 0);
        EXPECT_EQ(img.height(), c.th);
    }
}

TEST_F(MovieThumbnailTest, UnsignedBytesSampleTheCentreOfEachThumbnailPixel)
{
    // Different steps along x and y make a sample taken one pixel off, or with the axes swapped,
    // show up as another value.
    const auto value = [](int x, int y) { return (x * 3 + y * 7) % 256; };
    qv::ImageReader reader(movie<std::uint8_t>(640, 480, QV_UCHAR, value));
    QImage img;
    ASSERT_TRUE(reader.thumbnail(img, 160, 160, 0));
    ASSERT_EQ(img.format(), QImage::Format_Indexed8);
    // The scale is 4, so thumbnail pixel j covers columns 4j to 4j + 3 and is sampled at 4j + 2.
    // Pixel (0, 0) comes from (2, 2), which holds 2 * 3 + 2 * 7 = 20.
    EXPECT_EQ(img.pixelIndex(0, 0), value(2, 2));
    for (int i = 0; i < img.height(); i += 7)
        for (int j = 0; j < img.width(); j += 5)
            ASSERT_EQ(img.pixelIndex(j, i), value(4 * j + 2, 4 * i + 2)) << j << "," << i;
    // No palette keys: a grey ramp with value 0 black.
    const QVector<QRgb> table = img.colorTable();
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(table[0], qRgb(0, 0, 0));
    EXPECT_EQ(table[1], grey(1));
    EXPECT_EQ(table[200], grey(200));
}

TEST_F(MovieThumbnailTest, SignedBytesShowNegativeValuesWithTheLowColour)
{
    const auto value = [](int x, int) { return x - 128; }; // -128 .. 127 along x
    // One row of 256 columns in a 256 x 256 box keeps scale 1, so column x shows value x - 128 and
    // every signed byte value occurs once.
    qv::ImageReader reader(movie<std::int8_t>(256, 1, QV_CHAR, value));
    QImage img;
    ASSERT_TRUE(reader.thumbnail(img, 256, 256, 0));
    ASSERT_EQ(img.width(), 256);
    const QVector<QRgb> table = img.colorTable();
    // The indexed image holds each value's raw byte.
    EXPECT_EQ(img.pixelIndex(127, 0), 255); // value -1
    EXPECT_EQ(img.pixelIndex(128, 0), 0);   // value 0
    // The default crop -128..127 is raised to 0..127: negative values take the low colour.
    EXPECT_EQ(table[255], qRgb(0, 0, 0));
    EXPECT_EQ(table[128], qRgb(0, 0, 0)); // value -128
    EXPECT_EQ(table[127], grey(255));
    // Value 64 in the range 0..127 gives 255 * 64 / 127 = 128.504, which rounds to grey level 129.
    const int level = int(std::floor(255.0 * (64.0 / 127.0) + 0.5));
    EXPECT_EQ(table[64], grey(level));
}

TEST_F(MovieThumbnailTest, ShortFramesFitThePaletteToTheirRangeAndBlackOutTheMask)
{
    // A bundle of values 1000..2000 along x inside a surround of the mask value.
    const auto value = [](int x, int y) {
        // A disc of radius 40 around (50, 50). Inside it the value depends on x only: 1050 at x =
        // 14, 1500 at x = 50 and 1950 at x = 86.
        const int dx = x - 50, dy = y - 50;
        return dx * dx + dy * dy < 40 * 40 ? 1000 + (x - 10) * 1000 / 80 : -32768;
    };
    struct Case
    {
        const char* name;
        std::function<void(qv::ImageWriter&)> header;
        int surround; // frame value outside the bundle
    } cases[] = {
        {"no mask level", {}, -32768},
        {"mask level -32768", [](qv::ImageWriter& w) { w.attribute(S("mask_level"), -32768); }, -32768},
        {"mask level -20000", [](qv::ImageWriter& w) { w.attribute(S("mask_level"), -20000); }, -20000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frame = [&](int x, int y) {
            // In the formula -32768 only marks the surround; here it becomes the level of the
            // case, for example -20000.
            const int v = value(x, y);
            return v == -32768 ? c.surround : v;
        };
        qv::ImageReader reader(movie<std::int16_t>(100, 100, QV_SHORT, frame, c.header));
        QImage img;
        // Created after the movie is written and opened, so it catches only what the thumbnail
        // call logs, and that must be nothing.
        qv::LogCapture capture;
        ASSERT_TRUE(reader.thumbnail(img, 100, 100, 0));
        EXPECT_TRUE(capture.records().empty());
        ASSERT_EQ(img.format(), QImage::Format_RGB32);
        ASSERT_EQ(img.size(), QSize(100, 100));
        // The corners lie in the surround. They must be black in each case, including the one
        // without a mask_level attribute.
        EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
        EXPECT_EQ(img.pixel(99, 99), qRgb(0, 0, 0));
        // The darkest and brightest sampled levels span the grey ramp.
        EXPECT_LT(qRed(img.pixel(14, 50)), 20);
        // Over a range of about 1000..2000, value 1050 gives a level near 13 and 1950 one near
        // 242. The bounds leave room because the range is fitted to sampled pixels.
        EXPECT_GT(qRed(img.pixel(86, 50)), 235);
        const int mid = qRed(img.pixel(50, 50));
        EXPECT_GT(mid, 100);
        EXPECT_LT(mid, 155);
    }
}

TEST_F(MovieThumbnailTest, UnsignedShortsAreLookedUpByTheirRawBits)
{
    // 40000 reads as -25536: below the fitted range 3000..3500, so it takes the low colour.
    const auto value = [](int x, int) { return x < 20 ? 40000 : (x / 4) % 2 ? 3500 : 3000; };
    // From column 20 on, blocks of four columns alternate: 20..23 hold 3500, 24..27 hold 3000, and
    // so on up to 36..39 with 3500. That makes column 24 the low end of the range and column 39
    // the high end.
    qv::ImageReader reader(movie<std::uint16_t>(40, 40, QV_USHORT, value));
    QImage img;
    ASSERT_TRUE(reader.thumbnail(img, 40, 40, 0));
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(24, 5), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(39, 5), grey(255));
}

TEST_F(MovieThumbnailTest, PaletteRangeWarnings)
{
    // Sampled range: 105 .. 141 (columns 5, 9, ... 41).
    const auto ramp = [](int x, int) { return 100 + x; };
    struct Case
    {
        const char* name;
        int cropMin, cropMax;
        // Expected log texts in order, minimum before maximum. They are compared letter by letter
        // after %1 is replaced with the movie's path.
        std::vector<QString> messages;
    } cases[] = {
        {"empty crop", 0, 0, {S("Bad pelette range. cropMin=[0],cropMax=[0],fileName=[%1]")}},
        {"crop above the values",
         500,
         1000,
         {S("Min value ouside crop range. min=[105],cropMin=[500],cropMax=[1000],fileName=[%1]"),
          S("Max value outside crop range. max=[141],cropMin=[500],cropMax=[1000],fileName=[%1]")}},
        {"crop below the maximum",
         0,
         120,
         {S("Max value outside crop range. max=[141],cropMin=[0],cropMax=[120],fileName=[%1]")}},
        {"crop around the values", 0, 1000, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::QvPalette pal;
        pal.initDefault();
        pal._cropMinInt = c.cropMin;
        pal._cropMaxInt = c.cropMax;
        // The crop range travels in the movie's header through setPalette; the reader gets it from
        // the file.
        const QString path =
            movie<std::int16_t>(50, 50, QV_SHORT, ramp, [&](qv::ImageWriter& w) { w.setPalette(pal); });
        qv::ImageReader reader(path);
        QImage img;
        qv::LogCapture capture;
        // A bad or unsuitable crop range only causes log records: the thumbnail is still made at
        // full size.
        ASSERT_TRUE(reader.thumbnail(img, 25, 25, 0));
        EXPECT_EQ(img.size(), QSize(25, 25));
        const auto records = capture.withCode(S("PIXOUTOFRANGE"));
        // Stops here on a wrong count, since the loop indexes the expected messages by record.
        ASSERT_EQ(records.size(), c.messages.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].message, c.messages[i].arg(path));
    }
}

TEST_F(MovieThumbnailTest, OneDimensionalDataShowsTheStoredPicture)
{
    struct Case
    {
        int dimension; // 0: not set
        bool made;
        // Dimension 1 gives a 160 x 120 picture whatever the box. With 2 or no dimension, 60 x 40
        // is scaled into 30 x 30 as usual, giving 30 x 20. Dimension 3 is refused.
        QSize size;
    } cases[] = {{1, true, QSize(160, 120)}, {2, true, QSize(30, 20)}, {0, true, QSize(30, 20)}, {3, false, QSize()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dimension);
        const QString path = movie<std::int16_t>(
            60, 40, QV_SHORT, [](int x, int) { return x; },
            [&](qv::ImageWriter& w) {
                if (c.dimension)
                    w.dimension(c.dimension);
            });
        qv::ImageReader reader(path);
        // The 3 x 3 start size differs from each expected result, so an untouched image can be
        // recognised.
        QImage img(3, 3, QImage::Format_RGB32);
        EXPECT_EQ(reader.thumbnail(img, 30, 30, 0), c.made);
        EXPECT_EQ(img.size(), c.made ? c.size : QSize(3, 3));
    }
    qv::ImageReader reader(movie<std::int16_t>(
        8, 8, QV_SHORT, [](int, int) { return 0; }, [](qv::ImageWriter& w) { w.dimension(1); }));
    QImage img;
    // A box one pixel high would shrink a sampled thumbnail to almost nothing; the stored picture
    // ignores it.
    ASSERT_TRUE(reader.thumbnail(img, 2000, 1, 0));
    EXPECT_EQ(img.size(), QSize(160, 120));
}

TEST_F(MovieThumbnailTest, NoThumbnailLeavesTheImageAlone)
{
    const auto zero = [](int, int) { return 0; };
    struct Case
    {
        const char* name;
        QString path;
        // Each movie holds one frame, so index 0 is the only valid one: 1 is already past the end.
        int w, h, frame;
    } cases[] = {
        {"float frames", movie<float>(4, 4, QV_FLOAT, zero), 4, 4, 0},
        {"32-bit frames", movie<std::int32_t>(4, 4, QV_INT, zero), 4, 4, 0},
        {"frame past the end", movie<std::uint8_t>(4, 4, QV_UCHAR, zero), 4, 4, 1},
        {"negative frame", movie<std::uint8_t>(4, 4, QV_UCHAR, zero), 4, 4, -1},
        {"empty box", movie<std::uint8_t>(4, 4, QV_UCHAR, zero), 0, 4, 0},
        {"no width",
         movie<std::uint8_t>(4, 4, QV_UCHAR, zero, [](qv::ImageWriter& w) { w.removeAttribute(S("width")); }), 4, 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::ImageReader reader(c.path);
        QImage img(3, 3, QImage::Format_RGB32);
        // A red fill shows whether a refused call wrote pixels, not only whether it changed the
        // size.
        img.fill(Qt::red);
        EXPECT_FALSE(reader.thumbnail(img, c.w, c.h, c.frame));
        EXPECT_EQ(img.size(), QSize(3, 3));
        EXPECT_EQ(img.pixel(1, 1), qRgb(255, 0, 0));
    }
}

TEST_F(MovieThumbnailTest, PerFibreMoviesAreReconstructedFirst)
{
    const QString path = _dir.filePath(S("vec.zrv"));
    {
        qv::ImageWriter w;
        w.create(path, false);
        w.width(20);
        w.height(20);
        w.pixType(QV_SHORT);
        // With this type a frame holds one 16-bit value per fibre: three values, 6 bytes, instead
        // of 20 x 20 pixels.
        w.attribute(S("data_type"), S("vec"));
        w.attribute(S("fovx"), 100.0f);
        w.attribute(S("fovy"), 100.0f);
        // Three fibre centres as x, y pairs: (1, 1), (6, 6) and (10, 10).
        w.addRasterFiberContinuousIndexes({1, 1, 6, 6, 10, 10});
        const std::vector<std::int16_t> values = {0, 500, 250};
        w.addFrame(values.data(), 6, -1.0f);
        w.close();
    }
    auto service = boost::make_shared<qv::test::FakeService>();
    qv::ImageReader reader(path, service);
    QImage img;
    ASSERT_TRUE(reader.thumbnail(img, 20, 20, 0));
    // The test keeps its own pointer to the service, so it can see that one thumbnail cost exactly
    // one reconstruction.
    EXPECT_EQ(service->reconstructions, 1);
    // Pixels cycle through 1000, 1500, 1250 (FakeService): the fitted ramp shows both ends.
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    // At scale 1, pixel 0 is 0 + 1000, the lowest level, and pixel 1 is 500 + 1000, the highest.
    EXPECT_EQ(img.pixel(1, 0), grey(255));
}

} // namespace
