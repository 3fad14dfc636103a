// Fibre-frame metric and mask timings. Every figure is one thread; the allocation counter
// counts operator new calls per evaluation.

#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.h>
#include <libtilemerge/zrvVectorFrame.h>

#include "fibrebundleframes.h"

#include <itkEuler2DTransform.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>
#include <itkNormalizedCorrelationPointSetToImageMetric.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
// Atomic because allocations may come from several threads. It is constant-initialised, so it is
// ready before any static constructor allocates.
std::atomic<long> g_allocations {0};
}

// Replaces the global allocation function for the whole program, libraries linked to it included.
// The default array form forwards here, so array allocations count too; direct malloc calls do
// not.
void* operator new(std::size_t n)
{
    ++g_allocations;
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory from the operator new above comes from malloc, so both forms of delete must hand it back
// with free. Compilers may call the sized form, hence the pair.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Frame = itk::VectorFrame<float, double, itk::Image<float, 2u>>;
using Image = itk::Image<float, 2u>;
using Metric = itk::MotionCompensatedCorrCoeff<Frame>;
using ItkMetric = itk::NormalizedCorrelationPointSetToImageMetric<Frame, Image>;

const double kPi = 3.141592653589793;

// Smooth pattern defined at any real position, so fibre values between pixels are exact and not
// interpolated. Values stay within 1000 ± 500. The direction (0.6, 0.8) has length 1, so the
// second wave has a period of exactly 32 pixels.
double texture(double x, double y)
{
    return 1000.0 + 300.0 * std::sin(2 * kPi * x / 40.0 + 0.3) * std::cos(2 * kPi * y / 48.0) +
           200.0 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 32.0);
}

// 30,000 fibres (pitch 3.1 px, the disc cut by the frame edge) of a 576 × 576 frame, the
// fibre values the texture at the centres shifted by (1.3, −0.8); the moving image the texture.
struct Data
{
    // The two frames are filled differently: fixed carries fibre points with their values, moving
    // carries just the interpolated image.
    Frame::Pointer fixed;
    Frame::Pointer moving;
    Data()
    {
        qv::test::FibreBundleSpec spec;
        spec.width = 576;
        spec.height = 576;
        spec.pitch = 3.1;
        spec.fibreCount = 30000;
        auto points = Frame::PointsContainer::New();
        auto values = Frame::PointDataContainer::New();
        // Raster order, as the movie reader hands sorted fibres out.
        auto fibres = qv::test::makeFibreLayout(spec);
        // Fibres whose y has the same integer part form one row and are ordered by x; otherwise y
        // decides. (3, 5.9) comes before (10, 5.2), as both are in row 5.
        std::sort(fibres.begin(), fibres.end(), [](const auto& a, const auto& b) {
            return std::floor(a.y) != std::floor(b.y) ? a.y < b.y : a.x < b.x;
        });
        unsigned long id = 0;
        for (const auto& f : fibres) {
            Frame::PointType p;
            p[0] = f.x;
            p[1] = f.y;
            points->InsertElement(id, p);
            // The id is advanced in this second insertion, so a point and its value share the same
            // id.
            values->InsertElement(id++, static_cast<float>(texture(f.x + 1.3, f.y - 0.8)));
        }
        Image::Pointer image = Image::New();
        Image::RegionType region;
        region.SetSize(0, 576);
        region.SetSize(1, 576);
        image->SetRegions(region);
        image->Allocate();
        // Filled with x running fastest, which is the order of an ITK image buffer. The regions
        // must be set before Allocate, which takes the buffer size from them.
        float* px = image->GetBufferPointer();
        for (int y = 0; y < 576; ++y)
            for (int x = 0; x < 576; ++x)
                *px++ = static_cast<float>(texture(x, y));
        fixed = Frame::New();
        fixed->SetPoints(points);
        fixed->SetPointData(values);
        moving = Frame::New();
        moving->SetInterpolation(image);
    }
};

const Data& data()
{
    // Built on first use. Each benchmark reaches data() before its loop, so the allocations made
    // here fall outside the counted ones.
    static const Data d;
    return d;
}

// Parameters in the order angle, x shift, y shift, which is also the order of ITK's
// Euler2DTransform, so both metrics are evaluated at the same pose.
itk::Array<double> rigid(double a, double tx, double ty)
{
    itk::Array<double> p(3);
    p[0] = a;
    p[1] = tx;
    p[2] = ty;
    return p;
}

// ITK objects take over this global default when they are constructed, so it has to be called
// before the metric or filter is created.
void oneThread() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1); }

