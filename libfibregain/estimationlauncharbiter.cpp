/*
 * Decides, frame by frame, whether the history holds enough varied signal to launch an estimation
 * or a background update. mProcessFrame expects the new frame as the newest row of m_dataHistory;
 * it drops the row if it is too saturated or repeats the reference view, and otherwise adds it to
 * the rolling edge correlations, the signal flags and the per-fibre counts. Those totals must stay
 * in step with the rows they were built from. selectFrames and estimateBkgReductionFactor work on
 * the stored rows through their attributes, and resetBackground and resetCounters clear totals
 * without removing rows.
 */
#include <libfibregain/estimationlauncharbiter.h>

#include <libfibregain/exrice.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>

#include <boost/range/adaptor/transformed.hpp>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

Logger* const arbiterLogger = Logger::logger("rice.estimationlauncharbiter");

// 0.99 as a double: frames taken with a lower gain factor never count as below background.
constexpr double fullGainFactor = 0.99;

// Stands in for saturated samples, which are stored as NaN: a single NaN added to running sums
// would stay in them for good.
struct NanReplaced
{
    float replacement;
    float operator()(float v) const { return std::isnan(v) ? replacement : v; }
};

// Called while the argument for m_dataHistory is evaluated, so a depth of zero throws before that
// history is built.
std::uint32_t checkedHistoryDepth(const EstimationLaunchArbiterConfig& config)
{
    if (config.dataHistoryDepth == 0)
        QV_THROW(ExRice, arbiterLogger, IMPROCESS, QString(),
                 QStringLiteral("The data history depth of the estimation launch arbiter must be at least 1."),
                 QString());
    return config.dataHistoryDepth;
}

QString fixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

} // namespace

// Only the address of tri is kept, so the triangulation must outlive this object. Both vectors are
// indexed by fibre and need one value per triangulation point.
EstimationLaunchArbiter::EstimationLaunchArbiter(const Triangulation& tri, const std::vector<float>& bkgCoefs,
                                                 const std::vector<float>& noiseStdVec,
                                                 const EstimationLaunchArbiterConfig& config)
    : m_config(config), m_triangulation(&tri), m_dataHistory(checkedHistoryDepth(config), tri.points.size()),
      m_validSamplesHistory(config.dataHistoryDepth, tri.points.size()), m_bkgCoefs(bkgCoefs), m_vnoise(noiseStdVec),
      m_frameCountSinceLastBkgUpdate(0), m_sameCount(0), m_frameCountSinceConfigChange(0), m_nanReplacementValue(0.f),
      m_rollingCorrCoefs(tri.points.size(), tri.edges)
{
    _initialize();
}

// Gives every fibre the same noise level, which _initialize still raises to minStdNoise0 if it is
// lower.
EstimationLaunchArbiter::EstimationLaunchArbiter(const Triangulation& tri, const std::vector<float>& bkgCoefs,
                                                 const EstimationLaunchArbiterConfig& config)
    : EstimationLaunchArbiter(tri, bkgCoefs, std::vector<float>(tri.points.size(), float(config.defaultStdNoise0)),
                              config)
{}

EstimationLaunchArbiter::~EstimationLaunchArbiter() {}

void EstimationLaunchArbiter::_initialize()
{
    // The floor keeps a fibre with a tiny noise estimate from passing the detection tests, which
    // scale with the noise, on the slightest change.
    const float noiseFloor = float(m_config.minStdNoise0);
    for (float& s : m_vnoise)
        if (s < noiseFloor)
            s = noiseFloor;
    m_vmin = m_bkgCoefs;
    const std::size_t n = m_vnoise.size();
    m_vref.assign(n, 0.f);
    m_vtmp.assign(n, 0.f);
    m_validFrameCount.assign(n, 0);
    m_vbelowBkgCount.assign(n, 0);
    m_sameCount = 0;
    m_frameCountSinceConfigChange = 0;
    m_frameCountSinceLastBkgUpdate = 0;
    // The median background serves as a neutral value for saturated samples. It stays fixed
    // between initialisations because a row must leave the rolling sums with the value it entered
    // with.
    m_nanReplacementValue = quantile(m_vmin, 0.5);
}

bool EstimationLaunchArbiter::_isTooSaturated(std::size_t nanCount) const
{
    const double n = double(_nbFibers());
    // The limit itself is still accepted: with 1000 fibres and a fraction of 0.25, 250 saturated
    // fibres pass and 251 do not.
    if (!(double(nanCount) > n * m_config.maxSaturatedFraction))
        return false;
    if (arbiterLogger->isTraceEnabled())
        QV_LOG(arbiterLogger, LogLevel::getTrace(), IMPROCESS, QString(),
               QStringLiteral("Saturation fraction too high: %1").arg(fixed(double(nanCount) / n, 2)));
    return true;
}

