// Fibre-frame metric and mask timings. Every figure is one thread; the allocation counter
// counts operator new calls per evaluation.

#include <libitkextras/yvvrecursivefilter.h>
#include <libtilemerge/zrvCorrelationCoefficientImageToImageMetric.h>
#include <libtilemerge/zrvCorrelationCoefficientPointSetToImageMetric.h>
#include <libtilemerge/zrvDeformedRigid2DTransform.h>
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>
#include <libtilemerge/zrvGaussianInterpolationPointSetToImageFilter.h>
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.h>
#include <libtilemerge/zrvVectorFrame.h>

#include "fibrebundleframes.h"

#include <itkEuler2DTransform.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>
#include <itkNormalizedCorrelationImageToImageMetric.h>
#include <itkNormalizedCorrelationPointSetToImageMetric.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
// Times fibre-frame and image metrics, the eroded mask and Gaussian smoothing, with ITK's own
// metrics beside them on the same input. One shared data set supplies a fixed frame of fibre
// values and a moving texture image, offset by a known shift. The replaced operator new increments
// this counter, and the metric benchmarks read it just before and after each evaluation, which
// leaves out whatever their set-up allocates. It is atomic because allocations can come from more
// than one thread. Metrics are evaluated at one parameter set throughout, so their times can be
// compared.
std::atomic<long> g_allocations {0};
}

// Replaces the global allocator for the whole program. The default new[] forwards here and is
// counted too; direct malloc calls and over-aligned allocations are not. Zero bytes are requested
// as 1, since malloc(0) may return null, which would be taken for a failure.
void* operator new(std::size_t n)
{
    ++g_allocations;
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
// Memory comes from malloc above, so it has to go back through free. The sized form below is
// replaced as well, because the compiler may call either.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Frame = itk::VectorFrame<float, double, itk::Image<float, 2u>>;
using Image = itk::Image<float, 2u>;
using Metric = itk::MotionCompensatedCorrCoeff<Frame>;
using ItkMetric = itk::NormalizedCorrelationPointSetToImageMetric<Frame, Image>;

const double kPi = 3.141592653589793;

// Waves of 40, 48 and 32 pixels around 1000, with values between 500 and 1500. The direction (0.6,
// 0.8) has length 1, which makes the last wavelength exactly 32.
double texture(double x, double y)
{
    return 1000.0 + 300.0 * std::sin(2 * kPi * x / 40.0 + 0.3) * std::cos(2 * kPi * y / 48.0) +
           200.0 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 32.0);
}

// 30,000 fibres (pitch 3.1 px, the disc cut by the frame edge) of a 576 × 576 frame, the
// fibre values the texture at the centres shifted by (1.3, −0.8); the moving image the texture.
struct Data
{
    // Holds points and their values only, whereas the moving frame is given just an image to
    // interpolate.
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
        // Fibres in the same pixel row are ordered by x, others by y: (2, 5.1) comes before (10,
        // 5.9) although both have row 5, and (300, 4.9) comes before either. Comparing y by its
        // floor keeps this a consistent ordering, as std::sort requires.
        std::sort(fibres.begin(), fibres.end(), [](const auto& a, const auto& b) {
            return std::floor(a.y) != std::floor(b.y) ? a.y < b.y : a.x < b.x;
        });
        unsigned long id = 0;
        for (const auto& f : fibres) {
            Frame::PointType p;
            p[0] = f.x;
            p[1] = f.y;
            points->InsertElement(id, p);
            // The id advances only here, after the point was inserted, so a point and its value
            // share one id. The fibre at (100, 100) gets the image's value at (101.3, 99.2), so a
            // translation of (1.3, -0.8) aligns the two.
            values->InsertElement(id++, static_cast<float>(texture(f.x + 1.3, f.y - 0.8)));
        }
        Image::Pointer image = Image::New();
        Image::RegionType region;
        region.SetSize(0, 576);
        region.SetSize(1, 576);
        image->SetRegions(region);
        image->Allocate();
        float* px = image->GetBufferPointer();
        // ITK stores x fastest, so y has to be the outer loop for the running pointer to match the
        // pixel coordinates.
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
    // Built on first use. The benchmarks first call data() before their timed loops, so its cost
    // is not measured.
    static const Data d;
    return d;
}

