// Block matching of two 512 x 512 textured frames (the second shows the first moved by (5, -3))
// at the default settings: 9 blocks of 128 in 224-pixel windows, then 49 blocks of 64 in
// 112-pixel windows. The reference runs the same NormXCorr2 calls alone, single-threaded, one
// correlator per scale as one band does. The exhaustive search turns a 256 x 256 fixed image and
// locates the whole 256-pixel window in a 320 x 320 moving image, one thread or one per
// processor (on the task pool, as the calibration runs it), and reports angles per second. Arguments: thread count, 0 for
// QThread::idealThreadCount(). The cold start runs one update in a fresh process (this program
// started again with --cold-update=<threads>), as a calibration meets it: wall time and the
// processor time of the whole child process, from before the filter is made to after its update.
#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/threadingguards.h>

#include <benchmark/benchmark.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

typedef itk::Image<float, 2u> ImageType;
typedef qv::BlockMatchingMSTransform<ImageType, ImageType, float> FilterType;

itk::ImageRegion<2u> region(long x, long y, unsigned long w, unsigned long h)
{
    itk::ImageRegion<2u> r;
    r.SetIndex(0, x);
    r.SetIndex(1, y);
    r.SetSize(0, w);
    r.SetSize(1, h);
    return r;
}

// A smooth random texture in [1, 2], so that no block counts as background.
std::vector<float> texture(unsigned long n)
{
    std::srand(1);
    std::vector<float> p(n * n);
    for (float& v : p)
        v = std::rand() / float(RAND_MAX);
    for (int pass = 0; pass < 2; ++pass)
        for (unsigned long y = 1; y < n; ++y)
            for (unsigned long x = 1; x < n; ++x)
                p[y * n + x] = 0.5f * p[y * n + x] + 0.25f * (p[y * n + x - 1] + p[(y - 1) * n + x]);
    for (float& v : p)
        v += 1.0f;
    return p;
}

ImageType::Pointer cut(const std::vector<float>& tex, unsigned long texSize, unsigned long x, unsigned long y,
                       unsigned long size)
{
    auto img = ImageType::New();
    img->SetRegions(region(0, 0, size, size));
    img->Allocate();
    for (unsigned long r = 0; r < size; ++r)
        std::copy_n(tex.data() + (y + r) * texSize + x, size, img->GetBufferPointer() + r * size);
    return img;
}

struct Pair
{
    std::vector<float> tex = texture(600);
    ImageType::Pointer mov = cut(tex, 600, 50, 50, 512);
    ImageType::Pointer fix = cut(tex, 600, 45, 53, 512);
};

unsigned int allThreads() { return static_cast<unsigned int>(std::max(1, QThread::idealThreadCount())); }

void BM_BlockMatching(benchmark::State& state)
{
    Pair p;
    const unsigned int threads = state.range(0) == 0 ? allThreads() : static_cast<unsigned int>(state.range(0));
    auto filter = FilterType::New();
    filter->SetInput(p.mov);
    filter->SetInputFix(p.fix);
    filter->SetNumberOfWorkUnits(threads);
    for (auto _ : state) {
        filter->Modified();
        filter->UpdateLargestPossibleRegion();
    }
    state.counters["threads"] = threads;
    state.counters["kept"] = filter->GetRetainedGridPoints()->Size();
}

double processCpuMs()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

// The child's side: one update, then "wall_ms cpu_ms kept" on standard output.
int coldUpdate(unsigned int threads)
{
    Pair p;
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = processCpuMs();
    auto filter = FilterType::New();
    filter->SetInput(p.mov);
    filter->SetInputFix(p.fix);
    filter->SetNumberOfWorkUnits(threads == 0 ? allThreads() : threads);
    filter->UpdateLargestPossibleRegion();
    const double cpu = processCpuMs() - c0;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.4f %.4f %lu\n", wall, cpu, static_cast<unsigned long>(filter->GetRetainedGridPoints()->Size()));
    return 0;
}

void BM_BlockMatchingColdStart(benchmark::State& state)
{
    const std::string arg = "--cold-update=" + std::to_string(state.range(0));
    double cpuSum = 0, kept = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>(arg.c_str()), nullptr};
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, std::size_t(n));
        close(fds[0]);
        int status = 0;
        if (spawned == 0)
            waitpid(pid, &status, 0);
        double wall = 0, cpu = 0;
        unsigned long k = 0;
        if (spawned != 0 || status != 0 || std::sscanf(out.c_str(), "%lf %lf %lu", &wall, &cpu, &k) != 3) {
            state.SkipWithError("the child update failed");
            break;
        }
        state.SetIterationTime(wall / 1e3);
        cpuSum += cpu;
        kept = double(k);
    }
    state.counters["threads"] = double(state.range(0) == 0 ? allThreads() : state.range(0));
    state.counters["child_cpu_ms"] = state.iterations() ? cpuSum / double(state.iterations()) : 0;
    state.counters["kept"] = kept;
}

// The correlations of both scales, as one band makes them.
void BM_CorrelationsAlone(benchmark::State& state)
{
    Pair p;
    qv::FFTThreadingGuard fft(1);
    double sum = 0;
    for (auto _ : state) {
        for (int scale = 0; scale < 2; ++scale) {
            const long B = scale == 0 ? 128 : 64, W = scale == 0 ? 224 : 112, m = (W - B) / 2;
            const long n = (512 - 2 * m) / B;
            qv::NormXCorr2<float, double> ncc;
            ncc.setCorrelationSize(qv::NormXCorr2<float, double>::Valid);
            ncc.setFFTWPlannerFlags(1);
            for (long i = 0; i < n; ++i)
                for (long j = 0; j < n; ++j)
                    sum += ncc.computeCorrelation(p.fix, region(i * B, j * B, W, W), p.mov,
                                                  region(m + i * B, m + j * B, B, B));
        }
    }
    benchmark::DoNotOptimize(sum);
}

typedef itk::LinearInterpolateImageFunction<ImageType, float> SearchInterpolator;

// As the calibration runs it: one range of 8 angles per thread, on the task pool's threads.
void BM_ExhaustiveSearch(benchmark::State& state)
{
    std::vector<float> tex = texture(600);
    ImageType::Pointer fix = cut(tex, 600, 100, 100, 256);
    ImageType::Pointer mov = cut(tex, 600, 68, 68, 320);
    const unsigned int threads = state.range(0) == 0 ? allThreads() : static_cast<unsigned int>(state.range(0));
    const int anglesPerThread = 8;
    std::vector<std::pair<float, float>> ranges;
    for (unsigned int t = 0; t < threads; ++t) {
        const float start = static_cast<float>(t * anglesPerThread) * 0.5f;
        ranges.emplace_back(start, start + (anglesPerThread - 1) * 0.5f);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::exhaustiveSearch<SearchInterpolator>(fix, mov, ranges, 0.5f, 256u, threads));
    state.counters["threads"] = threads;
    state.counters["angles/s"] = benchmark::Counter(static_cast<double>(threads * anglesPerThread),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

// Argument 0: all threads (QThread::idealThreadCount()).
BENCHMARK(BM_CorrelationsAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
// The CPU column is the processor time of the whole process, every thread included.
BENCHMARK(BM_BlockMatching)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ExhaustiveSearch)
    ->Arg(1)
    ->Arg(0)
    ->ArgName("threads")
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
// Time: the child's update alone (wall); child_cpu_ms: its whole-process processor time.
BENCHMARK(BM_BlockMatchingColdStart)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->ArgName("threads")
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--cold-update=", 14) == 0)
            return coldUpdate(static_cast<unsigned int>(std::atoi(argv[i] + 14)));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
