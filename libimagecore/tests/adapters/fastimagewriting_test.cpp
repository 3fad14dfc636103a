/*
 * Checks the four image writers by writing small images into a temporary folder and reading them
 * back, movies through ImageReader and other formats through ITK. Further tests cover the
 * exceptions for null input and for ITK failures, and which writers register the movie factory.
 * ITK's factory list is shared by the whole process, so tests that depend on its state first
 * remove the movie factories rather than rely on the order in which tests run.
 */
#include "expectthrown.h"
#include "testenv.h"

#include <libimagecore/fastimagewriting.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/zrvimageiofactory.h>

#include <libmoviestore/imagereader.h>

#include <itkImage.h>
#include <itkImageFileReader.h>
#include <itkVector.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

// Logger name expected in the exceptions of all four writers.
const char* const kLogger = "processing.fastimagewriting";

// Builds an image with index zero from values in memory order, x fastest. The size needs at least
// D entries, and there must be no more values than pixels, since the copy does not check.
template <class T, unsigned D = 2>
typename itk::Image<T, D>::Pointer imageOf(const std::vector<T>& values, const std::vector<itk::SizeValueType>& size)
{
    typedef itk::Image<T, D> ImageType;
    typename ImageType::SizeType s;
    for (unsigned i = 0; i < D; ++i)
        s[i] = size[i];
    typename ImageType::Pointer image = ImageType::New();
    image->SetRegions(typename ImageType::RegionType(s));
    image->Allocate();
    std::copy(values.begin(), values.end(), image->GetBufferPointer());
    return image;
}

// The first frame of a movie, as values of T, with the movie's pixel type.
template <class T>
std::vector<T> movieFrame(const QString& file, QVImagePixelType& type, unsigned& frames)
{
    ImageReader reader(file);
    frames = reader.nbFrames();
    // Reset before the query, so a type left over from an earlier call cannot satisfy a later
    // check.
    type = QV_UNKNOWN;
    reader.pixType(type);
    int w = 0, h = 0;
    reader.width(w);
    reader.height(h);
    const void* data = nullptr;
    // An unreadable frame gives an empty vector, which fails the comparison in the calling test.
    if (!reader.getFrame(data, 0))
        return {};
    // The bytes are taken as T without conversion, so T has to match the movie's pixel type; that
    // is why the type is handed back too.
    const T* p = static_cast<const T*>(data);
    // Widening before the multiplication keeps the pixel count out of int arithmetic.
    return std::vector<T>(p, p + std::size_t(w) * h);
}

int registeredFactoryCount() { return int(itk::ObjectFactoryBase::GetRegisteredFactories().size()); }

bool zrvFactoryRegistered()
{
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories())
        if (dynamic_cast<ZRVImageIOFactory*>(f))
            return true;
    return false;
}

void unregisterZrvFactories()
{
    // ITK returns this list by value, so removing factories inside the loop does not disturb the
    // iteration.
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories())
        if (dynamic_cast<ZRVImageIOFactory*>(f))
            itk::ObjectFactoryBase::UnRegisterFactory(f);
}

// Runs f and returns the processing exception's code and message (empty when none).
class ImageWritingTest : public ::testing::Test
{
protected:
    std::string path(const char* name) const
    {
        // The writers take a std::string, so the name is put into the platform's file name
        // encoding; q() turns it back for ImageReader.
        return QFile::encodeName(_dir.filePath(QString::fromLatin1(name))).toStdString();
    }
    static QString q(const std::string& s) { return QFile::decodeName(s.c_str()); }

    test::TempDir _dir;
};

TEST_F(ImageWritingTest, CastsToSixteenBitsTruncatingAndWrapping)
{
    QVImagePixelType type;
    unsigned frames;
    {
        // Values above 32767 wrap by 65536: 40000 becomes -25536 and 65535 becomes -1. A clamping
        // cast would give 32767 for both.
        const auto input = imageOf<unsigned short>({32767, 40000, 65535, 0}, {2, 2});
        writeCastShort(input.GetPointer(), path("short.zrv"));
        EXPECT_EQ(movieFrame<std::int16_t>(q(path("short.zrv")), type, frames),
                  (std::vector<std::int16_t> {32767, -25536, -1, 0}));
        EXPECT_EQ(type, QV_SHORT);
        EXPECT_EQ(frames, 1u);
    }
    {
        // Truncation goes toward zero, so -2.9 becomes -2, where rounding down would give -3.
        const auto input = imageOf<float>({-2.9f, 2.9f, 100.5f}, {3, 1});
        writeCastShort(input.GetPointer(), path("shortf.zrv"));
        EXPECT_EQ(movieFrame<std::int16_t>(q(path("shortf.zrv")), type, frames),
                  (std::vector<std::int16_t> {-2, 2, 100}));
    }
    {
        // 70000 does not fit into 16 bits and wraps to 70000 - 65536 = 4464, while 65535 is the
        // largest value kept as it is.
        const auto input = imageOf<LabelPixelType>({70000, 65535, 1}, {3, 1});
        writeCastUshort(input.GetPointer(), path("labels.zrv"));
        EXPECT_EQ(movieFrame<std::uint16_t>(q(path("labels.zrv")), type, frames),
                  (std::vector<std::uint16_t> {4464, 65535, 1}));
        EXPECT_EQ(type, QV_USHORT);
    }
    {
        const auto input = imageOf<float>({2.9f, 0.2f, 65535.0f}, {3, 1});
        writeCastUshort(input.GetPointer(), path("ushortf.zrv"));
        EXPECT_EQ(movieFrame<std::uint16_t>(q(path("ushortf.zrv")), type, frames),
                  (std::vector<std::uint16_t> {2, 0, 65535}));
    }
}

