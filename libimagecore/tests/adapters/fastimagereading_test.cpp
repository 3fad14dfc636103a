/*
 * Checks reading a movie file into a 2-D image and the temporal mean used for stacks. The first
 * group writes small movies into a temporary folder, reads them with readInto2dImage and compares
 * pixels, geometry, image identity and exceptions. The second group calls
 * functionComputeTemporalMean directly on stacks built in memory, which allows slice counts,
 * offsets and partly buffered regions that would be awkward to produce through files.
 */
#include "expectthrown.h"
#include "testenv.h"
#include "testmovie.h"

#include <libimagecore/fastimagereading.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/temporalmeanfunc.h>
#include <libimagecore/zrvimageiofactory.h>

#include <libbasics/baseexception.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qv {
namespace {

using test::TestMovie;

// Copies the whole buffered region in memory order, x running fastest, so results compare directly
// with a literal vector. The image must be allocated.
template <class T>
std::vector<T> pixelsOf(const itk::Image<T, 2>* image)
{
    return std::vector<T>(image->GetBufferPointer(),
                          image->GetBufferPointer() + image->GetBufferedRegion().GetNumberOfPixels());
}

class ReadInto2dImageTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }

    // 2 x 1 unsigned 16-bit frames with the given pixel pairs.
    QString pairsMovie(const std::vector<std::vector<std::uint16_t>>& frames, const char* name)
    {
        TestMovie movie(2, 1);
        // Two columns over a field of view of 6 and one row over 3 both give a spacing of 3, which
        // the first test checks.
        movie.pixType(QV_USHORT).attr("fovx", 6.0f).attr("fovy", 3.0f);
        for (const auto& f : frames)
            movie.frame(f);
        return movie.write(path(name));
    }

    test::TempDir _dir;
};

// Column 0 of the three-frame movie sums to 7 and column 1 to 9, so the means are 7/3 and 3.
// Integer images show the truncated 2, float ones the fraction. The two-frame movie has the mean
// 1.5, which separates truncation (1) from rounding (2).
TEST_F(ReadInto2dImageTest, StackGivesTheMeanOfItsFrames)
{
    const QString three = pairsMovie({{1, 2}, {2, 3}, {4, 4}}, "three.zrv");
    const QString two = pairsMovie({{1, 1}, {2, 2}}, "two.zrv");

    itk::Image<unsigned short, 2>::Pointer ushorts;
    readInto2dImage(three, ushorts);
    EXPECT_EQ(pixelsOf(ushorts.GetPointer()), (std::vector<unsigned short> {2, 3}));
    // The pointer still holds the image of the previous read, so this also covers a second read
    // into an existing image.
    readInto2dImage(two, ushorts);
    EXPECT_EQ(pixelsOf(ushorts.GetPointer()), (std::vector<unsigned short> {1, 1}));

    itk::Image<float, 2>::Pointer floats;
    readInto2dImage(three, floats);
    EXPECT_FLOAT_EQ(floats->GetBufferPointer()[0], 7.0f / 3.0f);
    EXPECT_FLOAT_EQ(floats->GetBufferPointer()[1], 3.0f);
    readInto2dImage(two, floats);
    EXPECT_EQ(pixelsOf(floats.GetPointer()), (std::vector<float> {1.5f, 1.5f}));

    itk::Image<unsigned int, 2>::Pointer uints;
    readInto2dImage(three, uints);
    EXPECT_EQ(pixelsOf(uints.GetPointer()), (std::vector<unsigned int> {2, 3}));
    // Geometry of the stack on axes 0 and 1: spacing from the field of view.
    EXPECT_DOUBLE_EQ(uints->GetSpacing()[0], 3.0);
    EXPECT_DOUBLE_EQ(uints->GetSpacing()[1], 3.0);
    EXPECT_EQ(uints->GetLargestPossibleRegion().GetSize()[0], 2u);
}

