#ifndef QV_LIBPROBEFIT_OMWORKERRICE_H
#define QV_LIBPROBEFIT_OMWORKERRICE_H

#include <libfibregain/riceinterface.h>
#include <libprobefit/omworkerfluo.h>

#include <QString>

#include <boost/shared_ptr.hpp>

#include <functional>
#include <future>
#include <vector>

namespace qv {

class RiceCalibrationSaver;
struct RiceConfig;

// The fluorescence correction, plus the hand-off of live frames to the online gain
// estimator. Each vectorizeShift call moves the hand-off one step: while the estimator
// needs frames, the frame is copied and handed to a frame task; once a frame task reports
// that an estimation is possible, the next call starts the estimation task; the first call
// after it ended installs the new coefficients (and saves the gains when a saver exists
// and the result holds gains) and goes back to needing frames.
//
// Threads: each task runs on a detached thread of its own, one task at a time; the futures
// carry results and exceptions back. While a task runs, the acquisition thread neither
// waits (unless in synchronous mode) nor touches the data the task reads or writes
// (m_lastFrameData, m_bkgCoefs, m_gainCoefs); frames arriving meanwhile are vectorised but
// not handed over. initialization() and the destructor wait for a running task first.
//
// Failures of an estimation or of a frame task are logged as warnings when picked up; the
// hand-off goes back to needing frames and the coefficients already installed stay.
// Failures of the configuration loading and of the estimator's construction or init leave
// initialization().
class OMWorkerRice : public OMWorkerFluo
{
public:
    enum RiceState
    {
        NeedsMoreFrames = 0,
        EstimationPossible = 1,
        EstimationInProgress = 2,
        EstimationDone = 3,
        MotionDetected = 4,
        MotionComputed = 5
    };

    // Builds the estimator from its loaded configuration.
    typedef std::function<boost::shared_ptr<RiceInterface>(const RiceConfig&)> EstimatorFactory;

    // bkgVariance: per fibre (fibres 1 to n - 1); fibers: centres as x, y pairs; saver may
    // be null (the gains are then never saved).
    OMWorkerRice(OpticalModel* myParent, ConfigOpticalModel* config, const std::vector<float>& bkgVariance,
                 const QString& probeType, const std::vector<float>& fibers,
                 const boost::shared_ptr<RiceCalibrationSaver>& saver);
    // Waits for a running frame task, then for a running estimation.
    ~OMWorkerRice() override;

    void initialization() override;
    void vectorizeShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y) override;

    RiceState riceState() const { return m_riceState; }
    const RiceCalibrationSaver* calibrationSaver() const { return m_calibrationSaver.get(); }

    // For tests: every hand-off waits for the task it started.
    void setSynchronousMode(bool synchronous) { m_synchronousMode = synchronous; }
    // For tests: the estimator that initialization() builds from now on, in every worker of
    // the process; an empty factory restores the real estimator. Not thread-safe.
    static void setEstimatorFactory(const EstimatorFactory& factory);

private:
    void _waitForTasks();
    void _pickUpEstimation();
    void _startEstimation();
    void _startFrameTask(const std::vector<float>& vec);

    std::vector<float> m_bkgCoefs;  // fibres 1 to n - 1, exchanged with the estimator
    std::vector<float> m_gainCoefs; // same layout
    std::vector<float> m_bkgVariance;
    QString m_probeType;
    std::vector<float> m_fibers;
    boost::shared_ptr<RiceInterface> m_rice;
    std::future<RiceInterface::EstimationMode> m_estimationResult;
    std::future<RiceInterface::State> m_processFrameResult;
    std::vector<float> m_lastFrameData; // the frame the frame task reads (fibres 1 to n - 1)
    boost::shared_ptr<RiceCalibrationSaver> m_calibrationSaver;
    RiceState m_riceState;
    bool m_motionDetectedSinceStart; // while true, new gains are not saved
    bool m_synchronousMode;
};

} // namespace qv

#endif
