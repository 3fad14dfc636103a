/*
 * Writes a frame range as a series of signed 16-bit, LZW-compressed TIFF files that carry
 * calibration and time. exportZrvFile reads each frame and passes it to writeGrayInt16, which sets
 * the tags, writes the rows and commits the file. libtiff does its I/O through callbacks on a
 * PartFile, so the final name is touched only once the data is complete. _tiffPtr is set only
 * while one file is being written, and _inSeries tells writeGrayInt16 that the folder's leftovers
 * were already dealt with.
 */
#include <libmediaout/exportertiff.h>

#include <libbasics/baseexception.h>
#include <libbasics/safesave.h>
#include <libbasics/singleton.h>
#include <libimagecore/itkimagereader.h>
#include <libjournal/logger.h>
#include <libmediaout/partfile.h>
#include <libsettings/configmgr.h>

#include <QFile>

#include <QFileInfo>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace qv {

namespace {

Logger* const exporterTiffLogger = Logger::logger("exporter.exportertiff");

// Microseconds from 1 January 1904 to 1 January 1970.
const std::uint64_t kEpoch1904Micros = 2082844800000000ULL;

const char* const kSoftwareVersion = " version: 1.6.2";

QString applicationName()
{
    // Without a configuration manager the name is empty and the software tag holds just the
    // version text.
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

// Text lines separated by carriage returns. A width of 512 pixels over 256 micrometres gives
// XCalibrationMicrons=0.5. Both sizes must be positive, as they are divisors; writeGrayInt16
// checks this first.
QByteArray ExporterTiff::calibrationBlock(int width, int height, float fovx, float fovy, const timeval& time,
                                          unsigned int timepoint)
{
    // The sum is made in signed 64 bits, then shifted to the 1904 epoch. A time before 1970 still
    // comes out right: -1 s wraps as unsigned, and the addition wraps it back to 2082844799000000.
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

// Needs an open _tiffPtr and must run before the first row, as libtiff fixes the layout tags once
// writing starts. The first tag refused stops the chain, and the result is false.
bool ExporterTiff::writeGrayInt16Header(int width, int height, float fovx, float fovy, const timeval& time,
                                        unsigned int timepoint)
{
    TIFF* tif = _tiffPtr;
    const QByteArray description = calibrationBlock(width, height, fovx, fovy, time, timepoint);
    const QByteArray software = (applicationName() + QLatin1String(kSoftwareVersion)).toLatin1();
    // Pixels per centimetre, to match RESUNIT_CENTIMETER below: there are 10000 micrometres in a
    // centimetre, so 512 pixels over 256 micrometres give 20000.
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
    // Passing 0 lets libtiff choose the rows per strip from the size of a row, so width, bits and
    // samples per pixel must be set before this line.
    ok = ok && TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0)) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_XRESOLUTION, xres) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_YRESOLUTION, yres) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER) == 1;
    ok = ok && TIFFSetField(tif, TIFFTAG_SOFTWARE, software.constData()) == 1;
    // The samples are signed shorts; without this tag readers take them as unsigned and negative
    // values turn into large ones.
    ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_INT) == 1;
    return ok;
}

namespace {

// libtiff's I/O on the part file's descriptor, which stays open after TIFFClose.
tmsize_t readTiff(thandle_t handle, void* data, tmsize_t size)
{
    ssize_t n;
    // A read interrupted by a signal before any data came is tried again, so it does not look like
    // a damaged file.
    do {
        n = ::read(static_cast<PartFile*>(handle)->handle(), data, std::size_t(size));
    } while (n < 0 && errno == EINTR);
    return tmsize_t(n);
}

tmsize_t writeTiff(thandle_t handle, void* data, tmsize_t size)
{
    // All or nothing: libtiff sees the full size or -1, never a short count. The cause is then
    // looked up in PartFile::reason().
    return static_cast<PartFile*>(handle)->write(static_cast<const char*>(data), qint64(size)) ? size : tmsize_t(-1);
}

toff_t seekTiff(thandle_t handle, toff_t offset, int whence)
{
    const off_t at = ::lseek(static_cast<PartFile*>(handle)->handle(), off_t(offset), whence);
    return at < 0 ? toff_t(-1) : toff_t(at);
}

// Reports success and closes nothing, because the PartFile belongs to writeGrayInt16 and is
// committed after TIFFClose.
int closeTiff(thandle_t) { return 0; }

toff_t sizeOfTiff(thandle_t handle)
{
    struct stat st;
    return ::fstat(static_cast<PartFile*>(handle)->handle(), &st) == 0 ? toff_t(st.st_size) : toff_t(0);
}

// Returning 0 says that the file cannot be mapped, so libtiff uses the read callback instead.
int mapTiff(thandle_t, tdata_t*, toff_t*) { return 0; }

void unmapTiff(thandle_t, tdata_t, toff_t) {}

} // namespace

