// One 896 x 640 frame of 16-bit samples corrected for the scan distortion (-0.5, 0.5) on one
// thread. The table is built before timing (one call outside the loop); "Build" times the
// first call of a fresh object. References: the same reverse mapping through OpenCV's remap
// (linear, fixed-point maps made before timing) and through ITK's resampler with the
// manager's reverse transform and linear interpolation.
#include <libprobefit/distomgr.h>
#include <libprobefit/fastdistortiontransformation.h>

#include <itkImage.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMultiThreaderBase.h>
#include <itkResampleImageFilter.h>

#ifdef QV_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Corrects a frame of random 16-bit samples with FastDistortionTransformation and, for reference,
// with ITK and, when QV_BENCH_WITH_OPENCV is defined, OpenCV. frame() starts from a fixed seed, so
// the benchmarks all work on the same samples. The first two benchmarks differ in where the table
// object lives: outside the loop its first call is left out of the timing, inside the loop that
// call is all that is measured.
const unsigned int kWidth = 896;
const unsigned int kHeight = 640;
// Angles in radians at the first and last column of a row.
const double kT0 = -0.5;
const double kT1 = 0.5;

std::vector<std::uint16_t> frame()
{
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> dist(0, 65535);
    std::vector<std::uint16_t> f(kWidth * kHeight);
    for (auto& v : f)
        v = static_cast<std::uint16_t>(dist(gen));
    return f;
}

void BM_FastDistortionTransform(benchmark::State& state)
{
    const auto in = frame();
    std::vector<std::uint16_t> out(in.size());
    qv::FastDistortionTransformation table;
    table.transform(kT0, kT1, kWidth, kHeight, in.data(), out.data());
    for (auto _ : state) {
        table.transform(kT0, kT1, kWidth, kHeight, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the output as read after each pass, so that the writes to it
        // cannot be dropped.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FastDistortionTransform)->Unit(benchmark::kMillisecond);

void BM_FastDistortionTransformBuild(benchmark::State& state)
{
    const auto in = frame();
    std::vector<std::uint16_t> out(in.size());
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so both costs count along with the
        // build.
        qv::FastDistortionTransformation table;
        table.transform(kT0, kT1, kWidth, kHeight, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_FastDistortionTransformBuild)->Unit(benchmark::kMillisecond);

#ifdef QV_BENCH_WITH_OPENCV
void BM_OpenCvRemapReference(benchmark::State& state)
{
    // OpenCV has its own thread setting, which ITK's does not affect.
    cv::setNumThreads(1);
    auto in = frame();
    // The Mat wraps the vector's memory without copying it, so the vector must outlive it; it is
    // not const because the constructor takes a non-const pointer.
    cv::Mat src(kHeight, kWidth, CV_16UC1, in.data());
    cv::Mat dst;
    cv::Mat mapX(kHeight, kWidth, CV_32FC1), mapY(kHeight, kWidth, CV_32FC1);
    const double wm1 = kWidth - 1.0;
    for (unsigned int r = 0; r < kHeight; ++r)
        for (unsigned int j = 0; j < kWidth; ++j) {
            // Output columns are evenly spaced in the sine of the angle, input columns in the
            // angle itself. The ends stay put (0 to 0, 895 to 895), while column 224 reads from
            // about 231.1.
            const double a = std::asin(std::sin(kT0) + (j / wm1) * (std::sin(kT1) - std::sin(kT0)));
            mapX.at<float>(r, j) = static_cast<float>(wm1 * (a - kT0) / (kT1 - kT0));
            // Rows map to themselves; only the x direction is distorted.
            mapY.at<float>(r, j) = static_cast<float>(r);
        }
    cv::Mat map1, map2;
    // Splits the float maps into integer positions in map1 and interpolation fractions in map2,
    // the form remap handles fastest.
    cv::convertMaps(mapX, mapY, map1, map2, CV_16SC2);
    for (auto _ : state) {
        // dst is allocated by the first pass and reused by later ones, as its size and type no
        // longer change.
        cv::remap(src, dst, map1, map2, cv::INTER_LINEAR);
        benchmark::DoNotOptimize(dst.data);
    }
}
BENCHMARK(BM_OpenCvRemapReference)->Unit(benchmark::kMillisecond);
#endif

void BM_ItkResampleReference(benchmark::State& state)
{
    using Image = itk::Image<std::uint16_t, 2>;
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(1);
    const auto in = frame();
    auto image = Image::New();
    // The default region must hold 896 x 640 pixels, because the copy below writes the whole frame
    // without a check.
    image->SetRegions(qv::DistoMgr::DefaultRegion);
    image->Allocate();
    std::copy(in.begin(), in.end(), image->GetBufferPointer());
    qv::DistoMgr mgr;
    // Comes before getReverseTransform, which is asked of the same manager and has to reflect
    // these angles.
    mgr.computeDistortionsFromParameters(kT0, kT1);
    using Resampler = itk::ResampleImageFilter<Image, Image, double, float>;
    auto resampler = Resampler::New();
    resampler->SetInput(image);
    resampler->SetTransform(mgr.getReverseTransform<float>(qv::DistoMgr::DefaultRegion, qv::DistoMgr::DefaultSpacing,
                                                           qv::DistoMgr::DefaultOrigin));
    resampler->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
    resampler->SetSize(qv::DistoMgr::DefaultSize);
    resampler->SetNumberOfWorkUnits(1);
    for (auto _ : state) {
        // Without a newer time stamp on the input, Update() would reuse the earlier output and the
        // loop would time nothing.
        image->Modified();
        resampler->Update();
        benchmark::DoNotOptimize(resampler->GetOutput()->GetBufferPointer());
    }
}
BENCHMARK(BM_ItkResampleReference)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
