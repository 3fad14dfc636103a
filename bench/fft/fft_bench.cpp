// The layout of the correlation: forward out of place from a real image into its spectrum,
// backward in place on that spectrum. Both sides plan with FFTW_ESTIMATE and run with the
// same thread count (second argument).
#include <libimagecore/fftplan.h>
#include <libimagecore/threadingguards.h>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <complex>
#include <cstdlib>

namespace {

void fillImage(float* p, std::size_t n)
{
    // A fixed seed gives BM_SuitePlans and BM_DirectFFTW the same pixel values, all in [0, 1].
    std::srand(1);
    for (std::size_t i = 0; i < n; ++i)
        p[i] = std::rand() / float(RAND_MAX);
}

void BM_SuitePlans(benchmark::State& state)
{
    const unsigned int n = static_cast<unsigned int>(state.range(0));
    qv::FFTThreadingGuard threads(static_cast<unsigned int>(state.range(1)));
    qv::FFTPlan<float, std::complex<float>> fwd(n, n, qv::FFTPlanBase::OutOfPlace);
    // The backward plan takes the forward plan's destination buffer, so it overwrites the spectrum
    // that the forward transform has just written.
    qv::FFTPlan<std::complex<float>, float> bwd(n, n, *fwd.destBuffer(), 0u);
    // One fill is enough: the out-of-place forward transform leaves its input intact, so every
    // iteration starts from the same image.
    fillImage(fwd.srcBuffer()->_ptr, std::size_t(n) * n);
    for (auto _ : state) {
        fwd.execute();
        bwd.execute();
        benchmark::ClobberMemory();
    }
}

void BM_DirectFFTW(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // The spectrum of a real row is Hermitian, so only n / 2 + 1 values are stored: 129 for n =
    // 256.
    const int nc = n / 2 + 1;
    // Thread support is initialised once per process; if that fails, the plans below use one
    // thread.
    static const bool threadsReady = fftwf_init_threads() != 0;
    // FFTW fixes the thread count in a plan when the plan is made, so this call has to come before
    // both planner calls.
    fftwf_plan_with_nthreads(threadsReady ? static_cast<int>(state.range(1)) : 1);
    float* img = fftwf_alloc_real(std::size_t(n) * n);
    fftwf_complex* spec = fftwf_alloc_complex(std::size_t(n) * nc);
    fftwf_plan fwd = fftwf_plan_dft_r2c_2d(n, n, img, spec, FFTW_ESTIMATE);
    // In place, each real row is padded to 2 * nc floats (258 for n = 256), which is exactly the
    // room of nc complex values.
    fftwf_plan bwd = fftwf_plan_dft_c2r_2d(n, n, spec, reinterpret_cast<float*>(spec), FFTW_ESTIMATE);
    fillImage(img, std::size_t(n) * n);
    for (auto _ : state) {
        fftwf_execute(fwd);
        fftwf_execute(bwd);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(bwd);
    fftwf_destroy_plan(fwd);
    fftwf_free(spec);
    fftwf_free(img);
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (int threads : {1, 4})
        for (int n : {256, 512, 1024, 2048})
            b->Args({n, threads});
    b->ArgNames({"n", "threads"})->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_SuitePlans)->Apply(sizes);
BENCHMARK(BM_DirectFFTW)->Apply(sizes);

BENCHMARK_MAIN();
