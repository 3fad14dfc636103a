/*
 * Checks the DFTI calls against reference spectra from naiveRealDft, against earlier results of
 * the same layout, and with arguments that must be refused. Several tests use a small owner object
 * that creates, configures and commits a 2-D descriptor and frees it at scope end; others make
 * these calls by hand, in the order create, set, commit, compute, free. The thread counts belong
 * to the process and not to a descriptor, so they act on transforms computed after they are set,
 * also with descriptors committed earlier.
 */
#include <libmklshim/mkl_dfti.h>
#include <libmklshim/mkl_service.h>

#include "naivedft.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Values lie between -0.5 and 0.5. No seed is set here, so the numbers depend on how many rand()
// calls came before.
std::vector<double> randomSignal(std::size_t n)
{
    std::vector<double> v(n);
    for (double& x : v)
        x = std::rand() / double(RAND_MAX) - 0.5;
    return v;
}

// A 2-D out-of-place single-precision descriptor with packed real rows and complex rows of ny / 2 + 1.
struct Descriptor2D
{
    DFTI_DESCRIPTOR_HANDLE h = nullptr;
    MKL_LONG dims[2];
    // Uses EXPECT because a fatal ASSERT returns from its function, which a constructor does not
    // allow; after a failed step the remaining steps still run.
    Descriptor2D(MKL_LONG rows, MKL_LONG cols, bool backward) : dims {rows, cols}
    {
        EXPECT_EQ(DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_REAL, 2, dims), DFTI_NO_ERROR);
        EXPECT_EQ(DftiSetValue(h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX), DFTI_NO_ERROR);
        // For 6 columns this is {0, 4, 1}: a real row of 6 values has 6 / 2 + 1 = 4 complex bins.
        MKL_LONG cs[3] = {0, cols / 2 + 1, 1};
        // The complex side is the input of a backward transform and the output of a forward one.
        // The real side keeps the strides it was created with.
        EXPECT_EQ(DftiSetValue(h, backward ? DFTI_INPUT_STRIDES : DFTI_OUTPUT_STRIDES, cs), DFTI_NO_ERROR);
        EXPECT_EQ(DftiSetValue(h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
        EXPECT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
    }
    ~Descriptor2D() { DftiFreeDescriptor(&h); }
};

// The size of want decides how many bins are read, so got must hold at least that many, packed
// without gaps. The tolerance is absolute and applies to the real and imaginary parts separately.
void expectSpectrum(const std::complex<float>* got, const std::vector<std::complex<double>>& want, double tol)
{
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(got[i].real(), want[i].real(), tol) << "bin " << i;
        EXPECT_NEAR(got[i].imag(), want[i].imag(), tol) << "bin " << i;
    }
}

TEST(Dfti, DescriptorRunsOnAnyBuffersOfItsLayoutWhateverTheirAlignment)
{
    const MKL_LONG rows = 5, cols = 6;
    const std::vector<double> x = randomSignal(rows * cols);
    const auto want = qv::test::naiveRealDft(x, {rows, cols});
    // Committed once, before any buffer exists; the three passes below then compute with it on
    // different addresses.
    Descriptor2D fwd(rows, cols, false);

    // Offsets of one element shift the buffers off every SIMD alignment.
    for (std::size_t shift : {0u, 1u, 3u}) {
        // The 8 spare elements leave room for the largest shift, 3.
        std::vector<float> inStore(rows * cols + 8);
        std::vector<std::complex<float>> outStore(rows * (cols / 2 + 1) + 8);
        float* in = inStore.data() + shift;
        std::complex<float>* out = outStore.data() + shift;
        for (std::size_t i = 0; i < x.size(); ++i)
            in[i] = static_cast<float>(x[i]);
        ASSERT_EQ(DftiComputeForward(fwd.h, in, out), DFTI_NO_ERROR);
        expectSpectrum(out, want, 1e-4);
        for (std::size_t i = 0; i < x.size(); ++i)
            EXPECT_EQ(in[i], static_cast<float>(x[i])) << "forward input changed";
    }
}