// Packs the angle in radians first and then the two translations, the order itk::Euler2DTransform
// also uses.
itk::Array<double> rigid(double a, double tx, double ty)
{
    itk::Array<double> p(3);
    p[0] = a;
    p[1] = tx;
    p[2] = ty;
    return p;
}

// The setting is process-wide and persists after the benchmark. It is called before the metrics
// and filters are created, because ITK objects take their default work units at construction.
void oneThread() { itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1); }

void BM_MotionCompensatedValue(benchmark::State& state)
{
    oneThread();
    Metric::Pointer m = Metric::New();
    m->SetFixedVectorFrame(data().fixed);
    m->SetMovingVectorFrame(data().moving);
    // The rotation centre is the middle of the frame, 576 / 2, and the ITK set-ups use the same
    // point so that equal parameters mean the same motion.
    m->SetCenter(288, 288);
    m->Initialize();
    // Close to the true shift of (1.3, -0.8) but not on it. The angle of 0.01 moves a fibre 288
    // pixels from the centre by about 2.9 pixels.
    const Metric::ParametersType p = rigid(0.01, 1.0, -0.5);
    long allocations = 0;
    for (auto _ : state) {
        // Taking the difference around the single call keeps allocations made by the benchmark
        // loop out of the figure.
        const long before = g_allocations;
        benchmark::DoNotOptimize(m->GetValue(p));
        allocations += g_allocations - before;
    }
    // Read after the loop, so it describes an evaluation at p and shows how many fibres took part.
    state.counters["fibres"] = static_cast<double>(m->GetNumberOfPixelsCounted());
    // An average over all iterations: a buffer allocated only by the first evaluation shows up as
    // a small fraction, for example 0.01 over 100 iterations, while a steady cost shows as 1 or
    // more.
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
    // One entry each for the angle and the two translations, allocated before the loop so that its
    // storage is not counted.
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
        // ITK's metric needs a plain image, so it gets the one inside the moving frame, the same
        // pixels the other metric reads.
        metric->SetMovingImage(data().moving->GetInterpolation());
        metric->SetTransform(transform);
        metric->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
        // Has to come last: it checks that the inputs, transform and interpolator are set, and
        // connects the interpolator to the moving image.
        metric->Initialize();
    }
};

void BM_ItkNormalizedCorrelationValue(benchmark::State& state)
{
    oneThread();
    ItkSetup s;
    // Converted once here; doing it inside the loop would add the array's allocation to each
    // evaluation.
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
    // The points container is shared with the fixed frame, not copied, so nothing here may modify
    // it.
    centres->SetPoints(data().fixed->GetPoints());
    Filter::SizeType size = {{576, 576}};
    for (auto _ : state) {
        // A new filter in each iteration forces a full run, since an unchanged one would find its
        // output up to date. Its construction is therefore part of the time.
        Filter::Pointer f = Filter::New();
        f->SetInput(centres);
        f->SetSize(size);
        f->UpdateLargestPossibleRegion();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
}
BENCHMARK(BM_ErodedMask576)->Unit(benchmark::kMillisecond);

// Squared-correlation image metric over a 500 × 500 region (deformed rigid transform, linear
// interpolation) beside ITK's normalised-correlation image metric on the same images.
using Rigid = itk::DeformedRigid2DTransform<double>;

Rigid::Pointer deformedRigid()
{
    Rigid::Pointer t = Rigid::New();
    Rigid::InputPointType c;
    c.Fill(288.0);
    t->SetCenter(c);
    itk::Array<double> speed(2);
    speed[0] = 0.02;
    speed[1] = -0.01;
    t->SetSourceSpeedVector(speed);
    return t;
}

// Uses the same shift as the fibre values in Data, so the image metrics face the same displacement
// as the point-set metrics.
Image::Pointer shiftedTexture()
{
    Image::Pointer image = Image::New();
    Image::RegionType region;
    region.SetSize(0, 576);
    region.SetSize(1, 576);
    image->SetRegions(region);
    image->Allocate();
    float* px = image->GetBufferPointer();
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 576; ++x)
            *px++ = static_cast<float>(texture(x + 1.3, y - 0.8));
    return image;
}

