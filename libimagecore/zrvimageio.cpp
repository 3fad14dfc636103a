/*
 * Reads and writes .zrv movies as ITK images, with a movie's frames along the last image axis.
 * ReadImageInformation opens the movie and stores its size, spacing and component type in the ITK
 * base class; Read must follow it, because it derives all byte counts from those stored values
 * before copying frame after frame into the caller's buffer. Write takes the same fields the other
 * way and puts description and frames into the file in one pass. Each call uses a reader or writer
 * of its own, so only the base class fields connect the calls. IOFileExceptions are logged, then
 * become false in CanReadFile and ITK exceptions elsewhere.
 */
#include <libimagecore/zrvimageio.h>

#include <libimagecore/itkerrormacro.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libjournal/logger.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qv {

namespace {

const Logger* const s_logger = Logger::logger("processing.zrvimageio");

// Matches ".zrv" at any position and in lower case only: "a.zrv" and "a.zrv.tmp" pass, "A.ZRV"
// does not. Null and empty names give false, which lets CanReadFile turn the name into a
// std::string afterwards.
bool namesMovie(const char* name) { return name != nullptr && *name != '\0' && std::strstr(name, ".zrv") != nullptr; }

// ITK keeps file names as bytes, while the movie classes take a QString; this applies Qt's file
// name encoding, so reader, writer and QFile::remove all mean the same file.
QString decodedName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

// The location comes from the catch site, so the log entry points there and not at this helper.
// The level is tested first to spare building the text when warnings are off.
void warnCaught(const IOFileException& e, const LocationInfo& location)
{
    if (s_logger->isWarningEnabled())
        s_logger->forceLog(LogLevel::getWarning(), e.origin(), e.code(),
                           QStringLiteral("Caught a IOFileException: %1").arg(e.msg()), location);
}

// A reader that uses the process-wide reconstruction service, if any.
boost::shared_ptr<IReconstructionService> noService() { return boost::shared_ptr<IReconstructionService>(); }

// Movie pixel types are 32 bits wide for QV_ULONG and QV_LONG; a "pixbits" of 64 without a
// "pixtype" also guesses QV_ULONG, with 8-byte pixels.
itk::IOComponentEnum componentOf(QVImagePixelType type, int pixBytes)
{
    using C = itk::IOComponentEnum;
    // The width decides for the long types: where long has 8 bytes, a QV_ULONG movie with 4-byte
    // pixels becomes UINT, and one with 8-byte pixels ULONG. Taking ULONG for both would double
    // the frame size that Read computes.
    switch (type) {
    case QV_UCHAR: return C::UCHAR;
    case QV_CHAR: return C::CHAR;
    case QV_USHORT: return C::USHORT;
    case QV_SHORT: return C::SHORT;
    case QV_UINT: return C::UINT;
    case QV_INT: return C::INT;
    case QV_FLOAT: return C::FLOAT;
    case QV_DOUBLE: return C::DOUBLE;
    case QV_ULONG: return pixBytes == int(sizeof(unsigned long)) ? C::ULONG : C::UINT;
    case QV_LONG: return pixBytes == int(sizeof(long)) ? C::LONG : C::INT;
    case QV_UNKNOWN: return C::UNKNOWNCOMPONENTTYPE;
    default: return C::UCHAR;
    }
}

// The direction used for writing. It looks at the kind of component only, not its width; Write
// compares the widths afterwards.
QVImagePixelType pixTypeOf(itk::IOComponentEnum component)
{
    using C = itk::IOComponentEnum;
    switch (component) {
    case C::UCHAR: return QV_UCHAR;
    case C::CHAR: return QV_CHAR;
    case C::USHORT: return QV_USHORT;
    case C::SHORT: return QV_SHORT;
    case C::UINT: return QV_UINT;
    case C::INT: return QV_INT;
    case C::FLOAT: return QV_FLOAT;
    case C::ULONG: return QV_ULONG;
    case C::LONG: return QV_LONG;
    case C::DOUBLE: return QV_DOUBLE;
    default: return QV_UNKNOWN;
    }
}

// floor(v + 0.5) as a 32-bit integer, saturated.
std::int32_t roundHalfUp32(double v) { return std::isnan(v) ? 0 : saturatingRound<std::int32_t>(v); }

// The frame as the reader hands it out, with its length in bytes.
bool zrvImageIOReadFrame(ImageReader& reader, unsigned idx, const void*& data, std::size_t& bytes)
{
    // "vec" frames go through getFrame, which reports no length, so it is worked out as one 16-bit
    // value per pixel: 100 x 50 gives 10000 bytes. Other data comes raw with its own length. On
    // false, data and bytes must not be used.
    if (reader.dataType() == QLatin1String("vec")) {
        int w = 0, h = 0;
        if (!reader.getFrame(data, idx) || !reader.width(w) || !reader.height(h))
            return false;
        bytes = std::size_t(w) * std::size_t(h) * sizeof(std::int16_t);
        return true;
    }
    const boost::optional<unsigned> size = reader.getRawFrame(data, idx);
    if (!size)
        return false;
    bytes = *size;
    return true;
}

} // namespace

