/*
 * Builds per-fibre corrections from the injection and background images, then offers an in-place
 * normalisation with a fixed scale and offset. initialization() has to run first, as it sets the
 * background, the corrections and the divisor that normalize reads.
 */
#include <libprobefit/omworkerwebcam.h>

#include <libprobefit/opticalmodel.h>
#include <libsettings/configopticalmodels.h>

namespace qv {

OMWorkerWebcam::OMWorkerWebcam(OpticalModel* myParent, ConfigOpticalModel* config)
    : OMWorkerFluo(myParent, config), _red_factor(0.0f)
{}

OMWorkerWebcam::~OMWorkerWebcam() = default;

void OMWorkerWebcam::initialization()
{
    OpticalModel& om = *_myParent;
    const std::size_t n = _setLabels();
    om._Ib.resize(n, 0.0f);
    om._If.resize(n, 0.0f);
    _flowCorrection.resize(n, 0.0f);

    _vectorisator.vectoriseOneFrameShifted(om._inj.GetPointer(), om._If, 0, 0);
    _vectorisator.vectoriseOneFrameShifted(om._bkg.GetPointer(), om._Ib, 0, 0);
    for (std::size_t i = 1; i < n; ++i) {
        const float d = om._If[i] - om._Ib[i];
        // Keeps the later division away from zero and negative injections: 130 - 100 gives 30,
        // while 100 - 100.5 gives 1.
        _flowCorrection[i] = d < 1.0f ? 1.0f : d;
    }
    if (n)
        _flowCorrection[0] = 1.0f;

    // The quantile must be taken while the vector still holds raw injections, since the inversion
    // overwrites them. With q = 60, an injection of 30 becomes a correction of 2 if the limits
    // allow it.
    const float q = _injectionQuantile();
    _red_factor = 4.0f;
    _sat = float(_config->_value_saturation_level);
    _invertInjections(q, 1);
    if (n)
        _flowCorrection[0] = 1.0f;
}

void OMWorkerWebcam::normalize(std::vector<float>& vec)
{
    const std::vector<float>& ib = _myParent->_Ib;
    const std::size_t n = vec.size();
    _checkVectorSize(n);
    // With value 900, background 100 and correction 2 the result is 800 * 2 / 4 - 300 = 100. A
    // value equal to its background gives -300; no saturation limit is applied.
    for (std::size_t i = 1; i < n; ++i)
        vec[i] = (vec[i] - ib[i]) * _flowCorrection[i] / _red_factor - 300.0f;
    if (!vec.empty())
        vec[0] = 0.0f;
}

} // namespace qv
