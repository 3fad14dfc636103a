/*
 * Runs forward and backward real FFT plans and compares them with a direct DFT, with each other
 * and with the errors that bad sizes and buffers must raise. The central check fills a forward
 * plan's source buffer, executes it, and builds the backward plan on the buffer that holds the
 * spectrum, so the forward plan has to outlive the backward one. Two layouts recur: out of place
 * keeps real rows packed, in place pads each real row so that its complex bins fit in the same
 * memory. The choice of a fast transform size is checked separately.
 */
#include <libimagecore/fftplan.h>
#include <libimagecore/processingexception.h>

#include <libjournal/logcapture.h>

#include "expectthrown.h"
#include "naivedft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

namespace {

using qv::FFTBufferInfo;
using qv::FFTPlan;
using qv::FFTPlanBase;

template <class R>
double tolerance()
{
    // The bound is per input point; checkRoundTrip multiplies it by n, so 48 points in double
    // allow 48 * 1e-10 = 4.8e-9.
    return std::is_same<R, float>::value ? 2e-4 : 1e-10;
}

double randomValue() { return std::rand() / double(RAND_MAX) - 0.5; }

// Sizes x first; returns lengths outermost first, as the reference DFT takes them.
std::vector<long> rowMajor(const std::vector<unsigned int>& xFirst)
{
    return std::vector<long>(xFirst.rbegin(), xFirst.rend());
}

template <class R>
void checkRoundTrip(const std::vector<unsigned int>& size, unsigned int flags)
{
    typedef std::complex<R> C;
    const bool outOfPlace = flags & FFTPlanBase::OutOfPlace;
    // A real row of n0 points is described by n0 / 2 + 1 bins: 3 for 5, 4 for 6 and 1 for 1.
    // Below, h counts the rows and n the real points; {6, 4, 2} gives h = 8 and n = 48.
    const unsigned int n0 = size[0], n0c = n0 / 2 + 1;
    unsigned int h = 1, n = n0;
    for (std::size_t k = 1; k < size.size(); ++k) {
        h *= size[k];
        n *= size[k];
    }
    std::vector<double> x(n);
    for (double& v : x)
        v = randomValue();

    FFTPlan<R, C> fwd(size, flags);
    FFTBufferInfo<R>* src = fwd.srcBuffer();
    FFTBufferInfo<C>* dest = fwd.destBuffer();
    // In place, a real row shares memory with n0c complex bins and so spans 2 * n0c reals: 8 for
    // n0 = 6, the last two of them padding.
    const unsigned int pitch = outOfPlace ? n0 : 2 * n0c;
    ASSERT_EQ(src->_firstDimSize, pitch);
    ASSERT_EQ(src->_size, h * pitch);
    ASSERT_EQ(dest->_firstDimSize, n0c);
    ASSERT_EQ(dest->_size, h * n0c);
    EXPECT_EQ(static_cast<void*>(src->_ptr) == static_cast<void*>(dest->_ptr), !outOfPlace);
    // The input is copied row by row because of the padding, and x stays as the reference, since
    // an in-place run overwrites the source.
    for (unsigned int r = 0; r < h; ++r)
        for (unsigned int i = 0; i < n0; ++i)
            src->_ptr[r * pitch + i] = static_cast<R>(x[r * n0 + i]);
    fwd.execute();

    const auto want = qv::test::naiveRealDft(x, rowMajor(size));
    const double tol = tolerance<R>() * n;
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_NEAR(dest->_ptr[k].real(), want[k].real(), tol) << "bin " << k;
        ASSERT_NEAR(dest->_ptr[k].imag(), want[k].imag(), tol) << "bin " << k;
    }
    if (outOfPlace) {
        for (unsigned int i = 0; i < n; ++i)
            ASSERT_EQ(src->_ptr[i], static_cast<R>(x[i])) << "forward input changed";
    }

    // The backward plan reads the forward plan's output where it lies.
    const std::vector<C> spectrum(dest->_ptr, dest->_ptr + dest->_size);
    // size holds the real lengths for both directions. The plan borrows the forward buffer, so fwd
    // has to stay alive; in place, the real result then replaces the spectrum in it.
    FFTPlan<C, R> bwd(size, *dest, flags);
    EXPECT_EQ(bwd.srcBuffer()->_ptr, dest->_ptr);
    bwd.execute();
    if (outOfPlace) {
        EXPECT_TRUE(std::equal(spectrum.begin(), spectrum.end(), dest->_ptr)) << "backward input changed";
    }
    const FFTBufferInfo<R>* back = bwd.destBuffer();
    ASSERT_EQ(back->_firstDimSize, pitch);
    // Neither direction scales, so forward and backward together return n times the input, 48 * x
    // for {6, 4, 2}.
    for (unsigned int r = 0; r < h; ++r)
        for (unsigned int i = 0; i < n0; ++i)
            ASSERT_NEAR(back->_ptr[r * pitch + i], n * x[r * n0 + i], tol) << "row " << r << ", x " << i;
}

