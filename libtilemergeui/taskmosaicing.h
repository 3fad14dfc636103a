#ifndef QV_TASKMOSAICING_H
#define QV_TASKMOSAICING_H

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

namespace qv {

class Logger;
class ProgressReporter;

// One mosaicing job, copied by value into the task. Paths are kept as QString and
// encoded only at system calls.
struct MosaicingArguments
{
    QString fileIn;                      // movie to mosaic
    QString fileOutPrefix = QStringLiteral("mosaic"); // path prefix of the builder's output files
    QString infoFile;                    // scene-information file of the range; empty: none
    std::uint32_t first = 0;
    std::uint32_t last = 0xffffffffu;    // all bits set: up to the movie's last frame
    std::uint32_t skip = 0;
    std::uint32_t outtype = 1;           // a ZRVMosaicMaker MosaicOutType value
    QByteArray exportvideoformat = "avi";
    QByteArray exportimageformat = "png";
    bool mask = true;
    double maskingerosionradius = 4.0;
    bool strictft = true;
    std::uint32_t numspeedupdates = 2;
    std::uint32_t numlineariter = 0;
    std::uint32_t numfreeformiter = 0;
};

// Builds one mosaic on a pool thread. Configure with setArguments on the GUI thread, queue a
// reference to the task; a run emits at most one mosaicingInProgress per reporting step and
// exactly one mosaicingComplete (1 success, 0 stopped, -1 failure). The owner keeps the task
// alive until its run ends; the destructor stops and waits for a run in progress.
class TaskMosaicing : public QObject
{
    Q_OBJECT

public:
    explicit TaskMosaicing(QObject* parent = nullptr);
    ~TaskMosaicing() override;

    // False (after mosaicingComplete(-1, "Unknown pixel type", ...)) when the movie's pixel type
    // is unknown; the reader's exceptions pass through.
    bool setArguments(MosaicingArguments args, double workAmount);
    void resetProgress();
    void setReportingInterval(double interval);
    double getProgressValue() const { return _progress; }
    bool isLaunched() const { return _isLaunched; }
    MosaicingArguments currentArgs() const { return _args; }

    // The run; called by a pool thread.
    void operator()();

public slots:
    void stopMosaicing();

signals:
    void mosaicingInProgress();
    void mosaicingComplete(int result, QString msg, QString zrvMosaicFileName, qv::TaskMosaicing* task);

private:
    void _report(double x);

    MosaicingArguments _args;
    std::atomic<bool> _stopMosaicing; // written by the stop slot and the destructor without a lock
    double _workAmount;
    std::atomic<double> _progress; // written under _progressMutex, read without it
    double _reportingInterval;
    int _lastReporting;
    QMutex _progressMutex;
    QMutex _mutex;
    std::atomic<bool> _isLaunched;
};

// Steps of makeMosaic's picture export. The picture path is the movie path with its final
// ".zrv" (case-sensitive; folders untouched) replaced by "." + format, or "." + format appended.
QString mosaicPicturePath(const QString& mosaicMovie, const QByteArray& format);
// Saves frame 0 of the mosaic movie as a picture in the movie's palette, with the logo and,
// when the movie has "fovx" and "fovy", a scale bar. Failures are logged on logger and thrown
// ("MOSAICBADPIXTYPE" naming fileIn, "EXPORTFAILED").
void exportMosaicPicture(const QString& mosaicMovie, const QString& picture, const QByteArray& format,
                         const QString& fileIn, Logger& logger);

// The end of a mosaicing run the user cancelled, or the program's end (ProgramEnd). Its
// interrupted tasks left nothing (makeMosaic); the mosaics finished before the cancel reached
// them stay. The message is "Mosaicing cancelled." and, when mosaics were kept, says so and
// lists their paths; the one log line (info level, code "MOSAICING_CANCELLED") names the movie,
// who cancelled it (the user, or the program's end once that is under way) and what was kept.
QString mosaicingCancelledText(const QStringList& keptMosaics);
void logMosaicingCancelled(Logger& logger, const QString& movie, const QStringList& keptMosaics);

} // namespace qv

// The body of a mosaicing run: builds the mosaic of the range, writes the outputs asked for and
// a picture of frame 0 of the mosaic movie beside it (same path, the final ".zrv" replaced by
// "." + exportimageformat). mosaicImageZrvFileName receives the mosaic movie's path. Failures
// are logged on logger and thrown; the reporter's interruption passes through, after the
// outputs of the mosaic have been removed (mosaicImageZrvFileName is then empty).
void makeMosaic(qv::MosaicingArguments args, qv::ProgressReporter& reporter, qv::Logger& logger,
                QString& mosaicImageZrvFileName);

#endif
