/*
 * Checks how ItkImageReader reads frames and point data: pixel conversion, refusals, spacing,
 * buffer reuse and frames rebuilt from per-fibre data. The tests write a movie, open it with a
 * reader for some pixel type and compare the image buffer or value vector with expected numbers.
 * Failures come in stages that the tests keep apart: without a movie or a known pixel type the
 * image pointer stays null, while a bad frame index or an unconvertible type fails after the image
 * has been shaped. The reconstruction service factory is set on ImageReader itself and not on one
 * reader, so PerFibreMovieTest clears it after each test.
 */
#include "testenv.h"
#include "testmovie.h"

#include <libimagecore/itkimagereader.h>
#include <libmoviestore/reconstructionservice.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <itkMetaDataObject.h>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

using test::TestMovie;

// Stored values of one movie pixel type, encoded from doubles.
QByteArray encode(QVImagePixelType type, const std::vector<double>& values)
{
    // Bytes are appended in the machine's own order without padding, so three QV_USHORT values
    // give 6 bytes. The values must fit the stored type, since converting an out-of-range double
    // to an integer is undefined.
    QByteArray out;
    // The number of bytes written is the size of the argument's type, so the casts in the switch
    // decide the layout. Without its cast, a value would take the 8 bytes of a double.
    auto put = [&out](auto v) { out.append(reinterpret_cast<const char*>(&v), int(sizeof(v))); };
    for (double v : values) {
        switch (type) {
        case QV_FLOAT: put(float(v)); break;
        case QV_DOUBLE: put(v); break;
        case QV_UCHAR: put(std::uint8_t(v)); break;
        case QV_CHAR: put(std::int8_t(v)); break;
        case QV_USHORT: put(std::uint16_t(v)); break;
        case QV_SHORT: put(std::int16_t(v)); break;
        case QV_UINT: put(std::uint32_t(v)); break;
        case QV_INT: put(std::int32_t(v)); break;
        // ADD_FAILURE does not leave the function, so an unlisted type marks the test as failed
        // and adds no bytes for its values.
        default: ADD_FAILURE() << "no encoding for type " << int(type);
        }
    }
    return out;
}

// One row of the conversion table: stored values and what each reader instance gives.
struct ConversionCase
{
    const char* name;
    QVImagePixelType type;
    std::vector<double> stored;
    // Each list needs one entry per stored value. Doubles hold the expected int, short and float
    // values exactly, so the cast back to the reader's type in checkConversion loses nothing.
    std::vector<double> asInt, asShort, asUShort, asFloat, asDouble;
};

// A float pixel holds the float nearest to 2.9 and not 2.9 itself, so a double reader has to
// return double(2.9f). The constants let the stored and expected columns use that same value.
const float f29 = 2.9f;
const float fm29 = -2.9f;

// Floating-point sources drop the fraction and clamp to the target's range: -2.9 gives -2 as short
// but 0 as unsigned short, and 1e10 gives 32767 as short. Integer sources keep the low bits
// instead: 70000 becomes 70000 - 65536 = 4464, and -70000 becomes -70000 + 131072 = 61072 as
// unsigned short. Into float, 16777217 is one more than 2 to the power 24, has no exact form and
// rounds to 16777216.
const std::vector<ConversionCase> kConversions = {
    {"float",
     QV_FLOAT,
     {f29, fm29, 3.7, -3.7, 1e10},
     {2, -2, 3, -3, 2147483647},
     {2, -2, 3, -3, 32767},
     {2, 0, 3, 0, 65535},
     {f29, fm29, 3.7f, -3.7f, 1e10f},
     {double(f29), double(fm29), double(3.7f), double(-3.7f), 1e10}},
    {"double",
     QV_DOUBLE,
     {2.9, -2.9, 0.1, 65535.0},
     {2, -2, 0, 65535},
     {2, -2, 0, 32767},
     {2, 0, 0, 65535},
     {2.9f, -2.9f, 0.1f, 65535.0f},
     {2.9, -2.9, 0.1, 65535.0}},
    {"unsigned 8-bit",
     QV_UCHAR,
     {0, 200, 255},
     {0, 200, 255},
     {0, 200, 255},
     {0, 200, 255},
     {0, 200, 255},
     {0, 200, 255}},
    {"signed 8-bit",
     QV_CHAR,
     {-1, 127, -128},
     {-1, 127, -128},
     {-1, 127, -128},
     {65535, 127, 65408},
     {-1, 127, -128},
     {-1, 127, -128}},
    {"unsigned 16-bit",
     QV_USHORT,
     {65535, 1, 32768},
     {65535, 1, 32768},
     {-1, 1, -32768},
     {65535, 1, 32768},
     {65535, 1, 32768},
     {65535, 1, 32768}},
    {"signed 16-bit",
     QV_SHORT,
     {-1, 32767, -32768},
     {-1, 32767, -32768},
     {-1, 32767, -32768},
     {65535, 32767, 32768},
     {-1, 32767, -32768},
     {-1, 32767, -32768}},
    {"unsigned 32-bit",
     QV_UINT,
     {70000, 2147483648.0, 16777217},
     {70000, -2147483648.0, 16777217},
     {4464, 0, 1},
     {4464, 0, 1},
     {70000, 2147483648.0, 16777216},
     {70000, 2147483648.0, 16777217}},
    {"signed 32-bit",
     QV_INT,
     {-70000, 16777217, -1},
     {-70000, 16777217, -1},
     {-4464, 1, -1},
     {61072, 1, 65535},
     {-70000, 16777216, -1},
     {-70000, 16777217, -1}},
};