TEST(FFTPlan, ForwardMatchesDirectDftAndBackwardReturnsNTimesTheInput)
{
    const std::vector<std::vector<unsigned int>> sizes = {{7}, {8}, {1}, {5, 4}, {6, 3}, {6, 4, 2}, {5, 3, 2}};
    for (const auto& size : sizes) {
        for (unsigned int flags : {0u, unsigned(FFTPlanBase::OutOfPlace)}) {
            SCOPED_TRACE(::testing::Message() << "rank " << size.size() << ", x " << size[0] << ", flags " << flags);
            checkRoundTrip<float>(size, flags);
            checkRoundTrip<double>(size, flags);
        }
    }
}

TEST(FFTPlan, SizeFormsBuildTheSameTransform)
{
    typedef FFTPlan<double, std::complex<double>> Fwd;
    struct Case
    {
        const char* form;
        std::function<Fwd*()> make;
        std::uint32_t srcSize, destSize;
    };
    // srcSize counts reals and destSize complex values. For 5 by 3 in place, a row is 2 * 3 = 6
    // reals, which makes 18 and 9; for 6 by 4 by 2, 8 rows of 8 make 64 and 32, and out of place 8
    // rows of 6 make 48.
    const Case cases[] = {
        {"n", [] { return new Fwd(5u, 0u); }, 6, 3},
        {"vector 1", [] { return new Fwd(std::vector<unsigned int> {5}, 0u); }, 6, 3},
        {"nx ny", [] { return new Fwd(5u, 3u, 0u); }, 18, 9},
        {"vector 2",
         [] {
             return new Fwd(std::vector<unsigned int> {5, 3}, 0u);
         },
         18, 9},
        {"nx ny nz", [] { return new Fwd(6u, 4u, 2u, 0u); }, 64, 32},
        {"vector 3",
         [] {
             return new Fwd(std::vector<unsigned int> {6, 4, 2}, 0u);
         },
         64, 32},
        {"nx ny nz out of place", [] { return new Fwd(6u, 4u, 2u, unsigned(FFTPlanBase::OutOfPlace)); }, 48, 32},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Fwd> p(c.make());
        EXPECT_EQ(p->srcBuffer()->_size, c.srcSize) << c.form;
        EXPECT_EQ(p->destBuffer()->_size, c.destSize) << c.form;
    }
}

TEST(FFTPlan, CallerBuffersAreUsedInPlaceOrOutOfPlaceAndLeftAloneByPlanning)
{
    typedef std::complex<float> C;
    const unsigned int nx = 5, ny = 4, n0c = 3;
    std::vector<float> padded(ny * 2 * n0c), packed(ny * nx);
    std::vector<C> spectrum(ny * n0c);
    for (float& v : padded)
        v = static_cast<float>(randomValue());
    for (float& v : packed)
        v = static_cast<float>(randomValue());
    const std::vector<float> paddedBefore = padded, packedBefore = packed;

    // One caller buffer, no flag: in place on the padded description.
    FFTPlan<float, C> inPlace(nx, ny, FFTBufferInfo<float> {padded.data(), ny * 2 * n0c, 2 * n0c}, 0u);
    // Compared before anything is executed, as running this in-place plan would overwrite the
    // buffer.
    EXPECT_EQ(padded, paddedBefore) << "planning wrote caller data";
    EXPECT_EQ(static_cast<void*>(inPlace.destBuffer()->_ptr), static_cast<void*>(padded.data()));

    // Two caller buffers without OutOfPlace: out of place on the packed description.
    FFTPlan<float, C> separate(nx, ny, FFTBufferInfo<float> {packed.data(), ny * nx, nx},
                               FFTBufferInfo<C> {spectrum.data(), ny * n0c, n0c}, 0u);
    EXPECT_EQ(packed, packedBefore) << "planning wrote caller data";
    separate.execute();
    EXPECT_EQ(packed, packedBefore);
    const auto want = qv::test::naiveRealDft(std::vector<double>(packed.begin(), packed.end()), {long(ny), long(nx)});
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(std::abs(std::complex<double>(spectrum[k]) - want[k]), 0, 1e-4);
}

TEST(FFTPlan, PlannerFlagsOneAndTwoChangeNothing)
{
    typedef std::complex<double> C;
    std::vector<double> x(12);
    for (double& v : x)
        v = randomValue();
    std::vector<std::vector<C>> results;
    for (unsigned int extra : {0u, 1u, 2u, 3u}) {
        FFTPlan<double, C> p(4u, 3u, extra | FFTPlanBase::OutOfPlace);
        ASSERT_EQ(p.srcBuffer()->_size, 12u);
        ASSERT_EQ(p.destBuffer()->_size, 9u);
        std::copy(x.begin(), x.end(), p.srcBuffer()->_ptr);
        p.execute();
        results.emplace_back(p.destBuffer()->_ptr, p.destBuffer()->_ptr + 9);
    }
    // Exact equality, not a tolerance: the extra bits must not lead to a different result.
    for (const auto& r : results)
        EXPECT_EQ(r, results.front());
}

