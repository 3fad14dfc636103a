/*
 * Checks how ItkImageReader turns a movie's fibre list, bundle box and pixels at fibre positions
 * into ITK containers. The tests write a movie with TestMovie into the fixture's directory, open
 * it with a float or short reader, and pass that reader containers that often start with a wrong
 * size or recognisable values. The results then show both what a call fills in and what a failed
 * call leaves behind. In the fibre tests the expected coordinates and pixel values follow from the
 * fibre list and pixel formula in the shared movie builder, so a change to either means working
 * them out again.
 */
#include "testenv.h"
#include "testmovie.h"

#include <libimagecore/itkimagereader.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <itkBoundingBox.h>
#include <itkPointSet.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv {
namespace {

using test::TestMovie;
typedef ItkImageReader<float> FloatReader;
typedef ItkImageReader<short> ShortReader;

class FibreContainersTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }

    // 512 x 512 frames with a field of view of 256 x 256; frame f holds 10 * f + offset % 10.
    QString fibreMovie(bool withFovy = true)
    {
        TestMovie movie(512, 512);
        // The fibre list holds x, y pairs that are not in row order: (10.5, 3), (2, 1), (511, 5).
        // The half pixel exercises rounding, and 511 is the last column.
        movie.pixType(QV_USHORT).attr("fovx", 256.0f).fibres({10.5f, 3.0f, 2.0f, 1.0f, 511.0f, 5.0f});
        if (withFovy)
            movie.attr("fovy", 256.0f);
        for (int f = 0; f < 2; ++f) {
            std::vector<std::uint16_t> pixels(512 * 512);
            // As 512 % 10 is 2, the pixel at (x, y) of frame 0 holds (x + 2 * y) % 10. A read that
            // is off by one row or column therefore gives a different value.
            for (std::size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = std::uint16_t(10 * f + i % 10);
            movie.frame(pixels);
        }
        // A second call in the same test overwrites this file, so finish with one reader before
        // asking for another movie.
        return movie.write(path("fibres.zrv"));
    }

    test::TempDir _dir;
};