// An ITK filter running in place may take over its input's buffer when the pixel types match. The
// caller's image must keep both the same buffer address and the same values after the write.
TEST_F(ImageWritingTest, CastOfEqualTypesLeavesTheCallerBufferAlone)
{
    const auto input = imageOf<RawPixelType>({1, 2, 3, 4}, {2, 2});
    const RawPixelType* buffer = input->GetBufferPointer();
    writeCastUshort(input.GetPointer(), path("same.zrv"));
    EXPECT_EQ(input->GetBufferPointer(), buffer);
    EXPECT_EQ(std::vector<RawPixelType>(buffer, buffer + 4), (std::vector<RawPixelType> {1, 2, 3, 4}));
}

TEST_F(ImageWritingTest, RawWritesKeepTypeAndDimension)
{
    std::vector<float> volume(4 * 3 * 5);
    // The offset gives negative and fractional values, which a detour through an integer type
    // would change.
    for (std::size_t i = 0; i < volume.size(); ++i)
        volume[i] = float(i) - 7.25f;
    const auto input = imageOf<float, 3>(volume, {4, 3, 5});
    writeRaw(input.GetPointer(), path("volume.zrv"));
    QVImagePixelType type;
    unsigned frames;
    // Slices of 4 x 3 become frames, so frame 0 holds the first 12 values and the movie has 5
    // frames.
    EXPECT_EQ(movieFrame<float>(q(path("volume.zrv")), type, frames),
              std::vector<float>(volume.begin(), volume.begin() + 12));
    EXPECT_EQ(type, QV_FLOAT);
    EXPECT_EQ(frames, 5u);

    // A MetaImage file, read back through ITK.
    const auto gradient = imageOf<double>({0.125, -3.5, 1e-300, 7.0}, {2, 2});
    writeRaw(gradient.GetPointer(), path("gradient.mhd"));
    auto reader = itk::ImageFileReader<itk::Image<double, 2>>::New();
    reader->SetFileName(path("gradient.mhd"));
    reader->Update();
    EXPECT_EQ(0,
              std::memcmp(reader->GetOutput()->GetBufferPointer(), gradient->GetBufferPointer(), 4 * sizeof(double)));

    typedef itk::Image<itk::Vector<double, 2>, 2> VectorImage;
    VectorImage::Pointer vectors = VectorImage::New();
    VectorImage::SizeType size = {{2, 1}};
    vectors->SetRegions(VectorImage::RegionType(size));
    vectors->Allocate();
    vectors->GetBufferPointer()[0][0] = 1.5;
    vectors->GetBufferPointer()[1][1] = -2.5;
    writeRaw(vectors.GetPointer(), path("vectors.mhd"));
    auto vectorReader = itk::ImageFileReader<VectorImage>::New();
    vectorReader->SetFileName(path("vectors.mhd"));
    vectorReader->Update();
    // The second component of the second pixel is the last value in the file, so it only comes
    // back if both components of each pixel were stored.
    EXPECT_EQ(vectorReader->GetOutput()->GetBufferPointer()[1][1], -2.5);
}

// The smallest input, -500, maps to 0 and the largest, 1500, to 255. For 20 and 700 only the order
// is checked, which leaves the exact rounding open.
TEST_F(ImageWritingTest, PngSpansTheFullEightBitRange)
{
    const auto input = imageOf<short>({-500, 20, 1500, 700}, {2, 2});
    writePng(input.GetPointer(), path("frame.png"));
    auto reader = itk::ImageFileReader<itk::Image<unsigned char, 2>>::New();
    reader->SetFileName(path("frame.png"));
    reader->Update();
    const unsigned char* p = reader->GetOutput()->GetBufferPointer();
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[2], 255);
    EXPECT_GT(p[1], 0);
    EXPECT_LT(p[1], p[3]);
}

