/*
 * Finds the shift between two signals from the phase of their spectra. init builds two forward
 * plans and one inverse plan on the object's own vectors; correlate runs the forward plans in
 * place, turns the first spectrum into the normalised cross spectrum within the pass band,
 * transforms it back and returns the peak's position. The plans point into those vectors, so
 * buffers and plans must be replaced together.
 */
#include <libimagecore/phasecorrelator.h>

#include <libimagecore/fftplan.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logthrow.h>

#include <algorithm>
#include <cmath>
#include <complex>

namespace qv {

struct PhaseCorrelator::Imp
{
    // Declared so that the inverse plan goes first, then p2, then p1.
    std::unique_ptr<FFTPlan<float, std::complex<float>>> p1;
    std::unique_ptr<FFTPlan<float, std::complex<float>>> p2;
    std::unique_ptr<FFTPlan<std::complex<float>, float>> pi;
    float f1 = 0.0f;
    float f2 = 0.5f;
    std::uint32_t size = 0;

    void dropPlans()
    {
        pi.reset();
        p2.reset();
        p1.reset();
        size = 0;
    }
};

namespace {

// Bin index of a band edge, limited to 0 .. bins; NaN gives 0.
std::uint32_t clampBin(float v, std::uint32_t bins)
{
    if (!(v > 0.0f))
        return 0;
    // Converting a float beyond the integer's range is undefined, so this test must precede the
    // cast.
    if (v >= static_cast<float>(bins))
        return bins;
    return static_cast<std::uint32_t>(v);
}

} // namespace

PhaseCorrelator::PhaseCorrelator() : _pimp(new Imp) {}

PhaseCorrelator::~PhaseCorrelator() = default;

void PhaseCorrelator::setBandPassFrequencies(float f1, float f2)
{
    _pimp->f1 = f1;
    _pimp->f2 = f2;
}

void PhaseCorrelator::init(unsigned int size)
{
    Imp& d = *_pimp;
    // pi is built last, so a set pi proves that the whole set-up succeeded; after a failure the
    // same size is tried again.
    if (d.pi && d.size == size)
        return;
    // The plans point into the vectors: drop them before the vectors may move.
    d.dropPlans();
    // Room for size / 2 + 1 complex bins in place: size 8 needs 10 floats, size 7 needs 8.
    const std::uint32_t len = 2 * (size / 2 + 1);
    _v1.resize(len);
    _v2.resize(len);
    _res.resize(size);
    d.p1.reset(new FFTPlan<float, std::complex<float>>(size, FFTBufferInfo<float> {_v1.data(), len, len}, 0));
    d.p2.reset(new FFTPlan<float, std::complex<float>>(size, FFTBufferInfo<float> {_v2.data(), len, len}, 0));
    d.pi.reset(new FFTPlan<std::complex<float>, float>(size, *d.p1->destBuffer(), 0));
    d.size = size;
}

std::uint32_t PhaseCorrelator::correlate()
{
    Imp& d = *_pimp;
    if (!d.pi)
        logAndThrow<ProcessingException>(
            Logger::logger("processing.phasecorrelator"), IMPROCESS, QString::fromLatin1("PHASECORRNOINIT"),
            QString::fromLatin1("Phase correlator used before init"), QString(), QV_LOCATION);
    const std::uint32_t size = d.size;
    const std::uint32_t bins = size / 2 + 1;
    d.p1->execute();
    d.p2->execute();

    auto* v1 = reinterpret_cast<std::complex<float>*>(_v1.data());
    const auto* v2 = reinterpret_cast<const std::complex<float>*>(_v2.data());
    // Bins i1 to i2 - 1 pass: for size 256 and a band of 0.1 to 0.25, ceil(25.6) = 26 and 64 + 1 =
    // 65, so bins 26 to 64 stay.
    const std::uint32_t i1 = clampBin(std::ceil(static_cast<float>(size) * d.f1), bins);
    const std::uint32_t i2 = clampBin(std::floor(static_cast<float>(size) * d.f2) + 1.0f, bins);
    for (std::uint32_t k = 0; k < std::min(i1, bins); ++k)
        v1[k] = 0.0f;
    for (std::uint32_t k = i1; k < i2; ++k) {
        const std::complex<float> z = v1[k] * std::conj(v2[k]);
        const float m = std::abs(z);
        // Dividing by the magnitude leaves only the phase; a bin with almost no magnitude is
        // zeroed, as m may be 0.
        v1[k] = m < 1e-10f ? std::complex<float>(0.0f) : z / m;
    }
    for (std::uint32_t k = i2; k < bins; ++k)
        v1[k] = 0.0f;
    d.pi->execute();

    const float n = static_cast<float>(size);
    for (std::uint32_t i = 0; i < size; ++i)
        _res[i] = _v1[i] / n;
    return static_cast<std::uint32_t>(std::max_element(_res.begin(), _res.end()) - _res.begin());
}

} // namespace qv
