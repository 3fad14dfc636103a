// Times are per image; the "per_pixel" counter divides by the pixel count so that sizes can
// be compared. ITK's Maurer distance map and a brute-force nearest-centre rendering run on
// the same data as references.
#include <libimagecore/equalizeimagefilter.h>
#include <libimagecore/meshtoimagemosaicfilter.h>

#include <itkSignedMaurerDistanceMapImageFilter.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using FloatImage = itk::Image<float, 2>;
using LabelImage = itk::Image<unsigned int, 2>;
using Equalizer = qv::EqualizeImageFilter<FloatImage, FloatImage>;
using Mesh = qv::MeshToImageMosaicMeshType;
using MeshFilter = qv::MeshToImageMosaicFilter<Mesh, LabelImage>;

void setPerPixel(benchmark::State& state, double pixels)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * pixels));
    // Seconds per pixel, printed with an SI prefix (n = nanoseconds).
    state.counters["per_pixel"] =
        benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Masks of the equalisation: about one feature per 400 pixels (the sparse worst case for the
// envelope), or the inner disc of a bundle filling most of the frame.
std::vector<unsigned char> mask(long size, bool disc)
{
    std::vector<unsigned char> m(std::size_t(size) * size, 0);
    std::mt19937 generator(1);
    if (disc) {
        for (long y = 0; y < size; ++y)
            for (long x = 0; x < size; ++x)
                m[y * size + x] = std::hypot(x - size / 2.0, y - size / 2.0) < 0.4 * size ? 1 : 0;
    } else {
        for (std::size_t i = 0; i < m.size() / 400; ++i)
            m[generator() % m.size()] = 1;
    }
    return m;
}

void bwdist(benchmark::State& state, bool disc)
{
    const int size = static_cast<int>(state.range(0));
    const std::vector<unsigned char> m = mask(size, disc);
    std::vector<int> nearest(m.size());
    for (auto _ : state) {
        Equalizer::Bwdist(m.data(), size, size, nearest.data());
        benchmark::DoNotOptimize(nearest.data());
    }
    setPerPixel(state, double(size) * size);
}

void BM_BwdistSparse(benchmark::State& state) { bwdist(state, false); }
void BM_BwdistDisc(benchmark::State& state) { bwdist(state, true); }

void BM_ItkMaurerSparse(benchmark::State& state)
{
    const long size = state.range(0);
    const std::vector<unsigned char> m = mask(size, false);
    LabelImage::Pointer im = LabelImage::New();
    LabelImage::RegionType region;
    region.SetSize(0, size);
    region.SetSize(1, size);
    im->SetRegions(region);
    im->Allocate();
    for (std::size_t i = 0; i < m.size(); ++i)
        im->GetBufferPointer()[i] = m[i];
    using Filter = itk::SignedMaurerDistanceMapImageFilter<LabelImage, FloatImage>;
    for (auto _ : state) {
        Filter::Pointer f = Filter::New();
        f->SetInput(im);
        f->SetBackgroundValue(0);
        f->SetSquaredDistance(true);
        f->SetUseImageSpacing(false);
        f->SetNumberOfWorkUnits(1);
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

// Fibre centres on a jittered grid of pitch 20 (one per 400 pixels), data = number + 1.
Mesh::Pointer fibreMesh(long size)
{
    std::mt19937 generator(2);
    std::uniform_real_distribution<double> jitter(-6, 6);
    Mesh::Pointer mesh = Mesh::New();
    unsigned int n = 0;
    for (long y = 10; y < size - 6; y += 20)
        for (long x = 10; x < size - 6; x += 20) {
            Mesh::PointType p;
            p[0] = x + jitter(generator);
            p[1] = y + jitter(generator);
            mesh->SetPoint(n, p);
            mesh->SetPointData(n, n + 1);
            ++n;
        }
    return mesh;
}

void BM_MeshToImage(benchmark::State& state)
{
    const long size = state.range(0);
    Mesh::Pointer mesh = fibreMesh(size);
    MeshFilter::RegionType region;
    region.SetSize(0, size);
    region.SetSize(1, size);
    // One filter for all runs, as callers reuse it; each run renders afresh.
    MeshFilter::Pointer f = MeshFilter::New();
    f->SetInput(mesh);
    f->SetOutputRegion(region);
    for (auto _ : state) {
        f->Modified();
        f->Update();
        benchmark::DoNotOptimize(f->GetOutput()->GetBufferPointer());
    }
    setPerPixel(state, double(size) * size);
}

// Every pixel against every rounded centre: quadratic, so only at the small size.
void BM_MeshToImageBruteForce(benchmark::State& state)
{
    const long size = state.range(0);
    Mesh::Pointer mesh = fibreMesh(size);
    std::vector<long> cx, cy;
    std::vector<unsigned int> data;
    for (auto p = mesh->GetPoints()->Begin(); p != mesh->GetPoints()->End(); ++p) {
        cx.push_back(static_cast<long>(std::floor(p.Value()[0] + 0.5)));
        cy.push_back(static_cast<long>(std::floor(p.Value()[1] + 0.5)));
        data.push_back(static_cast<unsigned int>(data.size() + 1));
    }
    std::vector<unsigned int> out(std::size_t(size) * size);
    for (auto _ : state) {
        for (long y = 0; y < size; ++y)
            for (long x = 0; x < size; ++x) {
                long best = -1;
                unsigned int value = 0;
                for (std::size_t k = 0; k < cx.size(); ++k) {
                    const long d = (cx[k] - x) * (cx[k] - x) + (cy[k] - y) * (cy[k] - y);
                    if (best < 0 || d < best) {
                        best = d;
                        value = data[k];
                    }
                }
                out[y * size + x] = value;
            }
        benchmark::DoNotOptimize(out.data());
    }
    setPerPixel(state, double(size) * size);
}

} // namespace

BENCHMARK(BM_BwdistSparse)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BwdistDisc)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItkMaurerSparse)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshToImage)->Arg(512)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshToImageBruteForce)->Arg(512)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
