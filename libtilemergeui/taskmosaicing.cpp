/*
 * Runs one mosaicing job from stored arguments to finished files. TaskMosaicing::operator() holds
 * _mutex while runGuarded executes makeMosaic, then reports the outcome in one completion signal.
 * Progress comes back through _report, which is also where a stop request turns into an exception
 * that unwinds the builder. makeMosaic configures the builder, computes, writes, and hands the
 * resulting movie to exportMosaicPicture. setArguments has to precede the run and must not overlap
 * it, since it changes _args and _workAmount without taking _mutex.
 */
#include <libtilemergeui/taskmosaicing.h>

#include <libtilemergeui/taskrun.h>

#include <libbasics/qvpalette.h>
#include <libcontrols/programend.h>
#include <libcontrols/safeimagesave.h>
#include <libjournal/logthrow.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/imagereader.h>
#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/zrvmosaicmaker.h>
#include <libutilkit/autocontrasthelper.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/stringmanip.h>

#include <QFile>
#include <QImage>
#include <QMutexLocker>

#include <memory>
#include <vector>

#include <boost/bind/bind.hpp>

namespace qv {

namespace {

Logger* taskMosaicingLogger() { return Logger::logger("mosaicing.taskmosaicing"); }

// The location comes from the caller, so the log names the check that failed and not this helper;
// [[noreturn]] lets callers carry on below without a return statement.
[[noreturn]] void mosaicingFail(Logger& logger, const QString& code, const QString& message,
                                const LocationInfo& location)
{
    logAndThrow<BaseException>(&logger, FILESYSTEM, code, message, QString(), location);
}

} // namespace

// With format "png", "a/b.zrv" gives "a/b.png", while "a/b.ZRV" does not match the suffix and
// gives "a/b.ZRV.png".
QString mosaicPicturePath(const QString& movie, const QByteArray& format)
{
    const QString ext = QStringLiteral(".zrv");
    const QString dotted = QLatin1Char('.') + QString::fromLatin1(format);
    if (movie.endsWith(ext))
        return movie.left(movie.size() - ext.size()) + dotted;
    return movie + dotted;
}

void exportMosaicPicture(const QString& movie, const QString& picture, const QByteArray& format,
                         const QString& fileIn, Logger& logger)
{
    ImageReader reader{boost::shared_ptr<IReconstructionService>()};
    reader.open(movie);
    int width = 0, height = 0;
    QVImagePixelType pixType = QV_UNKNOWN;
    reader.width(width);
    reader.height(height);
    // Size and pixel type are checked before the casts to unsigned below, where a negative size
    // would become a huge one. The two-argument arg() fills both markers in one pass, so a "%2"
    // inside the picture path stays as it is.
    if (!reader.pixType(pixType) || pixType == QV_UNKNOWN || width <= 0 || height <= 0)
        mosaicingFail(logger, QStringLiteral("MOSAICBADPIXTYPE"),
                      QStringLiteral("Cannot save file %1. Bad input file: %2").arg(picture, fileIn), QV_LOCATION);
    QvPalette palette;
    reader.palette(palette);
    std::vector<unsigned int> offsets;
    reader.getFiberOffsets(offsets, ImageReader::BundleBoundingBoxFiberFiltering);

    std::unique_ptr<QvQImageExtractor> extractor(
        QvQImageExtractorFactory::create(static_cast<unsigned>(width), static_cast<unsigned>(height), pixType));
    extractor->_palette = palette;
    extractor->_autoLutHelper = std::make_shared<AutoContrastHelper<short>>(palette);
    extractor->_useSpecificMaskLevel = true;
    extractor->_maskLevel = reader.getMaskLevel();
    if (!offsets.empty()) // a movie without fibres keeps the palette's own range
        extractor->useAutoLutOn(offsets, false);
    extractor->useBrxLogoOn();
    float fovx = 0.0f, fovy = 0.0f;
    // The scale bar needs both attributes; if either one is missing, the picture is still made,
    // just without the bar.
    if (reader.attribute(QStringLiteral("fovx"), fovx) && reader.attribute(QStringLiteral("fovy"), fovy))
        extractor->useScaleBarOn(fovx, fovy, true);

    const void* data = nullptr;
    // Both the return value and the pointer are tested, because the extractor reads the frame
    // through this pointer.
    if (!reader.getFrame(data, 0) || !data)
        mosaicingFail(logger, QStringLiteral("MOSAICBADPIXTYPE"),
                      QStringLiteral("Cannot save file %1. Bad input file: %2").arg(picture, fileIn), QV_LOCATION);
    const QImage image = extractor->getNextImage(data);
    if (!saveImageSafely(image, picture, format.constData(), 100))
        mosaicingFail(logger, QStringLiteral("EXPORTFAILED"), QStringLiteral("Cannot save file %1.").arg(picture),
                      QV_LOCATION);
}

QString mosaicingCancelledText(const QStringList& keptMosaics)
{
    QString text = QStringLiteral("Mosaicing cancelled.");
    if (keptMosaics.isEmpty())
        return text;
    // A single path takes the singular wording, which has no marker to fill; from two paths on,
    // the count replaces %1.
    text += keptMosaics.size() == 1
                ? QStringLiteral("\nUnfinished mosaics were removed; 1 finished mosaic was kept:")
                : QStringLiteral("\nUnfinished mosaics were removed; %1 finished mosaics were kept:")
                      .arg(keptMosaics.size());
    for (const QString& path : keptMosaics)
        text += QLatin1Char('\n') + StringManip::formatPath(path, false);
    return text;
}

void logMosaicingCancelled(Logger& logger, const QString& movie, const QStringList& keptMosaics)
{
    // Once the program's end is under way, the end cancelled what still ran (ProgramEnd::begin).
    QString message = ProgramEnd::underWay()
                          ? QStringLiteral("Mosaicing of %1 cancelled as the program ends; ").arg(movie)
                          : QStringLiteral("Mosaicing of %1 cancelled by the user; ").arg(movie);
    // This part is formatted by itself and appended afterwards, so a "%1" in the movie's path is
    // not mistaken for the count's marker. The joined paths go in last for the same reason.
    message += keptMosaics.isEmpty()
                   ? QStringLiteral("no mosaic kept")
                   : QStringLiteral("%1 finished mosaic(s) kept: %2")
                         .arg(keptMosaics.size())
                         .arg(keptMosaics.join(QStringLiteral(", ")));
    QV_LOG_INFO(&logger, USEREVENT, QStringLiteral("MOSAICING_CANCELLED"), message);
}

TaskMosaicing::TaskMosaicing(QObject* parent)
    : QObject(parent), _stopMosaicing(false), _workAmount(1.0), _progress(0.0),
      _reportingInterval(static_cast<double>(0.01f)), _lastReporting(0), _isLaunched(false)
{
}

TaskMosaicing::~TaskMosaicing()
{
    // The flag is raised before waiting, so a run in progress is interrupted at its next progress
    // report instead of being waited out. Taking _mutex then blocks until operator() has let go of
    // it; without that, the members would be destroyed while the pool thread still uses them.
    _stopMosaicing = true;
    _mutex.lock();
    _mutex.unlock();
}

bool TaskMosaicing::setArguments(MosaicingArguments args, double workAmount)
{
    _isLaunched = false;
    _progress = 0.0;
    _lastReporting = 0;
    _args = std::move(args);
    _workAmount = workAmount;
    // The arguments are already stored at this point, so they stay in place even when false is
    // returned. The signal is emitted from within this call, before the caller sees the result.
    if (taskrun::moviePixelType(_args.fileIn) == QV_UNKNOWN) {
        emit mosaicingComplete(taskrun::statusFailed, QStringLiteral("Unknown pixel type"), QString(), this);
        return false;
    }
    return true;
}

void TaskMosaicing::resetProgress()
{
    _progress = 0.0;
    _lastReporting = 0;
}

void TaskMosaicing::setReportingInterval(double interval) { _reportingInterval = interval; }

void TaskMosaicing::stopMosaicing() { _stopMosaicing = true; }

// x is an increment, not a total. The stop flag is tested first, so a cancelled run adds no
// further progress, and the exception releases the lock as it unwinds. The mutex keeps the read,
// the addition and the write together; otherwise two reports at once could lose one increment.
void TaskMosaicing::_report(double x)
{
    QMutexLocker lock(&_progressMutex);
    if (_stopMosaicing)
        taskrun::throwInterrupt("Interrupt mosaicing");
    const double progress = _progress + x;
    _progress = progress;
    if (taskrun::crossedReportingStep(progress, _reportingInterval, _lastReporting))
        emit mosaicingInProgress();
}

void TaskMosaicing::operator()()
{
    _isLaunched = true;
    // Held to the end of the function, the completion signal included. Two runs of one task
    // therefore cannot overlap, and a slot called directly on this thread must not delete the
    // task, as the destructor would wait for this very lock.
    QMutexLocker lock(&_mutex);
    _stopMosaicing = false;
    QString written;
    const taskrun::Outcome out = taskrun::runGuarded([&] {
        ProgressReporter reporter(boost::bind(&TaskMosaicing::_report, this, boost::placeholders::_1), _workAmount);
        makeMosaic(_args, reporter, *taskMosaicingLogger(), written);
    });
    // makeMosaic may have filled in the path before a later step failed, such as the picture
    // export. Clearing it means receivers get a path only together with success.
    if (out.status != taskrun::statusSuccess)
        written.clear();
    emit mosaicingComplete(out.status, out.message, written, this);
}

} // namespace qv

