/*
 * Checks how fibre centres travel between a movie's fibre chunk and pixel coordinates. Reader
 * tests build a movie in memory, write it to a temporary folder and ask an ImageReader for the
 * centres under a filtering mode. Stored values are 32-bit fractions of an axis, so a conversion
 * needs the width and height from the header. The writer tests run the other way, from pixels to
 * stored values, and also load stored values back into a writer. Error cases expect both an
 * exception and a logged code.
 */
#include "moviefixture.h"
#include "testenv.h"
#include "writeraccess.h"

#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Mode = qv::ImageReader::FiberFilteringMode;

using qv::test::S;

// Values go in as x, y, x, y and so on, each as 4 little-endian bytes. The count is not checked,
// so a test can pass an odd number of values on purpose.
QByteArray fiberPayload(const std::vector<std::uint32_t>& values)
{
    QByteArray payload;
    for (std::uint32_t v : values)
        payload += littleEndian32(v);
    return payload;
}

// The payload value that decodes to coordinate c on an axis of n pixels.
std::uint32_t scaled(double c, int n) { return std::uint32_t(c / n * 4294967295.0 + 0.5); }

// Each test gets its own fixture, hence its own folder and file counter. The counter gives each
// movie a new name, so one test can keep several readers open on different movies.
class FiberCentersTest : public ::testing::Test
{
protected:
    // A width or height of 0 leaves that attribute out of the header, which is how a test gets a
    // movie without a size.
    QString make(const QByteArray& payload, int width = 640, int height = 480, bool box = false)
    {
        MovieBytes movie;
        movie.add(QV_CT_FIBERCENTER, payload);
        if (width)
            movie.attr("width", width);
        if (height)
            movie.attr("height", height);
        if (box) // ellipse centred at (5, 5), half-axes 5 and 3
            movie.attr("bbox_min_x", 0).attr("bbox_max_x", 10).attr("bbox_min_y", 2).attr("bbox_max_y", 8);
        const QString path = _dir.filePath(QStringLiteral("f%1.zrv").arg(_count++));
        writeBytes(path, movie.build());
        return path;
    }
    // Returns the centres flattened as x, y pairs, so the vector holds two floats for each fibre
    // that the mode keeps.
    static std::vector<float> raster(const qv::ImageReader& r, Mode mode)
    {
        std::vector<float> out;
        r.getRasterFiberContinuousIndexes(out, mode);
        return out;
    }

    TempDir _dir;
    int _count = 0;
};

TEST_F(FiberCentersTest, WorkedExampleOfOneFibre)
{
    // 2147483648 is half of the full scale, so x = 0.5 * 640 = 320. World coordinates take the
    // pixel's middle and divide both axes by the width, with y pointing up: (320 + 0.5) / 640 =
    // 0.50078125 and (480 - 0.5) / 640 = 0.74921875. The offset is y * width + x = 0 * 640 + 320.
    qv::ImageReader reader(make(fiberPayload({2147483648u, 0})));
    EXPECT_EQ(raster(reader, qv::ImageReader::NoFiberFiltering), (std::vector<float> {320, 0}));
    EXPECT_EQ(raster(reader, qv::ImageReader::ImageSizeFiberFiltering), (std::vector<float> {320, 0}));
    std::vector<float> world;
    reader.getWorldFiberCenters(world, qv::ImageReader::NoFiberFiltering);
    EXPECT_EQ(world, (std::vector<float> {0.50078125f, 0.74921875f}));
    std::vector<unsigned int> indexes, offsets;
    reader.getRasterFiberIndexes(indexes, qv::ImageReader::NoFiberFiltering);
    EXPECT_EQ(indexes, (std::vector<unsigned int> {320, 0}));
    reader.getFiberOffsets(offsets, qv::ImageReader::NoFiberFiltering);
    EXPECT_EQ(offsets, (std::vector<unsigned int> {320}));
}

