// Method 2 of qv::resizeImage beside ITK's linear resampler on one thread, and a plain join of
// four movies beside copying the same files.

#include <libbasics/qvpalette.h>
#include <libimagecore/imageresizer.h>
#include <libmediaout/moviejoiner.h>
#include <libmoviestore/imagewriter.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>
#include <itkScaleTransform.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Image = itk::Image<std::uint16_t, 2>;

Image::Pointer randomImage(unsigned n)
{
    auto im = Image::New();
    Image::RegionType region;
    Image::SizeType s;
    s.Fill(n);
    region.SetSize(s);
    im->SetRegions(region);
    im->Allocate();
    // The fixed seed gives both resize benchmarks the same pixels, with values from 0 to 4095.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> d(0, 4095);
    for (std::size_t k = 0; k < region.GetNumberOfPixels(); ++k)
        im->GetBufferPointer()[k] = std::uint16_t(d(rng));
    return im;
}

void BM_ResizeMethod2(benchmark::State& state)
{
    auto in = randomImage(1024);
    itk::Size<2> target;
    target.Fill(itk::SizeValueType(state.range(0)));
    for (auto _ : state) {
        // The input side is 1024, so the registered sizes cover both directions: 1536 enlarges by
        // half and 512 halves.
        auto out = qv::resizeImage<std::uint16_t, std::uint16_t, itk::LinearInterpolateImageFunction, qv::Int2Type<2>,
                                   qv::ResizeTraits<std::uint16_t, itk::LinearInterpolateImageFunction, false>>(
            in.GetPointer(), target);
        benchmark::DoNotOptimize(out->GetBufferPointer());
    }
    // Items are output pixels, which makes the rates of the two target sizes comparable.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_ResizeMethod2)->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);

void BM_ResampleImageFilterOneThread(benchmark::State& state)
{
    auto in = randomImage(1024);
    const double n = double(state.range(0));
    for (auto _ : state) {
        // Transform and filter are built anew in each iteration, because an ITK filter whose
        // inputs and settings are unchanged does not compute again on Update().
        auto transform = itk::ScaleTransform<double, 2>::New();
        itk::ScaleTransform<double, 2>::ScaleType scale;
        // The transform maps output indexes to input positions, so the corner pixels coincide: 0
        // goes to 0 and n - 1 goes to 1023. For n = 512 the step is 1023 / 511, about 2.002; for n
        // = 1536 it is about 0.666.
        scale.Fill(1023.0 / (n - 1.0));
        transform->SetScale(scale);
        auto filter = itk::ResampleImageFilter<Image, Image, double>::New();
        filter->SetNumberOfWorkUnits(1);
        filter->SetTransform(transform);
        filter->SetInterpolator(itk::LinearInterpolateImageFunction<Image, double>::New());
        Image::SizeType s;
        s.Fill(itk::SizeValueType(state.range(0)));
        filter->SetSize(s);
        filter->SetInput(in);
        // ITK filters are lazy; the resampling runs here and not when the input is set.
        filter->Update();
        benchmark::DoNotOptimize(filter->GetOutput()->GetBufferPointer());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_ResampleImageFilterOneThread)->Arg(1536)->Arg(512)->Unit(benchmark::kMillisecond);

// Four movies of 200 frames of 512 x 512 unsigned 16-bit pixels, written once.
struct Movies
{
    QTemporaryDir dir;
    QStringList paths;
    // Sum of the four input file sizes, the byte count behind the throughput of both the join and
    // the copy.
    qint64 bytes = 0;

    Movies()
    {
        std::vector<std::uint16_t> frame(512 * 512);
        std::mt19937 rng(3);
        for (auto& v : frame)
            v = std::uint16_t(rng() & 4095);
        qv::QvPalette pal;
        pal.initDefault();
        for (int m = 0; m < 4; ++m) {
            const QString path = dir.filePath(QStringLiteral("in%1.zrv").arg(m));
            qv::ImageWriter w;
            w.create(path, false);
            w.pixType(QV_USHORT);
            w.width(512);
            w.height(512);
            w.setPalette(pal);
            for (int i = 0; i < 200; ++i) {
                // Each movie restarts at second 1000, so all four cover the same times, 1000 to
                // 1199.
                timeval t {1000 + i, 0};
                w.addFrame(frame.data(), t, 0.5f);
            }
            w.close();
            paths << path;
            // The size is read after close(), when the writer has finished with the file.
            bytes += QFileInfo(path).size();
        }
    }
};

Movies& movies()
{
    static Movies m;
    return m;
}

void BM_JoinFourMovies(benchmark::State& state)
{
    // Fetching the fixture before the loop keeps the writing of the inputs out of the measurement.
    Movies& m = movies();
    const QString out = m.dir.filePath(QStringLiteral("joined.zrv"));
    for (auto _ : state)
        qv::MovieJoiner::join(m.paths, out, 1.0, false, qv::MovieJoiner::Pad, qv::ProgressReporter());
    // The rate counts input bytes, not the size of the joined file, so it compares directly with
    // the copy.
    state.SetBytesProcessed(state.iterations() * m.bytes);
}
BENCHMARK(BM_JoinFourMovies)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyFourMovies(benchmark::State& state)
{
    Movies& m = movies();
    for (auto _ : state)
        for (int i = 0; i < m.paths.size(); ++i) {
            const QString out = m.dir.filePath(QStringLiteral("copy%1.zrv").arg(i));
            // QFile::copy refuses to overwrite an existing file. Without the removal, iterations
            // after the first would copy nothing.
            QFile::remove(out);
            QFile::copy(m.paths[i], out);
        }
    state.SetBytesProcessed(state.iterations() * m.bytes);
}
// Wall-clock time is used because waiting for the disk does not show up in processor time.
BENCHMARK(BM_CopyFourMovies)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