void BM_MotionCompensatedValue(benchmark::State& state)
{
    oneThread();
    Metric::Pointer m = Metric::New();
    m->SetFixedVectorFrame(data().fixed);
    m->SetMovingVectorFrame(data().moving);
    // The middle of the 576-pixel frame, and the same rotation centre as in ItkSetup; a different
    // one would make the same parameters mean a different pose.
    m->SetCenter(288, 288);
    m->Initialize();
    // Close to the shift (1.3, -0.8) built into the data but not on it, with a small rotation
    // added.
    const Metric::ParametersType p = rigid(0.01, 1.0, -0.5);
    long allocations = 0;
    for (auto _ : state) {
        // Taking the difference around the call leaves out allocations made by the benchmark loop
        // itself.
        const long before = g_allocations;
        benchmark::DoNotOptimize(m->GetValue(p));
        allocations += g_allocations - before;
    }
    state.counters["fibres"] = static_cast<double>(m->GetNumberOfPixelsCounted());
    state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MotionCompensatedValue)->Unit(benchmark::kMillisecond);

void BM_MotionCompensatedValueAndDerivative(benchmark::State& state)
{
    oneThread();
    Metric::Pointer m = Metric::New();
    m->SetFixedVectorFrame(data().fixed);
    m->SetMovingVectorFrame(data().moving);
    m->SetCenter(288, 288);
    m->Initialize();
    const Metric::ParametersType p = rigid(0.01, 1.0, -0.5);
    // The result objects are created outside the loop, so their construction is not counted as
    // part of an evaluation.
    Metric::DerivativeType d(3);
    double v = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations;
        m->GetValueAndDerivative(p, v, d);
        benchmark::DoNotOptimize(v);
        allocations += g_allocations - before;
    }
    state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MotionCompensatedValueAndDerivative)->Unit(benchmark::kMillisecond);

// ITK's metric on the same fibres and image: rigid transform, linear interpolation.
struct ItkSetup
{
    ItkMetric::Pointer metric = ItkMetric::New();
    itk::Euler2DTransform<double>::Pointer transform = itk::Euler2DTransform<double>::New();
    ItkSetup()
    {
        auto centre = itk::Euler2DTransform<double>::InputPointType();
        centre[0] = 288;
        centre[1] = 288;
        transform->SetCenter(centre);
        metric->SetFixedPointSet(data().fixed);
        metric->SetMovingImage(data().moving->GetInterpolation());
        metric->SetTransform(transform);
        // The interpolator has no other owner here; the metric keeps it alive through its own
        // smart pointer.
        metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
        // Has to come last: Initialize checks that the transform, interpolator, image and point
        // set are present and connects the image to the interpolator.
        metric->Initialize();
    }
};

void BM_ItkNormalizedCorrelationValue(benchmark::State& state)
{
    oneThread();
    ItkSetup s;
    const ItkMetric::TransformParametersType p(rigid(0.01, 1.0, -0.5));
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations;
        benchmark::DoNotOptimize(s.metric->GetValue(p));
        allocations += g_allocations - before;
    }
    state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ItkNormalizedCorrelationValue)->Unit(benchmark::kMillisecond);

void BM_ItkNormalizedCorrelationValueAndDerivative(benchmark::State& state)
{
    oneThread();
    ItkSetup s;
    const ItkMetric::TransformParametersType p(rigid(0.01, 1.0, -0.5));
    ItkMetric::DerivativeType d(3);
    double v = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations;
        // Sets the transform to p itself, so the transform needs no parameters in ItkSetup, just
        // its centre.
        s.metric->GetValueAndDerivative(p, v, d);
        benchmark::DoNotOptimize(v);
        allocations += g_allocations - before;
    }
    state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ItkNormalizedCorrelationValueAndDerivative)->Unit(benchmark::kMillisecond);

// The 8-bit mask of the 576 × 576 frame at the default erosion radius.
void BM_ErodedMask576(benchmark::State& state)
{
    oneThread();
    using PointSet = itk::PointSet<float, 2u, itk::DefaultStaticMeshTraits<float, 2u, 2u, double, float, float>>;
    using Filter = itk::ErodedMaskPointSetToImageFilter<PointSet, itk::Image<unsigned char, 2u>>;
    PointSet::Pointer centres = PointSet::New();
    // Shares the point container of the fixed frame; the fibre values are not handed over, as the
    // mask is built from the positions.
    centres->SetPoints(data().fixed->GetPoints());
    Filter::SizeType size = {{576, 576}};
    for (auto _ : state) {
        // A new filter for each iteration, because an ITK filter that is already up to date would
        // not run again on a second update and the loop would time nothing.
        Filter::Pointer f = Filter::New();
        f->SetInput(centres);
        // A point set has no pixel grid to take an output size from, so the size is given
        // explicitly.
        f->SetSize(size);
        f->UpdateLargestPossibleRegion();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
}
BENCHMARK(BM_ErodedMask576)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