template <class TMetric>
void setUpImageMetric(TMetric* m, const Image* fixed, const Image* moving, Rigid* transform)
{
    m->SetFixedImage(fixed);
    m->SetMovingImage(moving);
    m->SetTransform(transform);
    m->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
    // Indices 38 to 537 centre the region in the 576-pixel frame, as (576 - 500) / 2 = 38. The
    // border leaves room for motion: an angle of 0.01 moves a corner of the region by about 3.5
    // pixels.
    Image::RegionType region;
    region.SetIndex(0, 38);
    region.SetIndex(1, 38);
    region.SetSize(0, 500);
    region.SetSize(1, 500);
    m->SetFixedImageRegion(region);
    m->Initialize();
}

// Times GetValue, or GetValueAndDerivative, of an initialised metric at p, counting the
// allocations per evaluation.
template <class TMetric>
void timeEvaluations(benchmark::State& state, const TMetric* m, const itk::Array<double>& parameters, bool derivative)
{
    // The metric's own parameter type is built before the loop, so the conversion is neither timed
    // nor counted as an allocation.
    const typename TMetric::TransformParametersType p(parameters);
    typename TMetric::DerivativeType d(3);
    double v = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations;
        // The flag is tested inside the timed section, a cost that is tiny beside an evaluation
        // and equal for the metrics compared.
        if (derivative)
            m->GetValueAndDerivative(p, v, d);
        else
            v = m->GetValue(p);
        benchmark::DoNotOptimize(v);
        allocations += g_allocations - before;
    }
    state.counters["allocs_per_eval"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

template <class TMetric>
void imageMetric(benchmark::State& state, bool derivative)
{
    oneThread();
    // A static in a template exists once per instantiation: each metric type builds its own image
    // with equal contents, and its value and derivative benchmarks share it.
    static const Image::Pointer fixed = shiftedTexture();
    // This local reference keeps the transform alive until timeEvaluations returns, as
    // setUpImageMetric receives only a raw pointer.
    auto transform = deformedRigid();
    typename TMetric::Pointer m = TMetric::New();
    setUpImageMetric(m.GetPointer(), fixed, data().moving->GetInterpolation(), transform);
    timeEvaluations(state, m.GetPointer(), rigid(0.01, 1.0, -0.5), derivative);
}

using OurImageMetric = itk::CorrelationCoefficientImageToImageMetric<Image, Image>;
using ItkImageMetric = itk::NormalizedCorrelationImageToImageMetric<Image, Image>;
void BM_CorrCoeffImageValue(benchmark::State& s) { imageMetric<OurImageMetric>(s, false); }
void BM_CorrCoeffImageValueAndDerivative(benchmark::State& s) { imageMetric<OurImageMetric>(s, true); }
void BM_ItkNormCorrImageValue(benchmark::State& s) { imageMetric<ItkImageMetric>(s, false); }
void BM_ItkNormCorrImageValueAndDerivative(benchmark::State& s) { imageMetric<ItkImageMetric>(s, true); }
BENCHMARK(BM_CorrCoeffImageValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrCoeffImageValueAndDerivative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkNormCorrImageValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkNormCorrImageValueAndDerivative)->Unit(benchmark::kMillisecond);

// Squared-correlation point-set metric on the 30,000 fibres beside ITK's normalised-correlation
// point-set metric, both with the deformed rigid transform and linear interpolation.
template <class TMetric>
void pointSetMetric(benchmark::State& state, bool derivative)
{
    oneThread();
    auto transform = deformedRigid();
    typename TMetric::Pointer m = TMetric::New();
    m->SetFixedPointSet(data().fixed);
    m->SetMovingImage(data().moving->GetInterpolation());
    m->SetTransform(transform);
    m->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
    m->Initialize();
    // Both metric types go through the same timing code at the same parameters, so the metric is
    // the only thing that differs between the paired results.
    timeEvaluations(state, m.GetPointer(), rigid(0.01, 1.0, -0.5), derivative);
}

using OurPointMetric = itk::CorrelationCoefficientPointSetToImageMetric<Frame, Image>;
void BM_CorrCoeffPointSetValue(benchmark::State& s) { pointSetMetric<OurPointMetric>(s, false); }
void BM_CorrCoeffPointSetValueAndDerivative(benchmark::State& s) { pointSetMetric<OurPointMetric>(s, true); }
void BM_ItkNormCorrPointSetValueDeformedRigid(benchmark::State& s) { pointSetMetric<ItkMetric>(s, false); }
void BM_ItkNormCorrPointSetValueAndDerivativeDeformedRigid(benchmark::State& s) { pointSetMetric<ItkMetric>(s, true); }
BENCHMARK(BM_CorrCoeffPointSetValue)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrCoeffPointSetValueAndDerivative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkNormCorrPointSetValueDeformedRigid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkNormCorrPointSetValueAndDerivativeDeformedRigid)->Unit(benchmark::kMillisecond);

