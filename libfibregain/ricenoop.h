#ifndef QV_LIBFIBREGAIN_RICENOOP_H
#define QV_LIBFIBREGAIN_RICENOOP_H

#include <libfibregain/riceinterface.h>

namespace qv {

// Estimator that never estimates: every frame needs more frames, every estimation gives
// None and leaves the output ranges untouched. Stateless; raises nothing.
class RiceNoOp : public RiceInterface
{
public:
    RiceNoOp();
    ~RiceNoOp() override;

    void init(const ConstFloatRange& fiberCenters, const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs,
              const ConstFloatRange& bkgVariance) override;
    State processFrame(const ConstFloatRange& vectoData, float gainFactor, float blackLevel) override;
    EstimationMode estimateCalibration(const FloatRange& bkgCoefs, const FloatRange& gainCoefs) override;
    void resetCalibration(const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs) override;
    void notifyProbeMotion() override;
};

} // namespace qv

#endif
