/*
 * Checks ZRVImageIO, which lets ITK read and write movie files, and the factory through which ITK
 * finds it. Some tests drive the IO directly, in the order ITK uses: file name, image information,
 * region, then the pixels. Others go through ITK's file reader and writer, which need the factory
 * registered first. Movie library failures must come out as ITK exceptions, or as a logged warning
 * where the question is just whether a file can be read. The list of registered factories belongs
 * to ITK and is shared by the tests in a process, so the factory tests count entries in it.
 */
#include "testenv.h"
#include "testmovie.h"

#include <libimagecore/zrvimageio.h>
#include <libimagecore/zrvimageiofactory.h>

#include <libjournal/logcapture.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkImageFileWriter.h>
#include <itkImageIOFactory.h>
#include <itkVector.h>
#include <itkVersion.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

using test::TestMovie;
using C = itk::IOComponentEnum;

// ITK takes file names as narrow strings, so the name goes through Qt's file name encoding.
// QFile::decodeName is the way back.
std::string local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Runs f and returns the description of the ITK exception it throws (empty when none).
std::string itkErrorOf(const std::function<void()>& f)
{
    // Only ITK's exception type is caught. A movie library exception that was not turned into an
    // ITK one would pass through and fail the test.
    try {
        f();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return std::string();
}

// Whether the image IO logged a caught movie library failure.
bool warnedOfCaughtFailure(const LogCapture& log)
{
    // Logger, level and message start must all match in one record, so an unrelated warning does
    // not count.
    for (const LogRecord& r : log.records())
        if (r.logger == QStringLiteral("processing.zrvimageio") && r.level == LogLevel::getWarning() &&
            r.message.startsWith(QStringLiteral("Caught a IOFileException: ")))
            return true;
    return false;
}

// An IO set up as ITK's writer sets it up for an image of the given sizes.
ZRVImageIO::Pointer writingIo(const std::vector<itk::SizeValueType>& dims, itk::IOComponentEnum component,
                              const QString& file, unsigned components = 1)
{
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    // The number of dimensions comes first because it sizes the per-axis arrays that SetDimensions
    // writes into.
    io->SetNumberOfDimensions(unsigned(dims.size()));
    for (unsigned i = 0; i < dims.size(); ++i)
        io->SetDimensions(i, dims[i]);
    io->SetNumberOfComponents(components);
    io->SetComponentType(component);
    io->SetFileName(local(file));
    return io;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }
bool contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class ZRVImageIOTest : public ::testing::Test
{
protected:
    // This runs before each test, which is harmless because registering again adds no second
    // factory.
    void SetUp() override { ZRVImageIOFactory::RegisterOneFactory(); }
    QString path(const char* name) const { return _dir.filePath(QString::fromLatin1(name)); }

    // width x height frames of unsigned 16-bit pixels, frame f filled with f + 1.
    TestMovie movie(int width, int height, int frames) const
    {
        TestMovie m(width, height);
        m.pixType(QV_USHORT);
        // Filling starts at 1, so a buffer that was left at zero cannot pass for a frame.
        for (int f = 0; f < frames; ++f)
            m.frame(std::vector<std::uint16_t>(std::size_t(width) * height, std::uint16_t(f + 1)));
        return m;
    }

    test::TempDir _dir;
};

TEST_F(ZRVImageIOTest, WritesNamesThatContainTheMovieExtension)
{
    // The extension may stand anywhere in the path, even in a directory name as in a.zrvx/b.png,
    // and its case matters. Null and empty names are refused.
    const struct
    {
        const char* name;
        bool writable;
    } cases[] = {{"movie.zrv", true},  {"movie.zrv.bak", true}, {"a.zrvx/b.png", true},
                 {"movie.ZRV", false}, {"movie.png", false},    {"", false}};
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    for (const auto& c : cases)
        EXPECT_EQ(io->CanWriteFile(c.name), c.writable) << c.name;
    EXPECT_FALSE(io->CanWriteFile(nullptr));
}

TEST_F(ZRVImageIOTest, ReadsOnlyMoviesWithASize)
{
    // The name has the right extension but the content is no movie, so the refusal has to come
    // from opening the file.
    QFile text(path("text.zrv"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie");
    text.close();
    const QString good = movie(3, 2, 1).write(path("good.zrv"));
    // The same bytes under another extension. No warning is expected for this copy, so the refusal
    // is not a caught library failure.
    QFile::copy(good, path("good.dat"));
    // The test movies always store a size, so this one is written by hand.
    ImageWriter noHeight;
    noHeight.create(path("noheight.zrv"), true);
    noHeight.width(3);
    noHeight.attribute(QStringLiteral("pixbits"), 8);
    noHeight.close();
    const struct
    {
        const char* name;
        QString file;
        bool readable;
        bool warned;
    } cases[] = {
        {"movie", good, true, false},
        {"movie without the extension", path("good.dat"), false, false},
        {"not a movie", path("text.zrv"), false, true},
        {"missing", path("missing.zrv"), false, true},
        {"no height", path("noheight.zrv"), false, false},
    };
    // One IO object answers for the whole list, so an earlier answer must not influence a later
    // one. A file that cannot be opened as a movie gives false with a warning, while one that
    // opens but lacks a height gives a plain false.
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(io->CanReadFile(local(c.file).c_str()), c.readable);
        EXPECT_EQ(warnedOfCaughtFailure(log), c.warned);
    }
}

struct InfoCase
{
    const char* name;
    // A function and not a finished movie, so each movie is built only when its case runs.
    std::function<TestMovie()> movie;
    std::vector<itk::SizeValueType> dims;
    C component;
    double sx, sy;
};

TEST_F(ZRVImageIOTest, DescribesMoviesAsImagesWithAFrameAxis)
{
    // Frames become the last axis, but only if there is more than one. 3-D frames get a depth axis
    // of 1 before it, and 1-D frames have their height reduced to 1 although 4 is stored. Spacing
    // is field of view over size, 400 / 250 = 1.6, and needs both fields. With pixbits alone, the
    // component is the next unsigned type that is wide enough: 12 gives USHORT and 24 gives UINT,
    // while 65 exceeds them all and gives UCHAR.
    const std::vector<InfoCase> cases = {
        {"one 2-D frame", [&] { return movie(6, 4, 1); }, {6, 4}, C::USHORT, 1, 1},
        {"several 2-D frames", [&] { return movie(6, 4, 3); }, {6, 4, 3}, C::USHORT, 1, 1},
        {"3-D frames", [&] { return movie(6, 4, 4).attr("datadimension", 3); }, {6, 4, 1, 4}, C::USHORT, 1, 1},
        {"one 3-D frame", [&] { return movie(6, 4, 1).attr("datadimension", 3); }, {6, 4, 1}, C::USHORT, 1, 1},
        {"1-D frames", [&] { return movie(6, 4, 3).attr("datadimension", 1); }, {6, 1, 3}, C::USHORT, 1, 1},
        {"field of view",
         [&] { return movie(500, 250, 1).attr("fovx", 500.0f).attr("fovy", 400.0f); },
         {500, 250},
         C::USHORT,
         1.0,
         1.6},
        {"fovx only", [&] { return movie(5, 2, 1).attr("fovx", 500.0f); }, {5, 2}, C::USHORT, 1, 1},
        {"float",
         [&] { return TestMovie(2, 2).pixType(QV_FLOAT).frame(std::vector<float>(4)); },
         {2, 2},
         C::FLOAT,
         1,
         1},
        {"rgb", [&] { return TestMovie(2, 2).pixType(QV_RGB).rawFrame(QByteArray(12, 'x')); }, {2, 2}, C::UCHAR, 1, 1},
        {"32-bit long",
         [&] { return TestMovie(2, 2).pixType(QV_LONG).rawFrame(QByteArray(16, 'x')); },
         {2, 2},
         C::INT,
         1,
         1},
        {"pixbits 12",
         [&] { return TestMovie(2, 2).attr("pixbits", 12).rawFrame(QByteArray(8, 'x')); },
         {2, 2},
         C::USHORT,
         1,
         1},
        {"pixbits 24",
         [&] { return TestMovie(2, 2).attr("pixbits", 24).rawFrame(QByteArray(12, 'x')); },
         {2, 2},
         C::UINT,
         1,
         1},
        {"pixbits 64",
         [&] { return TestMovie(2, 2).attr("pixbits", 64).rawFrame(QByteArray(32, 'x')); },
         {2, 2},
         C::ULONG,
         1,
         1},
        {"pixbits 65",
         [&] { return TestMovie(2, 2).attr("pixbits", 65).rawFrame(QByteArray(36, 'x')); },
         {2, 2},
         C::UCHAR,
         1,
         1},
    };
    for (const InfoCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZRVImageIO::Pointer io = ZRVImageIO::New();
        io->SetFileName(local(c.movie().write(path("info.zrv"))));
        io->ReadImageInformation();
        // The loops below ask for each expected axis, so a wrong count has to stop the case here.
        ASSERT_EQ(io->GetNumberOfDimensions(), c.dims.size());
        for (unsigned i = 0; i < c.dims.size(); ++i)
            EXPECT_EQ(io->GetDimensions(i), c.dims[i]) << "axis " << i;
        EXPECT_EQ(io->GetComponentType(), c.component);
        EXPECT_EQ(io->GetNumberOfComponents(), 1u);
        EXPECT_EQ(io->GetPixelType(), itk::IOPixelEnum::SCALAR);
        EXPECT_DOUBLE_EQ(io->GetSpacing(0), c.sx);
        EXPECT_DOUBLE_EQ(io->GetSpacing(1), c.sy);
        EXPECT_EQ(io->GetOrigin(0), 0.0);
        // Axes after the second have no field of view in the movie, so their spacing is 1.
        for (unsigned i = 2; i < c.dims.size(); ++i)
            EXPECT_EQ(io->GetSpacing(i), 1.0);
    }
}

TEST_F(ZRVImageIOTest, UnreadableDescriptionsAreItkErrors)
{
    // Written by hand to get a movie that has a size and a pixel type but no frame.
    ImageWriter empty;
    empty.create(path("empty.zrv"), true);
    empty.width(2);
    empty.height(2);
    empty.pixType(QV_USHORT);
    empty.close();
    QFile text(path("text.zrv"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a movie");
    text.close();
    const struct
    {
        const char* name;
        QString file;
        const char* text;
    } cases[] = {
        {"no frames", path("empty.zrv"), "Error: could not find nbframes."},
        {"4-D frames", movie(2, 2, 1).attr("datadimension", 4).write(path("d4.zrv")),
         "ZRV Reader can only read frames of 1 to 3 dimensions, not 4"},
        {"no pixel type", TestMovie(2, 2).rawFrame(QByteArray(4, 'x')).write(path("nopix.zrv")),
         "Error: could not find pixbits."},
        {"not a movie", path("text.zrv"), "Caught a IOFileException: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZRVImageIO::Pointer io = ZRVImageIO::New();
        io->SetFileName(local(c.file));
        // The file name is accepted without complaint. The problem shows only when the information
        // is read.
        const std::string error = itkErrorOf([&] { io->ReadImageInformation(); });
        // The prefix proves that the IO raised the error itself, and the text search that follows
        // tells which check did it.
        EXPECT_TRUE(startsWith(error, "itk::ERROR: ZRVImageIO(")) << error;
        EXPECT_TRUE(contains(error, c.text)) << error;
    }
}

TEST_F(ZRVImageIOTest, FloatVolumeRoundTripThroughItk)
{
    typedef itk::Image<float, 3> VolumeType;
    VolumeType::Pointer volume = VolumeType::New();
    VolumeType::SizeType size = {{64, 48, 10}};
    volume->SetRegions(VolumeType::RegionType(size));
    volume->Allocate();
    // The factor 0.7 is chosen so that 64 * 0.7 = 44.8 is not a whole number, which makes the
    // rounding of the field of view visible.
    const double spacing[3] = {0.7, 0.5, 2.0};
    volume->SetSpacing(spacing);
    float* pixels = volume->GetBufferPointer();
    // Steps of 0.25 from -1000 up to 6679.75 are exact in float and all different, so the
    // comparison at the end can ask for equality and would notice swapped slices.
    for (std::size_t i = 0; i < 64 * 48 * 10; ++i)
        pixels[i] = float(i) * 0.25f - 1000.0f;

    const std::string file = local(path("volume.zrv"));
    // No IO is named here. ITK picks one by asking the registered factories, so the class name
    // check below also tests the factory.
    itk::ImageFileWriter<VolumeType>::Pointer writer = itk::ImageFileWriter<VolumeType>::New();
    writer->SetInput(volume);
    writer->SetFileName(file);
    writer->Update();
    EXPECT_STREQ(writer->GetImageIO()->GetNameOfClass(), "ZRVImageIO");

    // The file is first opened with the movie library alone, so an error in writing cannot be
    // hidden by a matching error in reading.
    ImageReader movieReader(QFile::decodeName(file.c_str()));
    EXPECT_EQ(movieReader.nbFrames(), 10u);
    QVImagePixelType type = QV_UNKNOWN;
    EXPECT_TRUE(movieReader.pixType(type));
    EXPECT_EQ(type, QV_FLOAT);
    int fovx = 0, fovy = 0, dimension = 0;
    EXPECT_TRUE(movieReader.attribute(QStringLiteral("fovx"), fovx));
    EXPECT_TRUE(movieReader.attribute(QStringLiteral("fovy"), fovy));
    EXPECT_TRUE(movieReader.dimension(dimension));
    EXPECT_EQ(fovx, 45); // floor(64 * 0.7 + 0.5)
    EXPECT_EQ(fovy, 24);
    EXPECT_EQ(dimension, 2);
    // The ITK image has no laser power to pass on, so none may be reported for a slice.
    float laser = 0;
    EXPECT_FALSE(movieReader.getLaserPower(3, laser));

    itk::ImageFileReader<VolumeType>::Pointer reader = itk::ImageFileReader<VolumeType>::New();
    reader->SetFileName(file);
    reader->Update();
    VolumeType::Pointer back = reader->GetOutput();
    EXPECT_STREQ(reader->GetImageIO()->GetNameOfClass(), "ZRVImageIO");
    ASSERT_EQ(back->GetLargestPossibleRegion().GetSize(), size);
    // The field of view was rounded to 45, so 0.7 comes back as 45 / 64 = 0.703125. The y spacing
    // survives because 48 * 0.5 = 24 is already whole. Slice spacing is not compared, since a
    // movie gives 1 for that axis.
    EXPECT_DOUBLE_EQ(back->GetSpacing()[0], 45.0 / 64);
    EXPECT_DOUBLE_EQ(back->GetSpacing()[1], 0.5);
    EXPECT_TRUE(std::equal(pixels, pixels + 64 * 48 * 10, back->GetBufferPointer()));
}

TEST_F(ZRVImageIOTest, ItkReaderOfFewerDimensionsGetsTheFirstFrame)
{
    const std::string file = local(movie(4, 3, 3).write(path("three.zrv")));
    itk::ImageFileReader<itk::Image<unsigned short, 2>>::Pointer reader =
        itk::ImageFileReader<itk::Image<unsigned short, 2>>::New();
    reader->SetFileName(file);
    reader->Update();
    const unsigned short* pixels = reader->GetOutput()->GetBufferPointer();
    // Frame 0 is filled with 1 and the others with 2 and 3, so twelve ones mean that exactly the
    // first frame was delivered.
    EXPECT_EQ(std::vector<unsigned short>(pixels, pixels + 12), std::vector<unsigned short>(12, 1));
}

TEST_F(ZRVImageIOTest, ReadCopiesNoMoreThanTheIoRegionOrAFrameHolds)
{
    const std::string file = local(movie(4, 3, 3).write(path("three.zrv")));
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    io->SetFileName(file);
    io->ReadImageInformation();
    // The region covers two of the three frames, which is 4 * 3 * 2 = 24 pixels.
    itk::ImageIORegion region(3);
    region.SetSize(0, 4);
    region.SetSize(1, 3);
    region.SetSize(2, 2);
    io->SetIORegion(region);
    // The buffer has room for all three frames, and 77 marks places that were not written. Element
    // 12 is the first pixel of frame 1, and element 24 lies just past the region.
    std::vector<std::uint16_t> buffer(4 * 3 * 3, 77);
    io->Read(buffer.data());
    EXPECT_EQ(buffer[12], 2);
    EXPECT_EQ(buffer[24], 77);

    // Claimed components wider than the stored pixels are refused.
    io->SetComponentType(C::UINT);
    // A frame stores 12 pixels of 2 bytes, which is 24, while UINT would need 12 * 4 = 48. The
    // check compares these sizes before copying.
    const std::string error = itkErrorOf([&] { io->Read(buffer.data()); });
    EXPECT_TRUE(contains(error, "holds 24 bytes, 48 expected")) << error;
}

TEST_F(ZRVImageIOTest, MovieLibraryFailuresWhileReadingAreItkErrors)
{
    // A per-fibre movie needs a reconstruction service, which no reader has here.
    const QString file = test::perFibreMovie(QV_SHORT, {5, 6}).write(path("perfibre.zrv"));
    // This relies on no reconstruction service factory being set on ImageReader, a setting that
    // outlives a single test.
    itk::ImageFileReader<itk::Image<short, 2>>::Pointer reader = itk::ImageFileReader<itk::Image<short, 2>>::New();
    reader->SetFileName(local(file));
    LogCapture log;
    const std::string error = itkErrorOf([&] { reader->Update(); });
    EXPECT_TRUE(contains(error, "itk::ERROR: ZRVImageIO(")) << error;
    EXPECT_TRUE(contains(error, "vectorized data unsupported because no reconstruction service provided.")) << error;
    EXPECT_EQ(log.withCode(QStringLiteral("IR_UNSUPPORTED_FORMAT")).size(), 2u); // thrown, then caught
}

TEST_F(ZRVImageIOTest, WriteRefusesWhatAMovieCannotHold)
{
    struct Case
    {
        const char* name;
        std::vector<itk::SizeValueType> dims;
        unsigned components;
        C component;
        const char* text;
    };
    // Each case breaks one rule: number of axes, height, components per pixel, component width,
    // image size. The 64-bit row exists because long pixels in a movie take 32 bits, so storing
    // them would cut the values.
    const std::vector<Case> cases = {
        {"4-D", {2, 2, 2, 2}, 1, C::USHORT, "ZRV Writer can only write from 1 to 3-dimensional images"},
        {"no height", {256, 0}, 1, C::USHORT, "Image Height cannot be null or negative: 0"},
        {"two components", {4, 4}, 2, C::DOUBLE, "ZRV Writer can only write images of one component per pixel, not 2"},
        {"64-bit long",
         {4, 4},
         1,
         C::ULONG,
         "ZRV Writer cannot store components of 8 bytes as movie pixels of 32 bits"},
        {"too wide", {70000, 1}, 1, C::UCHAR, "Image of 70000 x 1 pixels is too large for a movie file"},
    };
    // One buffer serves the whole list and is larger than any of the images. The largest, 70000 x
    // 1 bytes, needs less than a tenth of it.
    std::vector<char> buffer(1 << 20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("refused.zrv");
        ZRVImageIO::Pointer io = writingIo(c.dims, c.component, file, c.components);
        const std::string error = itkErrorOf([&] { io->Write(buffer.data()); });
        EXPECT_TRUE(startsWith(error, "itk::ERROR: ZRVImageIO(")) << error;
        EXPECT_TRUE(contains(error, c.text)) << error;
        // The checks run before the movie is created, so a refused write leaves no file behind.
        EXPECT_FALSE(QFile::exists(file));
    }
}

TEST_F(ZRVImageIOTest, TwoComponentImagesAreRefusedThroughItk)
{
    typedef itk::Image<itk::Vector<double, 2>, 2> VectorImage;
    VectorImage::Pointer image = VectorImage::New();
    VectorImage::SizeType size = {{3, 3}};
    image->SetRegions(VectorImage::RegionType(size));
    // The argument asks ITK to zero the pixels, so the writer is not handed uninitialised memory.
    image->Allocate(true);
    itk::ImageFileWriter<VectorImage>::Pointer writer = itk::ImageFileWriter<VectorImage>::New();
    writer->SetInput(image);
    writer->SetFileName(local(path("vectors.zrv")));
    // Here ITK's writer sets the component count from the pixel type, so the refusal is shown to
    // work without the test setting it by hand.
    EXPECT_TRUE(contains(itkErrorOf([&] { writer->Update(); }), "one component per pixel"));
    EXPECT_FALSE(QFile::exists(path("vectors.zrv")));
}

TEST_F(ZRVImageIOTest, MovieWriterFailureIsLoggedThenAnItkError)
{
    // The directory is never made, so the arguments pass the IO's own checks and the failure comes
    // from the movie library.
    const QString file = path("missing/movie.zrv");
    ZRVImageIO::Pointer io = writingIo({2, 2}, C::USHORT, file);
    std::vector<char> buffer(8);
    LogCapture log;
    const std::string error = itkErrorOf([&] { io->Write(buffer.data()); });
    EXPECT_TRUE(startsWith(error, "itk::ERROR: ZRVImageIO(")) << error;
    EXPECT_TRUE(contains(error, "Caught a IOFileException: ")) << error;
    EXPECT_FALSE(QFile::exists(file));
    // The caught exception is logged as well as passed on, so the cause is in the log even if the
    // caller drops the ITK error.
    EXPECT_TRUE(warnedOfCaughtFailure(log));
}

TEST_F(ZRVImageIOTest, WritesOneFramePerSlice)
{
    // The third axis becomes the frame count, and a missing height counts as 1. A height of 1
    // makes the frames 1-D, so {256, 1} and {16} both store dimension 1. An empty stack is
    // allowed, unlike a zero height: it gives a movie with a size and no frames.
    const struct
    {
        const char* name;
        std::vector<itk::SizeValueType> dims;
        unsigned frames;
        int dataDimension;
        int height;
    } cases[] = {
        {"one row", {256, 1}, 1, 1, 1},      {"1-D", {16}, 1, 1, 1},        {"2-D", {4, 3}, 1, 2, 3},
        {"empty stack", {4, 4, 0}, 0, 2, 4}, {"stack", {4, 4, 5}, 5, 2, 4},
    };
    // 4096 bytes cover the largest image written here, 256 pixels of one byte.
    std::vector<std::uint8_t> buffer(4096, 9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path("slices.zrv");
        // The IO is a temporary that is gone at the end of this statement, before the file is
        // opened for reading.
        writingIo(c.dims, C::UCHAR, file)->Write(buffer.data());
        ImageReader reader(file);
        EXPECT_EQ(reader.nbFrames(), c.frames);
        int dimension = 0, height = 0;
        EXPECT_TRUE(reader.dimension(dimension));
        EXPECT_TRUE(reader.height(height));
        EXPECT_EQ(dimension, c.dataDimension);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(ZRVImageIOTest, ComponentSizes)
{
    // Sizes are in bytes per component. LONG and ULONG are 8 here, although long pixels in a movie
    // take 4.
    const struct
    {
        C component;
        unsigned bytes;
    } cases[] = {{C::UCHAR, 1}, {C::CHAR, 1},  {C::USHORT, 2}, {C::SHORT, 2}, {C::UINT, 4},
                 {C::INT, 4},   {C::FLOAT, 4}, {C::ULONG, 8},  {C::LONG, 8},  {C::DOUBLE, 8}};
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    for (const auto& c : cases) {
        io->SetComponentType(c.component);
        EXPECT_EQ(io->GetComponentSize(), c.bytes) << static_cast<int>(c.component);
    }
    // ULONGLONG is a real ITK component type, but this IO does not support it, so it must raise
    // the same error as the unknown type and not return a size.
    for (C invalid : {C::UNKNOWNCOMPONENTTYPE, C::ULONGLONG}) {
        io->SetComponentType(invalid);
        const std::string error = itkErrorOf([&] { io->GetComponentSize(); });
        EXPECT_TRUE(contains(error, "Invalid type: " + std::to_string(static_cast<int>(invalid)))) << error;
    }
}

TEST_F(ZRVImageIOTest, FreshObjectAndPrintout)
{
    // Before any file is named, the object already describes a 2-D image of unsigned bytes with
    // unit spacing.
    ZRVImageIO::Pointer io = ZRVImageIO::New();
    EXPECT_STREQ(io->GetNameOfClass(), "ZRVImageIO");
    EXPECT_EQ(io->GetNumberOfDimensions(), 2u);
    EXPECT_EQ(io->GetComponentType(), C::UCHAR);
    EXPECT_EQ(io->GetSpacing(1), 1.0);
    std::ostringstream text;
    io->Print(text);
    // The printout shows the pixel type as a number, and 1 is ITK's value for a scalar pixel.
    EXPECT_TRUE(contains(text.str(), "PixelType 1\n")) << text.str();
    // CreateAnother returns a base class pointer, so the cast is what proves that the copy has the
    // same class and not just a different address.
    itk::LightObject::Pointer another = io->CreateAnother();
    EXPECT_NE(another.GetPointer(), io.GetPointer());
    EXPECT_NE(dynamic_cast<ZRVImageIO*>(another.GetPointer()), nullptr);
}

int registeredZrvFactories()
{
    int n = 0;
    // The comparison adds 1 for a factory of this class and 0 for others, so factories that ITK or
    // another library registered are not counted.
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories())
        n += dynamic_cast<ZRVImageIOFactory*>(f) != nullptr;
    return n;
}

TEST(ZRVImageIOFactoryTest, OffersOneEnabledOverride)
{
    ZRVImageIOFactory::Pointer factory = ZRVImageIOFactory::New();
    EXPECT_STREQ(factory->GetNameOfClass(), "ZRVImageIOFactory");
    EXPECT_STREQ(factory->GetDescription(), "ZRV ImageIO Factory, allows the loading of ZRV images into insight");
    EXPECT_STREQ(factory->GetITKSourceVersion(), itk::Version::GetITKSourceVersion());
    // These lists run in parallel: entry i of each describes the same override. With one entry in
    // each, the factory offers ZRVImageIO for requests for an image IO and nothing else.
    EXPECT_EQ(factory->GetClassOverrideNames(), std::list<std::string> {"itkImageIOBase"});
    EXPECT_EQ(factory->GetClassOverrideWithNames(), std::list<std::string> {"ZRVImageIO"});
    EXPECT_EQ(factory->GetClassOverrideDescriptions(), std::list<std::string> {"ZRV Image IO"});
    EXPECT_EQ(factory->GetEnableFlags(), std::list<bool> {true});
}

// The IO objects that the registered factories make for one request.
std::vector<itk::LightObject::Pointer> zrvCandidates()
{
    // ITK asks each registered factory for an instance, so IO objects for other formats can be
    // among the answers. The cast keeps just the ones wanted here.
    std::vector<itk::LightObject::Pointer> found;
    for (const itk::LightObject::Pointer& o : itk::ObjectFactoryBase::CreateAllInstance("itkImageIOBase"))
        if (dynamic_cast<ZRVImageIO*>(o.GetPointer()))
            found.push_back(o);
    return found;
}

TEST(ZRVImageIOFactoryTest, EveryRequestGetsANewIo)
{
    ZRVImageIOFactory::RegisterOneFactory();
    // Both results are held at the same time, so different addresses must belong to different
    // objects. If one IO were shared, two files read side by side would overwrite each other's
    // name and dimensions.
    const auto a = zrvCandidates();
    const auto b = zrvCandidates();
    // Exactly one candidate per request also means that the factory is registered once, even if
    // earlier tests registered it too.
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_NE(a[0].GetPointer(), b[0].GetPointer());
}

TEST(ZRVImageIOFactoryTest, RegistersOnceAndOffersTheIoForMovies)
{
    // The second call must find the first factory in ITK's list and add nothing, so the count
    // stays at 1.
    ZRVImageIOFactory::RegisterOneFactory();
    ZRVImageIOFactory::RegisterOneFactory();
    EXPECT_EQ(registeredZrvFactories(), 1);

    test::TempDir dir;
    const QString file =
        TestMovie(2, 2).pixType(QV_UCHAR).rawFrame(QByteArray(4, 'x')).write(dir.filePath(QStringLiteral("m.zrv")));
    // In read mode ITK tries the candidates with CanReadFile, so this needs a real movie on disk
    // and not just a fitting name.
    itk::ImageIOBase::Pointer io =
        itk::ImageIOFactory::CreateImageIO(local(file).c_str(), itk::IOFileModeEnum::ReadMode);
    ASSERT_TRUE(io.IsNotNull());
    EXPECT_STREQ(io->GetNameOfClass(), "ZRVImageIO");

    // Registration is looked up in ITK's list, so it survives ITK forgetting the factory.
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories())
        if (dynamic_cast<ZRVImageIOFactory*>(f))
            itk::ObjectFactoryBase::UnRegisterFactory(f);
    // The loop above walks the list that GetRegisteredFactories returns by value, so unregistering
    // does not disturb it. A flag kept by the class would still claim to be registered here, and
    // the next call would then add nothing.
    EXPECT_EQ(registeredZrvFactories(), 0);
    ZRVImageIOFactory::RegisterOneFactory();
    EXPECT_EQ(registeredZrvFactories(), 1);
}

TEST(ZRVImageIOFactoryTest, LoadEntryReturnsAFactoryThatOutlivesTheCall)
{
    // This is the entry point that ITK calls in a factory library it loads at run time. It returns
    // a raw pointer, so the object must still hold a reference after the function's own smart
    // pointer is gone.
    itk::ObjectFactoryBase* loaded = itkLoad();
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->GetNameOfClass(), "ZRVImageIOFactory");
    // The one reference belongs to the caller, who has to give it back.
    EXPECT_EQ(loaded->GetReferenceCount(), 1);
    itk::ObjectFactoryBase::RegisterFactory(loaded);
    EXPECT_EQ(loaded->GetClassOverrideWithNames(), std::list<std::string> {"ZRVImageIO"});
    // ITK's list holds a second reference while the factory is registered.
    EXPECT_EQ(loaded->GetReferenceCount(), 2);
    itk::ObjectFactoryBase::UnRegisterFactory(loaded);
    // Unregistering gave back the reference of ITK's list, and this gives back the caller's, which
    // deletes the factory. Do not use the pointer after this line.
    loaded->UnRegister();
}

} // namespace
} // namespace qv