// Gaussian interpolation of the 30,000 fibre values into 1024 × 1024 at sigma 2, beside two
// float smoothings of a 1024 × 1024 image with the recursive Gaussian it uses.
void BM_GaussianInterpolation1024(benchmark::State& state)
{
    oneThread();
    using Filter = itk::GaussianInterpolationPointSetToImageFilter<itk::GaussianInterpolationFloatPointSet, Image>;
    auto set = itk::GaussianInterpolationFloatPointSet::New();
    auto points = itk::GaussianInterpolationFloatPointSet::PointsContainer::New();
    // The 576 × 576 layout spread over 1024 × 1024.
    for (unsigned long i = 0; i < data().fixed->GetPoints()->Size(); ++i) {
        // auto makes a copy of the point, so scaling it leaves the shared layout untouched.
        auto p = data().fixed->GetPoints()->ElementAt(i);
        // The factor is 16 / 9, about 1.78: the frame centre moves from 288 to 512 and the pitch
        // grows from 3.1 to about 5.5 pixels.
        p[0] *= 1024.0 / 576.0;
        p[1] *= 1024.0 / 576.0;
        points->InsertElement(i, p);
    }
    set->SetPoints(points);
    // The ids are unchanged, so the original values still belong to the scaled points. The
    // container is shared with data(), and the cast only satisfies the setter's non-const
    // parameter; the values must not be written to.
    set->SetPointData(const_cast<Frame::PointDataContainer*>(data().fixed->GetPointData()));
    Filter::SizeType size = {{1024, 1024}};
    for (auto _ : state) {
        Filter::Pointer f = Filter::New();
        f->SetInput(set);
        f->SetSize(size);
        f->SetSigma(2.0);
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
}
BENCHMARK(BM_GaussianInterpolation1024)->Unit(benchmark::kMillisecond);

void BM_TwoYvVSmoothings1024(benchmark::State& state)
{
    Image::Pointer in = Image::New(), out = Image::New();
    Image::RegionType region;
    region.SetSize(0, 1024);
    region.SetSize(1, 1024);
    for (Image* im : {in.GetPointer(), out.GetPointer()}) {
        // Input and output need the same region; both start zero-filled, as only the time matters
        // here and not the result.
        im->SetRegions(region);
        im->Allocate(true);
    }
    qv::YvVRecursiveFilter<float, float> gaussian;
    gaussian._su = 2.0f;
    gaussian._sv = 2.0f;
    gaussian._theta = 0.0f;
    for (auto _ : state) {
        // Cleared once per iteration and not before each call, so each timed pair of smoothings
        // starts from the same state.
        gaussian._initDone = false;
        gaussian.filter(in, out);
        // Reads the same input again and overwrites the first result, so the pair stands for two
        // separate smoothings and not for one applied to the other.
        gaussian.filter(in, out);
        benchmark::DoNotOptimize(out->GetBufferPointer());
    }
}
BENCHMARK(BM_TwoYvVSmoothings1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
