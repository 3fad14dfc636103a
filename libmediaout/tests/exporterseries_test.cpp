// Image series: 16-bit TIFF read back with libtiff, colour images against the extractor, names.

#include "exportertestutil.h"

#include <libbasics/singleton.h>
#include <libjournal/logcapture.h>
#include <libmediaout/exporterqtimage.h>
#include <libmediaout/exportertiff.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmoviestore/imagereader.h>
#include <libsettings/configmgr.h>

#include <filesizelimit.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <itkImageFileReader.h>
#include <itkTIFFImageIOFactory.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <tiffio.h>

namespace {

using namespace qv::exportertest;

// Creates the GUI application in SetUp, which gtest runs once before the first test, so the image
// tests can count on it.
class SeriesGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { qv::test::ensureGuiApplication(); }
};
// Registered during static initialisation, before the tests start. gtest owns the environment and
// deletes it, so nothing here may do so.
const ::testing::Environment* const seriesGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new SeriesGuiEnvironment);

// What a TIFF file written by the exporter holds.
struct TiffContent
{
    // Stays false when libtiff cannot open the file; the other fields then keep their zeros.
    bool opened = false;
    // TIFFGetField writes through untyped variadic pointers, so each member must have exactly the
    // width of its tag: 32 bits for the sizes, 16 for the short tags. An absent tag leaves the
    // zero.
    std::uint32_t width = 0, height = 0, rowsPerStrip = 0;
    std::uint16_t bits = 0, compression = 0, photometric = 0, fillOrder = 0, orientation = 0, samples = 0, planar = 0,
                  resUnit = 0, sampleFormat = 0, predictor = 0;
    float xres = 0, yres = 0;
    QByteArray description, software;
    std::vector<short> pixels;
};

// Copies tags and pixels into a plain value, so that the tests need no open TIFF handle.
TiffContent readTiff(const QString& path)
{
    TiffContent c;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return c;
    c.opened = true;
    // Receives string tags whose memory libtiff owns; the QByteArray copies must be made before
    // TIFFClose.
    char* text = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &c.height);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &c.bits);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &c.compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &c.photometric);
    TIFFGetField(tif, TIFFTAG_FILLORDER, &c.fillOrder);
    // An absent predictor tag reads as 1, PREDICTOR_NONE, through the defaulted call; plain
    // TIFFGetField would leave 0.
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &c.predictor);
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text))
        c.description = QByteArray(text);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &c.orientation);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &c.samples);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &c.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &c.xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &c.yres);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &c.planar);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &c.resUnit);
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &text))
        c.software = QByteArray(text);
    TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &c.sampleFormat);
    // Room for one 16-bit value per pixel, which matches the scanlines of the single-sample,
    // 16-bit files checked here.
    c.pixels.resize(std::size_t(c.width) * c.height);
    for (std::uint32_t y = 0; y < c.height; ++y)
        if (TIFFReadScanline(tif, c.pixels.data() + std::size_t(y) * c.width, y, 0) != 1)
            c.pixels.clear();
    TIFFClose(tif);
    return c;
}

// Runs before anything creates the configuration manager: the name is then empty.
TEST(ExporterTiff, SoftwareWithoutConfigurationManager)
{
    // The next test creates the manager through instance(), so this one must run before it; the
    // assertion stops the test if that order changes.
    ASSERT_FALSE(qv::SimpleSingleton<qv::ConfigMgr>::exists());
    qv::test::TempDir dir;
    const QString movie = probeMovie(16, 12, 1, 100.f, 75.f).write(dir.filePath(QStringLiteral("m.zrv")));
    qv::ExporterTiff ex;
    ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QStringLiteral("tiff"), -1, -1));
    // The text is the name followed by the version, so an empty name leaves the leading space.
    EXPECT_EQ(readTiff(dir.filePath(QStringLiteral("m_f1.tiff"))).software, QByteArray(" version: 1.6.2"));
    // The export itself must not create the manager either.
    EXPECT_FALSE(qv::SimpleSingleton<qv::ConfigMgr>::exists());
}

