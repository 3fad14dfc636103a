#ifndef QV_LIBFIBREGAIN_RICEWORKER_H
#define QV_LIBFIBREGAIN_RICEWORKER_H

#include <libfibregain/regressionresult.h>
#include <libfibregain/riceconfig.h>
#include <libfibregain/riceinterface.h>
#include <libfibregain/triangulation.h>
#include <libutilkit/enumclass.h>

#include <boost/filesystem/path.hpp>

#include <future>
#include <memory>
#include <vector>

namespace qv {

class EstimationLaunchArbiter;
class RiceDumpStorage;

// The online estimator of per-fibre gains and backgrounds. Frames go to a launch arbiter
// that keeps their history; an estimation runs the neighbour-fibre regressions over that
// history, then the gain and offset solvers, and merges their results into the current
// coefficients. A state machine (first shot, second shot, continuous, probe motion) picks
// the configuration record in force.
//
// Gains are correction coefficients: under uniform light, a fibre's value less its
// background, times its gain coefficient, is the same for every fibre; the coefficients
// go as the inverse of the fibres' gains. Backgrounds are in the units of the frames.
// n is the number of fibre centres given to init; every per-fibre range holds n floats.
// No lock: the calling contract of RiceInterface keeps calls from overlapping.
class RiceWorker : public RiceInterface
{
public:
    struct WorkerState : EnumClass<WorkerState>
    {
        enum Enum
        {
            Unactive = 0,
            FirstShot = 1,
            SecondShot = 2,
            Continuous = 3,
            ProbeMotion = 4
        };
        WorkerState(Enum e = Unactive) : EnumClass(e) {}
        static EnumClassNames enumNames();
    };

    explicit RiceWorker(const RiceConfig& config);
    // Waits for dump files still being written.
    ~RiceWorker() override;

    // Once per worker: a second call raises qv::ExRice. Raises qv::ExRice, changing
    // nothing, unless bkgCoefs, gainCoefs and bkgVariance each hold one value per centre.
    // Failures of the triangulation or of the dump folder leave the worker unusable.
    void init(const ConstFloatRange& fiberCenters, const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs,
              const ConstFloatRange& bkgVariance) override;
    // NeedsMoreFrames, with nothing read, while Unactive; otherwise a frame of another
    // length than n raises qv::ExRice before anything is stored.
    State processFrame(const ConstFloatRange& vectoData, float gainFactor, float blackLevel) override;
    // Copies the current coefficients into both ranges whatever the mode. Ranges shorter
    // than n raise qv::ExRice before anything runs. A failed estimation raises qv::ExRice
    // with the failure's message, origin and code, after moving to the next state (when the
    // record in force says so) or restarting the arbiter's counters.
    EstimationMode estimateCalibration(const FloatRange& bkgCoefs, const FloatRange& gainCoefs) override;
    // Empty ranges keep the initial coefficients; others must hold n values (qv::ExRice).
    // Raises qv::ExRice before init.
    void resetCalibration(const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs) override;
    void notifyProbeMotion() override;

    WorkerState currentState() const { return m_currentState; }

    // Diagnostic files, in the formats of ricedumpwriters.h.
    void dumpDataHistory(const boost::filesystem::path& filename) const;
    void dumpTriangulation(const boost::filesystem::path& pointsFilename,
                           const boost::filesystem::path& edgesFilename) const;
    void dumpRegressions(const boost::filesystem::path& filename) const;

private:
    RiceWorker(const RiceWorker&) = delete;
    RiceWorker& operator=(const RiceWorker&) = delete;

    void mTransitToNextState(bool probeMotion);
    EstimationMode mEstimateCalibration();
    EstimationMode mEstimateBackgroundOnly();
    // Background factor of the regressions (NaN when no edge fits well enough).
    double mEstimateRegressions(bool& bkgEstimationPossible);
    // The accepted fast background factor (> 0, with bkgCoefs filled), else -1.
    double mEstimateBackground(std::vector<float>& bkgCoefs);
    void mUpdateGainCoefs(const std::vector<float>& newGains, std::vector<float>& updatedGains) const;
    void mUpdateBkgCoefs(const std::vector<float>& newOffsets, std::vector<float>& updatedBkg) const;

    std::size_t _nbFibers() const { return m_triangulation.points.size(); }
    bool _dumping() const;
    // Writes the file on a thread of its own from copies; the destructor waits for it.
    void _dumpInBackground(const boost::filesystem::path& filename, bool history);
    void _forgetFinishedDumps();

    Triangulation m_triangulation;
    std::vector<float> m_curBkgCoefs;
    std::vector<float> m_curGainCoefs;
    std::vector<float> m_initBkgCoefs;
    std::vector<float> m_initGainCoefs;
    std::vector<float> m_bkgNoiseStd;
    double m_bkgNoiseStd0;
    double m_bkgFactor;
    bool m_bkgEstimationOnly;
    std::unique_ptr<RiceDumpStorage> m_dumpStorage;
    std::unique_ptr<EstimationLaunchArbiter> m_estimationLaunchArbiter;
    std::vector<RegressionResult> m_regressions;
    RiceConfig m_config;
    RiceWorkerConfig* m_currentConfig;
    WorkerState m_previousState;
    WorkerState m_currentState;
    bool m_initialised;
    // The transformed frame handed to the arbiter, reused from frame to frame.
    std::vector<float> m_frame;
    std::vector<std::future<void>> m_pendingDumps;
};

} // namespace qv

#endif
