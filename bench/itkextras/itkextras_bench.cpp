// Times are per image (or per pass over the image); the "per_pixel" counter divides by the
// pixel count so that sizes can be compared. ITK's own filters run on the same data
// as a reference point.
#include <libitkextras/itkDistanceMapImageFilter.h>
#include <libitkextras/itkMorphologicalWatershedImageFilter.h>
#include <libitkextras/yvvrecursivefilter_sse.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include <itkMorphologicalWatershedFromMarkersImageFilter.h>
#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using LabelImage = itk::Image<unsigned int, 2>;
using ReliefImage = itk::Image<unsigned short, 2>;

// Builds a square image of side size. Allocate() alone does not promise cleared pixels, so the
// fill matters: the callers rely on 0 meaning background or "no marker".
template <typename TImage>
typename TImage::Pointer makeImage(long size)
{
    typename TImage::Pointer im = TImage::New();
    typename TImage::RegionType region;
    region.SetSize(0, size);
    region.SetSize(1, size);
    im->SetRegions(region);
    im->Allocate();
    im->FillBuffer(0);
    return im;
}

// About one seed per 400 pixels, as fibre centres in a bundle image.
LabelImage::Pointer seedImage(long size)
{
    // A fixed seed gives both distance map benchmarks the same image for a given size.
    std::srand(1);
    LabelImage::Pointer im = makeImage<LabelImage>(size);
    const std::size_t n = std::size_t(size) * size;
    // For size 512 this draws 262,144 / 400 = 655 seeds. A position drawn twice keeps the later
    // label, so there may be slightly fewer. Labels start at 1 because 0 is background.
    for (std::size_t i = 0; i < n / 400; ++i)
        im->GetBufferPointer()[std::rand() % n] = 1 + static_cast<unsigned int>(i);
    return im;
}

// A relief of bumps with a marker at the bottom of every cell.
void watershedInputs(long size, ReliefImage::Pointer& relief, LabelImage::Pointer& markers)
{
    std::srand(2);
    relief = makeImage<ReliefImage>(size);
    markers = makeImage<LabelImage>(size);
    const long cell = 12;
    unsigned int label = 1;
    for (long y = 0; y < size; ++y)
        for (long x = 0; x < size; ++x) {
            // dx and dy run from -6 to 5 and are both 0 at offset 6 of a cell, the spot where the
            // marker goes below. The highest relief value is 36 + 36 + 7 = 79, far inside the
            // range of unsigned short.
            const long dx = x % cell - cell / 2, dy = y % cell - cell / 2;
            relief->GetBufferPointer()[y * size + x] = static_cast<unsigned short>(dx * dx + dy * dy + std::rand() % 8);
        }
    // Stopping before size - 1 keeps markers off the last row and column. For size 512 the
    // positions are 6, 18, ..., 510, which makes 43 x 43 = 1,849 markers, labelled row by row from
    // 1.
    for (long y = cell / 2; y < size - 1; y += cell)
        for (long x = cell / 2; x < size - 1; x += cell)
            markers->GetBufferPointer()[y * size + x] = label++;
}