class ItkImageReaderTest : public ::testing::Test
{
protected:
    QString path(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }

    QString conversionMovie(const ConversionCase& c) const
    {
        // The frame is a single row with one pixel per stored value, so table entry i is both
        // pixel i and offset i.
        const int n = int(c.stored.size());
        return TestMovie(n, 1).pixType(c.type).rawFrame(encode(c.type, c.stored)).write(path("conversion.zrv"));
    }

    test::TempDir _dir;
};

// Reads the case's movie with one instance, as a frame and as point data at every pixel.
template <class T>
void checkConversion(const QString& file, const ConversionCase& c, const std::vector<double>& expected,
                     const char* instance)
{
    SCOPED_TRACE(std::string(c.name) + " into " + instance);
    ItkImageReader<T> reader(file);
    typename ItkImageReader<T>::ImagePointer image;
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<T>::RasterCoordinatesUnitSpacing));
    // The loop below indexes the raw buffer, so a wrong size has to end the function here.
    ASSERT_EQ(image->GetBufferedRegion().GetNumberOfPixels(), expected.size());
    // The offsets run backwards: for three pixels they are 2, 1, 0, so values[2] must equal pixel
    // 0. Copying pixels in order without looking at the offsets would not match.
    std::vector<unsigned int> offsets;
    for (unsigned int i = 0; i < expected.size(); ++i)
        offsets.push_back(unsigned(expected.size()) - 1 - i);
    std::vector<T> values;
    ASSERT_TRUE(reader.getPointDataFromOffsets(values, offsets, 0));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(image->GetBufferPointer()[i], static_cast<T>(expected[i])) << "pixel " << i;
        EXPECT_EQ(values[expected.size() - 1 - i], static_cast<T>(expected[i])) << "offset " << i;
    }
}

TEST_F(ItkImageReaderTest, ConvertsEveryStoredPixelTypeToEveryInstance)
{
    // A fatal assertion inside checkConversion leaves just that call, so the other instances and
    // cases still run.
    for (const ConversionCase& c : kConversions) {
        const QString file = conversionMovie(c);
        checkConversion<int>(file, c, c.asInt, "int");
        checkConversion<short>(file, c, c.asShort, "short");
        checkConversion<unsigned short>(file, c, c.asUShort, "unsigned short");
        checkConversion<float>(file, c, c.asFloat, "float");
        checkConversion<double>(file, c, c.asDouble, "double");
    }
}

TEST_F(ItkImageReaderTest, SameStoredTypeIsCopiedBitForBit)
{
    // NaN does not equal itself, -0.0f equals 0.0f, and the subnormal 1e-40f may be flushed to
    // zero by arithmetic. A comparison with == could not judge these values, hence the byte
    // comparison.
    const std::vector<float> values = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 1e-40f, 3.25f};
    const QString file = TestMovie(2, 2).pixType(QV_FLOAT).frame(values).write(path("same.zrv"));
    ItkImageReader<float> reader(file);
    ItkImageReader<float>::ImagePointer image;
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<float>::RasterCoordinatesUnitSpacing));
    EXPECT_EQ(0, std::memcmp(image->GetBufferPointer(), values.data(), values.size() * sizeof(float)));
}

