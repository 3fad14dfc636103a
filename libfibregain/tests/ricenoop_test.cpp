/*
 * Covers three small parts of the estimator interface: the estimator that does nothing, the
 * numeric values of the enumerations, and ExRice thrown on one thread and caught on another. The
 * first test calls RiceNoOp through a RiceInterface pointer in the order a caller uses: init,
 * frames, estimations, then reset and probe motion.
 */
#include <libfibregain/exrice.h>
#include <libfibregain/ricenoop.h>

#include <gtest/gtest.h>

#include <boost/exception_ptr.hpp>
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/throw_exception.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

typedef qv::RiceInterface::ConstFloatRange ConstRange;
typedef qv::RiceInterface::FloatRange Range;

// The range is built from pointers into the vector, so the vector must stay alive and keep its
// size while the range is in use.
ConstRange constRange(const std::vector<float>& v) { return ConstRange(v.data(), v.data() + v.size()); }

TEST(RiceNoOp, FollowsTheCallingContractWithoutEstimating)
{
    // Coordinates come interleaved as x, y, so these six numbers are three fibres at (0, 0), (1,
    // 0) and (0, 1).
    const std::vector<float> centers = {0.f, 0.f, 1.f, 0.f, 0.f, 1.f};
    const std::vector<float> bkg = {10.f, 11.f, 12.f}, gain = {1.f, 1.1f, 0.9f}, var = {2.f, 2.f, 2.f};
    boost::shared_ptr<qv::RiceInterface> rice = boost::make_shared<qv::RiceNoOp>();
    rice->init(constRange(centers), constRange(bkg), constRange(gain), constRange(var));

    // Frames handed on other threads, one call at a time, as the caller does.
    for (int frame = 0; frame < 5; ++frame) {
        const std::vector<float> values = {100.f + frame, 200.f, std::numeric_limits<float>::quiet_NaN()};
        // Starts from a value the estimator must not return, so the check fails if the assignment
        // in the thread never happens.
        qv::RiceInterface::State state = qv::RiceInterface::EstimationPossible;
        std::thread t([&] { state = rice->processFrame(constRange(values), 1.5f, 20.f); });
        t.join();
        EXPECT_EQ(state, qv::RiceInterface::NeedsMoreFrames);
    }

    std::vector<float> outBkg = {-1.f, std::numeric_limits<float>::quiet_NaN(), 3.f};
    std::vector<float> outGain = {7.f, 8.f, std::numeric_limits<float>::infinity()};
    // Compared bytewise further down, because NaN differs from itself and an ordinary vector
    // comparison would fail on untouched data.
    const std::vector<float> bkgBefore = outBkg, gainBefore = outGain;
    for (int call = 0; call < 3; ++call) {
        EXPECT_EQ(rice->estimateCalibration(Range(outBkg.data(), outBkg.data() + outBkg.size()),
                                            Range(outGain.data(), outGain.data() + outGain.size())),
                  qv::RiceInterface::None);
        EXPECT_EQ(std::memcmp(outBkg.data(), bkgBefore.data(), sizeof(float) * outBkg.size()), 0);
        EXPECT_EQ(std::memcmp(outGain.data(), gainBefore.data(), sizeof(float) * outGain.size()), 0);
    }

    rice->resetCalibration(constRange(bkg), constRange(gain));
    rice->notifyProbeMotion();
    EXPECT_EQ(rice->processFrame(constRange(bkg), 1.f, 0.f), qv::RiceInterface::NeedsMoreFrames);
}

// Pins the numbers, so reordering or inserting an enumerator fails here. Both enumerations start
// at 0, so a bare number does not tell which one it came from.
TEST(RiceInterface, EnumerationValues)
{
    EXPECT_EQ(int(qv::RiceInterface::NeedsMoreFrames), 0);
    EXPECT_EQ(int(qv::RiceInterface::FastBkgEstimationPossible), 1);
    EXPECT_EQ(int(qv::RiceInterface::EstimationPossible), 2);
    EXPECT_EQ(int(qv::RiceInterface::None), 0);
    EXPECT_EQ(int(qv::RiceInterface::FastBkgOnly), 1);
    EXPECT_EQ(int(qv::RiceInterface::GainOnly), 2);
    EXPECT_EQ(int(qv::RiceInterface::BkgOnly), 3);
    EXPECT_EQ(int(qv::RiceInterface::GainAndBkg), 4);
}

TEST(ExRice, CrossesThreadsThroughBoostExceptionCapture)
{
    boost::exception_ptr captured;
    std::thread t([&] {
        try {
            // boost::throw_exception makes the exception cloneable, which lets current_exception
            // keep a copy with its real type.
            boost::throw_exception(qv::ExRice(QStringLiteral("solve failed"), qv::IMPROCESS, QString(),
                                              QStringLiteral("edge 3"), QV_LOCATION));
        } catch (...) {
            captured = boost::current_exception();
        }
    });
    // The join comes before any read of captured, which the other thread writes.
    t.join();
    // rethrow_exception needs a non-null pointer, hence the ASSERT, which ends the test here if
    // nothing was captured.
    ASSERT_TRUE(bool(captured));
    try {
        boost::rethrow_exception(captured);
        FAIL() << "nothing rethrown";
    } catch (const qv::ExRice& e) {
        EXPECT_EQ(e.getMessage(), QStringLiteral("solve failed"));
        EXPECT_EQ(e.getOrigin(), qv::IMPROCESS);
        EXPECT_TRUE(e.getCode().isEmpty());
        EXPECT_EQ(e.getDetails(), QStringLiteral("edge 3"));
    }
}

} // namespace