ZRVImageIO::ZRVImageIO()
{
    // The number of dimensions comes first, so that axes 0 and 1 exist when their spacing and
    // origin are set.
    SetNumberOfDimensions(2);
    m_ComponentType = itk::IOComponentEnum::UCHAR;
    SetSpacing(0, 1.0);
    SetSpacing(1, 1.0);
    SetOrigin(0, 0.0);
    SetOrigin(1, 0.0);
}

ZRVImageIO::~ZRVImageIO() = default;

void ZRVImageIO::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << indent << "PixelType " << static_cast<int>(m_PixelType) << "\n";
}

// The name is tested first, so files of other kinds are never opened. A matching file must also
// open and give a width and a height; a failure of the movie library counts as "cannot read" and
// is not passed on.
bool ZRVImageIO::CanReadFile(const char* file)
{
    if (!namesMovie(file)) {
        itkDebugMacro(<< "The filename extension is not recognized");
        return false;
    }
    try {
        ImageReader reader(noService());
        reader.open(decodedName(file));
        int w = 0, h = 0;
        if (!reader.width(w)) {
            itkDebugMacro(<< "Error: could not find width.\n ");
            return false;
        }
        if (!reader.height(h)) {
            itkDebugMacro(<< "Error: could not find height.\n");
            return false;
        }
        return true;
    } catch (const IOFileException& e) {
        warnCaught(e, QV_LOCATION);
        return false;
    }
}

