#include <libmediaout/exporteritk.h>

#include <libbasics/baseexception.h>
#include <libimagecore/itkimagereader.h>
#include <libjournal/logger.h>
#include <libmediaout/partfile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <itkGiplImageIOFactory.h>
#include <itkImageFileWriter.h>
#include <itkMetaDataObject.h>
#include <itkMetaImageIOFactory.h>
#include <itkNiftiImageIOFactory.h>
#include <itkVTKImageIOFactory.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace qv {

namespace {

Logger* const exporterItkLogger = Logger::logger("exporter.exporteritk");

using VolumeType = itk::Image<short, 3>;
using FrameReader = ItkImageReader<short, double>;

void registerVolumeIOs()
{
    static std::once_flag once;
    std::call_once(once, [] {
        itk::MetaImageIOFactory::RegisterOneFactory();
        itk::GiplImageIOFactory::RegisterOneFactory();
        itk::VTKImageIOFactory::RegisterOneFactory();
        // ITK has no Analyze writer any more: "hdr" is written as a NIfTI header and image pair.
        itk::NiftiImageIOFactory::RegisterOneFactory();
    });
}

void logFailure(const QString& message)
{
    QV_LOG_ERROR(exporterItkLogger, FILESYSTEM, QStringLiteral("EXPORTITK_ERROR"), message);
}

// A new empty folder beside `path`, on its file system, for the files of one volume; its name is
// short, so that any name the folder can hold fits in it too.
QString makeStagingFolder(const QString& path)
{
    const QString folder = partFileName(QFileInfo(path).dir().filePath(QStringLiteral(".volume")));
    return QDir().mkdir(folder) ? folder : QString();
}

// Moves every file of the staging folder into `target` (data files before the header that names
// them), then removes the folder. False when a file could not be moved; the folder is removed
// in every case.
bool commitStagingFolder(const QString& staging, const QString& target, const QString& header)
{
    QDir dir(staging);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    names.removeAll(header);
    names.append(header);
    bool ok = true;
    for (const QString& name : names)
        ok = ok && commitPartFile(dir.filePath(name), QDir(target).filePath(name));
    dir.removeRecursively();
    return ok;
}

} // namespace

ExporterItk::ExporterItk() = default;

bool ExporterItk::volumeFits(int frames, int width, int height)
{
    if (frames <= 0 || width <= 0 || height <= 0)
        return false;
    return std::int64_t(frames) * std::int64_t(width) * std::int64_t(height) < maxVoxels;
}

bool ExporterItk::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                                int first, int last)
{
    const QString output = outPathBaseName + QLatin1Char('.') + format.toLower();
    if (format.compare(QLatin1String("mhd"), Qt::CaseInsensitive) == 0 && output.size() > 254) {
        logFailure(QStringLiteral("Itk export failed: %1 not saved. Itk MetaImage class in charge of exports to mhd "
                                  "format does not handle absolute file paths longer than 254 characters.")
                       .arg(output));
        return false;
    }
    _cancel = false;
    _stoppedByCancel = false;
    registerVolumeIOs();
    auto writer = itk::ImageFileWriter<VolumeType>::New();

    std::unique_ptr<FrameReader> reader;
    int width = 0, height = 0;
    try {
        reader = std::make_unique<FrameReader>();
        reader->open(inputPath);
    } catch (const IOFileException&) {
        return false;
    }
    reader->width(width);
    reader->height(height);
    const int n = checkFrameRange(first, last, int(reader->nbFrames()));
    if (!volumeFits(n, width, height))
        return false;

    FrameReader::ImagePointer frameImage;
    if (!reader->getITKFrame(frameImage, 0, FrameReader::RasterCoordinatesSpacingFromFOV))
        return false;
    const auto frameSpacing = frameImage->GetSpacing();

    VolumeType::Pointer volume = VolumeType::New();
    VolumeType::SizeType size;
    size[0] = itk::SizeValueType(width);
    size[1] = itk::SizeValueType(height);
    size[2] = itk::SizeValueType(n);
    volume->SetRegions(VolumeType::RegionType(size));
    VolumeType::SpacingType spacing;
    spacing[0] = frameSpacing[0] / 1000.0;
    spacing[1] = frameSpacing[1] / 1000.0;
    spacing[2] = 1.0;
    volume->SetSpacing(spacing);
    VolumeType::PointType origin;
    origin.Fill(0.0);
    volume->SetOrigin(origin);
    volume->Allocate();
    itk::EncapsulateMetaData<std::string>(volume->GetMetaDataDictionary(), "ITK_VoxelUnits", std::string("mm. "));

    const int step = n / 20 < 2 ? 1 : n / 20;
    int countdown = step;
    // The copy is taken as half (long ranges) or a third of the work; writing is the rest.
    const float divisor = float(last >= 200 ? 2 * last : 3 * last);
    const std::size_t frameValues = std::size_t(width) * std::size_t(height);
    short* slices = volume->GetBufferPointer();
    for (int frame = first; frame <= last; ++frame) {
        if (_cancel) {
            _stoppedByCancel = true;
            return false;
        }
        if (!reader->getITKFrame(frameImage, unsigned(frame), FrameReader::RasterCoordinatesSpacingFromFOV))
            return false;
        std::memcpy(slices + std::size_t(frame - first) * frameValues, frameImage->GetBufferPointer(),
                    frameValues * sizeof(short));
        if (countdown == 0) {
            emit progress(float(frame) / divisor);
            countdown = step;
        }
        --countdown;
    }
    frameImage = nullptr;
    reader.reset();

    // Written into a folder of its own beside the output, then moved into place, so that a
    // header and its data file are replaced together and only when both are complete.
    const QString staging = makeStagingFolder(output);
    if (staging.isEmpty()) {
        logFailure(QStringLiteral("Itk export failed: %1 not saved. Exception msg:%2")
                       .arg(output, QStringLiteral("cannot create a file in its folder")));
        return false;
    }
    const QString fileName = QFileInfo(output).fileName();
    try {
        writer->SetInput(volume);
        writer->SetFileName(QFile::encodeName(QDir(staging).filePath(fileName)).toStdString());
        writer->UseCompressionOff();
        writer->Update();
    } catch (const itk::ExceptionObject& e) {
        QDir(staging).removeRecursively();
        logFailure(QStringLiteral("Itk export failed: %1 not saved. Exception msg:%2")
                       .arg(output, QString::fromLocal8Bit(e.GetDescription())));
        return false;
    } catch (...) {
        QDir(staging).removeRecursively();
        throw;
    }
    if (!commitStagingFolder(staging, QFileInfo(output).path(), fileName)) {
        logFailure(QStringLiteral("Itk export failed: %1 not saved. Exception msg:%2")
                       .arg(output, QStringLiteral("cannot move the written files into place")));
        return false;
    }
    emit progress(1.0f);
    return true;
}

} // namespace qv
