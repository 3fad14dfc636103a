#include <libutilkit/qvapplication.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

using qv::QvApplicationSupport;

// A route that claims nothing: only code run inside its scoped owner is its owner's.
struct Route
{
    int failures = 0;

    Route()
    {
        QvApplicationSupport::addExceptionRoute(this, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); });
    }
    ~Route() { QvApplicationSupport::removeExceptionRoute(this); }
};

// Starts `count` single-shot timers of `delay` ms, inside an owner's code or outside, and
// runs the loop until all have fired; the last one throws, and the route takes it inside.
void BM_SingleShotTimers(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int delay = int(state.range(1));
    const bool inside = state.range(2) != 0;
    Route route;
    double seconds = 0.0;
    for (auto _ : state) {
        int fired = 0;
        QElapsedTimer clock;
        clock.start();
        {
            std::unique_ptr<QvApplicationSupport::ScopedOwner> owner;
            if (inside)
                owner = std::make_unique<QvApplicationSupport::ScopedOwner>(
                    &route, QvApplicationSupport::failureTaker(
                                [&route](QEvent::Type, const std::exception*) { ++route.failures; }));
            for (int k = 0; k < count; ++k)
                QTimer::singleShot(delay, [&fired, count, inside] {
                    if (++fired == count && inside)
                        throw std::runtime_error("the last failed");
                });
        }
        while (fired < count)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        seconds += clock.nsecsElapsed() / 1e9;
    }
    state.counters["us_per_timer"] = seconds * 1e6 / (double(count) * double(state.iterations()));
    if (inside && route.failures != int(state.iterations()))
        state.SkipWithError("the route did not take the last timer's failure");
}

BENCHMARK(BM_SingleShotTimers)
    ->ArgNames({"timers", "ms", "inside"})
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({1000000, 0, 0})
    ->Args({1000000, 0, 1})
    ->Args({20000, 1, 0})
    ->Args({20000, 1, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qv::QvApplication<QCoreApplication> app(QStringLiteral("bench_exceptionroutes"), argc, argv, nullptr);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