TEST(Dfti, OutOfPlaceBackwardLeavesItsInputUnchanged)
{
    for (MKL_LONG rank : {1, 2, 3}) {
        SCOPED_TRACE(rank);
        MKL_LONG dims[3] = {4, 3, 6};
        // Takes the last `rank` lengths: {6}, {3, 6} or {4, 3, 6}. The last length is thus 6 for
        // each rank, which n0 relies on.
        MKL_LONG* d = dims + (3 - rank);
        const MKL_LONG n0 = 6, n0c = n0 / 2 + 1;
        // Number of real rows, the product of all lengths but the last: 1, 3 and 12 for ranks 1, 2
        // and 3.
        MKL_LONG h = 1;
        for (int k = 0; k < rank - 1; ++k)
            h *= d[k];
        DFTI_DESCRIPTOR_HANDLE desc = nullptr;
        // Rank 1 passes the length itself as the trailing argument, higher ranks a pointer to the
        // lengths. A variadic call converts neither, so n0 has to be an MKL_LONG.
        if (rank == 1)
            ASSERT_EQ(DftiCreateDescriptor(&desc, DFTI_DOUBLE, DFTI_REAL, 1, n0), DFTI_NO_ERROR);
        else
            ASSERT_EQ(DftiCreateDescriptor(&desc, DFTI_DOUBLE, DFTI_REAL, rank, d), DFTI_NO_ERROR);
        ASSERT_EQ(DftiSetValue(desc, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_COMPLEX_COMPLEX), DFTI_NO_ERROR);
        MKL_LONG cs[4] = {0, 0, 0, 0};
        cs[rank] = 1;
        // Builds packed row-major strides from the innermost outwards. Rank 3 gives cs[2] = 4 and
        // cs[1] = 3 * 4 = 12, so {0, 12, 4, 1}; rank 1 skips the loop and keeps {0, 1}.
        for (int k = static_cast<int>(rank) - 1; k >= 1; --k)
            cs[k] = (k == rank - 1 ? n0c : d[k]) * cs[k + 1];
        ASSERT_EQ(DftiSetValue(desc, DFTI_INPUT_STRIDES, cs), DFTI_NO_ERROR);
        ASSERT_EQ(DftiSetValue(desc, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
        ASSERT_EQ(DftiCommitDescriptor(desc), DFTI_NO_ERROR);

        // Random bins need not be the spectrum of a real signal. That does not matter here, as
        // only the input is compared afterwards and not the output.
        std::vector<std::complex<double>> spec(h * n0c);
        for (auto& c : spec)
            c = {std::rand() / double(RAND_MAX), std::rand() / double(RAND_MAX)};
        const auto before = spec;
        std::vector<double> out(h * n0);
        ASSERT_EQ(DftiComputeBackward(desc, spec.data(), out.data()), DFTI_NO_ERROR);
        // An exact comparison: even a change by rounding would count. Complex-to-real transforms
        // in FFTW may use their input as work space, which is what this guards against.
        EXPECT_EQ(spec, before);
        DftiFreeDescriptor(&desc);
        EXPECT_EQ(desc, nullptr);
    }
}

TEST(Dfti, StridesWithAnOffsetMoveTheData)
{
    const MKL_LONG n = 8;
    const std::vector<double> x = randomSignal(n);
    const auto want = qv::test::naiveRealDft(x, {n});
    DFTI_DESCRIPTOR_HANDLE desc = nullptr;
    ASSERT_EQ(DftiCreateDescriptor(&desc, DFTI_DOUBLE, DFTI_REAL, 1, n), DFTI_NO_ERROR);
    // Value i is read from in[3 + 2 * i], so the last one, i = 7, sits at index 17 of the 19
    // allocated.
    MKL_LONG is[2] = {3, 2}; // every second value, after three
    MKL_LONG os[2] = {1, 1};
    ASSERT_EQ(DftiSetValue(desc, DFTI_INPUT_STRIDES, is), DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(desc, DFTI_OUTPUT_STRIDES, os), DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(desc, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
    ASSERT_EQ(DftiCommitDescriptor(desc), DFTI_NO_ERROR);
    // The 99s fill the offset and the gaps; reading one of them would push the spectrum far
    // outside the tolerance.
    std::vector<double> in(3 + 2 * n, 99.0);
    for (MKL_LONG i = 0; i < n; ++i)
        in[3 + 2 * i] = x[i];
    // Five bins follow one element of offset, hence n / 2 + 2 = 6 elements. The -7 in element 0
    // shows whether the transform wrote before its offset.
    std::vector<std::complex<double>> out(n / 2 + 2, {-7, -7});
    ASSERT_EQ(DftiComputeForward(desc, in.data(), out.data()), DFTI_NO_ERROR);
    EXPECT_EQ(out[0], std::complex<double>(-7, -7));
    for (std::size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(std::abs(out[k + 1] - want[k]), 0, 1e-12);
    DftiFreeDescriptor(&desc);
}

TEST(Dfti, RefusedConfigurationsAndCalls)
{
    // Starts as a non-null junk pointer, so that the null check after the table proves that a
    // failed create writes the handle.
    DFTI_DESCRIPTOR_HANDLE h = reinterpret_cast<DFTI_DESCRIPTOR_HANDLE>(&h);
    MKL_LONG dims4[4] = {2, 2, 2, 2};
    MKL_LONG dims2[2] = {4, 0};
    struct Case
    {
        const char* what;
        MKL_LONG status;
    };
    // The calls run while the table is built, in the order written, since a braced list is
    // evaluated from left to right.
    const Case cases[] = {
        {"complex domain", DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_COMPLEX_COMPLEX, 1, MKL_LONG(8))},
        {"bad precision", DftiCreateDescriptor(&h, DFTI_REAL, DFTI_REAL, 1, MKL_LONG(8))},
        {"rank 4", DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_REAL, 4, dims4)},
        {"rank 0", DftiCreateDescriptor(&h, DFTI_SINGLE, DFTI_REAL, 0, MKL_LONG(8))},
        {"zero length", DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_REAL, 2, dims2)},
        {"negative length", DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_REAL, 1, MKL_LONG(-4))},
        {"null handle", DftiCreateDescriptor(nullptr, DFTI_DOUBLE, DFTI_REAL, 1, MKL_LONG(4))},
        {"set on null", DftiSetValue(nullptr, DFTI_PLACEMENT, DFTI_INPLACE)},
        {"commit null", DftiCommitDescriptor(nullptr)},
        {"compute null", DftiComputeForward(nullptr, &h)},
    };
    for (const Case& c : cases) {
        EXPECT_NE(c.status, DFTI_NO_ERROR) << c.what;
        EXPECT_STRNE(DftiErrorMessage(c.status), DftiErrorMessage(DFTI_NO_ERROR)) << c.what;
    }
    EXPECT_EQ(h, nullptr);

    ASSERT_EQ(DftiCreateDescriptor(&h, DFTI_DOUBLE, DFTI_REAL, 1, MKL_LONG(8)), DFTI_NO_ERROR);
    // In place, 8 real values need room for 8 / 2 + 1 = 5 complex bins, which is 10 doubles.
    std::vector<double> buf(10);
    EXPECT_EQ(DftiComputeForward(h, buf.data()), DFTI_BAD_DESCRIPTOR) << "uncommitted";
    EXPECT_NE(DftiSetValue(h, DFTI_CONJUGATE_EVEN_STORAGE, DFTI_REAL), DFTI_NO_ERROR);
    EXPECT_NE(DftiSetValue(h, DFTI_PLACEMENT, DFTI_REAL), DFTI_NO_ERROR);
    // Setting zero strides succeeds; it is the commit that must refuse them.
    MKL_LONG badStrides[2] = {0, 0};
    ASSERT_EQ(DftiSetValue(h, DFTI_INPUT_STRIDES, badStrides), DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(h, DFTI_OUTPUT_STRIDES, badStrides), DFTI_NO_ERROR);
    EXPECT_NE(DftiCommitDescriptor(h), DFTI_NO_ERROR) << "zero strides";
    // Valid strides replace the bad ones on the same descriptor, which must then commit: a refused
    // commit does not spoil it.
    MKL_LONG unit[2] = {0, 1};
    ASSERT_EQ(DftiSetValue(h, DFTI_INPUT_STRIDES, unit), DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(h, DFTI_OUTPUT_STRIDES, unit), DFTI_NO_ERROR);
    ASSERT_EQ(DftiSetValue(h, DFTI_PLACEMENT, DFTI_NOT_INPLACE), DFTI_NO_ERROR);
    ASSERT_EQ(DftiCommitDescriptor(h), DFTI_NO_ERROR);
    EXPECT_NE(DftiComputeForward(h, buf.data(), buf.data()), DFTI_NO_ERROR) << "same buffer out of place";
    EXPECT_NE(DftiComputeForward(h, buf.data(), nullptr), DFTI_NO_ERROR) << "missing output";
    EXPECT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR);
    // The first free has set h to null, so this one covers the null descriptor.
    EXPECT_EQ(DftiFreeDescriptor(&h), DFTI_NO_ERROR) << "null descriptor";
    // Two unknown codes, one of them negative, must share one text.
    EXPECT_STREQ(DftiErrorMessage(12345), DftiErrorMessage(-1));
}

