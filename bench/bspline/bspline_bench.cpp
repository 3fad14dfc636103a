// One resampling of a 512 x 512 float image through a 1.5 degree rotation about its centre,
// on one thread, with ITK's ResampleImageFilter. Each run sets the input again, so both
// interpolators compute their coefficient image every time, as they do in use. Reference:
// ITK's BSplineInterpolateImageFunction of order 3 (default double coefficients, and float).

#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>

#include <benchmark/benchmark.h>

#include <itkBSplineInterpolateImageFunction.h>
#include <itkEuler2DTransform.h>
#include <itkMultiThreaderBase.h>
#include <itkResampleImageFilter.h>

#include <cmath>

namespace {

using ImageType = itk::Image<float, 2u>;
using Resample = itk::ResampleImageFilter<ImageType, ImageType, float, double>;
using Interpolator = itk::InterpolateImageFunction<ImageType, float>;
const unsigned int kSize = 512;

// Two waves of amplitude 180 and 60 around 1000, so values stay between 760 and 1240. No random
// numbers are involved, so each interpolator gets the same image.
ImageType::Pointer texturedImage()
{
    ImageType::Pointer im = ImageType::New();
    ImageType::RegionType region;
    region.SetSize(0, kSize);
    region.SetSize(1, kSize);
    im->SetRegions(region);
    im->Allocate();
    float* p = im->GetBufferPointer();
    // Rows form the outer loop because ITK stores x fastest; the running pointer relies on that
    // order.
    for (unsigned int y = 0; y < kSize; ++y)
        for (unsigned int x = 0; x < kSize; ++x)
            *p++ = static_cast<float>(1000.0 + 180.0 * std::sin(0.071 * x + 0.3) * std::cos(0.053 * y) +
                                      60.0 * std::sin(0.31 * x + 0.23 * y));
    return im;
}

// Shared by the three benchmarks, so that only the interpolator differs between them. Image and
// filter are set up before the timed loop.
void resample(benchmark::State& state, Interpolator* interpolator)
{
    // This default is process-wide and stays in force after the function returns; the work unit
    // count below applies to this filter alone.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    const ImageType::Pointer image = texturedImage();
    using Rotation = itk::Euler2DTransform<double>;
    Rotation::Pointer rotation = Rotation::New();
    Rotation::InputPointType centre;
    // With the default origin and unit spacing, physical and pixel coordinates agree, so the
    // centre is (256, 256).
    centre[0] = centre[1] = kSize / 2.0;
    rotation->SetCenter(centre);
    rotation->SetAngle(1.5 * M_PI / 180.0);

    Resample::Pointer filter = Resample::New();
    filter->SetInput(image);
    filter->SetTransform(rotation);
    filter->SetInterpolator(interpolator);
    filter->SetOutputParametersFromImage(image);
    filter->SetNumberOfWorkUnits(1);
    for (auto _ : state) {
        // Without this, ITK would find the output up to date and Update() would do nothing after
        // the first iteration.
        filter->Modified();
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    // 512 x 512 gives 262,144 pixels per iteration, reported as a rate. The 64-bit iteration count
    // comes first, so the product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * kSize * kSize);
}

void BM_ResampleFastBSpline(benchmark::State& state)
{
    auto interpolator = itk::FastBSplineInterpolateImageFunction<ImageType, float>::New();
    resample(state, interpolator);
}

void BM_ResampleItkBSplineDoubleCoefficients(benchmark::State& state)
{
    // The third template argument is the type of the stored coefficients, the only difference from
    // the float variant below.
    auto interpolator = itk::BSplineInterpolateImageFunction<ImageType, float, double>::New();
    interpolator->SetSplineOrder(3);
    resample(state, interpolator);
}

void BM_ResampleItkBSplineFloatCoefficients(benchmark::State& state)
{
    auto interpolator = itk::BSplineInterpolateImageFunction<ImageType, float, float>::New();
    interpolator->SetSplineOrder(3);
    resample(state, interpolator);
}

BENCHMARK(BM_ResampleFastBSpline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleItkBSplineDoubleCoefficients)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResampleItkBSplineFloatCoefficients)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