TEST(FFTPlan, BackwardPlanOnForwardOutputDoesNotFreeIt)
{
    typedef std::complex<float> C;
    FFTPlan<float, C> fwd(8u, unsigned(FFTPlanBase::OutOfPlace));
    std::fill(fwd.srcBuffer()->_ptr, fwd.srcBuffer()->_ptr + 8, 1.0f);
    {
        // The plan only borrows the buffer and is destroyed at the end of this block without being
        // executed. If it freed the buffer, the run below would write to released memory.
        FFTPlan<C, float> bwd(8u, *fwd.destBuffer(), 0u);
        EXPECT_EQ(bwd.srcBuffer()->_ptr, fwd.destBuffer()->_ptr);
    }
    fwd.execute(); // the forward output buffer is still the plan's own
    EXPECT_FLOAT_EQ(fwd.destBuffer()->_ptr[0].real(), 8.0f);
    EXPECT_FLOAT_EQ(std::abs(fwd.destBuffer()->_ptr[1]), 0.0f);
}

struct Refusal
{
    const char* what;
    std::function<void()> build;
    const char* code;
    const char* message;
};

void expectRefusals(const std::vector<Refusal>& cases)
{
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        // The message is matched by its beginning, so a case can give just the fixed part of a
        // longer text.
        qv::test::expectThrown<qv::ProcessingException>(
            c.build, {c.code, qv::test::startsWith(c.message), qv::SOFTWARE, "processing.fftwproxy"});
    }
}

TEST(FFTPlan, RefusedSizesAndBuffersAreLoggedThenThrown)
{
    typedef std::complex<float> C;
    typedef FFTPlan<float, C> Fwd;
    typedef FFTPlan<C, float> Bwd;
    static std::vector<float> real(64);
    static std::vector<C> cmpl(64);
    const unsigned int oop = FFTPlanBase::OutOfPlace;
    const std::vector<unsigned int> four = {2, 2, 2, 2}, none;
    // Forward and backward plans use different codes for the buffer checks, FFTCONFLICT and
    // FFTBADBUFSIZE against FFTWCONFLICT and FFTWBADBUFSIZE, so they are not interchangeable.
    // 65536 by 65536 is 2^32 points, one more than the largest 32-bit count. Zero lengths are
    // reported with an MKL error code instead.
    expectRefusals({
        {"forward rank 4", [&] { Fwd(four, 0u); }, "FFTINVALIDDIM", "Unsupported number of dimensions (4)."},
        {"backward rank 4", [&] { Bwd(four, 0u); }, "FFTINVALIDDIM", "Unsupported number of dimensions (4)."},
        {"forward empty", [&] { Fwd(none, 0u); }, "FFTWEMPTYSIZE", "Empty size vector"},
        {"backward empty", [&] { Bwd(none, 0u); }, "FFTWEMPTYSIZE", "Empty size vector"},
        {"forward same buffer out of place",
         [&] {
             Fwd(8u, FFTBufferInfo<float> {real.data(), 10, 10},
                 FFTBufferInfo<C> {reinterpret_cast<C*>(real.data()), 5, 5}, oop);
         },
         "FFTCONFLICT", "Out-of-place transform requested with same input and output buffer."},
        {"backward same buffer out of place",
         [&] {
             Bwd(8u, FFTBufferInfo<C> {cmpl.data(), 5, 5},
                 FFTBufferInfo<float> {reinterpret_cast<float*>(cmpl.data()), 10, 10}, oop);
         },
         "FFTWCONFLICT", "Out-of-place transform requested with same input and output buffer."},
        {"forward in place with packed description",
         [&] {
             // 8 points need 8 / 2 + 1 = 5 bins, that is 10 reals in place; 8 is the packed size.
             Fwd(8u, FFTBufferInfo<float> {real.data(), 8, 8}, 0u);
         },
         "FFTBADBUFSIZE", "Bad buffer size"},
        {"forward in place with padded size, packed rows",
         [&] {
             // The total of 12 is right for two rows of 6, but the row length says 5.
             Fwd(5u, 2u, FFTBufferInfo<float> {real.data(), 12, 5}, 0u);
         },
         "FFTBADBUFSIZE", "Bad buffer size"},
        {"backward in place with wrong complex size",
         [&] {
             Bwd(8u, FFTBufferInfo<C> {cmpl.data(), 4, 4}, 0u);
         },
         "FFTWBADBUFSIZE", "Bad buffer size"},
        {"forward separate with padded real side",
         [&] {
             // Two buffers mean out of place even without the flag, so 8 packed reals are expected
             // and 10 are refused.
             Fwd(8u, FFTBufferInfo<float> {real.data(), 10, 10}, FFTBufferInfo<C> {cmpl.data(), 5, 5}, 0u);
         },
         "FFTBADBUFSIZE", "Bad buffer size"},
        {"backward out of place with short output",
         [&] {
             Bwd(8u, FFTBufferInfo<C> {cmpl.data(), 5, 5}, FFTBufferInfo<float> {real.data(), 7, 7}, oop);
         },
         "FFTWBADBUFSIZE", "Bad buffer size"},
        {"sizes beyond 32-bit counts", [&] { Fwd(65536u, 65536u, oop); }, "FFTBADBUFSIZE", "Bad buffer size"},
        {"zero length", [&] { Fwd(0u, oop); }, "FFT_MKLERROR", "MKL dfti error (2): "},
        {"zero rows", [&] { Bwd(4u, 0u, 0u); }, "FFT_MKLERROR", "MKL dfti error (2): "},
    });
}

