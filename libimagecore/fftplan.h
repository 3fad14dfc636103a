#ifndef QV_FFTPLAN_H
#define QV_FFTPLAN_H

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

// One buffer of a plan; element (x, y, z) is at _ptr + (z * ny + y) * _firstDimSize + x.
template <class T>
struct FFTBufferInfo
{
    T* _ptr;
    std::uint32_t _size;         // elements of T in the buffer
    std::uint32_t _firstDimSize; // elements of T from one row start to the next (padding included)
};

class FFTPlanBase
{
public:
    enum Flags
    {
        FFTWMeasurePlan = 1,   // accepted, no effect
        FFTWPreserveInput = 2, // accepted, no effect
        OutOfPlace = 4         // separate input and output buffers
    };

    virtual ~FFTPlanBase();

    // Smallest 2^a 3^b 5^c not below n; n itself when n < 6 (or when no such number fits
    // in 32 bits).
    static unsigned int computeOptimalFFTSize(unsigned int n);
};

// A committed real-to-complex (In real) or complex-to-real (Out real) transform of rank 1 to 3,
// in single or double precision, built complete by its constructor. Sizes are given x first;
// the complex side is the conjugate-even half, rows of nx / 2 + 1 values. Separate buffers:
// real rows of nx values. One buffer (in place): real rows padded to 2 * (nx / 2 + 1) values.
// Unscaled: forward then backward multiplies by the product of the lengths.
//
// Caller buffers are not owned and must outlive the plan unchanged in size. Failures throw
// qv::ProcessingException after logging on "processing.fftwproxy". One plan is executed by
// one thread at a time; different plans may run at once.
template <class In, class Out>
class FFTPlan : public FFTPlanBase
{
public:
    FFTPlan(const std::vector<unsigned int>& size, const FFTBufferInfo<In>& src, const FFTBufferInfo<Out>& dest,
            unsigned int flags);
    FFTPlan(const std::vector<unsigned int>& size, const FFTBufferInfo<In>& src, unsigned int flags);
    FFTPlan(const std::vector<unsigned int>& size, unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, const FFTBufferInfo<In>& src,
            const FFTBufferInfo<Out>& dest, unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, const FFTBufferInfo<In>& src, unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, unsigned int nz, unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, const FFTBufferInfo<In>& src, const FFTBufferInfo<Out>& dest,
            unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, const FFTBufferInfo<In>& src, unsigned int flags);
    FFTPlan(unsigned int nx, unsigned int ny, unsigned int flags);
    FFTPlan(unsigned int n, const FFTBufferInfo<In>& src, const FFTBufferInfo<Out>& dest, unsigned int flags);
    FFTPlan(unsigned int n, const FFTBufferInfo<In>& src, unsigned int flags);
    FFTPlan(unsigned int n, unsigned int flags);

    ~FFTPlan() override;

    FFTPlan(const FFTPlan&) = delete;
    FFTPlan& operator=(const FFTPlan&) = delete;

    // Allocates nothing.
    void execute();

    // Valid for the plan's lifetime.
    FFTBufferInfo<In>* srcBuffer();
    FFTBufferInfo<Out>* destBuffer();

private:
    class Imp;

    void _build(const std::vector<unsigned int>& xFirst, const FFTBufferInfo<In>* src, const FFTBufferInfo<Out>* dest,
                unsigned int flags);

    std::unique_ptr<Imp> _pimp;
};

} // namespace qv

#endif
