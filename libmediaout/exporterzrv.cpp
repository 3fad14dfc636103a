/*
 * Cuts a frame range out of a movie by handing the copy to ZRVCompress::compressFile, with a part
 * file around it so that a new file takes the final name only after a complete copy. The format
 * version given at construction decides the compression and vectorization passed on. Progress
 * comes back through reportProgress, which is also how a cancel gets out: it throws from inside
 * the copy, and the catch block tells a cancel from a failure by _cancel.
 */
#include <libmediaout/exporterzrv.h>

#include <libbasics/baseexception.h>
#include <libbasics/dirchecker.h>
#include <libjournal/logthrow.h>
#include <libmediaout/partfile.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/zrvcompressutil.h>
#include <libutilkit/progressreporter.h>

#include <boost/bind/bind.hpp>
#include <memory>

namespace qv {

namespace {

Logger* const exporterZrvLogger = Logger::logger("exporter.exporterzrv");

// A missing or unknown "compression_type" counts as uncompressed, so SameAsInput then asks for an
// uncompressed copy.
CompressionType::e compressionOfInput(const QString& inputPath)
{
    ImageReader reader(inputPath, boost::shared_ptr<IReconstructionService>());
    QString type;
    if (!reader.attribute(QStringLiteral("compression_type"), type))
        return CompressionType::None;
    if (type == QLatin1String("z"))
        return CompressionType::ZLib;
    if (type == QLatin1String("gz"))
        return CompressionType::GZip;
    if (type == QLatin1String("bz2"))
        return CompressionType::BZip2;
    return CompressionType::None;
}

} // namespace

ExporterZrv::ExporterZrv(FormatVersion format) : _format(format) {}

bool ExporterZrv::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                                int first, int last)
{
    _cancel = false;
    _stoppedByCancel = false;
    _progress = 0.0;
    _failure.clear();
    if (format.compare(QLatin1String("zrv"), Qt::CaseInsensitive) != 0)
        return false;
    const QString output = outPathBaseName + QStringLiteral(".zrv");
    // The cut is written beside its name: the library's own refusal to write a movie onto
    // itself sees only the temporary, so it is made here.
    const bool ontoInput = DirChecker::isSameFile(inputPath, output);
    PartFile part(output);
    if (!ontoInput && !part.open()) {
        _failure = part.errorString();
        QV_THROW(BaseException, exporterZrvLogger, FILESYSTEM, QStringLiteral("EXPORTZRV_ERROR"), _failure, QString());
    }
    // When input and output are the same file, no part file is opened and the library gets the
    // real name, so that its own refusal applies.
    const QString temp = ontoInput ? output : part.path();
    try {
        ProgressReporter reporter(boost::bind(&ExporterZrv::reportProgress, this, boost::placeholders::_1), 1.0);
        CompressionType::e compression = CompressionType::None;
        ZRVCompress::Vectorization vectorization = ZRVCompress::NoVectorization;
        switch (_format) {
        // Keeps the two defaults set above: no compression, no vectorization.
        case CompatibilityFormat: break;
        case VectorizedFormat:
            compression = CompressionType::ZLib;
            vectorization = ZRVCompress::VectorizeIfPossible;
            break;
        case SameAsInput:
            compression = compressionOfInput(inputPath);
            vectorization = ZRVCompress::SameAsInput;
            break;
        }
        ZRVCompress::compressFile(ZRVCompress::_inputFilename = inputPath, ZRVCompress::_outputFilename = temp,
                                  ZRVCompress::_firstFrame = first, ZRVCompress::_lastFrame = last,
                                  ZRVCompress::_compression = compression, ZRVCompress::_vectorization = vectorization,
                                  ZRVCompress::_reporter = &reporter);
    } catch (const BaseException& e) {
        // With _cancel set, the exception ends here and the method goes on to its normal return.
        if (!_cancel) {
            part.cancel();
            // The writer knows the output by the temporary's name only.
            QString message = e.msg();
            message.replace(temp, output);
            _failure = message;
            // Without the temporary's name in the text, the original exception goes on with its
            // exact type. Otherwise it is rebuilt with the new message, and IOFileException is
            // tested first because handlers for it would not catch a plain BaseException.
            if (message == e.msg())
                throw;
            if (dynamic_cast<const IOFileException*>(&e))
                throw IOFileException(message, e.origin(), e.code(), e.getDetails(), e.getLocation());
            throw BaseException(message, e.origin(), e.code(), e.getDetails(), e.getLocation());
        }
    }
    // _cancel is tested first, so commit() is not even tried after a cancel.
    if (!_cancel && !part.commit() && !ontoInput) {
        _failure = part.errorString();
        QV_THROW(BaseException, exporterZrvLogger, FILESYSTEM, QStringLiteral("EXPORTZRV_ERROR"), _failure, QString());
    }
    _stoppedByCancel = _cancel; // a cancel is never committed; the part file goes with `part`
    emit progress(1.0f);
    return true;
}

void ExporterZrv::reportProgress(double increment)
{
    // Throwing is what stops the copy, so a cancel takes effect at the next progress report.
    if (_cancel)
        throw BaseException(QStringLiteral("Task cancelled"), SOFTWARE, QString());
    _progress += increment;
    emit progress(float(_progress));
}

} // namespace qv