TEST(ExporterTiff, TagsCalibrationAndPixelsReadBack)
{
    qv::ConfigApplication& app = qv::SimpleSingleton<qv::ConfigMgr>::instance()->configApplication;
    // The manager is shared across the process, so the name is put back at the end for later
    // tests.
    const QString savedName = app.appName();
    app.set(QStringLiteral("app_name"), QStringLiteral("scopedesk"));

    qv::test::TempDir dir;
    // 600 micrometres over 500 pixels give 1.2 per pixel, and 10000 / 1.2 = 8333.333 pixels per
    // centimetre.
    const int w = 500, h = 500;
    // Frame 0 at 1 January 2009 00:00:00.5 UTC.
    const QString movie = probeMovie(w, h, 3, 600.f, 600.f)
                              .frameSeconds({1230768000.5, 1230768001.0, 1230768002.25})
                              .write(dir.filePath(QStringLiteral("m.zrv")));
    qv::ExporterTiff ex;
    ProgressLog log(ex);
    // Frames 0 and 1 of three are asked for, so the third must not appear in the folder listing
    // below.
    ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QStringLiteral("tiff"), 0, 1));
    ASSERT_FALSE(log.values.empty());
    EXPECT_EQ(log.values.back(), 1.0f);

    const TiffContent c = readTiff(dir.filePath(QStringLiteral("m_f1.tiff")));
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(c.width, 500u);
    EXPECT_EQ(c.height, 500u);
    EXPECT_EQ(c.bits, 16);
    EXPECT_EQ(c.compression, COMPRESSION_LZW);
    EXPECT_EQ(c.predictor, PREDICTOR_NONE);
    EXPECT_EQ(c.photometric, PHOTOMETRIC_MINISBLACK);
    EXPECT_EQ(c.fillOrder, FILLORDER_MSB2LSB);
    EXPECT_EQ(c.orientation, ORIENTATION_TOPLEFT);
    EXPECT_EQ(c.samples, 1);
    EXPECT_EQ(c.rowsPerStrip, 8u); // libtiff's default: 8 KiB strips of 1000-byte rows
    EXPECT_FLOAT_EQ(c.xres, 8333.333f);
    EXPECT_FLOAT_EQ(c.yres, 8333.333f);
    EXPECT_EQ(c.planar, PLANARCONFIG_CONTIG);
    EXPECT_EQ(c.resUnit, RESUNIT_CENTIMETER);
    EXPECT_EQ(c.sampleFormat, SAMPLEFORMAT_INT);
    EXPECT_EQ(c.software, QByteArray("scopedesk version: 1.6.2"));
    // The stamp counts microseconds from 1 January 1904: 1230768000.5 s since 1970 plus the
    // 2082844800 s between the two epochs is 3313612800.5 s. A lone carriage return separates the
    // fields, with none at the end.
    EXPECT_EQ(c.description, QByteArray("[Improvision Data]\rTimeStampMicroSeconds=3313612800500000\r"
                                        "XCalibrationMicrons=1.2\rYCalibrationMicrons=1.2\rChannelName=1\r"
                                        "TimepointName=0"));
    EXPECT_EQ(c.pixels, probeFrame(w, h, 0));
    // The file number counts from 1 and TimepointName from 0, so m_f2 holds time point 1.
    EXPECT_TRUE(readTiff(dir.filePath(QStringLiteral("m_f2.tiff"))).description.endsWith("TimepointName=1"));
    // Another reader: ITK's TIFF image IO sees signed 16-bit pixels and the resolution.
    itk::TIFFImageIOFactory::RegisterOneFactory();
    // ITK looks for a reader among its registered factories, so the registration above must come
    // before Update.
    auto itkReader = itk::ImageFileReader<itk::Image<short, 2>>::New();
    itkReader->SetFileName(QFile::encodeName(dir.filePath(QStringLiteral("m_f1.tiff"))).toStdString());
    itkReader->Update();
    EXPECT_EQ(itkReader->GetImageIO()->GetComponentType(), itk::IOComponentEnum::SHORT);
    const short* itkPixels = itkReader->GetOutput()->GetBufferPointer();
    EXPECT_EQ(std::vector<short>(itkPixels, itkPixels + w * h), probeFrame(w, h, 0));
    EXPECT_NEAR(itkReader->GetOutput()->GetSpacing()[0], 1.2e-3, 1e-6); // millimetres per pixel
    EXPECT_EQ(filesIn(dir.path()),
              (QStringList {QStringLiteral("m.zrv"), QStringLiteral("m_f1.tiff"), QStringLiteral("m_f2.tiff")}));
    app.set(QStringLiteral("app_name"), savedName);
}