TEST_F(ImageWritingTest, NullInputIsRefusedBeforeAnythingElse)
{
    // The template argument is spelled out because it cannot be deduced from nullptr. The writeRaw
    // case also passes an empty name, so the null check has to win over any complaint about the
    // file.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"writeCastShort", [] { writeCastShort<itk::Image<float, 2>>(nullptr, "x.zrv"); }},
        {"writeCastUshort", [] { writeCastUshort<itk::Image<RawPixelType, 2>>(nullptr, "x.zrv"); }},
        {"writeRaw", [] { writeRaw<itk::Image<float, 3>>(nullptr, ""); }},
        {"writePng", [] { writePng<itk::Image<double, 2>>(nullptr, "x.png"); }},
    };
    // With the movie factory already present, a writer that registered it before checking its
    // input would leave the count unchanged and go unnoticed.
    unregisterZrvFactories();
    const int factories = registeredFactoryCount();
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        test::expectThrown<ProcessingException>(call.second,
                                                {"IMGWRITNULLINPUT", "Null input image", SOFTWARE, kLogger});
        EXPECT_EQ(registeredFactoryCount(), factories);
    }
}

TEST_F(ImageWritingTest, ItkFailuresBecomeProcessingExceptions)
{
    const auto floats = imageOf<float>({1, 2}, {2, 1});
    const auto raws = imageOf<RawPixelType>({1, 2}, {2, 1});
    // Each writer fails in ITK for a reason of its own: an extension without an image IO, an empty
    // name, or a folder that does not exist. All must end in the same exception code.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"writeCastShort, unknown extension", [&] { writeCastShort(floats.GetPointer(), path("x.unknown")); }},
        {"writeCastUshort, empty name", [&] { writeCastUshort(raws.GetPointer(), ""); }},
        {"writeRaw, missing folder", [&] { writeRaw(floats.GetPointer(), path("missing/x.zrv")); }},
        {"writePng, unknown extension", [&] { writePng(raws.GetPointer(), path("x.unknown")); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        const auto e = test::expectThrown<ProcessingException>(
            call.second, {"IMGWRITEX", test::startsWith("Writer caught an exception:"), SOFTWARE, kLogger});
        if (e) {
            // The fixed prefix is 27 characters long, so more than 30 means that ITK's own text
            // follows it.
            EXPECT_GT(e->getMessage().size(), 30);
        }
    }
}

TEST_F(ImageWritingTest, PngWriterUsesTheMovieFactoryOnlyWhenRegistered)
{
    const auto input = imageOf<float>({0.0f, 1.0f}, {2, 1});
    unregisterZrvFactories();
    // The name asks for a movie, but writePng does not register the factory itself, so ITK finds
    // no image IO and the write fails.
    test::expectThrown<ProcessingException>([&] { writePng(input.GetPointer(), path("png.zrv")); }, {"IMGWRITEX"});
    EXPECT_FALSE(zrvFactoryRegistered());

    // A failed write of the other three still registers the factory first.
    test::expectThrown<ProcessingException>([&] { writeCastShort(input.GetPointer(), path("x.unknown")); },
                                            {"IMGWRITEX"});
    EXPECT_TRUE(zrvFactoryRegistered());
    // The same call as the failed one above now succeeds, since the registration outlasts the
    // write that made it.
    writePng(input.GetPointer(), path("png.zrv"));
    QVImagePixelType type;
    unsigned frames;
    // The two inputs 0 and 1 are also the minimum and maximum, so they stretch to 0 and 255.
    EXPECT_EQ(movieFrame<std::uint8_t>(q(path("png.zrv")), type, frames), (std::vector<std::uint8_t> {0, 255}));
    EXPECT_EQ(type, QV_UCHAR);
}

TEST_F(ImageWritingTest, RepeatedWritesRegisterEachFactoryOnce)
{
    const auto input = imageOf<RawPixelType>({1, 2}, {2, 1});
    // Each round writes two movies and one PNG, so registering on every call would leave several
    // movie factories instead of one.
    for (int i = 0; i < 3; ++i) {
        writeRaw(input.GetPointer(), path("again.zrv"));
        writeCastShort(input.GetPointer(), path("again.zrv"));
        writePng(input.GetPointer(), path("again.png"));
    }
    int zrv = 0, png = 0;
    for (itk::ObjectFactoryBase* f : itk::ObjectFactoryBase::GetRegisteredFactories()) {
        // Comparing class names avoids needing the PNG factory's type here, and it would also
        // count a second factory of the same name.
        zrv += std::strcmp(f->GetNameOfClass(), "ZRVImageIOFactory") == 0;
        png += std::strcmp(f->GetNameOfClass(), "PNGImageIOFactory") == 0;
    }
    EXPECT_EQ(zrv, 1);
    EXPECT_EQ(png, 1);
}

} // namespace
} // namespace qv