TEST(FFTPlan, FailuresAreThrownEvenWhenTheLoggerIsOff)
{
    qv::Logger* logger = qv::Logger::logger("processing.fftwproxy");
    // The level in effect is read before the change and put back after the construction, so later
    // tests log as before.
    const qv::LogLevel before = logger->effectiveLevel();
    logger->setLevel(qv::LogLevel::getOff());
    qv::LogCapture capture;
    EXPECT_THROW((FFTPlan<float, std::complex<float>>(0u, 0u)), qv::ProcessingException);
    logger->setLevel(before);
    EXPECT_TRUE(capture.records().empty());
}

// Every 2^a 3^b 5^c up to 2^33, sorted.
std::vector<std::uint64_t> smoothNumbers()
{
    std::set<std::uint64_t> s;
    // The limit lies above 2^32, so the table has an entry at or after every 32-bit value and
    // lower_bound in the test below never returns its end.
    const std::uint64_t limit = std::uint64_t(1) << 33;
    // b starts from a and c from b, so c runs through the full products. A value that enters a
    // step is at most 2^33, and five times that still fits in 64 bits.
    for (std::uint64_t a = 1; a <= limit; a *= 2)
        for (std::uint64_t b = a; b <= limit; b *= 3)
            for (std::uint64_t c = b; c <= limit; c *= 5)
                s.insert(c);
    return std::vector<std::uint64_t>(s.begin(), s.end());
}

TEST(FFTPlanBase, OptimalSizeIsTheNextFiveSmoothNumber)
{
    struct Case
    {
        unsigned int n, want;
    };
    const Case examples[] = {{0, 0},     {1, 1},       {2, 2},      {3, 3},     {4, 4},       {5, 5},
                             {6, 6},     {7, 8},       {11, 12},    {13, 15},   {17, 18},     {97, 100},
                             {129, 135}, {257, 270},   {513, 540},  {700, 720}, {1025, 1080}, {4097, 4320},
                             {250, 250}, {1000, 1000}, {1500, 1500}};
    for (const Case& c : examples)
        EXPECT_EQ(FFTPlanBase::computeOptimalFFTSize(c.n), c.want) << c.n;

    // Brute force: strip the factors 2, 3 and 5 from each candidate.
    const auto smooth = [](unsigned int m) {
        // m must not be 0, which would stay divisible by 2 for ever; the search below starts at 6.
        for (unsigned int p : {2u, 3u, 5u})
            while (m % p == 0)
                m /= p;
        return m == 1;
    };
    for (unsigned int n = 6; n <= 20000; ++n) {
        unsigned int m = n;
        while (!smooth(m))
            ++m;
        ASSERT_EQ(FFTPlanBase::computeOptimalFFTSize(n), m) << n;
    }

    // Large arguments, beyond the range where 32-bit arithmetic would overflow.
    const std::vector<std::uint64_t> table = smoothNumbers();
    // The first two values sit on either side of a limit: 858993459 * 5 is 4294967295, the largest
    // 32-bit value, and 858993460 * 5 no longer fits.
    const unsigned int large[] = {858993459u,  858993460u,  1000000007u, 2147483649u,
                                  3221225472u, 3221225473u, 4000000000u, 4294967295u};
    for (unsigned int n : large) {
        const std::uint64_t next = *std::lower_bound(table.begin(), table.end(), std::uint64_t(n));
        // Where the next such number does not fit in 32 bits, n itself is expected back: for
        // 4294967295 it would be 2^32.
        const unsigned int want = next > 0xffffffffu ? n : static_cast<unsigned int>(next);
        EXPECT_EQ(FFTPlanBase::computeOptimalFFTSize(n), want) << n;
    }
}

} // namespace