TEST_F(ItkImageReaderTest, UnknownSizeOrPixelTypeLeavesTheImageNullWithoutLog)
{
    struct Case
    {
        const char* name;
        std::function<TestMovie()> movie;
    };
    // This is enough data for 3 x 2 pixels of 2 bytes, so the cases fail on the description and
    // not on missing bytes. The lambdas hold it by reference, so it has to outlive the case list.
    const QByteArray twoBytes(2 * 3 * 2, '\0');
    // A pixtype that is present but unknown is not rescued by pixbits. Types 0 and 13 fail here
    // although pixbits is 16, a depth that is accepted when there is no pixtype at all.
    const std::vector<Case> cases = {
        {"no pixtype, no pixbits", [&] { return TestMovie(3, 2).rawFrame(twoBytes); }},
        {"pixtype 0", [&] { return TestMovie(3, 2).attr("pixtype", 0).attr("pixbits", 16).rawFrame(twoBytes); }},
        {"pixbits 12 without pixtype", [&] { return TestMovie(3, 2).attr("pixbits", 12).rawFrame(twoBytes); }},
        {"pixtype above the table",
         [&] { return TestMovie(3, 2).attr("pixtype", 13).attr("pixbits", 16).rawFrame(twoBytes); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.movie().write(path("unknown.zrv"));
        ItkImageReader<short> reader(file);
        ItkImageReader<short>::ImagePointer image;
        LogCapture log;
        EXPECT_FALSE(reader.getITKFrame(image, 0, ItkImageReader<short>::RasterCoordinatesSpacingFromFOV));
        // The type is looked up before the image is created, so the pointer stays null. A type
        // that is known but cannot be converted behaves differently: it shapes the image and logs
        // an error.
        EXPECT_TRUE(image.IsNull());
        EXPECT_TRUE(log.records().empty());
    }
}

TEST_F(ItkImageReaderTest, PixelbitsSixteenWithoutPixtypeReadsAsUnsigned16)
{
    // 65535 reveals the signedness, because the same bits read as signed 16-bit would give -1.
    const QString file =
        TestMovie(2, 1).attr("pixbits", 16).frame(std::vector<std::uint16_t> {65535, 7}).write(path("bits16.zrv"));
    ItkImageReader<float> reader(file);
    ItkImageReader<float>::ImagePointer image;
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<float>::RasterCoordinatesUnitSpacing));
    EXPECT_EQ(image->GetBufferPointer()[0], 65535.0f);
    EXPECT_EQ(image->GetBufferPointer()[1], 7.0f);
}

TEST_F(ItkImageReaderTest, UnconvertiblePixelTypesAreLoggedAndRefused)
{
    struct Case
    {
        const char* name;
        TestMovie movie;
        const char* message;
    };
    // The raw frames hold six pixels of 3, 4, 4, 4 and 8 bytes, so the refusal comes from the type
    // and not from short data.
    const std::vector<Case> cases = {
        {"rgb", TestMovie(3, 2).pixType(QV_RGB).rawFrame(QByteArray(18, '\1')), "Unsupported pixel type"},
        {"rgba", TestMovie(3, 2).pixType(QV_RGBA).rawFrame(QByteArray(24, '\1')), "Unsupported pixel type"},
        {"pixtype 9", TestMovie(3, 2).pixType(QV_ULONG).rawFrame(QByteArray(24, '\1')), "Unknown pixel type"},
        {"pixtype 10", TestMovie(3, 2).pixType(QV_LONG).rawFrame(QByteArray(24, '\1')), "Unknown pixel type"},
        {"pixbits 64", TestMovie(3, 2).attr("pixbits", 64).rawFrame(QByteArray(48, '\1')), "Unknown pixel type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = c.movie.write(path("refused.zrv"));
        ItkImageReader<int> reader(file);
        ItkImageReader<int>::ImagePointer image;
        LogCapture log;
        EXPECT_FALSE(reader.getITKFrame(image, 0, ItkImageReader<int>::RasterCoordinatesUnitSpacing));
        // The image has its size before conversion is tried. After a false result the pointer is
        // therefore set, and a caller has to test the return value and not the pointer.
        ASSERT_TRUE(image.IsNotNull());
        EXPECT_EQ(image->GetBufferedRegion().GetSize()[0], 3u);
        EXPECT_EQ(image->GetBufferedRegion().GetSize()[1], 2u);
        const auto records = log.withCode(QStringLiteral("ITKIMGREADER"));
        // This must be fatal, because the lines below read records[0].
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, QString::fromLatin1(c.message));
        EXPECT_EQ(records[0].level, LogLevel::getError());
        EXPECT_EQ(records[0].origin, IMPROCESS);
        EXPECT_EQ(records[0].logger, QStringLiteral("processing"));

        // The vector is resized to the three offsets without being cleared: the two old 5s stay
        // and the added element is 0. This call also logs, which brings the count to two.
        std::vector<int> values(2, 5);
        EXPECT_FALSE(reader.getPointDataFromOffsets(values, {0, 1, 2}, 0));
        EXPECT_EQ(values, (std::vector<int> {5, 5, 0}));
        EXPECT_EQ(log.withCode(QStringLiteral("ITKIMGREADER")).size(), 2u);
    }
}