// Fixes who owns the result: a stack is averaged into the image object passed in, while a single
// frame makes the pointer refer to another object.
TEST_F(ReadInto2dImageTest, StackMeanFillsTheImageGivenOneFrameReplacesIt)
{
    const QString three = pairsMovie({{1, 2}, {2, 3}, {4, 4}}, "three.zrv");
    const QString one = pairsMovie({{65535, 9}}, "one.zrv");

    itk::Image<float, 2>::Pointer image = itk::Image<float, 2>::New();
    // A second reference keeps the first image alive after the pointer is replaced, so the
    // identity check and the last pixel check stay valid.
    const itk::Image<float, 2>::Pointer original = image;
    readInto2dImage(three, image);
    EXPECT_EQ(image, original);
    EXPECT_EQ(image->GetBufferedRegion().GetNumberOfPixels(), 2u);

    readInto2dImage(one, image);
    EXPECT_NE(image, original);
    EXPECT_EQ(pixelsOf(image.GetPointer()), (std::vector<float> {65535.0f, 9.0f}));
    // The earlier mean (2 + 3 + 4) / 3 is still in the old image, so the single-frame read did not
    // write into it.
    EXPECT_EQ(original->GetBufferPointer()[1], 3.0f);
}

TEST_F(ReadInto2dImageTest, StackOf3dFramesAveragesEveryFrame)
{
    TestMovie movie(2, 2);
    movie.pixType(QV_USHORT).attr("datadimension", 3);
    // Frames start with 3, 5 and 10. The pixel means are 18/3 = 6, 21/3 = 7, 36/3 = 12 and 0, so a
    // result taken from one frame only would not match.
    for (std::uint16_t v : {3, 5, 10})
        movie.frame(std::vector<std::uint16_t> {v, std::uint16_t(v + 1), std::uint16_t(2 * v), 0});
    itk::Image<float, 2>::Pointer image;
    readInto2dImage(movie.write(path("volumes.zrv")), image);
    EXPECT_EQ(pixelsOf(image.GetPointer()), (std::vector<float> {6.0f, 7.0f, 12.0f, 0.0f}));
}