TEST_F(FiberCentersTest, CoordinateAtTheFullScaleByMode)
{
    // The first fibre decodes to (640, 0), one column past the last pixel, and the second to (0,
    // 240). Without filtering 640 is kept, the image size modes pull it back to 639, and the
    // bundle modes drop the whole fibre, although this movie has no bounding box.
    qv::ImageReader reader(make(fiberPayload({4294967295u, 0, 0, 4294967295u / 2})));
    struct Case
    {
        Mode mode;
        std::vector<float> expected;
    } cases[] = {
        {qv::ImageReader::NoFiberFiltering, {640, 0, 0, 240}},
        {qv::ImageReader::ImageSizeFiberFiltering, {639, 0, 0, 240}},
        {qv::ImageReader::BundleBoundingBoxFiberFiltering, {0, 240}},
        {qv::ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers, {0, 240}},
        {qv::ImageReader::ImageSizeFiberFilteringAndSortFibers, {639, 0, 0, 240}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(raster(reader, c.mode), c.expected);
    }
    // The image size mode moves a fibre to the border instead of removing it, so the count stays
    // that of the unfiltered list.
    EXPECT_EQ(reader.nbFibers(qv::ImageReader::NoFiberFiltering),
              reader.nbFibers(qv::ImageReader::ImageSizeFiberFiltering));
    // Integer indexes are not clamped either in the unfiltered mode: a caller that uses them to
    // address pixels can get a column equal to the width.
    std::vector<unsigned int> indexes;
    reader.getRasterFiberIndexes(indexes, qv::ImageReader::NoFiberFiltering);
    EXPECT_EQ(indexes[0], 640u);
}

TEST_F(FiberCentersTest, BundleEllipseDropsFibresOutsideIt)
{
    // (5, 5) the centre; (9.5, 5) inside, its nearest pixel (10, 5) on the ellipse; (9, 7.5) and
    // (0, 2) inside the box and the image but outside the ellipse.
    const std::vector<std::uint32_t> payload = {scaled(5, 20), scaled(5, 20),   scaled(9.5, 20), scaled(5, 20),
                                                scaled(9, 20), scaled(7.5, 20), scaled(0, 20),   scaled(2, 20)};
    // The ellipse test is ((x - 5) / 5)^2 + ((y - 5) / 3)^2 <= 1. For (9, 7.5) this gives 0.64 +
    // 0.69 = 1.33 and for (0, 2) it gives 1 + 1 = 2, so both go. Without the box attributes only
    // the image limits apply and the four fibres stay.
    qv::ImageReader withBox(make(fiberPayload(payload), 20, 20, true));
    EXPECT_EQ(withBox.nbFibers(qv::ImageReader::BundleBoundingBoxFiberFiltering), 2);
    qv::ImageReader withoutBox(make(fiberPayload(payload), 20, 20, false));
    EXPECT_EQ(withoutBox.nbFibers(qv::ImageReader::BundleBoundingBoxFiberFiltering), 4);
}

TEST_F(FiberCentersTest, SortingModesOrderByNearestRowThenX)
{
    // The fibres are (5, 2.6), (1, 3.4) and (0, 2.4), with nearest rows 3, 3 and 2. The fibre on
    // row 2 comes first, then x decides within row 3, so 1 precedes 5. Ordering by the exact y
    // would put (5, 2.6) before (1, 3.4).
    const std::vector<std::uint32_t> payload = {scaled(5, 10),   scaled(2.6, 10), scaled(1, 10),
                                                scaled(3.4, 10), scaled(0, 10),   scaled(2.4, 10)};
    qv::ImageReader reader(make(fiberPayload(payload), 10, 10));
    for (Mode mode :
         {qv::ImageReader::NoFiberFilteringButSortFibers, qv::ImageReader::ImageSizeFiberFilteringAndSortFibers,
          qv::ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers}) {
        const std::vector<float> sorted = raster(reader, mode);
        ASSERT_EQ(sorted.size(), 6u);
        EXPECT_FLOAT_EQ(sorted[0], 0);
        EXPECT_FLOAT_EQ(sorted[1], 2.4f);
        EXPECT_FLOAT_EQ(sorted[2], 1);
        EXPECT_FLOAT_EQ(sorted[4], 5);
    }
    // Without a sorting mode the order of the payload is kept.
    EXPECT_FLOAT_EQ(raster(reader, qv::ImageReader::NoFiberFiltering)[0], 5);
}

TEST_F(FiberCentersTest, OddPayloadDiscardsTheLastValueWithAnInfoRecord)
{
    qv::ImageReader reader(make(fiberPayload({0, 0, 7})));
    // The record expected below has info level, so the logger is set to that level before the
    // centres are read.
    qv::Logger* logger = qv::Logger::logger("dataio.imagereader");
    const qv::LogLevel level = logger->effectiveLevel();
    logger->setLevel(qv::LogLevel::getInfo());
    qv::LogCapture capture;
    EXPECT_EQ(raster(reader, qv::ImageReader::NoFiberFiltering).size(), 2u);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].level, qv::LogLevel::getInfo());
    EXPECT_EQ(capture.records()[0].message, S("Odd number of floats for fibers! Discarding last float."));
    logger->setLevel(level);
}

TEST_F(FiberCentersTest, MovieWithoutFibresOrSize)
{
    // Only the height is given. Raster centres of a movie without fibres come back empty with no
    // need of a size, while world centres and offsets require the size even when there is nothing
    // to convert. Hence the two IR_GRFI_NOSIZE records.
    MovieBytes movie;
    movie.attr("height", 5);
    const QString path = _dir.filePath(S("none.zrv"));
    writeBytes(path, movie.build());
    qv::ImageReader reader(path);
    qv::LogCapture capture;
    EXPECT_TRUE(raster(reader, qv::ImageReader::NoFiberFiltering).empty());
    EXPECT_EQ(reader.nbFibers(qv::ImageReader::BundleBoundingBoxFiberFiltering), 0);
    EXPECT_TRUE(capture.records().empty());
    std::vector<float> world;
    std::vector<unsigned int> offsets;
    EXPECT_THROW(reader.getWorldFiberCenters(world, qv::ImageReader::NoFiberFiltering), qv::IOFileException);
    EXPECT_THROW(reader.getFiberOffsets(offsets, qv::ImageReader::NoFiberFiltering), qv::IOFileException);
    EXPECT_EQ(capture.withCode(S("IR_GRFI_NOSIZE")).size(), 2u);
}

