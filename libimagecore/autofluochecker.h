#ifndef QV_AUTOFLUOCHECKER_H
#define QV_AUTOFLUOCHECKER_H

#include <libimagecore/imagepixeltypes.h>
#include <libsettings/configautofluocheck.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace qv {

// Tells when the autofluorescence of successive raw frames has settled. Each frame gives
// one sample, the mean of a central window; every model_estimation_interval-th frame once
// min_nsamples samples exist, a constant plus two decaying exponentials is fitted to the
// series (Levenberg-Marquardt), and the series counts as settled when the model's slope
// at the present time lies strictly between derivative_threshold and 0. A jump of the
// mean restarts the series; repeated solver failures fall back to a two-window slope and
// eventually restart it. Settings are read at every frame. Throws nothing; logs on
// "processing.autofluochecker" at debug and info level. Not thread-safe.
class AutoFluoChecker
{
public:
    enum Result
    {
        Stabilized = 0,
        DiscontinuityDetected = 1,
        DerivativeTooHigh = 2,
        NotEnoughSamples = 3,
        OptimizationFailure = 4
    };

    AutoFluoChecker();
    ~AutoFluoChecker();
    AutoFluoChecker(const AutoFluoChecker&) = delete;
    AutoFluoChecker& operator=(const AutoFluoChecker&) = delete;

    // frame: height rows of width pixels. A window larger than the frame is cut to it;
    // a frame without pixels adds no sample and gives NotEnoughSamples.
    Result processFrame(const raw_type* frame, std::size_t width, std::size_t height);
    // Slope of the last successful fit (grey levels per time unit of check_interval).
    double lastDerivative() const;
    // The last accepted model [level, amplitude 1, time 1, amplitude 2, time 2]; empty
    // when none is held.
    void lastModelParameters(std::vector<double>& out) const;
    ConfigAutoFluoCheck& config();

private:
    struct Imp;
    std::unique_ptr<Imp> _pimp;
};

} // namespace qv

#endif