EstimationLaunchArbiter::Result EstimationLaunchArbiter::mProcessFrame(double appliedGainFactor)
{
    const std::size_t n = _nbFibers();
    const float* const x = m_dataHistory.lastVectorData().begin();

    // 1. Saturation.
    const std::size_t nSaturated = std::size_t(std::count_if(x, x + n, [](float v) { return std::isnan(v); }));
    if (_isTooSaturated(nSaturated)) {
        // Returning here leaves the counters, the motion reference and the correlations as they
        // were before the frame.
        m_dataHistory.pop_back();
        return NeedsMoreFrames;
    }

    // 2. Fibres clearly below their background, counted at full gain only.
    if (appliedGainFactor > fullGainFactor) {
        const std::vector<bool>& border = m_triangulation->boundaryPointsMarkers;
        const double margin = m_config.minimumDetectionMarginFactor;
        // With a background of 100, a noise of 5 and a margin of 3, a value of 80 counts (95 <
        // 100) and one of 90 does not. Frames dropped later as repeats are counted here too.
        for (std::size_t v = 0; v < n; ++v)
            if (!border[v] && !std::isnan(x[v]) && double(x[v]) + margin * double(m_vnoise[v]) < double(m_vmin[v]))
                ++m_vbelowBkgCount[v];
    }

    // 3-5. Background-subtracted frame and motion against the last frame that moved.
    for (std::size_t v = 0; v < n; ++v)
        m_vtmp[v] = std::isnan(x[v]) ? 0.f : x[v] - m_vmin[v];
    const double ncc = correlationCoefficient(m_vtmp, m_vref);
    bool newRef = false;
    // A NaN correlation fails this comparison and is therefore treated as motion.
    if (ncc > m_config.interFrameMotionDetectionNCCThreshold) {
        ++m_sameCount;
    } else {
        m_sameCount = 0;
        newRef = true;
    }

    // 6. Keep or drop.
    std::size_t nSignal = 0;
    // With a limit of 3, the frame that moved and the next two similar ones are kept, and further
    // similar frames are dropped until something moves. The comparison is always with the last
    // frame that moved, so slow drift adds up and is noticed in the end.
    if (m_sameCount < m_config.maxConsecutiveIdenticalFrames) {
        const NanReplaced nanReplaced {m_nanReplacementValue};
        m_rollingCorrCoefs.addSamples(m_dataHistory.lastVectorData() | boost::adaptors::transformed(nanReplaced));

        // An empty sequence appends a row as it was; the flags are written in place.
        m_validSamplesHistory.push_back(std::vector<unsigned char>(), 0);
        unsigned char* const flags = m_validSamplesHistory.lastVectorData().begin();
        const double detection = m_config.signalDetectionFactor;
        for (std::size_t v = 0; v < n; ++v) {
            // A noise of 4 and a detection factor of 3 require more than 12 above the background.
            const bool signal = !std::isnan(x[v]) && double(m_vtmp[v]) > double(m_vnoise[v]) * detection;
            flags[v] = signal ? 1 : 0;
            m_validFrameCount[v] += flags[v];
            nSignal += flags[v];
        }
        // Once the history is full, its oldest flags are subtracted while they can still be read.
        // A count therefore covers at most depth − 1 frames, which limits how high
        // minimumNumberOfValidFrames can usefully be set.
        if (m_validSamplesHistory.historySize() == m_validSamplesHistory.maximumHistoryDepth()) {
            const unsigned char* const oldest = m_validSamplesHistory.firstVectorData().begin();
            for (std::size_t v = 0; v < n; ++v)
                m_validFrameCount[v] -= oldest[v];
        }

        // With 1000 fibres of which 40 show signal, the background share is 0.96, so a limit of
        // 0.95 tags the frame as background. It stays in the history, and selectFrames may discard
        // it later.
        if (1.0 - double(nSignal) / double(n) > m_config.maxBkgFibersFraction)
            m_dataHistory.attribute(m_dataHistory.historySize() - 1) = BkgFrame;
        // Both counters advance for kept frames only; estimateBkgReductionFactor relies on this to
        // turn its counter into a number of rows.
        ++m_frameCountSinceConfigChange;
        ++m_frameCountSinceLastBkgUpdate;

        // The oldest row leaves the rolling sums by the same rule, with the same NaN replacement
        // as when it was added; otherwise the subtraction would not cancel the addition.
        if (m_dataHistory.historySize() == m_dataHistory.maximumHistoryDepth())
            m_rollingCorrCoefs.removeSamples(m_dataHistory.firstVectorData() |
                                             boost::adaptors::transformed(nanReplaced));
    } else {
        m_dataHistory.pop_back();
    }

    // 7-8. Calculable fibres and the share of fibres that fell below the background.
    const std::size_t minValid = m_config.minimumNumberOfValidFrames;
    const std::size_t nCalculable = std::size_t(std::count_if(m_validFrameCount.begin(), m_validFrameCount.end(),
                                                              [&](std::uint32_t c) { return c > minValid; }));
    double belowBkgFrac = 0.0;
    if (!m_vbelowBkgCount.empty()) {
        const std::size_t nBelow = std::size_t(
            std::count_if(m_vbelowBkgCount.begin(), m_vbelowBkgCount.end(), [](std::uint32_t c) { return c != 0; }));
        belowBkgFrac = double(nBelow) / double(m_vmin.size());
    }

    // 9. The medians are only worth their copies when the line is written.
    if (arbiterLogger->isTraceEnabled()) {
        // For a dropped frame nSignal is still 0, so the background fraction reads 1.00 whatever
        // the frame showed.
        const QString text =
            QStringLiteral("Hist. size:%1, NCC:%2, same cnt:%3, bkg fib. frac:%4, calc. frac:%5, "
                           "med(valid frame count)=%6, med(sig)=%7, sat frac=%8, below bkg frac=%9.")
                .arg(QString::number(m_dataHistory.historySize()), fixed(ncc, 2), QString::number(m_sameCount),
                     fixed(1.0 - double(nSignal) / double(n), 2), fixed(double(nCalculable) / double(n), 2),
                     QString::number(quantile(m_validFrameCount, 0.5)), fixed(double(quantile(m_vtmp, 0.5)), 2),
                     fixed(double(nSaturated) / double(n), 3), QString::number(belowBkgFrac));
        QV_LOG(arbiterLogger, LogLevel::getTrace(), IMPROCESS, QString(), text);
    }

    // 10. Only a frame that moved becomes the motion reference.
    if (newRef)
        m_vref.swap(m_vtmp);

    // 11. Low quantile of the edge correlations.
    double q01 = 0.0;
    // With fewer than six rows q01 stays 0, which a threshold of zero or more refuses.
    if (m_dataHistory.historySize() >= 6) {
        const double probabilities[4] = {0.1, 0.25, 0.5, 0.75};
        double q[4];
        quantiles(m_rollingCorrCoefs.correlationCoefficients(), probabilities, q);
        q01 = q[0];
        if (arbiterLogger->isTraceEnabled())
            QV_LOG(arbiterLogger, LogLevel::getTrace(), IMPROCESS, QString(),
                   QStringLiteral("Correlation coefs stats: q(0.1)=%1, q(0.25)=%2, q(0.5)=%3, q(0.75)=%5")
                       .arg(fixed(q[0], 2), fixed(q[1], 2), fixed(q[2], 2), fixed(q[3], 2)));
    }

    // C. Decision.
    if (double(nCalculable) >= double(n) * m_config.minValidFiberFraction && q01 > m_config.corrCoeffQ01Threshold &&
        m_frameCountSinceConfigChange > m_config.minimumNumberOfFramesAfterConfigChange)
        return EstimationPossible;
    // belowBkgFrac keeps its value across frames until the counts are cleared, so the gain factor
    // is tested again to report an update on full-gain frames only.
    if (appliedGainFactor > fullGainFactor && belowBkgFrac > m_config.minUpdatedBkgFiberFractionForBkgFactorEstimation)
        return BkgUpdatePossible;
    return NeedsMoreFrames;
}

