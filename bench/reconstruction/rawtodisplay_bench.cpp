// A raw 640 x 640 frame of 20,401 fibres (jittered hexagonal lattice, pitch 4) turned into a
// 512 x 512 display image: the vectoriser (mean raw value per fibre label) then the Delaunay
// worker, with the default "ips" settings. Goals: at most 1.15 ms per frame on one thread and
// 0.46 ms on all. The reference vectorises as plainly as possible (one float addition per
// pixel into its label's sum, then one division per label) before the same worker.
#include <libimagecore/meshtoimagemosaicfilter.h>
#include <libimagecore/threadingguards.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libprobefit/vectorisator.h>

#include <fibrebundle.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// Times the conversion of a 16-bit raw frame into a display image: both stages together, the
// vectorising stage alone, and a plain reference that feeds the same worker. The benchmarks share
// one scene, built once, whose label image ties raw pixels to entries of the fibre vector and
// whose worker holds the display geometry. In each iteration raw pixels become one mean per label,
// and processVecToDisp then spreads that vector over the display image. main sets identity
// distortions and builds the scene before running anything, so the timed loops hold only per-frame
// work.
constexpr unsigned kRaw = 640;
constexpr unsigned kDisplay = 512;

struct Scene
{
    qv::test::FibreBundle bundle;
    qv::LabelImage2DType::Pointer labels; // fibre k + 1 where the frame shows fibre k, else 0
    std::unique_ptr<qv::IPSWorkerDelaunay> worker;
};

const Scene& scene()
{
    // The lambda runs once, on the first call; later calls return the same object, so the
    // benchmarks share one label image and one worker.
    static const std::unique_ptr<Scene> s = [] {
        std::unique_ptr<Scene> out(new Scene);
        out->bundle = qv::test::makeFibreBundle();
        const std::vector<qv::test::SyntheticFibre>& fibres = out->bundle.fibres;

        // Labels: the nearest fibre centre's, inside the bundle.
        typedef qv::MeshToImageMosaicFilter<qv::MeshToImageMosaicMeshType, qv::LabelImage2DType> MosaicType;
        qv::MeshToImageMosaicMeshType::Pointer centres = qv::MeshToImageMosaicMeshType::New();
        for (std::size_t k = 0; k < fibres.size(); ++k) {
            qv::MeshToImageMosaicMeshType::PointType p;
            p[0] = fibres[k].x;
            p[1] = fibres[k].y;
            centres->SetPoint(k, p);
            // Labels start at 1 so that 0 stays free for the background: fibre 0 gets label 1,
            // fibre 20,400 gets label 20,401.
            centres->SetPointData(k, static_cast<unsigned>(k + 1));
        }
        MosaicType::Pointer mosaic = MosaicType::New();
        mosaic->SetInput(centres);
        MosaicType::RegionType region;
        region.SetSize(0, kRaw);
        region.SetSize(1, kRaw);
        mosaic->SetOutputRegion(region);
        mosaic->Update();
        out->labels = mosaic->GetOutput();
        // The mosaic filter dies with this lambda and the labels are edited in place below, so the
        // image is cut loose from its pipeline first.
        out->labels->DisconnectPipeline();
        const unsigned short* raw = out->bundle.image->GetBufferPointer();
        unsigned* labels = out->labels->GetBufferPointer();
        // One flat index walks both buffers, which relies on the raw frame being kRaw x kRaw like
        // the mosaic region. A raw value of exactly 0 counts as background.
        for (std::size_t p = 0; p < std::size_t(kRaw) * kRaw; ++p)
            if (raw[p] == 0)
                labels[p] = 0;

        // The display: centres scaled from 640 to 512 pixels.
        const double scale = double(kDisplay) / kRaw;
        qv::FiberMeshType::Pointer display = qv::FiberMeshType::New();
        for (std::size_t k = 0; k < fibres.size(); ++k) {
            qv::FiberMeshType::PointType p;
            // The scale is 512 / 640 = 0.8, so raw (320, 320) lands on display (256, 256). Point k
            // here and label k + 1 come from the same fibre.
            p[0] = fibres[k].x * scale;
            p[1] = fibres[k].y * scale;
            display->SetPoint(k, p);
        }
        qv::BundleBoxType::Pointer box = qv::BundleBoxType::New();
        qv::BundleBoxType::PointType lo, hi;
        // The box leaves a border of 12 pixels on each side of the display, as 512 - 500 = 12.
        lo.Fill(12.f);
        hi.Fill(500.f);
        box->SetMinimum(lo);
        box->SetMaximum(hi);
        itk::Size<2u> size;
        size.Fill(kDisplay);
        qv::IPSWorker::SpacingType spacing;
        // A field 400 wide over 512 pixels gives a spacing of 0.78125 along both axes.
        spacing.Fill(400.0 / kDisplay);
        out->worker.reset(new qv::IPSWorkerDelaunay(nullptr));
        out->worker->fakeinitfromrecons(display, size, spacing, box);
        return out;
    }();
    return *s;
}