TEST_F(FibreContainersTest, PointsInPixelOrFieldOfViewUnits)
{
    struct Case
    {
        const char* name;
        bool withFovy;
        FloatReader::CoordinatesMode coordmode;
        double scale;
    };
    // With both fields of view the scale is 256 / 512 = 0.5, so fibre (10.5, 3) is expected at
    // (5.25, 1.5). Without fovy the field of view mode falls back to pixel units on both axes,
    // although fovx is known.
    const std::vector<Case> cases = {
        {"field of view", true, FloatReader::RasterCoordinatesSpacingFromFOV, 0.5},
        {"pixel units", true, FloatReader::RasterCoordinatesUnitSpacing, 1.0},
        {"field of view without fovy", false, FloatReader::RasterCoordinatesSpacingFromFOV, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FloatReader reader(fibreMovie(c.withFovy));
        FloatReader::PointsContainerPointer points = FloatReader::PointsContainer::New();
        // NoFiberFiltering keeps the order of the file, which is why element 0 is (10.5, 3) and
        // element 2 is (511, 5).
        ASSERT_TRUE(reader.getITKPointsContainer(points, c.coordmode, ImageReader::NoFiberFiltering));
        // ElementAt does no range check, so the size has to be asserted before elements are read.
        ASSERT_EQ(points->Size(), 3u);
        EXPECT_NEAR(points->ElementAt(0)[0], 10.5 * c.scale, 1e-4);
        EXPECT_NEAR(points->ElementAt(0)[1], 3.0 * c.scale, 1e-4);
        EXPECT_NEAR(points->ElementAt(2)[0], 511.0 * c.scale, 1e-3);
        EXPECT_NEAR(points->ElementAt(2)[1], 5.0 * c.scale, 1e-4);
    }
}

TEST_F(FibreContainersTest, ContainersAreResizedToTheFibreList)
{
    FloatReader reader(fibreMovie());
    FloatReader::PointsContainerPointer points = FloatReader::PointsContainer::New();
    // Ten elements are more than the three fibres, so overwriting just the front of the container
    // would leave the size wrong.
    points->CastToSTLContainer().resize(10);
    ASSERT_TRUE(reader.getITKPointsContainer(points, FloatReader::RasterCoordinatesUnitSpacing,
                                             ImageReader::ImageSizeFiberFilteringAndSortFibers));
    ASSERT_EQ(points->Size(), 3u);
    // Sorted by row: (2, 1), (10.5, 3), (511, 5).
    EXPECT_NEAR(points->ElementAt(0)[0], 2.0, 1e-4);
    EXPECT_NEAR(points->ElementAt(2)[0], 511.0, 1e-4);

    // The points fit a point set with the reader's traits.
    itk::PointSet<float, 2, FloatReader::MeshTraits>::Pointer set =
        itk::PointSet<float, 2, FloatReader::MeshTraits>::New();
    // This compiles only while the reader's points container is the type that MeshTraits gives a
    // point set.
    set->SetPoints(points);
    EXPECT_EQ(set->GetNumberOfPoints(), 3u);

    FloatReader::FibersIndexContainerPointer indexes = FloatReader::FibersIndexContainer::New();
    indexes->CastToSTLContainer().resize(7);
    ASSERT_TRUE(reader.getITKFibersIndexContainer(indexes, ImageReader::NoFiberFiltering));
    ASSERT_EQ(indexes->Size(), 3u);
    EXPECT_EQ(indexes->ElementAt(0)[0], 11); // 10.5 rounds half up
    EXPECT_EQ(indexes->ElementAt(0)[1], 3);
    EXPECT_EQ(indexes->ElementAt(2)[0], 511);
    EXPECT_EQ(indexes->ElementAt(2)[1], 5);
}

TEST_F(FibreContainersTest, MovieWithoutFibresEmptiesTheContainers)
{
    FloatReader reader(
        TestMovie(4, 4).pixType(QV_USHORT).frame(std::vector<std::uint16_t>(16)).write(path("none.zrv")));
    FloatReader::PointsContainerPointer points = FloatReader::PointsContainer::New();
    points->CastToSTLContainer().resize(4);
    // Taken after the resize, so the comparison below sees just the change made by the reader. ITK
    // uses this time to decide whether data is out of date.
    const auto pointsTime = points->GetMTime();
    // The result is false, yet the four old elements must go; otherwise a caller could mistake
    // them for fibres of this movie.
    EXPECT_FALSE(reader.getITKPointsContainer(points, FloatReader::RasterCoordinatesSpacingFromFOV,
                                              ImageReader::NoFiberFiltering));
    EXPECT_EQ(points->Size(), 0u);
    EXPECT_GT(points->GetMTime(), pointsTime);

    FloatReader::FibersIndexContainerPointer indexes = FloatReader::FibersIndexContainer::New();
    indexes->CastToSTLContainer().resize(4);
    EXPECT_FALSE(reader.getITKFibersIndexContainer(indexes, ImageReader::NoFiberFiltering));
    EXPECT_EQ(indexes->Size(), 0u);
}

TEST_F(FibreContainersTest, NullContainersAreRefusedBeforeTheReaderIsAsked)
{
    // Without a width the fibre lists would throw, so false proves they were not asked.
    FloatReader reader(TestMovie(4, 4).pixType(QV_USHORT).fibres({1, 1}).write(path("nowidth.zrv")));
    // The erase acts on the attributes of a reader that is already open, so construction is not
    // affected.
    reader.attributeChunk().erase(QStringLiteral("width"));
    EXPECT_FALSE(reader.getITKPointsContainer(nullptr, FloatReader::RasterCoordinatesUnitSpacing,
                                              ImageReader::NoFiberFiltering));
    EXPECT_FALSE(reader.getITKFibersIndexContainer(nullptr, ImageReader::NoFiberFiltering));
    EXPECT_FALSE(reader.getITKPointDataContainer(nullptr, 0, ImageReader::NoFiberFiltering));
    EXPECT_FALSE(reader.getITKPointDataContainerFromOffsets(nullptr, {0}, 0));

    FloatReader::PointDataContainerPointer data = FloatReader::PointDataContainer::New();
    // A real container lets the call get as far as the fibre list, which throws. The two 7s must
    // survive, which shows that the exception leaves before the container is resized or filled.
    data->CastToSTLContainer().assign(2, 7.0f);
    try {
        reader.getITKPointDataContainer(data, 0, ImageReader::NoFiberFiltering);
        ADD_FAILURE() << "no exception";
    } catch (const IOFileException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("IR_GRFI_NOSIZE"));
    }
    EXPECT_EQ(data->CastToSTLContainer(), (std::vector<float> {7.0f, 7.0f}));
}