void EstimationLaunchArbiter::updateConfig(const EstimationLaunchArbiterConfig& config)
{
    if (config.dataHistoryDepth != m_config.dataHistoryDepth) {
        m_dataHistory.clear();
        m_validSamplesHistory.clear();
        m_rollingCorrCoefs =
            RollingCorrelationCoefficients<double>(m_triangulation->points.size(), m_triangulation->edges);
        _initialize();
    } else {
        // The rows are retagged and not removed, so the rolling correlations and valid counts
        // still match the history.
        for (unsigned long k = 0; k < m_dataHistory.historySize(); ++k)
            if (m_dataHistory.attribute(k) == VirtualBkgFrame)
                m_dataHistory.attribute(k) = DiscardedFrame;
    }
    // Holds back EstimationPossible until more than minimumNumberOfFramesAfterConfigChange further
    // frames have been kept.
    m_frameCountSinceConfigChange = 0;
    m_config = config;
}

// Stored rows and their signal flags are not recomputed against the new background. Clearing the
// frame counter makes the next reduction estimate look only at frames kept after this call.
void EstimationLaunchArbiter::resetBackground(const std::vector<float>& bkgCoefs)
{
    m_bkgCoefs = bkgCoefs;
    m_vmin = bkgCoefs;
    std::fill(m_vbelowBkgCount.begin(), m_vbelowBkgCount.end(), 0u);
    m_frameCountSinceLastBkgUpdate = 0;
}

