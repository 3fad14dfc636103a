#include <libimagecore/bandthreads.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// A band that sleeps, then fails when given a message.
class FakeBand : public QThread
{
public:
    FakeBand(int sleepMs, const char* failure, std::atomic<int>& finished)
        : _sleepMs(sleepMs), _message(failure), _finished(finished)
    {}
    void run() override
    {
        _failure = qv::captureFailure(
            [this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(_sleepMs));
                ++_finished;
                if (_message)
                    throw std::runtime_error(_message);
            },
            qv::Logger::logger("test.bandthreads"), "BANDEX", "fake band");
    }
    std::exception_ptr failure() const { return _failure; }

private:
    int _sleepMs;
    const char* _message;
    std::atomic<int>& _finished;
    std::exception_ptr _failure;
};

TEST(RunBands, FirstFailureInBandOrderAfterEveryBandHasFinished)
{
    struct Case
    {
        std::vector<std::pair<int, const char*>> bands; // sleep, failure
        const char* expected;                           // nullptr: no failure
    };
    const Case cases[] = {
        {{{10, nullptr}, {10, nullptr}, {0, nullptr}}, nullptr},
        // Band 2 fails first in time, band 1 first in band order; band 0 finishes last.
        {{{150, nullptr}, {60, "band 1"}, {0, "band 2"}, {30, nullptr}}, "band 1"},
        // The last band runs on the calling thread.
        {{{80, nullptr}, {0, "last band"}}, "last band"},
        {{{0, "only band"}}, "only band"},
    };
    for (const Case& c : cases) {
        std::atomic<int> finished {0};
        std::vector<std::shared_ptr<FakeBand>> bands;
        for (const auto& b : c.bands)
            bands.push_back(std::make_shared<FakeBand>(b.first, b.second, finished));
        try {
            qv::runBands(bands);
            EXPECT_EQ(c.expected, nullptr);
        } catch (const std::runtime_error& e) {
            ASSERT_NE(c.expected, nullptr);
            EXPECT_STREQ(e.what(), c.expected);
        }
        EXPECT_EQ(finished.load(), static_cast<int>(c.bands.size()));
        for (const auto& b : bands)
            EXPECT_TRUE(b->isFinished() || !b->isRunning());
    }
}

TEST(RunBands, NoBandIsNothing)
{
    std::vector<std::shared_ptr<FakeBand>> none;
    EXPECT_NO_THROW(qv::runBands(none));
}

} // namespace