TEST_F(ItkImageReaderTest, FrameIndexPastTheEndShapesTheImageAndFails)
{
    const QString file =
        TestMovie(4, 3).pixType(QV_USHORT).frame(std::vector<std::uint16_t>(12, 9)).write(path("one.zrv"));
    ItkImageReader<unsigned short> reader(file);
    ItkImageReader<unsigned short>::ImagePointer image;
    // The movie has one frame, so index 1 is the first one past the end. The size is known from
    // the movie, so the image is still shaped to 4 x 3.
    EXPECT_FALSE(reader.getITKFrame(image, 1, ItkImageReader<unsigned short>::RasterCoordinatesUnitSpacing));
    ASSERT_TRUE(image.IsNotNull());
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[0], 4u);
    EXPECT_EQ(image->GetLargestPossibleRegion().GetSize()[1], 3u);

    // As with an unconvertible type, the vector grows to the number of offsets and keeps its old
    // element.
    std::vector<unsigned short> values = {1};
    EXPECT_FALSE(reader.getPointDataFromOffsets(values, {0, 1, 2}, 1));
    EXPECT_EQ(values, (std::vector<unsigned short> {1, 0, 0}));
}

TEST_F(ItkImageReaderTest, FieldOfViewGivesSpacingAndVoxelUnits)
{
    const std::vector<std::uint16_t> pixels(16 * 8, 1);
    auto movie = [&] { return TestMovie(16, 8).pixType(QV_USHORT).frame(pixels); };
    struct Case
    {
        const char* name;
        TestMovie movie;
        bool fromFov;
        bool known; // what getSpacing answers
        double sx, sy;
    };
    // Spacing is the field of view divided by the pixel count: 240 / 16 = 15 and 60 / 8 = 7.5.
    // Both fields must be present and positive. One that is missing, zero or negative puts both
    // axes back to 1, so the two axes do not mix units.
    const std::vector<Case> cases = {
        {"both fields of view", movie().attr("fovx", 240.0f).attr("fovy", 60.0f), true, true, 15.0, 7.5},
        {"unit spacing asked", movie().attr("fovx", 240.0f).attr("fovy", 60.0f), false, true, 15.0, 7.5},
        {"no fovy", movie().attr("fovx", 240.0f), true, false, 1.0, 1.0},
        {"no fovx", movie().attr("fovy", 60.0f), true, false, 1.0, 1.0},
        {"zero fovx", movie().attr("fovx", 0.0f).attr("fovy", 60.0f), true, false, 1.0, 1.0},
        {"negative fovy", movie().attr("fovx", 8.0f).attr("fovy", -60.0f), true, false, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ItkImageReader<short> reader(c.movie.write(path("fov.zrv")));
        ItkImageReader<short>::SpacingType spacing;
        // getSpacing takes no coordinates mode and answers for the movie alone, hence 15 and 7.5
        // even in the row that asks for unit spacing.
        EXPECT_EQ(reader.getSpacing(spacing), c.known);
        EXPECT_DOUBLE_EQ(spacing[0], c.sx);
        EXPECT_DOUBLE_EQ(spacing[1], c.sy);

        ItkImageReader<short>::ImagePointer image;
        ASSERT_TRUE(reader.getITKFrame(image, 0,
                                       c.fromFov ? ItkImageReader<short>::RasterCoordinatesSpacingFromFOV
                                                 : ItkImageReader<short>::RasterCoordinatesUnitSpacing));
        // The image gets the movie's spacing only if the caller asks for it and the movie knows
        // it. The voxel unit entry follows the same condition, so its presence tells a real
        // spacing from the default 1.
        const bool applied = c.fromFov && c.known;
        EXPECT_DOUBLE_EQ(image->GetSpacing()[0], applied ? c.sx : 1.0);
        EXPECT_DOUBLE_EQ(image->GetSpacing()[1], applied ? c.sy : 1.0);
        EXPECT_EQ(image->GetOrigin()[0], 0.0);
        EXPECT_EQ(image->GetOrigin()[1], 0.0);
        std::string units;
        EXPECT_EQ(itk::ExposeMetaData<std::string>(image->GetMetaDataDictionary(), "ITK_VoxelUnits", units), applied);
        if (applied) {
            // The comparison is exact and includes the full stop and the trailing space.
            EXPECT_EQ(units, "um. ");
        }
    }
}

TEST_F(ItkImageReaderTest, ReusedImageKeepsEarlierSpacingInUnitMode)
{
    const QString file = TestMovie(512, 1)
                             .pixType(QV_UCHAR)
                             .attr("fovx", 240.0f)
                             .attr("fovy", 240.0f)
                             .frame(std::vector<std::uint8_t>(512, 3))
                             .write(path("reuse.zrv"));
    ItkImageReader<float> reader(file);
    ItkImageReader<float>::ImagePointer image;
    // The first read stores 240 / 512 = 0.46875 across and 240 / 1 = 240 down in the new image.
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<float>::RasterCoordinatesSpacingFromFOV));
    EXPECT_DOUBLE_EQ(image->GetSpacing()[0], 0.46875);
    // Unit mode leaves the spacing of an existing image alone, so the values and the unit entry of
    // the first read remain. A caller who needs a spacing of 1 has to pass a new image pointer.
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<float>::RasterCoordinatesUnitSpacing));
    EXPECT_DOUBLE_EQ(image->GetSpacing()[0], 0.46875);
    EXPECT_DOUBLE_EQ(image->GetSpacing()[1], 240.0);
    EXPECT_TRUE(image->GetMetaDataDictionary().HasKey("ITK_VoxelUnits"));
}