void EstimationLaunchArbiter::resetCounters()
{
    std::fill(m_validFrameCount.begin(), m_validFrameCount.end(), 0u);
    // The stored flags must be cleared with the counts: mProcessFrame later subtracts the oldest
    // flags, and a leftover 1 would take an unsigned count below zero.
    for (unsigned long k = 0; k < m_validSamplesHistory.historySize(); ++k) {
        const auto flags = m_validSamplesHistory.vectorData(k);
        std::fill(flags.begin(), flags.end(), 0);
    }
}

void EstimationLaunchArbiter::selectFrames()
{
    const unsigned long size = m_dataHistory.historySize();
    long nBkgFrames = 0;
    for (unsigned long k = 0; k < size; ++k)
        nBkgFrames += m_dataHistory.attribute(k) == BkgFrame ? 1 : 0;
    // Keeping b background frames beside s others gives a share of b / (b + s), hence b = f·s / (1
    // − f), rounded to the nearest integer. With f = 0.25, 40 background frames and 60 others, 20
    // may stay and the 20 oldest are discarded.
    const double fraction = m_config.maxBkgFramesFraction;
    // A share of 1 or more puts no limit on the background frames.
    const long maxBkgFrames =
        fraction < 1.0 ? long(std::floor(fraction * double(long(size) - nBkgFrames) / (1.0 - fraction) + 0.5))
                       : nBkgFrames;
    const long nFramesToRemove = std::max(0l, nBkgFrames - maxBkgFrames);

    long removed = 0;
    for (unsigned long k = 0; k < size && removed < nFramesToRemove; ++k) {
        if (m_dataHistory.attribute(k) == BkgFrame) {
            // Only the tag changes; the row remains in the history and in the rolling
            // correlations.
            m_dataHistory.attribute(k) = DiscardedFrame;
            ++removed;
        }
    }
    QV_LOG_INFO(arbiterLogger, IMPROCESS, QString(),
                QStringLiteral("Found %1 bkg frames in history, maximum nbr of bkg frames is %2, removed the %3 oldest "
                               "bkg frames")
                    .arg(nBkgFrames)
                    .arg(maxBkgFrames)
                    .arg(nFramesToRemove));
}

// bkgCoefs is indexed up to the size of m_bkgCoefs and must be at least that long.
std::optional<double> EstimationLaunchArbiter::estimateBkgReductionFactor(const std::vector<float>& bkgCoefs) const
{
    const unsigned long size = m_dataHistory.historySize();
    // Starts at the first row kept since the last background update: 50 rows and a counter of 12
    // give row 38. A counter as large as the history or larger takes every row.
    const unsigned long first = size > m_frameCountSinceLastBkgUpdate ? size - m_frameCountSinceLastBkgUpdate : 0;
    const std::vector<bool>& border = m_triangulation->boundaryPointsMarkers;
    const std::size_t n = m_bkgCoefs.size();

    std::vector<float> ratios;
    ratios.reserve(10 * n);
    for (unsigned long k = first; k < size; ++k) {
        const HistoryAttribute tag = m_dataHistory.attribute(k);
        if (tag == DiscardedFrame || tag == VirtualBkgFrame)
            continue;
        const float* const x = m_dataHistory.vectorData(k).begin();
        // Only samples below the background contribute, so 80 against 100 adds 0.8. A NaN sample
        // fails the comparison and is skipped, and one fibre can contribute once per frame.
        for (std::size_t v = 0; v < n; ++v)
            if (!border[v] && bkgCoefs[v] > x[v])
                ratios.push_back(x[v] / bkgCoefs[v]);
    }

    // With 1000 fibres and a fraction of 0.1, more than 300 ratios are needed. For any fraction of
    // zero or more this also keeps an empty list away from the quantile.
    if (!(double(ratios.size()) > 3.0 * double(n) * m_config.minUpdatedBkgFiberFractionForBkgFactorEstimation))
        return std::nullopt;
    const float bkgFactor = quantile_inplace(ratios, m_config.quantileForBkgFactorEstimation);
    if (arbiterLogger->isDebugEnabled())
        QV_LOG_DEBUG(
            arbiterLogger, IMPROCESS, QString(),
            QStringLiteral("Bkg reduction factor compared to bkg ref: %1").arg(QString::number(double(bkgFactor))));
    return double(bkgFactor);
}

std::optional<double> EstimationLaunchArbiter::estimateBkgReductionFactor() const
{
    return estimateBkgReductionFactor(m_bkgCoefs);
}

// The range does not own the values, so read or copy them before the next frame or configuration
// change.
boost::iterator_range<std::vector<double>::const_iterator> EstimationLaunchArbiter::correlationCoefficients() const
{
    return m_rollingCorrCoefs.correlationCoefficients();
}

} // namespace qv