TEST(Dfti, SeveralThreadsPlanAndComputeAtOnce)
{
    const MKL_LONG rows = 6, cols = 10;
    const std::vector<double> x = randomSignal(rows * cols);
    const auto want = qv::test::naiveRealDft(x, {rows, cols});
    // Counts refused computes and single wrong bins alike, so one bad transform can add up to 36
    // for its 6 * 6 bins.
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int rep = 0; rep < 40; ++rep) {
                // Made and freed in each repetition, so that creating, committing and freeing
                // overlap with computing on the other threads. No descriptor is shared between
                // threads.
                Descriptor2D fwd(rows, cols, false);
                std::vector<float> in(x.begin(), x.end());
                std::vector<std::complex<float>> out(rows * (cols / 2 + 1));
                if (DftiComputeForward(fwd.h, in.data(), out.data()) != DFTI_NO_ERROR)
                    ++failures;
                for (std::size_t i = 0; i < want.size(); ++i)
                    if (std::abs(std::complex<double>(out[i]) - want[i]) > 1e-4)
                        ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

// One-thread transforms of one layout share their plans: every descriptor gives the same
// bits, whichever was made first or freed, also once more layouts than are kept idle came and went.
TEST(Dfti, DescriptorsOfOneLayoutGiveTheSameBitsWhicheverCameAndWent)
{
    // The FFT domain follows this count while it has none of its own, so the transforms below run
    // on one thread.
    MKL_Set_Num_Threads(1);
    const MKL_LONG rows = 12, cols = 18;
    const std::vector<double> x = randomSignal(rows * cols);
    const std::vector<float> in(x.begin(), x.end());
    const auto spectrum = [&](Descriptor2D& d) {
        std::vector<float> src(in);
        std::vector<std::complex<float>> out(rows * (cols / 2 + 1));
        EXPECT_EQ(DftiComputeForward(d.h, src.data(), out.data()), DFTI_NO_ERROR);
        return out;
    };
    // Compares bytes and not values, so that even 0.0 and -0.0 count as different.
    const auto same = [](const std::vector<std::complex<float>>& a, const std::vector<std::complex<float>>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]) == 0;
    };
    std::vector<std::complex<float>> first;
    {
        Descriptor2D a(rows, cols, false);
        first = spectrum(a);
        // Made while a is still alive; the two descriptors then go together at the end of the
        // block.
        Descriptor2D b(rows, cols, false);
        EXPECT_TRUE(same(spectrum(b), first));
    }
    // Other layouts, more than stay planned without a descriptor.
    for (MKL_LONG n = 2; n < 90; ++n) {
        Descriptor2D other(n, 7, false);
        std::vector<float> src(n * 7, 1.f);
        std::vector<std::complex<float>> out(n * 4);
        ASSERT_EQ(DftiComputeForward(other.h, src.data(), out.data()), DFTI_NO_ERROR);
        // With every input at 1, bin 0 is the sum of all values, for example 89 * 7 = 623.
        EXPECT_NEAR(out[0].real(), float(n * 7), 1e-3) << n << " rows";
    }
    Descriptor2D c(rows, cols, false);
    EXPECT_TRUE(same(spectrum(c), first));
    {
        // Comes and goes while c lives: freeing one descriptor must leave another of the same
        // layout usable.
        Descriptor2D d(rows, cols, false);
    }
    EXPECT_TRUE(same(spectrum(c), first));
    // Equal bits could still be equally wrong, so the shared result is also held against the
    // reference.
    const auto want = qv::test::naiveRealDft(x, {rows, cols});
    expectSpectrum(first.data(), want, 1e-4);
}