TEST_F(ItkImageReaderTest, BufferIsReusedAcrossFramesAndGrowsForLargerFrames)
{
    TestMovie small(5, 4);
    small.pixType(QV_SHORT);
    for (short f = 0; f < 3; ++f)
        small.frame(std::vector<std::int16_t>(20, std::int16_t(100 * f - 50)));
    ItkImageReader<short> reader(small.write(path("small.zrv")));
    ItkImageReader<short>::ImagePointer image;
    const short* buffer = nullptr;
    for (unsigned f = 0; f < 3; ++f) {
        ASSERT_TRUE(reader.getITKFrame(image, f, ItkImageReader<short>::RasterCoordinatesUnitSpacing));
        if (f == 0)
            buffer = image->GetBufferPointer();
        // The address stays the same, so each read overwrites the frame before it. Code that keeps
        // the pointer must copy the pixels it still needs.
        EXPECT_EQ(image->GetBufferPointer(), buffer) << "frame " << f;
        // Pixel 19 is the last of 5 x 4, so this also shows that the copy reached the end of the
        // frame.
        EXPECT_EQ(image->GetBufferPointer()[19], short(100 * f - 50));
    }

    std::vector<std::int16_t> large(9 * 7);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = std::int16_t(i);
    // The 63 pixels do not fit a buffer made for 20, so the same image object needs more memory.
    // The buffer may move here, which is why its address is not compared again.
    ItkImageReader<short> other(TestMovie(9, 7).pixType(QV_SHORT).frame(large).write(path("large.zrv")));
    ASSERT_TRUE(other.getITKFrame(image, 0, ItkImageReader<short>::RasterCoordinatesUnitSpacing));
    EXPECT_EQ(image->GetBufferedRegion().GetSize()[0], 9u);
    EXPECT_EQ(image->GetBufferedRegion().GetSize()[1], 7u);
    EXPECT_EQ(0, std::memcmp(image->GetBufferPointer(), large.data(), large.size() * 2));
}

TEST_F(ItkImageReaderTest, ReaderWithoutMovieAnswersFalse)
{
    ItkImageReader<double> reader;
    ItkImageReader<double>::ImagePointer image;
    EXPECT_FALSE(reader.getITKFrame(image, 0, ItkImageReader<double>::RasterCoordinatesSpacingFromFOV));
    EXPECT_TRUE(image.IsNull());
    ItkImageReader<double>::SpacingType spacing;
    EXPECT_FALSE(reader.getSpacing(spacing));
    // Even a false answer writes the spacing, so the caller gets 1.0 and not an uninitialised
    // number.
    EXPECT_EQ(spacing[0], 1.0);
}

