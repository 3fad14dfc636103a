#ifndef QV_LIBPROBEFIT_TESTS_FAKERICE_H
#define QV_LIBPROBEFIT_TESTS_FAKERICE_H

// A scripted stand-in for the online gain estimator, installed through the online worker's
// estimator factory for the lifetime of a FakeRiceFactory.

#include <libfibregain/exrice.h>
#include <libfibregain/riceconfig.h>
#include <libfibregain/riceinterface.h>
#include <libprobefit/omworkerrice.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv {
namespace test {

// What the fake answers and what it was given; shared by the test and every fake the
// factory builds. Calls block while a gate is closed.
struct RiceScript
{
    std::mutex mutex;
    std::condition_variable changed;
    bool holdFrames = false;     // processFrame waits while true
    bool holdEstimation = false; // estimateCalibration waits while true

    std::deque<RiceInterface::State> frameAnswers; // then NeedsMoreFrames
    std::function<void()> frameFailure;            // thrown once by the next frame, when set
    RiceInterface::EstimationMode mode = RiceInterface::None;
    std::vector<float> newBkg, newGains; // written by an estimation unless None
    std::function<void()> estimationFailure;

    RiceConfig config; // as the worker loaded it
    std::vector<float> centres, initBkg, initGains, initVariance;
    std::vector<std::vector<float>> frames;
    std::vector<float> gainFactors, blackLevels;
    std::atomic<int> framesDone {0};
    std::atomic<int> estimationsStarted {0};
    std::atomic<int> estimationsDone {0};

    void open(bool& gate)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            gate = false;
        }
        changed.notify_all();
    }
};

class FakeRice : public RiceInterface
{
public:
    explicit FakeRice(std::shared_ptr<RiceScript> script) : _s(std::move(script)) {}

    void init(const ConstFloatRange& fiberCenters, const ConstFloatRange& bkgCoefs, const ConstFloatRange& gainCoefs,
              const ConstFloatRange& bkgVariance) override
    {
        _s->centres.assign(fiberCenters.begin(), fiberCenters.end());
        _s->initBkg.assign(bkgCoefs.begin(), bkgCoefs.end());
        _s->initGains.assign(gainCoefs.begin(), gainCoefs.end());
        _s->initVariance.assign(bkgVariance.begin(), bkgVariance.end());
    }

    State processFrame(const ConstFloatRange& vectoData, float gainFactor, float blackLevel) override
    {
        std::unique_lock<std::mutex> lock(_s->mutex);
        _s->frames.emplace_back(vectoData.begin(), vectoData.end());
        _s->gainFactors.push_back(gainFactor);
        _s->blackLevels.push_back(blackLevel);
        _s->changed.wait(lock, [this] { return !_s->holdFrames; });
        State answer = NeedsMoreFrames;
        if (!_s->frameAnswers.empty()) {
            answer = _s->frameAnswers.front();
            _s->frameAnswers.pop_front();
        }
        std::function<void()> failure;
        std::swap(failure, _s->frameFailure);
        ++_s->framesDone;
        if (failure)
            failure();
        return answer;
    }

    EstimationMode estimateCalibration(const FloatRange& bkgCoefs, const FloatRange& gainCoefs) override
    {
        ++_s->estimationsStarted;
        std::unique_lock<std::mutex> lock(_s->mutex);
        _s->changed.wait(lock, [this] { return !_s->holdEstimation; });
        // Long enough for a worker that did not wait to have freed the ranges.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (_s->mode != None) {
            std::copy(_s->newBkg.begin(), _s->newBkg.end(), bkgCoefs.begin());
            std::copy(_s->newGains.begin(), _s->newGains.end(), gainCoefs.begin());
        }
        ++_s->estimationsDone;
        if (_s->estimationFailure)
            _s->estimationFailure();
        return _s->mode;
    }

    void resetCalibration(const ConstFloatRange&, const ConstFloatRange&) override {}
    void notifyProbeMotion() override {}

private:
    std::shared_ptr<RiceScript> _s;
};

// Installs the fake for every online worker initialised while it lives.
class FakeRiceFactory
{
public:
    FakeRiceFactory() : script(std::make_shared<RiceScript>())
    {
        std::shared_ptr<RiceScript> s = script;
        OMWorkerRice::setEstimatorFactory([s](const RiceConfig& config) {
            s->config = config;
            return boost::shared_ptr<RiceInterface>(boost::make_shared<FakeRice>(s));
        });
    }
    ~FakeRiceFactory() { OMWorkerRice::setEstimatorFactory(OMWorkerRice::EstimatorFactory()); }
    FakeRiceFactory(const FakeRiceFactory&) = delete;
    FakeRiceFactory& operator=(const FakeRiceFactory&) = delete;

    std::shared_ptr<RiceScript> script;
};

} // namespace test
} // namespace qv

#endif