qv::DispImage2DType::Pointer displayImage()
{
    qv::DispImage2DType::Pointer img = qv::DispImage2DType::New();
    qv::DispImage2DType::RegionType region;
    region.SetSize(0, kDisplay);
    region.SetSize(1, kDisplay);
    img->SetRegions(region);
    img->Allocate();
    return img;
}

unsigned threadsOf(const benchmark::State& state)
{
    // An argument of 0 asks for all hardware threads. hardware_concurrency() may return 0 when the
    // count is unknown, hence the floor of 1.
    return state.range(0) > 0 ? unsigned(state.range(0)) : std::max(1u, std::thread::hardware_concurrency());
}

void BM_RawToDisplay(benchmark::State& state)
{
    const Scene& s = scene();
    const unsigned threads = threadsOf(state);
    qv::ITKThreadingGuard guard(threads);
    qv::Vectorisator vectoriser;
    vectoriser.setComponentImage(s.labels, unsigned(s.bundle.fibres.size()));
    // Sized after setComponentImage, once the vectoriser knows its labels, and outside the loop so
    // that no allocation is timed.
    std::vector<float> vec(vectoriser.vectorSize());
    qv::DispImage2DType::Pointer img = displayImage();
    for (auto _ : state) {
        vectoriser.vectoriseOneFrameShifted(s.bundle.image, vec, 0, 0);
        s.worker->processVecToDisp(vec, img);
        benchmark::DoNotOptimize(img->GetBufferPointer());
    }
    state.counters["threads"] = threads;
}

// The loop of BM_RawToDisplay without the worker, so the gap between the two at equal thread
// counts is the worker's share.
void BM_Vectorise(benchmark::State& state)
{
    const Scene& s = scene();
    const unsigned threads = threadsOf(state);
    qv::ITKThreadingGuard guard(threads);
    qv::Vectorisator vectoriser;
    vectoriser.setComponentImage(s.labels, unsigned(s.bundle.fibres.size()));
    std::vector<float> vec(vectoriser.vectorSize());
    for (auto _ : state) {
        vectoriser.vectoriseOneFrameShifted(s.bundle.image, vec, 0, 0);
        benchmark::DoNotOptimize(vec.data());
    }
    state.counters["threads"] = threads;
}

// Reference: the plain per-pixel accumulation, then the same worker on one thread.
void BM_ReferenceRawToDisplay(benchmark::State& state)
{
    const Scene& s = scene();
    qv::ITKThreadingGuard guard(1);
    // Entry 0 belongs to the background, so a label indexes the arrays directly; 20,401 fibres
    // need 20,402 entries.
    const std::size_t entries = s.bundle.fibres.size() + 1, pixels = std::size_t(kRaw) * kRaw;
    std::vector<float> sums(entries), counts(entries, 0.f), vec(entries);
    const unsigned* labels = s.labels->GetBufferPointer();
    // The labels are the same for each frame, so the pixels per label are counted once, untimed.
    for (std::size_t p = 0; p < pixels; ++p)
        counts[labels[p]] += 1.f;
    qv::DispImage2DType::Pointer img = displayImage();
    for (auto _ : state) {
        const unsigned short* raw = s.bundle.image->GetBufferPointer();
        // Without this reset the sums would carry over from the previous iteration.
        std::fill(sums.begin(), sums.end(), 0.f);
        for (std::size_t p = 0; p < pixels; ++p)
            sums[labels[p]] += raw[p];
        // Counts are whole numbers held as floats, so 0.5 separates empty labels from used ones;
        // an empty label yields 0 instead of a division by zero.
        for (std::size_t k = 0; k < entries; ++k)
            vec[k] = counts[k] > 0.5f ? sums[k] / counts[k] : 0.f;
        s.worker->processVecToDisp(vec, img);
        benchmark::DoNotOptimize(img->GetBufferPointer());
    }
}

// Process CPU time includes the helper threads, and real time sets the iteration count, as elapsed
// time is what extra threads reduce.
void threadArgs(benchmark::internal::Benchmark* b)
{
    b->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(0)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

} // namespace

BENCHMARK(BM_RawToDisplay)->Apply(threadArgs);
BENCHMARK(BM_Vectorise)->Apply(threadArgs);
// Takes no thread argument, since the function fixes one thread itself and never reads
// state.range.
BENCHMARK(BM_ReferenceRawToDisplay)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

int main(int argc, char** argv)
{
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
