#ifndef QV_LIBPROBEFIT_OMWORKERFLUO_H
#define QV_LIBPROBEFIT_OMWORKERFLUO_H

#include <libprobefit/omworker.h>
#include <libprobefit/vectorisator.h>

namespace qv {

class ConfigOpticalModel;

// Correction of fluorescence and reflectance frames. initialization() measures each
// fibre's background (background image less black level) and its injection (injection
// reference less background reference, or the model's initial gain coefficients), and
// makes the correction the inverse of the injection relative to its quantile, held within
// the configured limits. normalize gives (in - illumination * background - black level) *
// correction, at most the saturation level, no lower limit, 0 in slot 0.
//
// normalize and vectorizeShift allocate nothing when the output already has n slots.
// Raise qv::ProcessingException (logger "calibration.opticalmodel", origin IMPROCESS):
// coefficient lists that do not fit ("Invalid correction coefficients"), a frame vector
// longer than the correction ("OMVECSIZE"), a fibre mapping with labels above n - 1
// ("OMFIBERMAPPING"). Failures of the vectoriser and of the histogram pass through.
class OMWorkerFluo : public OMWorker
{
public:
    // config: the model's record for the mode, not owned, read when used.
    OMWorkerFluo(OpticalModel* myParent, ConfigOpticalModel* config);
    ~OMWorkerFluo() override;

    void initialization() override;
    void vectorizeShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y) override;
    void normalize(const std::vector<float>& in, std::vector<float>& out) override;
    float saturationValue() override;
    // Lists of one length L (n - 1 or n) replace the last L slots of the background and of
    // the correction; any other lengths change nothing and raise.
    void setCorrectionCoefficients(const std::vector<float>& bkgCoefs, const std::vector<float>& gainCoefs) override;
    // Copies of the model's background and of the correction (n slots each).
    void getCorrectionCoefficients(std::vector<float>& bkgCoefs, std::vector<float>& gainCoefs) const override;
    // The label image may hold labels up to n - 1 (fewer fibres than the correction is fine).
    void updateFiberMapping(LabelImage2DType::Pointer labelImage) override;

protected:
    // Sizes from the model's label image (n = largest label + 1).
    std::size_t _setLabels();
    // Value at the configured quantile of the raw injections in _flowCorrection (1 when
    // that is 0, logged).
    float _injectionQuantile();
    // From raw injections to corrections in slots [first, n): q / F held within the
    // configured limits of the relative injection.
    void _invertInjections(float q, std::size_t first);
    // Raises "OMVECSIZE" when a frame vector of n values is longer than the correction.
    void _checkVectorSize(std::size_t n) const;

    Vectorisator _vectorisator;
    std::vector<float> _flowCorrection; // multiplicative correction per fibre; slot 0 is 1
    float _sat;
    ConfigOpticalModel* _config;
};

} // namespace qv

#endif
