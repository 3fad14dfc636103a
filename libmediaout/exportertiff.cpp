#include <libmediaout/exportertiff.h>

#include <libbasics/baseexception.h>
#include <libbasics/singleton.h>
#include <libimagecore/itkimagereader.h>
#include <libjournal/logger.h>
#include <libmediaout/partfile.h>
#include <libsettings/configmgr.h>

#include <QFile>

#include <cmath>
#include <cstdint>
#include <memory>
#include <tiffio.h>

namespace qv {

namespace {

Logger* const exporterTiffLogger = Logger::logger("exporter.exportertiff");

// Microseconds from 1 January 1904 to 1 January 1970.
const std::uint64_t kEpoch1904Micros = 2082844800000000ULL;

const char* const kSoftwareVersion = " version: 1.6.2";

QString applicationName()
{
    if (!SimpleSingleton<ConfigMgr>::exists())
        return QString();
    return SimpleSingleton<ConfigMgr>::instance()->configApplication.appName();
}

} // namespace

ExporterTiff::ExporterTiff() = default;

ExporterTiff::~ExporterTiff()
{
    if (_tiffPtr)
        TIFFClose(_tiffPtr);
}

QByteArray ExporterTiff::calibrationBlock(int width, int height, float fovx, float fovy, const timeval& time,
                                          unsigned int timepoint)
{
    const std::uint64_t stamp =
        std::uint64_t(std::int64_t(time.tv_sec) * 1000000 + std::int64_t(time.tv_usec)) + kEpoch1904Micros;
    const float calx = float(double(fovx) / double(width));
    const float caly = float(double(fovy) / double(height));
    const QString text = QStringLiteral("[Improvision Data]\rTimeStampMicroSeconds=%1\rXCalibrationMicrons=%2\r"
                                        "YCalibrationMicrons=%3\rChannelName=1\rTimepointName=%4")
                             .arg(QString::number(stamp), QString::number(double(calx), 'g', 6),
                                  QString::number(double(caly), 'g', 6), QString::number(timepoint));
    return text.toLatin1();
}

bool ExporterTiff::writeGrayInt16Header(int width, int height, float fovx, float fovy, const timeval& time,
                                        unsigned int timepoint)
{
    TIFF* tif = _tiffPtr;
    const QByteArray description = calibrationBlock(width, height, fovx, fovy, time, timepoint);
    const QByteArray software = (applicationName() + QLatin1String(kSoftwareVersion)).toLatin1();
    const float xres = float(double(width) * 10000.0 / double(fovx));
    const float yres = float(double(height) * 10000.0 / double(fovy));
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.constData()) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SOFTWARE, software.constData()) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT) == 1;
    return ok;
}

bool ExporterTiff::writeGrayInt16(const short* data, int width, int height, float fovx, float fovy, const timeval& time,
                                  unsigned int timepoint, const QString& fileName)
{
    const QString temp = partFileName(fileName);
    _tiffPtr = TIFFOpen(QFile::encodeName(temp).constData(), "w");
    if (!_tiffPtr) {
        QV_LOG_ERROR(exporterTiffLogger, FILESYSTEM, QStringLiteral("EXPORTTIFF_ERROR"),
                     QStringLiteral("Could not open '%1'").arg(fileName));
        return false;
    }
    bool ok = width > 0 && height > 0 && writeGrayInt16Header(width, height, fovx, fovy, time, timepoint);
    for (int y = 0; ok && y < height; ++y) {
        // libtiff takes a non-const row but only reads it when encoding.
        short* row = const_cast<short*>(data) + std::size_t(y) * std::size_t(width);
        ok = TIFFWriteScanline(_tiffPtr, row, std::uint32_t(y), 0) == 1;
    }
    // The close writes the directory: its result decides too.
    ok = TIFFFlush(_tiffPtr) == 1 && ok;
    TIFFClose(_tiffPtr);
    _tiffPtr = nullptr;
    if (!ok) {
        QFile::remove(temp);
        QV_LOG_ERROR(exporterTiffLogger, FILESYSTEM, QStringLiteral("EXPORTTIFF_ERROR"),
                     QStringLiteral("Could not write '%1'").arg(fileName));
        return false;
    }
    if (!commitPartFile(temp, fileName)) {
        QV_LOG_ERROR(exporterTiffLogger, FILESYSTEM, QStringLiteral("EXPORTTIFF_ERROR"),
                     QStringLiteral("Could not write '%1'").arg(fileName));
        return false;
    }
    return true;
}

bool ExporterTiff::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                                 int first, int last)
{
    _cancel = false;
    _stoppedByCancel = false;
    _seriesFramesWritten = 0;
    std::unique_ptr<ItkImageReader<short, double>> reader;
    int width = 0, height = 0;
    float fovx = 0.f, fovy = 0.f;
    try {
        reader = std::make_unique<ItkImageReader<short, double>>();
        reader->open(inputPath);
    } catch (const IOFileException&) {
        return false;
    }
    reader->width(width);
    reader->height(height);
    // Without a usable field of view the frames are taken at 1 micrometre per pixel, as the
    // reader's ITK adapter does.
    if (!reader->attribute(QStringLiteral("fovx"), fovx) || !reader->attribute(QStringLiteral("fovy"), fovy) ||
        !(std::isfinite(fovx) && fovx > 0.f && std::isfinite(fovy) && fovy > 0.f)) {
        fovx = float(width);
        fovy = float(height);
    }
    const int n = checkFrameRange(first, last, int(reader->nbFrames()));
    const int digits = _digitCount(n);
    const int step = n / 20 < 2 ? 1 : n / 20;
    int countdown = step;
    bool all = true;
    ItkImageReader<short, double>::ImagePointer image;
    for (int frame = first; frame <= last; ++frame) {
        if (_cancel) {
            _stoppedByCancel = true;
            all = false;
            break;
        }
        if (!reader->getITKFrame(image, unsigned(frame),
                                 ItkImageReader<short, double>::RasterCoordinatesSpacingFromFOV)) {
            all = false;
            break;
        }
        timeval time {0, 0};
        if (const auto t = reader->getFrameTiming(unsigned(frame)))
            time = *t;
        const auto size = image->GetLargestPossibleRegion().GetSize();
        if (!writeGrayInt16(image->GetBufferPointer(), int(size[0]), int(size[1]), fovx, fovy, time, unsigned(frame),
                            _seriesFileName(outPathBaseName, frame, digits, format))) {
            all = false;
            break;
        }
        ++_seriesFramesWritten;
        if (countdown == 0) {
            emit progress(float(frame - first) / float(n));
            countdown = step;
        }
        --countdown;
    }
    emit progress(1.0f);
    return all;
}

} // namespace qv
