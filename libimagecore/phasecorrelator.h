#ifndef QV_PHASECORRELATOR_H
#define QV_PHASECORRELATOR_H

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// Cyclic shift between two 1-D float signals of equal length by band-passed phase correlation.
// Use: init(size); write the signals into firstSignal()[0 .. size-1] and secondSignal()[...];
// correlate(). Both signals are overwritten by correlate() and must be written again for the
// next pair. The returned k means first(n) = second(n - k), indices modulo size.
class PhaseCorrelator
{
public:
    PhaseCorrelator();
    ~PhaseCorrelator();
    PhaseCorrelator(const PhaseCorrelator&) = delete;
    PhaseCorrelator& operator=(const PhaseCorrelator&) = delete;

    // Pass band in cycles per sample, for the next correlate(); default 0 to 0.5.
    void setBandPassFrequencies(float f1, float f2);
    // Keeps plans and buffers when already set up for size; a failed set-up leaves none.
    void init(unsigned int size);
    // Throws qv::ProcessingException when not set up.
    std::uint32_t correlate();

    // size + 1 or size + 2 floats after init; the pointers stay valid until the next init.
    float* firstSignal() { return _v1.data(); }
    float* secondSignal() { return _v2.data(); }
    // The correlation curve of the last correlate(), size values.
    const std::vector<float>& result() const { return _res; }

private:
    struct Imp;
    std::unique_ptr<Imp> _pimp;
    std::vector<float> _v1;
    std::vector<float> _v2;
    std::vector<float> _res;
};

} // namespace qv

#endif