bool ExporterTiff::writeGrayInt16(const short* data, int width, int height, float fovx, float fovy, const timeval& time,
                                  unsigned int timepoint, const QString& fileName)
{
    // Declared before the TIFF is opened and alive until it is closed, since the callbacks hold
    // its address.
    PartFile part(fileName);
    // Sets _failure for the caller, logs the same reason and returns false, so each error exit is
    // a single return. An error raised by libtiff alone leaves no reason in the part file and is
    // told as "unknown error".
    const auto fail = [&](const char* what) {
        const QString reason = part.reason().isEmpty() ? QStringLiteral("unknown error") : part.reason();
        _failure = QStringLiteral("Cannot write %1: %2").arg(fileName, reason);
        QV_LOG_ERROR(exporterTiffLogger, FILESYSTEM, QStringLiteral("EXPORTTIFF_ERROR"),
                     QStringLiteral("Could not %1 '%2': %3").arg(QLatin1String(what), fileName, reason));
        return false;
    };
    // A series looks at its folder's leftovers once, before its first frame.
    if (!part.open(!_inSeries))
        return fail("open");
    _tiffPtr = TIFFClientOpen(QFile::encodeName(fileName).constData(), "w", &part, &readTiff, &writeTiff, &seekTiff,
                              &closeTiff, &sizeOfTiff, &mapTiff, &unmapTiff);
    if (!_tiffPtr) // its header could not be written, or not made
        return fail(part.reason().isEmpty() ? "open" : "write");
    // The size test comes first, so the header's divisions by width and height are not reached
    // with 0.
    bool ok = width > 0 && height > 0 && writeGrayInt16Header(width, height, fovx, fovy, time, timepoint);
    for (int y = 0; ok && y < height; ++y) {
        // libtiff takes a non-const row but only reads it when encoding.
        short* row = const_cast<short*>(data) + std::size_t(y) * std::size_t(width);
        ok = TIFFWriteScanline(_tiffPtr, row, std::uint32_t(y), 0) == 1;
    }
    // The close writes the directory: its result decides too.
    ok = TIFFFlush(_tiffPtr) == 1 && ok;
    // Closed after a failed row too: this frees the handle while the part file its callbacks use
    // still exists.
    TIFFClose(_tiffPtr);
    // Cleared so that the destructor does not close the same handle again.
    _tiffPtr = nullptr;
    // After a failed write the commit is skipped, so a file already under that name stays as it
    // was.
    if (!ok || !part.commit())
        return fail("write");
    return true;
}

bool ExporterTiff::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                                 int first, int last)
{
    _cancel = false;
    _stoppedByCancel = false;
    _seriesFramesWritten = 0;
    _failure.clear();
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
        // A field of view equal to the size in pixels makes the calibration 1 and the resolution
        // 10000 pixels per centimetre.
        fovx = float(width);
        fovy = float(height);
    }
    const int n = checkFrameRange(first, last, int(reader->nbFrames()));
    // The padding follows the number of frames exported: 10 frames from frame 150 give two places,
    // yet the first name ends in "_f151", because padding does not shorten a number.
    const int digits = _digitCount(n);
    const int step = n / 20 < 2 ? 1 : n / 20;
    int countdown = step;
    bool all = true;
    bool failed = false;
    // Frames written at names that were free, which a failed export takes back.
    QStringList made;
    SafeSave::removeLeftoversIn(QFileInfo(outPathBaseName).absolutePath());
    _inSeries = true;
    // Resets the flag on every way out, also when the reader throws, so that a later write outside
    // a series looks after leftovers itself.
    struct EndOfSeries
    {
        bool& inSeries;
        ~EndOfSeries() { inSeries = false; }
    } endOfSeries {_inSeries};
    ItkImageReader<short, double>::ImagePointer image;
    for (int frame = first; frame <= last; ++frame) {
        // Tested before the frame is read. A cancel leaves failed at false, so the files already
        // written stay.
        if (_cancel) {
            _stoppedByCancel = true;
            all = false;
            break;
        }
        if (!reader->getITKFrame(image, unsigned(frame),
                                 ItkImageReader<short, double>::RasterCoordinatesSpacingFromFOV)) {
            _failure = QStringLiteral("Cannot read frame %1 of %2").arg(frame).arg(inputPath);
            all = false;
            failed = true;
            break;
        }
        // A frame without timing keeps time zero, which calibrationBlock writes as 1 January 1970.
        timeval time {0, 0};
        if (const auto t = reader->getFrameTiming(unsigned(frame)))
            time = *t;
        const auto size = image->GetLargestPossibleRegion().GetSize();
        const QString name = _seriesFileName(outPathBaseName, frame, digits, format);
        // Must be asked before the write, since afterwards the name exists in either case.
        const bool free = !QFileInfo::exists(name);
        if (!writeGrayInt16(image->GetBufferPointer(), int(size[0]), int(size[1]), fovx, fovy, time, unsigned(frame),
                            name)) {
            all = false;
            failed = true;
            break;
        }
        if (free)
            made << name;
        ++_seriesFramesWritten;
        // For 100 frames the step is 5: the first signal comes at the sixth frame with 0.05, then
        // every fifth frame.
        if (countdown == 0) {
            emit progress(float(frame - first) / float(n));
            countdown = step;
        }
        --countdown;
    }
    if (failed) {
        // A series cut short fills the disk for nothing: what it made goes, what it wrote over stays.
        for (const QString& name : made)
            QFile::remove(name);
        // Files that replaced older ones stay and remain counted: 5 written, 3 of them at free
        // names, leaves 2.
        _seriesFramesWritten -= int(made.size());
    }
    emit progress(1.0f);
    return all;
}

} // namespace qv
