#include <libutilkit/qvapplication.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using qv::QvApplicationSupport;

// The objects whose slots run a route's owners' code, as many as a player's plug-in
// objects and GUIs: every route's are asked at each start inside an owner's code.
constexpr int kSlotObjects = 60;

struct Route
{
    std::vector<std::unique_ptr<QObject>> objects;
    int failures = 0;

    Route()
    {
        for (int k = 0; k < kSlotObjects; ++k)
            objects.push_back(std::make_unique<QObject>());
        QvApplicationSupport::addExceptionRoute(
            this, [](QObject*) { return QvApplicationSupport::ExceptionTaker(); },
            [this](const std::function<bool(QObject*)>& pick, QvApplicationSupport::ExceptionTaker&) {
                bool taken = false;
                for (const auto& o : objects)
                    taken = pick(o.get()) || taken;
                return taken;
            });
    }
    ~Route() { QvApplicationSupport::removeExceptionRoute(this); }
};

// Starts `count` single-shot timers of `delay` ms, inside an owner's code or outside, with
// `routes` routes (players) in all, and runs the loop until all have fired; the last one
// throws, and the first route takes it inside.
void BM_SingleShotTimers(benchmark::State& state)
{
    const int count = int(state.range(0));
    const int delay = int(state.range(1));
    const bool inside = state.range(2) != 0;
    std::vector<std::unique_ptr<Route>> others;
    for (int k = 1; k < int(state.range(3)); ++k)
        others.push_back(std::make_unique<Route>());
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
    ->ArgNames({"timers", "ms", "inside", "routes"})
    ->Args({100000, 0, 0, 1})
    ->Args({100000, 0, 1, 1})
    ->Args({1000000, 0, 0, 1})
    ->Args({1000000, 0, 1, 1})
    ->Args({20000, 1, 0, 1})
    ->Args({20000, 1, 1, 1})
    ->Args({20000, 1, 1, 12})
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