TEST(ExporterTiff, NoTimeAndNoFieldOfView)
{
    qv::test::TempDir dir;
    // Without frame times the time counts as 0, which leaves just the 2082844800 s between 1904
    // and 1970 in the stamp. One micrometre per pixel gives 10000 pixels per centimetre.
    const QString movie = probeMovie(40, 30, 1).withoutFrameTimes().write(dir.filePath(QStringLiteral("m.zrv")));
    qv::ExporterTiff ex;
    ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QStringLiteral("tiff"), -1, -1));
    const TiffContent c = readTiff(dir.filePath(QStringLiteral("m_f1.tiff")));
    // 1 micrometre per pixel, as the reader's ITK adapter takes such movies.
    EXPECT_FLOAT_EQ(c.xres, 10000.f);
    EXPECT_FLOAT_EQ(c.yres, 10000.f);
    EXPECT_EQ(c.description, QByteArray("[Improvision Data]\rTimeStampMicroSeconds=2082844800000000\r"
                                        "XCalibrationMicrons=1\rYCalibrationMicrons=1\rChannelName=1\r"
                                        "TimepointName=0"));
    EXPECT_EQ(c.pixels, probeFrame(40, 30, 0));
}

TEST(ExporterTiff, UnwritableFolderLogsAndEndsAtOne)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(16, 12, 4, 100.f, 75.f).write(dir.filePath(QStringLiteral("m.zrv")));
    // Opening a path below a plain file fails with ENOTDIR, for a superuser too, so the expected
    // error text is known.
    writeBytes(dir.filePath(QStringLiteral("notafolder")), QByteArray());
    qv::ExporterTiff ex;
    ProgressLog log(ex);
    qv::LogCapture capture;
    EXPECT_FALSE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("notafolder/m")), QStringLiteral("tiff"), -1, -1));
    const auto records = capture.withCode(QStringLiteral("EXPORTTIFF_ERROR"));
    ASSERT_EQ(records.size(), 1u); // the first frame ends the export
    EXPECT_EQ(records[0].logger, QStringLiteral("exporter.exportertiff"));
    EXPECT_EQ(records[0].origin, qv::FILESYSTEM);
    EXPECT_EQ(records[0].message, QStringLiteral("Could not open '%1': %2")
                                      .arg(dir.filePath(QStringLiteral("notafolder/m_f1.tiff")),
                                           QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    // A failed export still reports 1.0, and nothing before it, so a progress display reaches its
    // end.
    EXPECT_EQ(log.values, std::vector<float> {1.0f});
}

TEST(ExporterTiff, ReplacesAnEarlierFileOnlyWhenComplete)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(64, 48, 1, 300.f, 225.f).write(dir.filePath(QStringLiteral("m.zrv")));
    const QString target = dir.filePath(QStringLiteral("m_f1.tiff"));
    // These bytes are no TIFF: if the exporter kept them or appended to them, the read below would
    // fail.
    writeBytes(target, "earlier");
    qv::ExporterTiff ex;
    ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QStringLiteral("tiff"), -1, -1));
    EXPECT_EQ(readTiff(target).pixels, probeFrame(64, 48, 0));
    // No helper file may remain beside the finished image.
    EXPECT_EQ(filesIn(dir.path()), (QStringList {QStringLiteral("m.zrv"), QStringLiteral("m_f1.tiff")}));
}