// Call after the timing loop, with the pixels handled by one iteration. The rate flag multiplies
// them by the iteration count and divides by the elapsed time; kInvert turns pixels per second
// into seconds per pixel. For example, 262,144 pixels in 2.62 ms show as about 10n.
void setPerPixel(benchmark::State& state, double pixels)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    // Seconds per pixel, printed with an SI prefix (n = nanoseconds).
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DistanceMap(benchmark::State& state)
{
    const long size = state.range(0);
    LabelImage::Pointer seeds = seedImage(size);
    using Filter = itk::DistanceMapImageFilter<LabelImage, LabelImage, LabelImage>;
    for (auto _ : state) {
        // A new filter for each iteration: ITK skips the work when Update() is called on a filter
        // whose input and settings have not changed, so a reused one would be timed doing almost
        // nothing. The other ITK-style loops below follow the same rule.
        Filter::Pointer f = Filter::New();
        f->SetInput(seeds);
        f->SetSquaredDistance(true);
        f->Update();
        benchmark::DoNotOptimize(f->GetDistanceMap()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

void BM_ItkMaurerDistanceMap(benchmark::State& state)
{
    const long size = state.range(0);
    LabelImage::Pointer seeds = seedImage(size);
    using Filter = itk::SignedMaurerDistanceMapImageFilter<LabelImage, itk::Image<float, 2>>;
    for (auto _ : state) {
        Filter::Pointer f = Filter::New();
        f->SetInput(seeds);
        // Matches the 0 that makeImage() fills in, so the nonzero seeds are the objects to measure
        // distances from.
        f->SetBackgroundValue(0);
        // Squared distances, as in BM_DistanceMap, so no square roots are added on this side. The
        // output pixels are float here and unsigned int there.
        f->SetSquaredDistance(true);
        f->SetUseImageSpacing(false);
        // One work unit keeps the time independent of the number of cores.
        f->SetNumberOfWorkUnits(1);
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

void BM_Watershed(benchmark::State& state)
{
    const long size = state.range(0);
    ReliefImage::Pointer relief;
    LabelImage::Pointer markers;
    // Reseeds the generator itself, so this benchmark and the ITK one below flood identical
    // reliefs from identical markers. The images are built once, outside the timed loop.
    watershedInputs(size, relief, markers);
    using Filter = qvitk::MorphologicalWatershedImageFilter<ReliefImage, LabelImage>;
    for (auto _ : state) {
        Filter::Pointer f = Filter::New();
        f->SetInput(relief);
        f->SetInputLabels(markers);
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

void BM_ItkWatershedFromMarkers(benchmark::State& state)
{
    const long size = state.range(0);
    ReliefImage::Pointer relief;
    LabelImage::Pointer markers;
    watershedInputs(size, relief, markers);
    using Filter = itk::MorphologicalWatershedFromMarkersImageFilter<ReliefImage, LabelImage>;
    for (auto _ : state) {
        Filter::Pointer f = Filter::New();
        f->SetInput1(relief);
        f->SetMarkerImage(markers);
        // Without a watershed line the pixels between basins receive a basin label instead of 0.
        f->SetMarkWatershedLine(false);
        // Not fully connected means that only the 4 edge neighbours of a pixel count, not the
        // diagonal ones.
        f->SetFullyConnected(false);
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

// Input and scratch memory for the recursive filter passes. image and work point into the object's
// own vectors, so a copied LineData would still refer to the buffers of its source; each benchmark
// therefore constructs its own in place.
struct LineData
{
    long width, height;
    std::vector<double> store;
    double* image;
    std::vector<double> workStore;
    double* work;
    double coef[7], M[9];

    explicit LineData(long size) : width(size), height(size), store(size * size + 2), workStore(5 * (size + 2) + 2)
    {
        // Moves the start to a 16-byte boundary, the width of an SSE2 register. A double array is
        // at least 8-byte aligned, so an address that fails the test ends in 8 and one element
        // forward is enough. The 2 spare elements in store and workStore leave room for that step.
        image = store.data() + ((reinterpret_cast<std::uintptr_t>(store.data()) & 15u) ? 1 : 0);
        work = workStore.data() + ((reinterpret_cast<std::uintptr_t>(workStore.data()) & 15u) ? 1 : 0);
        std::srand(3);
        for (long i = 0; i < size * size; ++i)
            image[i] = std::rand() % 4096;
        qv::YvVRecursiveFilterHelpers::YvVfilterCoef(2.0, coef);
        // Has to follow YvVfilterCoef(), because it takes the coefficients that call has just
        // filled in.
        qv::YvVRecursiveFilterHelpers::TriggsM(coef, M);
    }
};

void BM_RowPassPlain(benchmark::State& state)
{
    // Input and output of the pass are the same buffer, so each iteration filters the result of
    // the one before, not fresh noise. The same holds for the other pass benchmarks below.
    LineData d(state.range(0));
    for (auto _ : state)
        qv::YvVRecursiveFilterHelpers::yvv_iir_xline_filter_unrolled16(d.image, d.image, d.width, d.height, d.coef,
                                                                       d.M);
    setPerPixel(state, double(d.width) * d.height);
}

void BM_RowPassSSE2(benchmark::State& state)
{
    LineData d(state.range(0));
    for (auto _ : state)
        qv::YvVRecursiveFilterHelpers::yvv_iir_xline_filter_sse(d.image, d.image, d.width, d.height, d.coef, d.M);
    setPerPixel(state, double(d.width) * d.height);
}

void BM_ColumnPassPlain(benchmark::State& state)
{
    // Unlike the row passes, the column passes also take the scratch buffer d.work, which has room
    // for 5 lines of size + 2 doubles.
    LineData d(state.range(0));
    for (auto _ : state)
        qv::YvVRecursiveFilterHelpers::yvv_iir_yline_filter_unrolled16(d.image, d.image, d.width, d.height, d.coef, d.M,
                                                                       d.work);
    setPerPixel(state, double(d.width) * d.height);
}

void BM_ColumnPassSSE2(benchmark::State& state)
{
    LineData d(state.range(0));
    for (auto _ : state)
        qv::YvVRecursiveFilterHelpers::yvv_iir_yline_filter_sse(d.image, d.image, d.width, d.height, d.coef, d.M,
                                                                d.work);
    setPerPixel(state, double(d.width) * d.height);
}

void BM_Vec2RowPassSSE2(benchmark::State& state)
{
    // A two-component image of width/2 pixels: the same number of doubles.
    LineData d(state.range(0));
    for (auto _ : state)
        qv::YvVRecursiveFilterHelpers::yvv_iir_xline_filter_sse_vec2(d.image, d.image, d.width / 2, d.height, d.coef,
                                                                     d.M);
    // Counts doubles, not two-component pixels: for 512 that is 256 x 2 x 512 = 262,144, so
    // per_pixel compares directly with BM_RowPassSSE2.
    setPerPixel(state, double(d.width) * d.height);
}

} // namespace

// The argument reaches the benchmark as state.range(0), the side of the square image; each
// doubling means four times the pixels.
BENCHMARK(BM_DistanceMap)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkMaurerDistanceMap)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Watershed)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkWatershedFromMarkers)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowPassPlain)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowPassSSE2)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnPassPlain)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnPassSSE2)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vec2RowPassSSE2)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