void ZRVImageIO::ReadImageInformation()
{
    // Back to pixel geometry first: the object may have described another movie before, whose
    // spacing must not survive when this one has no field of view.
    if (GetNumberOfDimensions() < 2)
        SetNumberOfDimensions(2);
    SetSpacing(0, 1.0);
    SetSpacing(1, 1.0);
    SetOrigin(0, 0.0);
    SetOrigin(1, 0.0);
    try {
        ImageReader reader(noService());
        reader.open(decodedName(m_FileName));
        int w = 0, h = 0;
        if (!reader.width(w))
            QV_ITK_EXCEPTION(<< "Error: could not find width. File: " << m_FileName);
        if (!reader.height(h))
            QV_ITK_EXCEPTION(<< "Error: could not find height. File: " << m_FileName);
        QVImagePixelType type = QV_UNKNOWN;
        int bits = 0;
        // The bit count is only asked for when the movie names no pixel type, and only the lack of
        // both is an error.
        const bool typed = reader.pixType(type);
        if (!typed && !reader.pixBits(bits))
            QV_ITK_EXCEPTION(<< "Error: could not find pixbits. File: " << m_FileName);
        const unsigned frames = reader.nbFrames();
        if (frames == 0)
            QV_ITK_EXCEPTION(<< "Error: could not find nbframes. File: " << m_FileName);

        // A movie without a dimension counts as 2-D; the value is set again in case the failed
        // query touched it.
        int dimFrame = 2;
        if (!reader.dimension(dimFrame))
            dimFrame = 2;
        int height = h;
        // A 1-D frame becomes a 2-D image of one row, since at least two axes are described here.
        if (dimFrame == 1) {
            dimFrame = 2;
            height = 1;
        }
        if (dimFrame != 2 && dimFrame != 3)
            QV_ITK_EXCEPTION(<< "ZRV Reader can only read frames of 1 to 3 dimensions, not " << dimFrame
                             << ". File: " << m_FileName);
        // The frames get an axis of their own only if there are several. 2-D frames of 256 x 256
        // give 256 x 256 for one frame and 256 x 256 x 10 for ten; ten 3-D frames give 256 x 256 x
        // 1 x 10. Read relies on this layout.
        const unsigned dimData = unsigned(dimFrame) + (frames > 1 ? 1u : 0u);
        SetNumberOfDimensions(dimData);
        SetDimensions(0, itk::SizeValueType(w));
        SetDimensions(1, itk::SizeValueType(height));
        if (dimFrame == 3)
            SetDimensions(2, 1);
        if (frames > 1)
            SetDimensions(dimData - 1, frames);
        // The resets above cover axes 0 and 1 only; the others exist from here on and get unit
        // geometry.
        for (unsigned axis = 2; axis < dimData; ++axis) {
            SetSpacing(axis, 1.0);
            SetOrigin(axis, 0.0);
        }

        float fovx = 0, fovy = 0;
        reader.attribute(QStringLiteral("fovx"), fovx);
        reader.attribute(QStringLiteral("fovy"), fovy);
        // Without both fields of view (or with unusable ones) the geometry stays in pixels.
        if (std::isfinite(fovx) && std::isfinite(fovy) && fovx > 0 && fovy > 0) {
            // The field of view spans the whole axis: 200 over 400 pixels gives a spacing of 0.5.
            // For a 1-D frame, height is the 1 set above.
            SetSpacing(0, double(fovx) / double(w));
            SetSpacing(1, double(fovy) / double(height));
        }

        SetNumberOfComponents(1);
        if (typed) {
            SetPixelType(itk::IOPixelEnum::SCALAR);
            SetComponentType(componentOf(type, reader.pixBytes()));
        } else if (bits <= 64) {
            SetPixelType(itk::IOPixelEnum::SCALAR);
            // Picks the narrowest unsigned type that holds the bits: 12 bits give USHORT, 24 give
            // UINT.
            SetComponentType(bits <= 8    ? itk::IOComponentEnum::UCHAR
                             : bits <= 16 ? itk::IOComponentEnum::USHORT
                             : bits <= 32 ? itk::IOComponentEnum::UINT
                                          : itk::IOComponentEnum::ULONG);
        }
        reader.close();
    } catch (const IOFileException& e) {
        warnCaught(e, QV_LOCATION);
        QV_ITK_EXCEPTION(<< "Caught a IOFileException: " << e.msg().toStdString());
    }
}