TEST(ImageSeries, FileNames)
{
    struct Case
    {
        const char* format;
        int frames, first, last;
        QStringList names; // expected files besides the movie, sorted
    };
    // Pads to four digits, so that the order of counting is also the sorted order of the names.
    const auto numbered = [](const char* pattern, int from, int to) {
        QStringList names;
        for (int n = from; n <= to; ++n)
            names << QString::fromLatin1(pattern).arg(n, 4, 10, QLatin1Char('0'));
        return names;
    };
    // ExporterQtImage pads the number to the digits of the movie's frame count, not of the range:
    // 250 frames turn index 8 into m_f009. ExporterTiff does not pad, so m_f9 sorts after m_f12. A
    // format given as PNG still yields a lower-case extension.
    const Case cases[] = {
        {"PNG", 250, 8, 11, {"m_f009.png", "m_f010.png", "m_f011.png", "m_f012.png"}},
        {"tiff", 250, 8, 11, {"m_f10.tiff", "m_f11.tiff", "m_f12.tiff", "m_f9.tiff"}},
        {"tiff", 250, 41, 41, {"m_f42.tiff"}},
        {"jpg", 1200, -1, -1, numbered("m_f%1.jpg", 1, 1200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.first << ".." << c.last << " of " << c.frames);
        qv::test::TempDir dir;
        const QString movie = probeMovie(10, 8, c.frames, 50.f, 40.f).write(dir.filePath(QStringLiteral("m.zrv")));
        std::unique_ptr<qv::ExporterBase> ex;
        if (QString::fromLatin1(c.format).compare(QLatin1String("tiff")) == 0)
            ex.reset(new qv::ExporterTiff);
        else
            ex.reset(new qv::ExporterQtImage);
        EXPECT_TRUE(ex->exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QString::fromLatin1(c.format), c.first,
                                      c.last));
        QStringList files = filesIn(dir.path());
        files.removeAll(QStringLiteral("m.zrv"));
        EXPECT_EQ(files, c.names);
    }
}

// Exposes the extractor the colour exporters render with.
class ExtractorOfMovie : public qv::ExporterBase
{
public:
    // Never called here: make is static and needs no object.
    bool exportZrvFile(const QString&, const QString&, const QString&, int, int) override { return false; }
    // The caller owns the returned extractor and must delete it.
    static qv::QvQImageExtractor* make(const qv::ImageReader& reader) { return _createMovieExtractor(reader); }
};

TEST(ExporterQtImage, LosslessImagesEqualTheExtractorsImage)
{
    qv::test::SourceResources resources; // the logo
    qv::test::TempDir dir;
    const QString movie = probeMovie(96, 80, 6, 240.f, 200.f).write(dir.filePath(QStringLiteral("m.zrv")));
    // jpg is left out because its lossy compression would change pixels.
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        qv::ExporterQtImage ex;
        ASSERT_TRUE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QString::fromLatin1(format), 2, 4));
        // A fresh reader and extractor for each format render frames 2 to 4 in ascending order, so
        // no state carries over from the previous format.
        qv::ImageReader reader(movie);
        std::unique_ptr<qv::QvQImageExtractor> extractor(ExtractorOfMovie::make(reader));
        for (int frame = 2; frame <= 4; ++frame) {
            const void* data = nullptr;
            ASSERT_TRUE(reader.getFrame(data, unsigned(frame)));
            // QImage equality also compares the pixel format, and a loaded file may come in
            // another one, so both sides are converted to RGB32.
            const QImage expected = extractor->getNextImage(data).convertToFormat(QImage::Format_RGB32);
            // Movie frame 2 is stored as m_f3; with six frames one digit is enough.
            const QImage saved(dir.filePath(QStringLiteral("m_f%1.%2").arg(frame + 1).arg(QLatin1String(format))));
            ASSERT_FALSE(saved.isNull()) << frame;
            EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), expected) << frame;
        }
    }
}

