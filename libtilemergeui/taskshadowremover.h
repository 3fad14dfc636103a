#ifndef QV_TASKSHADOWREMOVER_H
#define QV_TASKSHADOWREMOVER_H

#include <libbasics/baseexception.h>
#include <libmoviestore/dataiocommon.h>

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>

namespace qv {
class ProgressReporter;
}

struct ShadowRemovedArguments
{
    QString fileIn;
    QString fileOut;
    std::uint32_t first = 0xffffffffu; // all bits set: frame 0
    std::uint32_t last = 0xffffffffu;  // all bits set: the movie's last frame
    std::uint32_t skip = 0;
    bool mult_corr = false;
    float skip_thresh = -150.0f;
};

// The correction was judged unnecessary and the caller asked to stop in that case.
class ShadowRemoverNotNecessaryException : public qv::BaseException
{
public:
    using qv::BaseException::BaseException;
};

// Writes the shading-corrected movie of args.fileIn to args.fileOut (T short or unsigned
// short), or reuses an earlier output that matches the range. necessary receives the verdict;
// with stopIfNotNecessary a negative verdict throws ShadowRemoverNotNecessaryException.
template <class T>
void removeShadow(ShadowRemovedArguments args, bool& necessary, qv::ProgressReporter& reporter,
                  bool stopIfNotNecessary);

extern template void removeShadow<short>(ShadowRemovedArguments, bool&, qv::ProgressReporter&, bool);
extern template void removeShadow<unsigned short>(ShadowRemovedArguments, bool&, qv::ProgressReporter&, bool);

namespace qv {

// Decides whether a movie needs its fibre shading removed and writes the corrected copy, on a
// pool thread (same pattern as TaskMosaicing). Status 2: correction not needed (only with
// stopIfNotNecessary). A stopped run removes the output only when this run wrote it.
class TaskShadowRemover : public QObject
{
    Q_OBJECT

public:
    TaskShadowRemover(QObject* parent, bool stopIfNotNecessary);
    ~TaskShadowRemover() override;

    bool setArguments(QString const& fileIn, QString const& fileOut, float workAmount);
    void resetProgress();
    void setReportingInterval(float interval);
    float getProgressValue() const { return _progress; }
    bool isLaunched() const { return _isLaunched; }

    // Verdict of the last run; read after the completion signal.
    bool isShadowRemoverNecessary() const { return _necessary; }
    QString getFileIn() const { return _fileIn; }
    QString getFileOut() const { return _fileOut; }

    void operator()();

public slots:
    void stopShadowRemover();

signals:
    void shadowRemoverInProgress(float progress);
    void shadowRemoverComplete(int result, QString msg, qv::TaskShadowRemover* taskPtr);

private:
    void _report(double x);

    QString _fileIn;
    QString _fileOut;
    QVImagePixelType _pixType;
    bool _finish;
    bool _necessary;
    std::atomic<bool> _stopShadowRemover; // written by the stop slot and the destructor without a lock
    float _workAmount;
    std::atomic<float> _progress; // written under _progressMutex, read without it
    float _reportingInterval;
    int _lastReporting;
    QMutex _progressMutex;
    QMutex _mutex;
    bool _stopIfNotNecessary;
    std::atomic<bool> _isLaunched;
};

} // namespace qv

#endif
