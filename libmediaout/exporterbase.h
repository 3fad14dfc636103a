#ifndef QV_EXPORTERBASE_H
#define QV_EXPORTERBASE_H

#include <QByteArray>
#include <QObject>
#include <QString>

namespace qv {

class ImageReader;
class QvQImageExtractor;

// Base of the movie exporters: cancellation flag, progress signal, frame-range rule and the
// folder of an image series. An export runs in the caller's thread; cancel() is tested between
// frames. Owned by the caller, deleted through the virtual destructor.
class ExporterBase : public QObject
{
    Q_OBJECT

public:
    ExporterBase();
    ~ExporterBase() override;

    // Frames first to last (inclusive, from 0) of the movie inputPath; both -1 mean the whole
    // movie. outPathBaseName has no extension: each exporter adds its own.
    virtual bool exportZrvFile(const QString& inputPath, const QString& outPathBaseName, const QString& format,
                               int first, int last) = 0;

    // Completes (-1, -1) to the whole movie or checks 0 <= first <= last < nbMovieFrames; the
    // number of frames. Any other range is logged and thrown (qv::BaseException "BADEXPORTRANGE").
    virtual int checkFrameRange(int& first, int& last, int nbMovieFrames);

    // Creates the folder <base>_<format in lower case> (with missing parents; a failure shows
    // later as failed writes) and makes the base name <that folder>/<file name of base>.
    static void makeOutDirFromBasename(QString& outputPathBaseName, const QByteArray& format);

    // Whether cancel() ended the last export before it was complete (a cancel that came after
    // the last frame ends nothing), and the frames an image series saved, one whole file each,
    // whatever ended it (0 for exporters that write one file). A file output is never left
    // half-written, nor published after a cancel.
    bool stoppedByCancel() const { return _stoppedByCancel; }
    int seriesFramesWritten() const { return _seriesFramesWritten; }
    // Why the last export failed, naming the file that could not be written and the system's
    // reason ("Cannot write <file>: No space left on device"); empty when it did not fail so,
    // or when the exporter does not tell.
    const QString& failure() const { return _failure; }

signals:
    // Fraction done, 0 to 1; 1.0 at the end of a successful export.
    void progress(float fraction);

public slots:
    void cancel();

protected:
    // A frame image extractor set up from the movie as the colour exports use it: palette and
    // its automatic-range helper, the mask level, automatic range over the fibre centres, scale
    // bar when the field of view is known, logo. The caller owns it.
    static QvQImageExtractor* _createMovieExtractor(const ImageReader& reader);

    // Name of one image of a series: "<base>_f<frameIndex + 1>.<format in lower case>", the
    // number right-aligned in `digits` places padded with '0'.
    static QString _seriesFileName(const QString& base, int frameIndex, int digits, const QString& format);
    // Decimal digits of a non-negative count (1 for 0 to 9).
    static int _digitCount(int count);

    bool _cancel = false;
    bool _stoppedByCancel = false;
    int _seriesFramesWritten = 0;
    QString _failure;
};

} // namespace qv

#endif
