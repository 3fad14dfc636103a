// Mosaic maker on a synthetic 512 x 512 movie of about 20,000 fibres with its eroded mask:
// temporal translation pairs and temporal speed-update pair registrations per second with one
// task and with all the task manager's tasks, and used-frame reads per second from 1 and 4
// threads sharing the reader's mutex. FFTs and ITK filters run at one thread, as in a run.

#include <scenemovie.h>

#include <libimagecore/threadingguards.h>
#include <libtilemerge/zrvmosaicmaker.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>

#include <benchmark/benchmark.h>

#include <boost/bind/bind.hpp>

#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace {

constexpr unsigned kFrames = 9;
constexpr double kStepX = 5.0, kStepY = -3.0; // pixels per frame

class Maker : public qv::ZRVMosaicMaker<float, short>
{
public:
    using ZRVMosaicMaker::m_FiberCenters;
    using ZRVMosaicMaker::m_GlobalLinearParameters;
    using ZRVMosaicMaker::m_InputSpacing;
    using ZRVMosaicMaker::ZRVMosaicMaker;
};

struct Run
{
    QTemporaryDir dir;
    qv::test::SceneMovieTruth truth;
    std::unique_ptr<Maker> maker;
    qv::ITKThreadingGuard itk {1};
    qv::FFTThreadingGuard fft {1};
    Run()
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 512;
        spec.fovx = spec.fovy = 480.0f;
        spec.pitch = 3.43; // about 20,000 fibres in the inscribed disc
        const double s = double(spec.fovx) / spec.width;
        spec.frames = qv::test::sceneTranslations(int(kFrames), kStepX * s, kStepY * s);
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));
        maker.reset(new Maker(truth.path, QStringLiteral("out"), QString()));
        maker->SetVerbosity(0);
        maker->ComputeAndUseMask();
        maker->Initialize(qv::ProgressReporter());
    }
    // The true placements, as the translation stage would leave them.
    void placeFrames()
    {
        for (unsigned i = 0; i < kFrames; ++i) {
            maker->m_GlobalLinearParameters[i](0) = 0.0;
            maker->m_GlobalLinearParameters[i](1) = truth.frames[i].tx;
            maker->m_GlobalLinearParameters[i](2) = truth.frames[i].ty;
        }
    }
};

Run& run()
{
    static Run r;
    return r;
}

// Chunks of consecutive pairs sharing their boundary pair, one per task.
void BM_TranslationPairs(benchmark::State& state)
{
    Run& r = run();
    qv::SimpleTaskManager& tasks = *r.maker->GetTaskManager();
    const unsigned tl = state.range(0) == 0 ? unsigned(tasks.threadLimit()) : 1u;
    const unsigned n = kFrames;
    std::srand(1);
    for (auto _ : state) {
        if (tl == 1) {
            r.maker->ThreadedTemporalNeighborsTranslationRegistration(0, n - 1, qv::ProgressReporter());
            continue;
        }
        const unsigned c = (n + 2 * tl - 3) / tl;
        unsigned start = 0;
        for (unsigned t = 0; t < tl; ++t) {
            const unsigned end = std::min(start + c, n - 1);
            tasks.queueTask(boost::bind(&Maker::ThreadedTemporalNeighborsTranslationRegistration, r.maker.get(), start,
                                        end, qv::ProgressReporter()));
            start = end - 1;
        }
        tasks.waitCompletion();
        tasks.rethrowCaughtExceptions();
    }
    state.counters["tasks"] = tl;
    state.counters["fibres"] = double(r.maker->m_FiberCenters->Size());
    state.counters["pairs/s"] = benchmark::Counter(double(n - 1) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TranslationPairs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One task per temporal pair: the forward pair and, from the second frame on, the backward one.
void BM_SpeedUpdatePairs(benchmark::State& state)
{
    Run& r = run();
    r.placeFrames();
    qv::SimpleTaskManager& tasks = *r.maker->GetTaskManager();
    const bool all = state.range(0) == 0;
    auto graph = Maker::MeanRigid2DTransformsType::New();
    graph->SetNumberOfFrames(kFrames);
    graph->SetVerbose(0);
    for (auto _ : state) {
        graph->ClearRegistrationGraph();
        for (unsigned j = 0; j + 1 < kFrames; ++j) {
            if (all)
                tasks.queueTask(boost::bind(&Maker::ThreadedTemporalNeighborsSpeedUpdate, r.maker.get(),
                                            graph.GetPointer(), j, qv::ProgressReporter()));
            else
                r.maker->ThreadedTemporalNeighborsSpeedUpdate(graph.GetPointer(), j, qv::ProgressReporter());
        }
        tasks.waitCompletion();
        tasks.rethrowCaughtExceptions();
    }
    const double registrations = double(boost::num_edges(graph->GetRegistrationGraph()));
    state.counters["tasks"] = all ? tasks.threadLimit() : 1;
    state.counters["pairs/s"] = benchmark::Counter(registrations * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpeedUpdatePairs)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameReads(benchmark::State& state)
{
    Run& r = run();
    unsigned i = unsigned(state.thread_index()) % kFrames;
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.maker->GetUsedInputVectorFrame(i).GetPointer());
        i = (i + 1) % kFrames;
    }
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameReads)->Threads(1)->Threads(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Reference for the reads: the same frame decoded by a reader of its own, no mutex, no
// sampling and no point set.
void BM_FrameReadsReference(benchmark::State& state)
{
    Run& r = run();
    qv::ItkImageReader<float, double> reader(r.truth.path);
    qv::ItkImageReader<float, double>::ImagePointer image;
    unsigned i = 0;
    for (auto _ : state) {
        reader.getITKFrame(image, i, qv::ItkImageReader<float, double>::RasterCoordinatesSpacingFromFOV);
        benchmark::DoNotOptimize(image.GetPointer());
        i = (i + 1) % kFrames;
    }
    state.counters["reads/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameReadsReference)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
