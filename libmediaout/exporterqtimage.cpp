/*
 * Renders a range of movie frames to colour images and saves each under its own numbered name. The
 * reader gives raw frame data, the extractor turns it into a QImage, and saveImageSafely writes
 * it. A frame that cannot be read or saved only turns the final result false.
 */
#include <libmediaout/exporterqtimage.h>

#include <libbasics/baseexception.h>
#include <libcontrols/safeimagesave.h>
#include <libmediaout/qvqimageextractor.h>
#include <libmoviestore/imagereader.h>

#include <QImage>

#include <memory>

namespace qv {

ExporterQtImage::ExporterQtImage() = default;

bool ExporterQtImage::exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                                    int first, int last)
{
    _cancel = false;
    _stoppedByCancel = false;
    _seriesFramesWritten = 0;
    try {
        std::unique_ptr<ImageReader> reader;
        try {
            reader = std::make_unique<ImageReader>(inputPath, boost::shared_ptr<IReconstructionService>());
        } catch (const IOFileException&) {
            return false;
        }
        // The padding follows the whole movie, not the range: in a 120-frame movie, frame 4 is
        // "_f005" whatever range is exported.
        const int digits = _digitCount(int(reader->nbFrames()));
        checkFrameRange(first, last, int(reader->nbFrames()));
        std::unique_ptr<QvQImageExtractor> extractor(_createMovieExtractor(*reader));
        const QByteArray writer = format.toLower().toLatin1();
        // With last = 99 the step is 4, so progress is first sent at the fifth frame. With last =
        // 0 the single pass ends before countdown is tested at 0, so the division by last is not
        // reached.
        const int step = last / 20 < 2 ? 1 : last / 20;
        int countdown = step;
        bool all = true;
        for (int frame = first; frame <= last; ++frame) {
            const void* data = nullptr;
            bool saved = false;
            if (reader->getFrame(data, unsigned(frame))) {
                const QImage image = extractor->getNextImage(data);
                const QString fileName = _seriesFileName(outPathBaseName, frame, digits, format);
                saved = saveImageSafely(image, fileName, writer.constData());
            }
            if (saved)
                ++_seriesFramesWritten;
            all = all && saved;
            if (countdown == 0) {
                emit progress(float(frame) / float(last));
                countdown = step;
            }
            --countdown;
            if (_cancel) {
                _stoppedByCancel = true;
                return false;
            }
        }
        emit progress(1.0f);
        return all;
    } catch (...) {
        return false;
    }
}

} // namespace qv