// Fills the buffer with frames from number 0 on, packed without gaps. An empty file name leaves
// the buffer untouched. When a later frame fails, the earlier ones are already in the buffer.
void ZRVImageIO::Read(void* buffer)
{
    if (m_FileName.empty())
        return;
    const unsigned dims = GetNumberOfDimensions();
    if (dims < 2)
        QV_ITK_EXCEPTION(<< "ReadImageInformation must describe " << m_FileName << " before Read.");
    // Axes of one frame: all of a 2-D image, all but the last (the frames) otherwise.
    const unsigned frameAxes = dims == 2 ? 2 : dims - 1;
    // An unsupported component type already throws here, in GetComponentSize, before the file is
    // opened.
    std::size_t bytesPerFrame = std::size_t(GetComponentSize()) * GetNumberOfComponents();
    for (unsigned axis = 0; axis < frameAxes; ++axis)
        bytesPerFrame *= GetDimensions(axis);
    std::size_t frames = dims == 2 ? 1 : GetDimensions(dims - 1);
    // ITK sizes the buffer from the IO region it asked for.
    if (m_IORegion.GetImageDimension() > 0 && bytesPerFrame > 0) {
        // Limits the copy to what the buffer holds. Frames of 256 x 256 16-bit pixels take 131072
        // bytes; if the region covers three of ten, capacity / bytesPerFrame is 3 and only three
        // are copied. The test for bytesPerFrame > 0 above keeps this from dividing by zero.
        const std::size_t capacity =
            std::size_t(m_IORegion.GetNumberOfPixels()) * GetComponentSize() * GetNumberOfComponents();
        frames = std::min(frames, capacity / bytesPerFrame);
    }
    try {
        ImageReader reader(noService());
        reader.open(decodedName(m_FileName));
        // The file is opened anew and may differ from what ReadImageInformation saw. Surplus
        // frames are ignored, missing ones are an error.
        if (reader.nbFrames() < frames)
            QV_ITK_EXCEPTION(<< m_FileName << " holds " << reader.nbFrames() << " frames, " << frames << " expected.");
        char* out = static_cast<char*>(buffer);
        for (std::size_t f = 0; f < frames; ++f) {
            const void* data = nullptr;
            std::size_t available = 0;
            if (!zrvImageIOReadFrame(reader, unsigned(f), data, available))
                QV_ITK_EXCEPTION(<< "Frame " << f << " of " << m_FileName << " cannot be read.");
            // memcpy would run past the end of a shorter frame. A longer one is accepted and its
            // tail ignored.
            if (available < bytesPerFrame)
                QV_ITK_EXCEPTION(<< "Frame " << f << " of " << m_FileName << " holds " << available << " bytes, "
                                 << bytesPerFrame << " expected.");
            std::memcpy(out, data, bytesPerFrame);
            out += bytesPerFrame;
        }
    } catch (const IOFileException& e) {
        warnCaught(e, QV_LOCATION);
        QV_ITK_EXCEPTION(<< "Caught a IOFileException: " << e.msg().toStdString());
    }
}

void ZRVImageIO::ReadVolume(void*) {}

// Decides by name alone; the file system is not touched.
bool ZRVImageIO::CanWriteFile(const char* name) { return namesMovie(name); }

// Nothing to do ahead of time: Write stores the description together with the frames.
void ZRVImageIO::WriteImageInformation() {}

