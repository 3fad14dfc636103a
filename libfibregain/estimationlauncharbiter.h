#ifndef QV_LIBFIBREGAIN_ESTIMATIONLAUNCHARBITER_H
#define QV_LIBFIBREGAIN_ESTIMATIONLAUNCHARBITER_H

#include <libfibregain/estimationlauncharbiterconfig.h>
#include <libfibregain/statutils.h>
#include <libfibregain/triangulation.h>
#include <libfibregain/vectorizeddatahistory.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace qv {

// Decides, frame by frame, whether the frames gathered so far allow a full estimation, a
// background-only update, or neither. Owns the data history every frame goes into: drops
// frames that are too saturated or that repeat a still scene too long, tags frames with
// almost no signal as background frames, and keeps per-fibre signal counts and rolling
// edge correlations over the kept frames.
//
// n is the number of points of the triangulation; every range given to the arbiter holds
// n floats, and the triangulation must outlive the arbiter. NaN frame values are saturated
// samples. No lock: one thread at a time.
class EstimationLaunchArbiter
{
public:
    enum Result
    {
        BkgUpdatePossible = 0,
        EstimationPossible = 1,
        NeedsMoreFrames = 2
    };

    typedef VectorizedDataHistory<float, HistoryAttribute> DataHistory;

    // Raises qv::ExRice when config.dataHistoryDepth is 0 (no frame could be stored).
    EstimationLaunchArbiter(const Triangulation& tri, const std::vector<float>& bkgCoefs,
                            const std::vector<float>& noiseStdVec, const EstimationLaunchArbiterConfig& config);
    // Every fibre's noise standard deviation is config.defaultStdNoise0.
    EstimationLaunchArbiter(const Triangulation& tri, const std::vector<float>& bkgCoefs,
                            const EstimationLaunchArbiterConfig& config);
    ~EstimationLaunchArbiter();

    // Appends the frame (n values already normalised) tagged NormalFrame, then judges it.
    // A frame with too many NaN values is refused before it is appended, so that it cannot
    // push the oldest frame out of a full history.
    template <class Sequence>
    Result processFrame(const Sequence& frame, double appliedGainFactor)
    {
        std::size_t nanCount = 0;
        for (auto it = boost::begin(frame); it != boost::end(frame); ++it)
            nanCount += std::isnan(float(*it)) ? 1 : 0;
        if (_isTooSaturated(nanCount))
            return NeedsMoreFrames;
        m_dataHistory.push_back(frame, NormalFrame);
        return mProcessFrame(appliedGainFactor);
    }

    // Judges the frame just appended to the data history; it may be removed again.
    Result mProcessFrame(double appliedGainFactor);

    // A new history depth empties both histories and restarts the statistics (the
    // histories keep the capacity they were built with); the same depth keeps them and
    // retags virtual background frames as discarded.
    void updateConfig(const EstimationLaunchArbiterConfig& config);
    // New background reference; restarts the below-background counts only.
    void resetBackground(const std::vector<float>& bkgCoefs);
    // Zeroes the valid-frame counts and the stored signal flags.
    void resetCounters();
    // Retags the oldest background frames as discarded so that background frames are at
    // most maxBkgFramesFraction of the frames.
    void selectFrames();

    // Quantile of value / reference over the values that lie below their reference, in the
    // frames appended since the last background reset; nothing when there are too few.
    std::optional<double> estimateBkgReductionFactor(const std::vector<float>& bkgCoefs) const;
    std::optional<double> estimateBkgReductionFactor() const;

    DataHistory& dataHistory() { return m_dataHistory; }
    const DataHistory& dataHistory() const { return m_dataHistory; }
    // One coefficient per triangulation edge, valid until the next call.
    boost::iterator_range<std::vector<double>::const_iterator> correlationCoefficients() const;

private:
    EstimationLaunchArbiter(const EstimationLaunchArbiter&) = delete;
    EstimationLaunchArbiter& operator=(const EstimationLaunchArbiter&) = delete;

    void _initialize();
    // Logs at trace level when the count is above the saturated share of n.
    bool _isTooSaturated(std::size_t nanCount) const;
    std::size_t _nbFibers() const { return m_vref.size(); }

    EstimationLaunchArbiterConfig m_config;
    const Triangulation* m_triangulation;
    DataHistory m_dataHistory;
    // Per kept frame and fibre: 1 when the fibre showed signal; tag always 0.
    VectorizedDataHistory<unsigned char, int> m_validSamplesHistory;
    std::vector<float> m_bkgCoefs;
    std::vector<float> m_vnoise;
    std::vector<float> m_vmin;
    // Background-subtracted values of the last frame that moved, and of the current one.
    std::vector<float> m_vref;
    std::vector<float> m_vtmp;
    std::vector<std::uint32_t> m_validFrameCount;
    std::vector<std::uint32_t> m_vbelowBkgCount;
    std::uint32_t m_frameCountSinceLastBkgUpdate;
    std::uint32_t m_sameCount;
    std::uint32_t m_frameCountSinceConfigChange;
    // Stands for NaN samples in the rolling correlations: the median background level.
    float m_nanReplacementValue;
    RollingCorrelationCoefficients<double> m_rollingCorrCoefs;
};

} // namespace qv

#endif