TEST_F(FiberCentersTest, ReaderErrors)
{
    qv::ImageReader noSize(make(fiberPayload({1, 2}), 0, 480));
    qv::LogCapture capture;
    std::vector<float> out;
    EXPECT_THROW(noSize.getRasterFiberContinuousIndexes(out, qv::ImageReader::NoFiberFiltering), qv::IOFileException);
    EXPECT_TRUE(capture.contains(S("IR_GRFI_NOSIZE")));
    qv::ImageReader reader(make(fiberPayload({1, 2})));
    // 6 is cast to the enum to get a mode that the reader does not know. It is refused with its
    // own code, not treated as unfiltered.
    EXPECT_THROW(reader.getRasterFiberContinuousIndexes(out, static_cast<Mode>(6)), qv::IOFileException);
    EXPECT_TRUE(capture.contains(S("IR_GRFI_UMODE")));
}

TEST_F(FiberCentersTest, BundleBoxNeedsAllFourKeys)
{
    MovieBytes movie;
    // bbox_max_y is missing. A partial box counts as no box, and the output vector is emptied, so
    // the 9 put there beforehand must be gone.
    movie.attr("bbox_min_x", 1).attr("bbox_min_y", 2).attr("bbox_max_x", 3);
    const QString path = _dir.filePath(S("box.zrv"));
    writeBytes(path, movie.build());
    qv::ImageReader reader(path);
    std::vector<float> box = {9};
    EXPECT_FALSE(reader.getBundleBoundingBox(box));
    EXPECT_TRUE(box.empty());
    // The arguments are min x, min y, max x, max y, while the dump lists the attributes by name,
    // so both max values come first.
    qv::ImageWriter w;
    w.addBundleBoundingBoxCoords(1, 2, 3, 4.5f);
    QString text;
    w.attributeChunk().dump(text);
    EXPECT_TRUE(text.startsWith(S("bbox_max_x=3.000000e+00\nbbox_max_y=4.500000e+00\nbbox_min_x=1.000000e+00\n")));
}

TEST_F(FiberCentersTest, WriterClampsAndScales)
{
    const QString path = _dir.filePath(S("w.zrv"));
    qv::ImageWriter w;
    w.create(path, false);
    w.width(640);
    w.height(480);
    // 639.7 is clamped to 639 and -2 to 0, and the fifth value has no partner and is dropped.
    // Scaling cuts the fraction off: 320 / 640 * 4294967295 = 2147483647.5 is stored as
    // 2147483647.
    w.addRasterFiberContinuousIndexes({639.7f, -2.0f, 320.0f, 479.0f, 1.0f});
    w.close();
    const QByteArray file = readBytes(path);
    // The fibre chunk is the first of the file. Its payload follows the 16-byte start header and
    // holds 4 values of 4 bytes.
    EXPECT_EQ(file.mid(16, 16), fiberPayload({4288256408u, 0, 2147483647u, 4286019446u}));
    qv::ImageReader reader(path);
    EXPECT_EQ(reader.nbFibers(qv::ImageReader::NoFiberFiltering), 2);

    // Loading needs the width and height set first. The full scale would decode to (640, 480), and
    // the loader clamps it to the last pixel, (639, 479). The trailing 9 is dropped as an unpaired
    // value.
    qv::ImageWriter loader;
    loader.width(640);
    loader.height(480);
    const std::vector<float>& loaded =
        qv::ImageWriterTestAccess::loadFibers(loader, fiberPayload({4288256408u, 0, 4294967295u, 4294967295u, 9}));
    ASSERT_EQ(loaded.size(), 4u);
    EXPECT_NEAR(loaded[0], 639.0f, 1e-3);
    EXPECT_EQ(loaded[1], 0.0f);
    EXPECT_EQ(loaded[2], 639.0f);
    EXPECT_EQ(loaded[3], 479.0f);

    // With no size set the values cannot be turned into pixels, so loading fails instead of giving
    // zeros.
    qv::ImageWriter sizeless;
    qv::LogCapture capture;
    EXPECT_THROW(qv::ImageWriterTestAccess::loadFibers(sizeless, fiberPayload({1, 2})), qv::IOFileException);
    EXPECT_TRUE(capture.contains(S("IW_ARFCI_INFO2")));
}

} // namespace