// Every check comes before the file is created, so a refused image leaves no file behind. Missing
// axes count as 1: a 1-D image is one row in one frame, and the slices of a 3-D image become the
// frames.
void ZRVImageIO::Write(const void* buffer)
{
    const unsigned numDims = GetNumberOfDimensions();
    if (numDims < 1 || numDims > 3)
        QV_ITK_EXCEPTION(<< "ZRV Writer can only write from 1 to 3-dimensional images");
    // A movie frame holds one value per pixel; further components would be cut off.
    if (GetNumberOfComponents() != 1)
        QV_ITK_EXCEPTION(<< "ZRV Writer can only write images of one component per pixel, not "
                         << GetNumberOfComponents());
    const itk::SizeValueType width = GetDimensions(0);
    const itk::SizeValueType height = numDims >= 2 ? GetDimensions(1) : 1;
    const itk::SizeValueType numSlices = numDims == 3 ? GetDimensions(2) : 1;
    // The sizes are unsigned, so below 1 means 0. The upper bound keeps the casts to int further
    // down exact.
    if (height < 1 || height > itk::SizeValueType(std::numeric_limits<std::int32_t>::max()))
        QV_ITK_EXCEPTION(<< "Image Height cannot be null or negative: " << height);
    if (width < 1 || width > itk::SizeValueType(std::numeric_limits<std::int32_t>::max()))
        QV_ITK_EXCEPTION(<< "Image Width cannot be null or negative: " << width);
    // The movie reader refuses larger frames, so such a movie could not be read back.
    if (width > itk::SizeValueType(ImageReader::maxFrameSide) ||
        height > itk::SizeValueType(ImageReader::maxFrameSide) ||
        width * height > itk::SizeValueType(ImageReader::maxFramePixels))
        QV_ITK_EXCEPTION(<< "Image of " << width << " x " << height << " pixels is too large for a movie file");
    // Catches components wider than their movie type: an 8-byte unsigned long does not fit the 32
    // bits of QV_ULONG. Types unknown to pixTypeOf skip this comparison, but GetComponentSize
    // throws for them just below.
    const QVImagePixelType type = pixTypeOf(m_ComponentType);
    if (type != QV_UNKNOWN && unsigned(GetPixBits(type) / 8) != GetComponentSize())
        QV_ITK_EXCEPTION(<< "ZRV Writer cannot store components of " << GetComponentSize()
                         << " bytes as movie pixels of " << GetPixBits(type) << " bits");
    const std::size_t sliceSizeInBytes = std::size_t(width) * std::size_t(height) * GetComponentSize();
    const double spacingY = numDims >= 2 ? GetSpacing(1) : 1.0;
    // The reverse of the spacing computed in ReadImageInformation, stored as a whole number. 400
    // pixels of 0.5 give 200 and read back as 0.5, but 5 pixels of 0.5 give 2.5, stored as 3 and
    // read back as 0.6. A result of 0 is read back as no field of view.
    const std::int32_t fovx = roundHalfUp32(double(width) * GetSpacing(0));
    const std::int32_t fovy = roundHalfUp32(double(height) * spacingY);

    const QString file = decodedName(m_FileName);
    // Tells the handler whether this call made the file: if create itself fails, whatever lies
    // under that name is left alone.
    bool created = false;
    try {
        ImageWriter writer;
        writer.create(file, true);
        created = true;
        writer.pixType(type);
        writer.width(int(width));
        writer.height(int(height));
        writer.dimension(height == 1 ? 1 : 2);
        writer.attribute(QStringLiteral("fovx"), int(fovx));
        writer.attribute(QStringLiteral("fovy"), int(fovy));
        const char* slice = static_cast<const char*>(buffer);
        for (itk::SizeValueType s = 0; s < numSlices; ++s, slice += sliceSizeInBytes)
            writer.addFrame(slice, -1.0f);
        // Closed inside the try block, so that an error while finishing the file is handled like
        // one while adding frames.
        writer.close();
    } catch (const IOFileException& e) {
        warnCaught(e, QV_LOCATION);
        // Removes the incomplete movie. The writer went out of scope when the exception left the
        // try block, so it is already destroyed here.
        if (created)
            QFile::remove(file);
        QV_ITK_EXCEPTION(<< "Caught a IOFileException: " << e.msg().toStdString());
    }
}

// Read and Write base all their byte counts on this. The long types take the platform's size, 4 or
// 8 bytes. Other types throw, among them the unknown type that ReadImageInformation stores for a
// QV_UNKNOWN movie, so such a movie can be described but not read.
unsigned int ZRVImageIO::GetComponentSize() const
{
    using C = itk::IOComponentEnum;
    switch (m_ComponentType) {
    case C::UCHAR:
    case C::CHAR: return 1;
    case C::USHORT:
    case C::SHORT: return 2;
    case C::UINT:
    case C::INT:
    case C::FLOAT: return 4;
    case C::ULONG: return sizeof(unsigned long);
    case C::LONG: return sizeof(long);
    case C::DOUBLE: return 8;
    default: QV_ITK_EXCEPTION(<< "Invalid type: " << static_cast<int>(m_ComponentType));
    }
}

} // namespace qv
