// Times per field. Everything runs on one thread (ITK's global default is set to 1) so that the
// passes compare with ITK's filter pass for pass; sigma 2 pixels, unit spacing.
#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/zrvSmoothingRecursiveGaussianWithoutCastImageFilter.h>

#include <itkMultiThreaderBase.h>
#include <itkSmoothingRecursiveGaussianImageFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Smooths the same synthetic field of two-component vectors with a recursive filter, with its SSE
// switch on and off, and with two ITK pipeline filters. makeField() computes the input from the
// coordinates alone, so each benchmark gets identical data. runYvV() calls the first filter
// directly on images allocated beforehand, whereas runItkPipeline() builds a pipeline once and
// makes it execute again in each iteration.
typedef itk::Vector<double, 2u> Vec2;
typedef itk::Image<Vec2, 2u> FieldImage;
const double sigma = 2.0;

FieldImage::Pointer makeField(long size)
{
    FieldImage::Pointer field = FieldImage::New();
    FieldImage::RegionType region;
    region.SetSize(0, size);
    region.SetSize(1, size);
    field->SetRegions(region);
    field->Allocate();
    Vec2* p = field->GetBufferPointer();
    // p advances once per pixel with x innermost, which is the order of ITK's buffer. The modulo
    // terms lay a small ripple on the smooth waves: at x = 3, y = 2 the first is 127 % 7 = 1,
    // adding 0.01.
    for (long y = 0; y < size; ++y)
        for (long x = 0; x < size; ++x, ++p) {
            (*p)[0] = std::sin(0.05 * x) + 0.01 * ((x * 31 + y * 17) % 7);
            (*p)[1] = std::cos(0.03 * y) - 0.01 * ((x * 13 + y * 29) % 5);
        }
    return field;
}

// Derives from the filter only to set its switch and its two sigmas from the constructor.
class Vec2Filter : public qv::YvVRecursiveFilter<Vec2, Vec2>
{
public:
    explicit Vec2Filter(bool sse)
    {
        _useSSE = sse;
        _su = _sv = sigma;
    }
};

void runYvV(benchmark::State& state, bool sse)
{
    const FieldImage::Pointer field = makeField(state.range(0));
    // Supplies an output of the same region, allocated before timing starts.
    const FieldImage::Pointer out = makeField(state.range(0));
    Vec2Filter filter(sse);
    for (auto _ : state) {
        filter.filter(field, out);
        benchmark::DoNotOptimize(out->GetBufferPointer());
    }
    // The rate divides the pixel total by the elapsed time and kInvert turns it over, giving
    // seconds per pixel: 2.62 ms for 512 x 512 pixels is about 10 ns.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * state.range(0) * state.range(0),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Vec2YvVSSE2(benchmark::State& state) { runYvV(state, true); }

void BM_Vec2YvVPlain(benchmark::State& state) { runYvV(state, false); }

template <class TFilter>
void runItkPipeline(benchmark::State& state)
{
    const FieldImage::Pointer field = makeField(state.range(0));
    typename TFilter::Pointer filter = TFilter::New();
    filter->SetInput(field);
    filter->SetSigma(sigma);
    for (auto _ : state) {
        // Marks the input as newer than the output; without it, Update() would find the result
        // current and return at once from the second iteration on.
        field->Modified();
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * state.range(0) * state.range(0),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ItkSmoothingRecursiveGaussian(benchmark::State& state)
{
    runItkPipeline<itk::SmoothingRecursiveGaussianImageFilter<FieldImage, FieldImage>>(state);
}

void BM_SmoothingWithoutCast(benchmark::State& state)
{
    runItkPipeline<itk::SmoothingRecursiveGaussianWithoutCastImageFilter<FieldImage>>(state);
}

} // namespace

BENCHMARK(BM_Vec2YvVSSE2)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vec2YvVPlain)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkSmoothingRecursiveGaussian)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothingWithoutCast)->Arg(512)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // Comes before any filter is created, because ITK filters take their default thread count on
    // construction.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