TEST(ExporterQtImage, CancelReturnsFalseAndKeepsTheImages)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(12, 10, 60, 60.f, 50.f).write(dir.filePath(QStringLiteral("m.zrv")));
    qv::ExporterQtImage ex;
    ProgressLog log(ex, true);
    // Cancelling makes the result false but does not remove images already finished, as the
    // listing below shows.
    EXPECT_FALSE(ex.exportZrvFile(movie, dir.filePath(QStringLiteral("m")), QStringLiteral("png"), -1, -1));
    // Progress comes every third frame (59 / 20 = 2 frames apart): frames 0 to 2 are written.
    EXPECT_EQ(log.values.size(), 1u);
    EXPECT_EQ(filesIn(dir.path()), (QStringList {QStringLiteral("m.zrv"), QStringLiteral("m_f01.png"),
                                                 QStringLiteral("m_f02.png"), QStringLiteral("m_f03.png")}));
}

// A write cut by the size limit, or a folder that takes no file: the export fails and every
// earlier image is kept byte for byte.
TEST(ExporterQtImage, AFailedWriteKeepsTheEarlierImages)
{
    qv::test::TempDir dir;
    const QString movie = probeMovie(96, 80, 2, 240.f, 200.f).write(dir.filePath(QStringLiteral("m.zrv")));
    // The output gets its own folder, which keeps the movie out of the listing and the write
    // protection.
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* format : {"png", "jpg", "bmp"}) {
            SCOPED_TRACE(std::string(failure) + " " + format);
            QStringList names;
            // Both targets exist beforehand, with texts that differ by number, so that an
            // overwrite or a mix-up shows.
            for (int n : {1, 2}) {
                names << QStringLiteral("m_f%1.%2").arg(n).arg(QLatin1String(format));
                writeBytes(QDir(out).filePath(names.back()), "earlier image " + QByteArray::number(n));
            }
            qv::ExporterQtImage ex;
            // Starts as true, so that only a false returned by the export can pass the check
            // below.
            bool exported = true;
            if (QByteArray(failure) == "size limit") {
                // The limit object lives for this block, so the limit covers the export but not
                // the files written for the next round. As an uncompressed bmp, 96 x 80 pixels
                // take at least 7680 bytes even at one byte each, far above 512.
                const qv::test::FileSizeLimit limit(512);
                exported = ex.exportZrvFile(movie, QDir(out).filePath(QStringLiteral("m")), QString::fromLatin1(format),
                                            -1, -1);
            } else {
                const qv::test::ReadOnlyFolder readOnly(out);
                // Folder permissions do not bind a superuser, for whom the export could succeed;
                // the test then stops here instead of blaming the exporter.
                ASSERT_TRUE(readOnly.isEffective());
                exported = ex.exportZrvFile(movie, QDir(out).filePath(QStringLiteral("m")), QString::fromLatin1(format),
                                            -1, -1);
            }
            EXPECT_FALSE(exported);
            for (int n : {1, 2})
                EXPECT_EQ(readBytes(QDir(out).filePath(names[n - 1])), "earlier image " + QByteArray::number(n));
            // Equal lists also rule out a partial file under another name.
            EXPECT_EQ(filesIn(out), names);
            // Empties the folder, since the listing of the next format must hold its own names
            // alone.
            for (const QString& name : names)
                QFile::remove(QDir(out).filePath(name));
        }
    }
}

TEST(ExporterQtImage, UnreadableMovieIsFalse)
{
    qv::test::TempDir dir;
    // The content is no movie. Both exporters must report that through their return value, as an
    // exception leaving either call would fail the test.
    const QString bad = writeBytes(dir.filePath(QStringLiteral("bad.zrv")), "not a movie at all");
    qv::ExporterQtImage qt;
    EXPECT_FALSE(qt.exportZrvFile(bad, dir.filePath(QStringLiteral("m")), QStringLiteral("png"), -1, -1));
    qv::ExporterTiff tiff;
    EXPECT_FALSE(tiff.exportZrvFile(bad, dir.filePath(QStringLiteral("m")), QStringLiteral("tiff"), -1, -1));
    // One listing covers both exporters: neither may have created an image.
    EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("bad.zrv")});
}

} // namespace