namespace {

// Names the two known presets by speed updates, linear and free-form loops: 1/0/0 is "preview",
// 2/0/10 is "fullMosaic". The defaults of MosaicingArguments, 2/0/0, match neither and give an
// empty suffix.
QString mosaicingVisibleSuffix(const qv::MosaicingArguments& args)
{
    if (args.numspeedupdates == 1 && args.numlineariter == 0 && args.numfreeformiter == 0)
        return QStringLiteral("preview");
    if (args.numspeedupdates == 2 && args.numlineariter == 0 && args.numfreeformiter == 10)
        return QStringLiteral("fullMosaic");
    return QString();
}

} // namespace

void makeMosaic(qv::MosaicingArguments args, qv::ProgressReporter& reporter, qv::Logger& logger,
                QString& mosaicImageZrvFileName)
{
    typedef qv::ZRVMosaicMaker<float, short> Maker;
    Maker maker(args.fileIn, args.fileOutPrefix, mosaicingVisibleSuffix(args));
    if (!args.infoFile.isEmpty())
        maker.SetInitMovieSceneInfo(qv::MovieSceneInfo::LoadFromFile(QFile::encodeName(args.infoFile).toStdString()),
                                    true);
    // Rejected here, ahead of the computation, because the number is later cast to MosaicOutType
    // without another check.
    if (args.outtype > Maker::BothZRV)
        qv::logAndThrow<qv::BaseException>(&logger, qv::SOFTWARE, QStringLiteral("MOSAICING"),
                                           QStringLiteral("Unknown mosaic output type %1.").arg(args.outtype),
                                           QString(), QV_LOCATION);
    maker.SetFirstFrameIdx(args.first);
    maker.SetLastFrameIdx(args.last);
    maker.SetSkippedFrames(args.skip);
    maker.UseTempFilesIfPossibleOn();
    maker.SetUseStrictFrameTimer(args.strictft);
    maker.SetNumberOfSpeedUpdates(args.numspeedupdates);
    maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(args.numlineariter);
    maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(args.numfreeformiter);
    maker.SetVerbosity(0);
    if (args.mask) {
        maker.SetMaskingErosionRadius(args.maskingerosionradius);
        maker.ComputeAndUseMask();
    }
    // An unsupported extension also fails before ComputeMosaic starts, not after the long part of
    // the work.
    const qv::EncoderFFMpeg::ExportFormat format = qv::EncoderFFMpeg::formatFromExtension(args.exportvideoformat);
    if (format == qv::EncoderFFMpeg::UNKNOWNFMT)
        qv::logAndThrow<qv::BaseException>(
            &logger, qv::FILESYSTEM, QStringLiteral("EXPORTFAILED"),
            QStringLiteral("Mosaic export: unsupported movie format %1.").arg(QString::fromLatin1(args.exportvideoformat)),
            QString(), QV_LOCATION);
    maker.SetVideoExportFormat(format);
    maker.PutLogoOnExportsOn();

    // A double, so that the shares below are not cut to 0 by integer division. The two shares add
    // up to 1 in either case: 99 frames give 0.99 for computing and 0.01 for writing, whereas a
    // run with a scene file and no registration loops splits evenly.
    const double n = maker.GetNumFrames();
    const bool trusted = !args.infoFile.isEmpty() && args.numspeedupdates == 0 && args.numlineariter == 0 &&
                         args.numfreeformiter == 0;
    const double computeShare = trusted ? 0.5 : n / (n + 1.0);
    const double writeShare = trusted ? 0.5 : 1.0 / (n + 1.0);
    try {
        {
            qv::ProgressReporter sub = reporter.subtask(computeShare);
            maker.ComputeMosaic(&sub);
        }
        {
            qv::ProgressReporter sub = reporter.subtask(writeShare);
            maker.WriteMosaic(static_cast<Maker::MosaicOutType>(args.outtype), mosaicImageZrvFileName, &sub);
        }
    } catch (const qv::InterruptException&) {
        // A cancelled mosaic is no result: the builder keeps what it finished writing (the
        // mosaic image, a finished movie or video), which goes here. Its stage files stay, so
        // that a later run resumes after the stages this one completed.
        const Maker::OutputNames& names = maker.GetLastOutputNames();
        for (const QString& name : {names.stdZRV, names.stdVideoExport, names.growingZRV, names.growingVideoExport})
            if (!name.isEmpty())
                QFile::remove(name);
        mosaicImageZrvFileName.clear();
        throw;
    }
    // Reached only after both stages have succeeded. The export gets no reporter, so a stop
    // requested during it no longer interrupts the run.
    qv::exportMosaicPicture(mosaicImageZrvFileName,
                            qv::mosaicPicturePath(mosaicImageZrvFileName, args.exportimageformat),
                            args.exportimageformat, args.fileIn, logger);
}
