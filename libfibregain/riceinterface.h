#ifndef QV_LIBFIBREGAIN_RICEINTERFACE_H
#define QV_LIBFIBREGAIN_RICEINTERFACE_H

#include <boost/range/iterator_range.hpp>

namespace qv {

// Online estimator of per-fibre gains and backgrounds, as the optical-model worker sees it.
// Calling contract: init once right after construction, then one call at a time
// (processFrame, or estimateCalibration once processFrame answered anything but
// NeedsMoreFrames); calls never overlap but each may come from a different thread, and
// the caller's wait for a call orders its memory effects before the next. Ranges are
// caller-owned contiguous arrays of one float per fibre (fibre centres: x then y), all
// describing the same fibres in the same order.
class RiceInterface
{
public:
    enum State
    {
        NeedsMoreFrames = 0,
        FastBkgEstimationPossible = 1,
        EstimationPossible = 2
    };
    enum EstimationMode
    {
        None = 0,
        FastBkgOnly = 1,
        GainOnly = 2,
        BkgOnly = 3,
        GainAndBkg = 4
    };

    typedef boost::iterator_range<const float*> ConstFloatRange;
    typedef boost::iterator_range<float*> FloatRange;

    virtual ~RiceInterface();

    virtual void init(const ConstFloatRange& fiberCenters, const ConstFloatRange& bkgCoefs,
                      const ConstFloatRange& gainCoefs, const ConstFloatRange& bkgVariance) = 0;
    virtual State processFrame(const ConstFloatRange& vectoData, float gainFactor, float blackLevel) = 0;
    // Writes the new coefficients into both ranges unless the result is None.
    virtual EstimationMode estimateCalibration(const FloatRange& bkgCoefs, const FloatRange& gainCoefs) = 0;
    virtual void resetCalibration(const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs) = 0;
    virtual void notifyProbeMotion() = 0;
};

} // namespace qv

#endif
