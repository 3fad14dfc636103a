// Ten iterations of the sparse demons as the mosaic runs them (field in pixels, sigma 8 and last
// sigma 4, label image supplied) on one thread, with the SSE2 passes and forced plain, beside ITK's
// dense symmetric-forces demons filter on the same pair for ten iterations, at sigma 8 and 2.
#include <libitkextras/cpuid.h>
#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>
#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.h>

#include <itkDanielssonDistanceMapImageFilter.h>
#include <itkMultiThreaderBase.h>
#include <itkSymmetricForcesDemonsRegistrationFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Compares sparse and dense demons registration on one synthetic image pair. The pair, the list of
// active pixels and the label image are built once and shared; runSparse hands them all to a new
// sparse filter in each iteration, while runDense gives ITK's filter the two images alone. Both
// runners change process-wide settings, so each sets the thread count it needs before its loop and
// puts back what it changed for the benchmarks that follow.
typedef itk::Image<float, 2u> FloatImage;
typedef itk::Image<itk::Vector<double, 2u>, 2u> Field;
typedef itk::Image<unsigned int, 2u> LabelImage;
typedef itk::SparseSymmetricForcesDemonsRegistrationFilter<FloatImage, FloatImage, Field> Sparse;
typedef itk::SymmetricForcesDemons2DRegistrationFunction<FloatImage, FloatImage, Field> Function;
typedef itk::SymmetricForcesDemonsRegistrationFilter<FloatImage, FloatImage, Field> Dense;
const long size = 512;

// The amplitudes add up to 80, so values stay within 20 to 180. The shortest wave is about 20
// pixels along x (2 pi / 0.31), long beside the shift of less than a pixel to be recovered.
double texture(double x, double y)
{
    return 100 + 40 * std::sin(0.31 * x) * std::cos(0.27 * y) + 25 * std::sin(0.11 * x + 0.07 * y) +
           15 * std::cos(0.19 * (x - y));
}

FloatImage::Pointer makeImage(double shiftX, double shiftY)
{
    FloatImage::Pointer im = FloatImage::New();
    FloatImage::RegionType region;
    region.SetSize(0, size);
    region.SetSize(1, size);
    im->SetRegions(region);
    im->Allocate();
    float* p = im->GetBufferPointer();
    // The slow wave, up to 1.5 pixels in x and 1 in y, depends only on the output pixel and is the
    // same in both images. At a given pixel the two sampling points therefore differ by exactly
    // the shift, (0.7, -0.4).
    for (long y = 0; y < size; ++y)
        for (long x = 0; x < size; ++x)
            *p++ = float(texture(x - shiftX - 1.5 * std::sin(y / 80.0), y - shiftY - std::cos(x / 90.0)));
    return im;
}

struct Setup
{
    // Member initialisers run before the constructor body, which reads the region of this image.
    FloatImage::Pointer fixed = makeImage(0, 0);
    FloatImage::Pointer moving = makeImage(0.7, -0.4);
    Sparse::ActiveIndexesVectorType::Pointer indexes = Sparse::ActiveIndexesVectorType::New();
    LabelImage::Pointer labels;
    Setup()
    {
        // Hexagonal lattice of pitch 3.0: about 33,600 active pixels.
        const double pitch = 3.0, rowStep = pitch * std::sqrt(3.0) / 2;
        unsigned row = 0;
        // Odd rows start 1.5 pixels further right. Coordinates stay below 511 before rounding, so
        // indices stay within 1 to 511, and with rows about 2.6 apart no two points round to the
        // same pixel.
        for (double y = 1; y < size - 1; y += rowStep, ++row)
            for (double x = 1 + (row % 2) * pitch / 2; x < size - 1; x += pitch)
                indexes->push_back({{long(std::lround(x)), long(std::lround(y))}});
        LabelImage::Pointer seeds = LabelImage::New();
        seeds->SetRegions(fixed->GetLargestPossibleRegion());
        // Zero-filled because the distance map treats each non-zero pixel as an object.
        seeds->Allocate(true);
        // Entry k of the index list carries label k + 1, as 0 means no seed.
        for (unsigned k = 0; k < indexes->Size(); ++k)
            seeds->SetPixel(indexes->ElementAt(k), k + 1);
        auto map = itk::DanielssonDistanceMapImageFilter<LabelImage, FloatImage, LabelImage>::New();
        map->SetInput(seeds);
        map->UseImageSpacingOff();
        map->Update();
        // The Voronoi map gives each pixel the label of its nearest seed, with distances in pixels
        // because image spacing is off.
        labels = map->GetVoronoiMap();
        labels->DisconnectPipeline();
    }
};

const Setup& setup()
{
    static const Setup s;
    return s;
}

void runSparse(benchmark::State& state, bool plain)
{
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    qv::CpuID::setForcePlainPaths(plain);
    const Setup& s = setup();
    for (auto _ : state) {
        // A filter is made anew in each iteration: Update() on an unchanged ITK filter would
        // return without computing.
        Sparse::Pointer filter = Sparse::New();
        filter->SetFixedImage(s.fixed);
        filter->SetMovingImage(s.moving);
        filter->SetNumberOfIterations(10);
        filter->SetStandardDeviation(8.0);
        filter->SetLastStandardDeviation(4.0);
        // The setter wants a non-const pointer, but the list is shared by all iterations and
        // benchmarks and has to stay unchanged.
        filter->SetActiveIndexesVector(const_cast<Sparse::ActiveIndexesVectorType*>(s.indexes.GetPointer()));
        filter->SetLabelImage(s.labels);
        Function::Pointer function = Function::New();
        function->SetDeformationFieldInPixel(true);
        filter->SetDifferenceFunction(function);
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    // The flag is global, so leaving it set would slow the benchmarks that run later.
    qv::CpuID::setForcePlainPaths(false);
    state.counters["active"] = double(s.indexes->Size());
}

void BM_SparseDemonsSSE2(benchmark::State& state) { runSparse(state, false); }
void BM_SparseDemonsPlain(benchmark::State& state) { runSparse(state, true); }

void runDense(benchmark::State& state, double sigma)
{
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(int(state.range(0)));
    const Setup& s = setup();
    for (auto _ : state) {
        Dense::Pointer filter = Dense::New();
        filter->SetFixedImage(s.fixed);
        filter->SetMovingImage(s.moving);
        filter->SetNumberOfIterations(10);
        filter->SetStandardDeviations(sigma);
        filter->SetNumberOfWorkUnits(int(state.range(0)));
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    // Back to one thread, so that an eight-thread run does not leak into the next benchmark.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
}

void BM_ItkDenseSymmetricForcesDemons(benchmark::State& state) { runDense(state, 8.0); }
void BM_ItkDenseSymmetricForcesDemonsSigma2(benchmark::State& state) { runDense(state, 2.0); }

} // namespace

BENCHMARK(BM_SparseDemonsSSE2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SparseDemonsPlain)->Unit(benchmark::kMillisecond);
// Real time is used because the main thread's CPU time would miss the work done by the other
// threads.
BENCHMARK(BM_ItkDenseSymmetricForcesDemons)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ItkDenseSymmetricForcesDemonsSigma2)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