TEST_F(ItkImageReaderTest, MissingMovieThrowsFromTheConstructor)
{
    // A reader given a file name opens the file while it is being constructed, so a missing file
    // shows up here and not at the first read.
    EXPECT_THROW(ItkImageReader<short> reader(path("missing.zrv")), IOFileException);
}

// Rebuilds pixel i as the value of fibre i modulo the fibre count, plus 1000.
class ModuloService : public IReconstructionService
{
public:
    void init(const boost::iterator_range<float*>& fibers, unsigned long, unsigned long, float, float, float, float,
              float, float) override
    {
        // The range holds x and y in turn, so two floats make one fibre.
        _fibres = fibers.size() / 2;
    }
    void reconstruct(const boost::iterator_range<const short*>& vec, const boost::iterator_range<short*>& out) override
    {
        // With the per-fibre values 1, 2, 3, pixel 3 takes fibre 3 % 3 = 0 and becomes 1001.
        // Adding 1000 makes rebuilt pixels easy to tell from stored ones. The input must hold at
        // least one value per fibre.
        for (std::size_t i = 0; i < std::size_t(out.size()); ++i)
            out[i] = short(vec[i % _fibres] + 1000);
    }
    // The clone does not take over _fibres, so it needs its own init before reconstruct. The
    // caller receives a heap object that it has to delete.
    IReconstructionService* clone() const override { return new ModuloService; }

private:
    // Starting at 1 keeps the modulo in reconstruct defined before init has run.
    std::size_t _fibres = 1;
};

class PerFibreMovieTest : public ItkImageReaderTest
{
protected:
    QString perFibreMovie(QVImagePixelType declared)
    {
        // The test:: prefix is needed, because the plain name would find this member function and
        // not the helper.
        return test::perFibreMovie(declared, {1, 2, 3}).write(path("perfibre.zrv"));
    }
    // GoogleTest runs this even after a fatal assertion. Without it the factory would stay set,
    // and a later test that expects the exception for a missing service would fail.
    void TearDown() override { ImageReader::setReconstructionServiceFactory({}); }
};

TEST_F(PerFibreMovieTest, FramesComeFromTheReconstructionService)
{
    const QString file = perFibreMovie(QV_SHORT);
    {
        // No service is set yet, so asking for the frame throws. The block closes this reader
        // before the service is installed.
        ItkImageReader<int> reader(file);
        ItkImageReader<int>::ImagePointer image;
        try {
            reader.getITKFrame(image, 0, ItkImageReader<int>::RasterCoordinatesUnitSpacing);
            ADD_FAILURE() << "no exception";
        } catch (const IOFileException& e) {
            EXPECT_EQ(e.getCode(), QStringLiteral("IR_UNSUPPORTED_FORMAT"));
        }
        // The image was created and shaped before the frame data was asked for, so the pointer is
        // set although the call threw.
        ASSERT_TRUE(image.IsNotNull());
    }
    ImageReader::setReconstructionServiceFactory(boost::make_shared<ModuloService>());
    ItkImageReader<int> reader(file);
    ItkImageReader<int>::ImagePointer image;
    ASSERT_TRUE(reader.getITKFrame(image, 0, ItkImageReader<int>::RasterCoordinatesUnitSpacing));
    // Eight pixels over three fibres make the pattern wrap twice, at pixels 3 and 6.
    const std::vector<int> expected = {1001, 1002, 1003, 1001, 1002, 1003, 1001, 1002};
    EXPECT_EQ(std::vector<int>(image->GetBufferPointer(), image->GetBufferPointer() + 8), expected);
}

TEST_F(PerFibreMovieTest, DeclaredTypeWiderThanTheRebuiltRasterIsRefused)
{
    ImageReader::setReconstructionServiceFactory(boost::make_shared<ModuloService>());
    // The service produces 2-byte short pixels while the movie declares 4-byte floats, so the
    // rebuilt raster has half the bytes that the declared type needs. Reading it as floats would
    // run past its end. Both the frame read and the point read must refuse, with one log record
    // each.
    ItkImageReader<float> reader(perFibreMovie(QV_FLOAT));
    ItkImageReader<float>::ImagePointer image;
    LogCapture log;
    EXPECT_FALSE(reader.getITKFrame(image, 0, ItkImageReader<float>::RasterCoordinatesUnitSpacing));
    std::vector<float> values;
    EXPECT_FALSE(reader.getPointDataFromOffsets(values, {7}, 0));
    EXPECT_EQ(log.withCode(QStringLiteral("ITKIMGREADER")).size(), 2u);
}

} // namespace
} // namespace qv
