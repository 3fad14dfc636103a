/*
 * Corrects per-fibre values by removing a background and the black level, then multiplying by a
 * gain derived from the fibre's injection. initialization must run first: it fills the backgrounds
 * _Ib, kept in the model, and the gains _flowCorrection, kept here. normalize combines the two
 * slot by slot, so both must cover the incoming vector. setCorrectionCoefficients replaces their
 * contents without resizing them, and updateFiberMapping rejects label images with a label that
 * has no gain slot.
 */
#include <libprobefit/omworkerfluo.h>

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>
#include <libprobefit/bufferhisto.h>
#include <libprobefit/opticalmodel.h>
#include <libsettings/configopticalmodels.h>

#include <algorithm>

namespace qv {

namespace {

Logger* omWorkerFluoLogger()
{
    static Logger* const log = Logger::logger("calibration.opticalmodel");
    return log;
}

[[noreturn]] void omWorkerFluoFail(const QString& code, const QString& message)
{
    QV_THROW(ProcessingException, omWorkerFluoLogger(), IMPROCESS, code, message, QString());
}

} // namespace

OMWorkerFluo::OMWorkerFluo(OpticalModel* myParent, ConfigOpticalModel* config)
    : OMWorker(myParent), _sat(0.0f), _config(config)
{}

OMWorkerFluo::~OMWorkerFluo() = default;

// Returns the number of slots, background slot 0 included, which sizes the per-fibre vectors.
std::size_t OMWorkerFluo::_setLabels()
{
    _vectorisator.setComponentImage(_myParent->_labels, 0);
    return _vectorisator.vectorSize();
}

// Must run while _flowCorrection still holds injections, since _invertInjections overwrites them
// with gains.
float OMWorkerFluo::_injectionQuantile()
{
    BufferHisto<float> histo(100);
    histo.setBuffer(_flowCorrection.data(), _flowCorrection.size());
    float q = histo.getQuantile(_config->_value_quantile_for_estimation_of_max);
    // The quantile is the numerator of the gains, so a zero would turn them into zeros.
    if (q == 0.0f) {
        QV_LOG_ERROR(omWorkerFluoLogger(), IMPROCESS, QStringLiteral("OMNULLFLOWCOEFF"),
                     QStringLiteral("Warning: _flowCoeff == 0.0. Changing its value to 1.0. Unexpected behavior!! "));
        q = 1.0f;
    }
    return q;
}

// Replaces injections by gains q / f, then limits these to the range 1 / maxCoeff to 1 / minCoeff.
// With q = 200 and limits 0.8 and 1.5, an injection of 100 gives 2, cut to 1.25, and one of 400
// gives 0.5, raised to about 0.67.
void OMWorkerFluo::_invertInjections(float q, std::size_t first)
{
    const float minCoeff = _config->_value_min_calibration_coeff;
    const float maxCoeff = _config->_value_max_calibration_coeff;
    for (std::size_t i = first; i < _flowCorrection.size(); ++i) {
        float& f = _flowCorrection[i];
        f = q / f;
        // The limits below divide by f, so it must not be zero.
        if (f == 0.0f) {
            f = 1.0f;
            if (omWorkerFluoLogger()->isWarningEnabled())
                QV_LOG_WARNING(omWorkerFluoLogger(), IMPROCESS, QStringLiteral("OMNULLFLOWCOEFF"),
                               QStringLiteral("Processing UNEXPECTED: _flowCorrection[%1] == 0.0;").arg(i));
        }
        // 1 / f is the fibre's injection relative to the quantile.
        if (minCoeff > 1.0f / f)
            f = 1.0f / minCoeff;
        if (1.0f / f > maxCoeff)
            f = 1.0f / maxCoeff;
    }
}

void OMWorkerFluo::initialization()
{
    OpticalModel& om = *_myParent;
    const std::size_t n = _setLabels();
    om._Ib.resize(n, 0.0f);
    om._Ibr.resize(n, 0.0f);
    om._If.resize(n, 0.0f);
    _flowCorrection.resize(n, 0.0f);

    _vectorisator.vectoriseOneFrameShifted(om._bkg.GetPointer(), om._Ib, 0, 0);
    // normalize subtracts the black level on its own, so leaving it in here would count it twice;
    // a mean of 130 with black level 30 is stored as 100.
    for (float& v : om._Ib)
        v -= om._blacklevel;

    const bool compensate = _config->_value_compensate_fiber_injection;
    const bool substract = _config->_value_substract_background;
    if (omWorkerFluoLogger()->isInfoEnabled())
        QV_LOG_INFO(omWorkerFluoLogger(), IMPROCESS, QString(),
                    QStringLiteral("Optical model initialization: compensate_fiber_injection=%1, "
                                   "substract_bkg_for_processing=%2")
                        .arg(compensate ? 1 : 0)
                        .arg(substract ? 1 : 0));
    _sat = float(_config->_value_saturation_level);

    // Initial gains of another length than the fibres would not line up with the labels.
    const bool useInitialGains = !om._initialGainCoefs.empty() && om._initialGainCoefs.size() + 1 == n;
    if (!om._initialGainCoefs.empty() && !useInitialGains && omWorkerFluoLogger()->isWarningEnabled())
        QV_LOG_WARNING(omWorkerFluoLogger(), IMPROCESS, QStringLiteral("OMINITIALGAINS"),
                       QStringLiteral("Ignoring %1 initial gain coefs for %2 fibers; using the reference images")
                           .arg(om._initialGainCoefs.size())
                           .arg(n ? n - 1 : 0));
    if (useInitialGains) {
        if (omWorkerFluoLogger()->isInfoEnabled())
            QV_LOG_INFO(omWorkerFluoLogger(), IMPROCESS, QString(), QStringLiteral("Using initial gain coefs"));
        // Initial gains stand where the injections would and go through the same q / f step; they
        // have no entry for slot 0.
        std::copy(om._initialGainCoefs.begin(), om._initialGainCoefs.end(), _flowCorrection.begin() + 1);
    } else {
        _vectorisator.vectoriseOneFrameShifted(om._inj.GetPointer(), om._If, 0, 0);
        _vectorisator.vectoriseOneFrameShifted(om._bkgr.GetPointer(), om._Ibr, 0, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const float d = om._If[i] - om._Ibr[i];
            // The floor of 1 keeps zero and negative differences out of the later division.
            _flowCorrection[i] = d <= 1.0f ? 1.0f : d;
        }
    }
    // Slot 0 needs a neutral value before the quantile, which reads the whole vector, and again at
    // the end, because the inversion starts at slot 0 and overwrites it.
    if (n)
        _flowCorrection[0] = 1.0f;

    const float q = _injectionQuantile();
    if (compensate)
        _invertInjections(q, 0);
    else
        std::fill(_flowCorrection.begin(), _flowCorrection.end(), 1.0f);
    // With zero backgrounds normalize still subtracts the black level.
    if (!substract)
        std::fill(om._Ib.begin(), om._Ib.end(), 0.0f);
    if (n)
        _flowCorrection[0] = 1.0f;
}

void OMWorkerFluo::vectorizeShift(const RawImage2DType* rawImage, std::vector<float>& vec, int x, int y)
{
    _vectorisator.vectoriseOneFrameShifted(rawImage, vec, x, y);
}

void OMWorkerFluo::_checkVectorSize(std::size_t n) const
{
    // Gains and backgrounds live in different objects, so the shorter vector sets the limit.
    const std::size_t corrections = std::min(_flowCorrection.size(), _myParent->_Ib.size());
    if (n > corrections)
        omWorkerFluoFail(QStringLiteral("OMVECSIZE"),
             QStringLiteral("Cannot normalize a vector of %1 values with the %2 corrections of the optical model")
                 .arg(n)
                 .arg(corrections));
}

void OMWorkerFluo::normalize(const std::vector<float>& in, std::vector<float>& out)
{
    const std::vector<float>& ib = _myParent->_Ib;
    const std::size_t n = in.size();
    // Before initialization there are no gains, so a non-empty vector is refused here, while out
    // is still untouched.
    _checkVectorSize(n);
    // Working in place is possible because slot i is read before it is written and no later slot
    // needs it.
    if (&out != &in)
        out.resize(n);
    const long double illumination = _myParent->_illuminationFactor;
    const long double black = _myParent->_blacklevel;
    const long double sat = _sat;
    for (std::size_t i = 1; i < n; ++i) {
        // An input of 500 with illumination 1, background 100, black level 50 and gain 2 gives
        // 700, which a saturation level of 600 cuts to 600. Negative results are kept.
        long double v = (static_cast<long double>(in[i]) - illumination * ib[i] - black) * _flowCorrection[i];
        if (v > sat)
            v = sat;
        out[i] = static_cast<float>(v);
    }
    if (n)
        out[0] = 0.0f;
}

// Reads the configuration directly, while normalize caps with the copy taken at initialization;
// after a change of level the two agree once initialization has run again.
float OMWorkerFluo::saturationValue() { return float(_config->_value_saturation_level); }

void OMWorkerFluo::setCorrectionCoefficients(const std::vector<float>& bkgCoefs, const std::vector<float>& gainCoefs)
{
    std::vector<float>& ib = _myParent->_Ib;
    const std::size_t l = bkgCoefs.size();
    const std::size_t n = _flowCorrection.size();
    // Tested before copying, so a refusal leaves both vectors as they were. The coefficients may
    // come with or without slot 0.
    if (gainCoefs.size() != l || (n != l && n != l + 1) || ib.size() != n) {
        if (omWorkerFluoLogger()->isErrorEnabled())
            QV_LOG_ERROR(omWorkerFluoLogger(), IMPROCESS, QString(), QStringLiteral("Invalid correction coefficients"));
        throw ProcessingException(QStringLiteral("Invalid correction coefficients"), IMPROCESS, QString(), QString(),
                                  QV_LOCATION);
    }
    // Aligning at the end puts 4 values into slots 1 to 4 of 5 and leaves slot 0 alone; 5 values
    // fill the whole vector.
    std::copy(gainCoefs.begin(), gainCoefs.end(), _flowCorrection.end() - std::ptrdiff_t(l));
    std::copy(bkgCoefs.begin(), bkgCoefs.end(), ib.end() - std::ptrdiff_t(l));
}

void OMWorkerFluo::getCorrectionCoefficients(std::vector<float>& bkgCoefs, std::vector<float>& gainCoefs) const
{
    // Slot 0 is included, so with both vectors of equal length the result can go back into
    // setCorrectionCoefficients as it stands.
    bkgCoefs = _myParent->_Ib;
    gainCoefs = _flowCorrection;
}

void OMWorkerFluo::updateFiberMapping(LabelImage2DType::Pointer labelImage)
{
    // The vectoriser sizes its vectors from the largest label; one above the correction
    // would make normalize read past it.
    if (labelImage && labelImage->GetBufferPointer()) {
        const std::size_t count = labelImage->GetBufferedRegion().GetNumberOfPixels();
        const unsigned int* labels = labelImage->GetBufferPointer();
        const unsigned int largest = count ? *std::max_element(labels, labels + count) : 0u;
        // Five gains allow labels 0 to 4; without gains even label 0 is refused.
        if (_flowCorrection.empty() || largest > _flowCorrection.size() - 1)
            omWorkerFluoFail(QStringLiteral("OMFIBERMAPPING"),
                 QStringLiteral("Fiber mapping refused: label %1 is beyond the %2 fibers of the optical model")
                     .arg(largest)
                     .arg(_flowCorrection.empty() ? 0 : _flowCorrection.size() - 1));
    }
    const unsigned int fibres = _flowCorrection.empty() ? 0u : static_cast<unsigned int>(_flowCorrection.size() - 1);
    _vectorisator.setComponentImage(labelImage, fibres);
}

} // namespace qv