// A missing file and a file that is not a movie both surface as IOFileException, not wrapped in
// the ProcessingException that the ITK failures get.
TEST_F(ReadInto2dImageTest, MovieReaderFailuresPassThrough)
{
    itk::Image<float, 2>::Pointer image;
    EXPECT_THROW(readInto2dImage(path("missing.zrv"), image), IOFileException);
    QFile text(path("text.zrv"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie at all");
    text.close();
    EXPECT_THROW(readInto2dImage(path("text.zrv"), image), IOFileException);
    // Neither failed read may leave an image behind in the caller's pointer.
    EXPECT_TRUE(image.IsNull());
}

TEST_F(ReadInto2dImageTest, ItkFailuresAreLoggedThenThrownAsProcessingExceptions)
{
    // The content is a valid movie and only the extension is foreign, so the failure comes from
    // ITK's choice of an image IO.
    const QString plain = pairsMovie({{1, 2}}, "movie.dat");
    // A per-fibre movie that no reader here can rebuild: the image IO reports the movie
    // library's failure instead of handing back unset pixels.
    const QString perFibre = test::perFibreMovie(QV_SHORT, {5, 6}).write(path("perfibre.zrv"));
    const struct
    {
        const char* name;
        QString file;
        const char* text;
    } cases[] = {
        {"no image IO for the name", plain, "Could not create IO object"},
        {"image IO failure", perFibre, "vectorized data unsupported because no reconstruction service provided."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        itk::Image<unsigned short, 2>::Pointer image;
        const auto e = test::expectThrown<ProcessingException>(
            [&] { readInto2dImage(c.file, image); },
            {"IMGREADEX", test::startsWith("Reader caught an exception:"), SOFTWARE, "processing.fastimagereading"});
        // The returned exception is tested first, so a case that throws nothing is reported by
        // expectThrown without a null access here.
        if (e) {
            EXPECT_TRUE(e->getMessage().contains(QString::fromLatin1(c.text))) << qPrintable(e->getMessage());
        }
    }
}

// ITK's factory list is global to the process, so a read that registered blindly would make it
// grow with each call. Three reads must leave exactly one entry.
TEST_F(ReadInto2dImageTest, FactoryIsRegisteredOnceOverManyReads)
{
    const QString one = pairsMovie({{1, 2}}, "one.zrv");
    itk::Image<float, 2>::Pointer image;
    for (int i = 0; i < 3; ++i)
        readInto2dImage(one, image);
    int registered = 0;
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories())
        registered += dynamic_cast<ZRVImageIOFactory*>(f) != nullptr;
    EXPECT_EQ(registered, 1);
}

template <class T>
typename itk::Image<T, 3>::Pointer stackOf(itk::SizeValueType w, itk::SizeValueType h, itk::SizeValueType slices)
{
    typename itk::Image<T, 3>::Pointer stack = itk::Image<T, 3>::New();
    // The index is non-zero and the spacing and origin differ on each axis, so a value that is
    // dropped or taken from the wrong axis shows up in the geometry test.
    typename itk::Image<T, 3>::IndexType index = {{-2, 5, 1}};
    typename itk::Image<T, 3>::SizeType size = {{w, h, slices}};
    stack->SetRegions(typename itk::Image<T, 3>::RegionType(index, size));
    const double spacing[3] = {0.5, 0.25, 4.0};
    const double origin[3] = {10.0, -3.0, 7.0};
    stack->SetSpacing(spacing);
    stack->SetOrigin(origin);
    // Passing true zero-fills the buffer. A slice count of 0 is allowed and gives a stack without
    // pixels.
    stack->Allocate(true);
    return stack;
}

TEST(TemporalMeanTest, DividesUnsigned16BitSumsByTheTrueSliceCount)
{
    // The counts lie on both sides of the 16-bit limit. A 16-bit counter would wrap to 0 at 65536
    // and to 4464 at 70000.
    for (itk::SizeValueType slices : {65535u, 65536u, 70000u}) {
        SCOPED_TRACE(slices);
        auto stack = stackOf<unsigned short>(2, 1, slices);
        unsigned short* p = stack->GetBufferPointer();
        for (std::size_t z = 0; z < slices; ++z) {
            // With planes of two pixels, offset 2z is the first pixel of slice z and 2z + 1 the
            // second.
            p[2 * z] = 7;
            p[2 * z + 1] = std::uint16_t(z % 2 == 0 ? 65535 : 1);
        }
        auto mean = itk::Image<unsigned short, 2>::New();
        functionComputeTemporalMean(stack.GetPointer(), mean.GetPointer());
        EXPECT_EQ(mean->GetBufferPointer()[0], 7);
        // 65535 and 1 alternating: 32768 for an even count, 32768 and a fraction for an odd one.
        EXPECT_EQ(mean->GetBufferPointer()[1], 32768);
    }
}

TEST(TemporalMeanTest, OutputTakesTheStackGeometryOnTheFirstTwoAxes)
{
    auto stack = stackOf<float>(3, 2, 4);
    float* p = stack->GetBufferPointer();
    for (std::size_t i = 0; i < 24; ++i)
        p[i] = float(i);
    auto mean = itk::Image<float, 2>::New();
    functionComputeTemporalMean(stack.GetPointer(), mean.GetPointer());
    const auto region = mean->GetLargestPossibleRegion();
    // The region index is carried over as well, so the output does not start at zero.
    EXPECT_EQ(region.GetIndex()[0], -2);
    EXPECT_EQ(region.GetIndex()[1], 5);
    EXPECT_EQ(region.GetSize()[0], 3u);
    EXPECT_EQ(region.GetSize()[1], 2u);
    EXPECT_EQ(mean->GetBufferedRegion(), region);
    EXPECT_EQ(mean->GetSpacing()[0], 0.5);
    EXPECT_EQ(mean->GetSpacing()[1], 0.25);
    EXPECT_EQ(mean->GetOrigin()[0], 10.0);
    EXPECT_EQ(mean->GetOrigin()[1], -3.0);
    // Pixel i: the mean of i, i + 6, i + 12, i + 18.
    EXPECT_EQ(pixelsOf(mean.GetPointer()), (std::vector<float> {9, 10, 11, 12, 13, 14}));

    // No slices but a 2 x 2 plane: the output must still be allocated, with four zeros.
    auto empty = stackOf<unsigned int>(2, 2, 0);
    auto zeros = itk::Image<unsigned int, 2>::New();
    functionComputeTemporalMean(empty.GetPointer(), zeros.GetPointer());
    EXPECT_EQ(pixelsOf(zeros.GetPointer()), (std::vector<unsigned int>(4, 0)));
}

TEST(TemporalMeanTest, StackBufferedInPartIsRefused)
{
    auto stack = stackOf<float>(3, 2, 4);
    auto region = stack->GetBufferedRegion();
    // Cuts axis 2 to two of the four slices. Only the region's description changes, which is
    // enough to differ from the largest possible region.
    region.SetSize(2, 2);
    stack->SetBufferedRegion(region);
    auto mean = itk::Image<float, 2>::New();
    EXPECT_THROW(functionComputeTemporalMean(stack.GetPointer(), mean.GetPointer()), itk::ExceptionObject);
}

} // namespace
} // namespace qv