TEST(Dfti, ThreadCountsFollowTheirSettings)
{
    // Kept so that the end of the test can put the process-wide count back.
    const int library = MKL_Get_Max_Threads();
    EXPECT_GE(library, 1);
    ASSERT_EQ(MKL_Domain_Set_Num_Threads(0, MKL_DOMAIN_FFT), 1);
    EXPECT_EQ(MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT), library) << "unset domain follows the library";
    MKL_Set_Num_Threads(3);
    EXPECT_EQ(MKL_Get_Max_Threads(), 3);
    EXPECT_EQ(MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT), 3);
    MKL_Set_Num_Threads(0);
    EXPECT_EQ(MKL_Get_Max_Threads(), 3) << "counts below 1 are ignored";
    EXPECT_EQ(MKL_Domain_Set_Num_Threads(2, MKL_DOMAIN_FFT), 1);
    EXPECT_EQ(MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT), 2);
    EXPECT_EQ(MKL_Get_Max_Threads(), 3);
    EXPECT_EQ(MKL_Domain_Set_Num_Threads(-1, MKL_DOMAIN_FFT), 0);
    EXPECT_EQ(MKL_Domain_Set_Num_Threads(4, 7), 0);
    // Both refused calls must have left the count at 2.
    EXPECT_EQ(MKL_Domain_Get_Max_Threads(MKL_DOMAIN_FFT), 2);

    // One descriptor computed under changing counts gives the same spectrum each time.
    const MKL_LONG rows = 64, cols = 48;
    const std::vector<double> x = randomSignal(rows * cols);
    // Committed while the FFT count is 2, then computed under 1, 4, 2 and 1 without a new commit.
    Descriptor2D fwd(rows, cols, false);
    std::vector<float> in(x.begin(), x.end());
    std::vector<std::complex<float>> first, out(rows * (cols / 2 + 1));
    for (int n : {1, 4, 2, 1}) {
        MKL_Domain_Set_Num_Threads(n, MKL_DOMAIN_FFT);
        // Cleared so that the previous pass's result cannot stand in for a transform that wrote
        // nothing.
        std::fill(out.begin(), out.end(), std::complex<float>(0));
        ASSERT_EQ(DftiComputeForward(fwd.h, in.data(), out.data()), DFTI_NO_ERROR);
        // The first pass sets the baseline and compares with itself. Later ones are allowed a
        // tolerance, as another thread count may round differently.
        if (first.empty())
            first = out;
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(std::abs(out[i] - first[i]), 0, 1e-3) << n << " threads, bin " << i;
    }
    MKL_Domain_Set_Num_Threads(0, MKL_DOMAIN_FFT);
    MKL_Set_Num_Threads(library);
}

TEST(Dfti, VersionTextFitsTheBuffer)
{
    char buf[8];
    // Filled with a non-zero character, so the terminator strlen finds must come from the call.
    std::memset(buf, 'x', sizeof buf);
    MKL_Get_Version_String(buf, sizeof buf);
    EXPECT_EQ(std::strlen(buf), sizeof buf - 1);
    char full[200];
    MKL_Get_Version_String(full, sizeof full);
    // The fixed part of the text has only an upper-case FFT, so a lower-case match comes from
    // FFTW's own version string.
    EXPECT_NE(std::string(full).find("fftw"), std::string::npos);
}

} // namespace