TEST_F(FibreContainersTest, PointDataAtTheFibresOfAFrame)
{
    ShortReader reader(fibreMovie());
    ShortReader::PointDataContainerPointer data = ShortReader::PointDataContainer::New();
    // Frame 1 adds 10 to the last digit of the offset, so 514 gives 14, 1547 gives 17 and 3071
    // gives 11. Sorting by row puts fibre (2, 1) first.
    ASSERT_TRUE(reader.getITKPointDataContainer(data, 1, ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers));
    // Fibres (2, 1), (11, 3), (511, 5): offsets 514, 1547, 3071.
    EXPECT_EQ(data->CastToSTLContainer(), (std::vector<short> {14, 17, 11}));

    std::vector<short> values;
    // An empty offset list is a valid request: it succeeds with an empty result.
    ASSERT_TRUE(reader.getPointDataFromOffsets(values, {}, 0));
    EXPECT_TRUE(values.empty());
}

TEST_F(FibreContainersTest, OffsetOutsideTheFrameIsRefused)
{
    ShortReader reader(fibreMovie());
    std::vector<short> values;
    LogCapture log;
    // Valid offsets end at 512 * 512 - 1 = 262143, so the second one is the first past the frame.
    // One bad offset fails the whole call, though the output is still sized to the two offsets.
    EXPECT_FALSE(reader.getPointDataFromOffsets(values, {0, 512 * 512}, 0));
    EXPECT_TRUE(log.contains(QStringLiteral("ITKIMGREADER")));
    EXPECT_EQ(values.size(), 2u);
}

TEST_F(FibreContainersTest, ModificationTimeAdvancesEvenOnFailure)
{
    ShortReader reader(fibreMovie());
    ShortReader::PointDataContainerPointer data = ShortReader::PointDataContainer::New();
    const auto before = data->GetMTime();
    // The movie has frames 0 and 1, so index 2 is past the end. The container is still resized to
    // the two offsets, and its time must advance because its contents changed.
    EXPECT_FALSE(reader.getITKPointDataContainerFromOffsets(data, {0, 1}, 2));
    EXPECT_GT(data->GetMTime(), before);
    EXPECT_EQ(data->Size(), 2u);
}

TEST_F(FibreContainersTest, BundleBoundingBoxInPixelOrFieldOfViewUnits)
{
    typedef itk::BoundingBox<long, 2, float, itk::VectorContainer<long, itk::Point<float, 2u>>> Box;
    struct Case
    {
        const char* name;
        bool withBox, withFovy;
        FloatReader::CoordinatesMode coordmode;
        bool found;
        float bounds[4]; // min x, max x, min y, max y
    };
    // At 256 / 512 = 0.5 per pixel, the stored x range 10 to 400 becomes 5 to 200 and the y range
    // 20 to 300 becomes 10 to 150. The last row expects the bounds preset in the loop: without a
    // stored box, the caller's box stays as it was.
    const Case cases[] = {
        {"field of view", true, true, FloatReader::RasterCoordinatesSpacingFromFOV, true, {5.0f, 200.0f, 10.0f, 150.0f}},
        {"pixel units", true, true, FloatReader::RasterCoordinatesUnitSpacing, true, {10.0f, 400.0f, 20.0f, 300.0f}},
        {"field of view without fovy", true, false, FloatReader::RasterCoordinatesSpacingFromFOV, true,
         {10.0f, 400.0f, 20.0f, 300.0f}},
        {"no bundle box", false, true, FloatReader::RasterCoordinatesUnitSpacing, false, {-1.0f, 1.0f, -2.0f, 2.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie movie(512, 512);
        movie.pixType(QV_USHORT).attr("fovx", 256.0f).frame(std::vector<std::uint16_t>(512 * 512, 0));
        if (c.withFovy)
            movie.attr("fovy", 256.0f);
        if (c.withBox)
            movie.attr("bbox_min_x", 10.0f).attr("bbox_min_y", 20.0f).attr("bbox_max_x", 400.0f).attr("bbox_max_y", 300.0f);
        FloatReader reader(movie.write(path("box.zrv")));
        Box::Pointer box = Box::New();
        Box::PointType lo, hi;
        // These starting bounds match no stored box, so an untouched result can be told from a
        // written one.
        lo[0] = -1.0f;
        lo[1] = -2.0f;
        hi[0] = 1.0f;
        hi[1] = 2.0f;
        box->SetMinimum(lo);
        box->SetMaximum(hi);
        EXPECT_EQ(reader.getITKBundleBoundingBox(box, c.coordmode), c.found);
        const Box::BoundsArrayType& b = box->GetBounds();
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(b[i], c.bounds[i]) << i;
    }
    FloatReader reader(fibreMovie());
    EXPECT_FALSE(reader.getITKBundleBoundingBox(Box::Pointer(), FloatReader::RasterCoordinatesUnitSpacing));
}

} // namespace
} // namespace qv
