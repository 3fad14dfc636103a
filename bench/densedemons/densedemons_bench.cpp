// One iteration of the diffeomorphic demons (default settings: symmetric ESM forces, one
// squaring, field smoothing sigma 1) beside ITK's filter of the same name on the same pair.
// Argument: the number of threads (ITK's global default for every internal filter).
#include <libtilemerge/itkDiffeomorphicDemonsRegistrationFilter.h>

#include <itkDiffeomorphicDemonsRegistrationFilter.h>
#include <itkMultiThreaderBase.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>

namespace {

// Times one demons iteration of the qvitk filter and of ITK's on synthetic image pairs, in two and
// three dimensions. makeImage() draws a smooth wave pattern, and runOne() uses it twice, with the
// moving image displaced by 0.8 pixel along x, so that the filters have a motion to recover. Both
// filters go through the same template and so receive the same images, thread count and iteration
// number.
template <unsigned D>
typename itk::Image<float, D>::Pointer makeImage(long size, double shift)
{
    typedef itk::Image<float, D> Image;
    typename Image::Pointer im = Image::New();
    typename Image::SizeType s;
    s.Fill(size);
    im->SetRegions(s);
    im->Allocate();
    float* p = im->GetBufferPointer();
    const std::size_t n = im->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t k = 0; k < n; ++k) {
        // Unravels the buffer index with x fastest: for size 64, k = 4225 gives x = 1, y = 2, z =
        // 1. In two dimensions z stays 0.
        const double x = double(k % size) - shift, y = double((k / size) % size), z = double(k / size / size);
        *p++ = float(100 + 40 * std::sin(0.31 * x) * std::cos(0.27 * y) + 20 * std::sin(0.11 * x + 0.07 * y + 0.2 * z));
    }
    return im;
}

template <class TFilter, unsigned D>
void runOne(benchmark::State& state, long size)
{
    const int threads = state.range(0) == 0 ? int(std::thread::hardware_concurrency()) : int(state.range(0));
    // Set before the filters are created, since the internal ones pick up the global default on
    // construction; the outer filter is also given the count explicitly.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(threads);
    const auto fixed = makeImage<D>(size, 0.0);
    const auto moving = makeImage<D>(size, 0.8);
    for (auto _ : state) {
        // A new filter for each iteration, as a second Update() on an unchanged one would do no
        // work. Its construction is therefore part of the measured time.
        typename TFilter::Pointer filter = TFilter::New();
        filter->SetFixedImage(fixed);
        filter->SetMovingImage(moving);
        filter->SetNumberOfIterations(1);
        filter->SetNumberOfWorkUnits(threads);
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    state.counters["threads"] = threads;
}

typedef itk::Image<float, 2u> Image2;
// The vectors have as many components as the image has dimensions, one displacement per axis.
typedef itk::Image<itk::Vector<float, 2u>, 2u> Field2;
typedef itk::Image<float, 3u> Image3;
typedef itk::Image<itk::Vector<float, 3u>, 3u> Field3;

void BM_Diffeomorphic2D(benchmark::State& s)
{
    runOne<qvitk::DiffeomorphicDemonsRegistrationFilter<Image2, Image2, Field2>, 2>(s, 512);
}
void BM_ItkDiffeomorphic2D(benchmark::State& s)
{
    runOne<itk::DiffeomorphicDemonsRegistrationFilter<Image2, Image2, Field2>, 2>(s, 512);
}
// 64 cubed equals 512 squared, 262,144 pixels, so the 2D and 3D times refer to the same number of
// pixels.
void BM_Diffeomorphic3D(benchmark::State& s)
{
    runOne<qvitk::DiffeomorphicDemonsRegistrationFilter<Image3, Image3, Field3>, 3>(s, 64);
}
void BM_ItkDiffeomorphic3D(benchmark::State& s)
{
    runOne<itk::DiffeomorphicDemonsRegistrationFilter<Image3, Image3, Field3>, 3>(s, 64);
}

} // namespace

// 0 = all hardware threads.
BENCHMARK(BM_Diffeomorphic2D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time, because the CPU time of the calling thread alone would leave out the work of the
// other threads.
BENCHMARK(BM_ItkDiffeomorphic2D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Diffeomorphic3D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ItkDiffeomorphic3D)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
