/*
 * Feeds the correlator a random signal and a cyclically shifted copy of it, and expects
 * correlate() to return the shift as an index into result(). The order is init(), then both
 * signals filled through load(), then correlate(); band limits may change between runs without a
 * new init(). Failures are covered too: a correlator that was never set up, or whose last init()
 * threw, must refuse to run.
 */
#include <libimagecore/phasecorrelator.h>
#include <libimagecore/processingexception.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

std::vector<float> randomSignal(unsigned int n)
{
    // The generator is not seeded here, so the values repeat from run to run unless other code
    // seeds it.
    std::vector<float> s(n);
    for (float& v : s)
        v = std::rand() / float(RAND_MAX);
    return s;
}

// first(n) = second(n - shift), cyclically.
void load(qv::PhaseCorrelator& pc, const std::vector<float>& second, int shift)
{
    const int n = static_cast<int>(second.size());
    for (int i = 0; i < n; ++i) {
        // The second modulo lifts negative remainders: with n 7, i 0 and shift 3, -3 % 7 is -3,
        // and (-3 + 7) % 7 reads second[4].
        pc.firstSignal()[i] = second[((i - shift) % n + n) % n];
        pc.secondSignal()[i] = second[i];
    }
}

TEST(PhaseCorrelator, FindsKnownCyclicShifts)
{
    for (unsigned int n : {64u, 65u, 7u}) {
        qv::PhaseCorrelator pc;
        pc.init(n);
        const std::vector<float> b = randomSignal(n);
        const int ni = static_cast<int>(n);
        for (int shift : {0, 3, -3, 1, ni - 1, ni / 2}) {
            load(pc, b, shift);
            // Shifts come back in 0..n-1, so -3 at n 64 is expected as 61.
            const unsigned int want = static_cast<unsigned int>((shift % ni + ni) % ni);
            EXPECT_EQ(pc.correlate(), want) << "n " << n << ", shift " << shift;
            EXPECT_NEAR(pc.result()[want], 1.0f, 1e-3f);
        }
    }
}

TEST(PhaseCorrelator, BandLimitsAndDegenerateInputs)
{
    qv::PhaseCorrelator pc;
    pc.init(32);
    const std::vector<float> b = randomSignal(32);

    // Edges beyond the spectrum are clamped; the shift is still found.
    pc.setBandPassFrequencies(-1.0f, 3.0f);
    load(pc, b, 5);
    EXPECT_EQ(pc.correlate(), 5u);

    // An empty band leaves nothing.
    pc.setBandPassFrequencies(0.4f, 0.1f);
    // The lower edge lies above the upper one, so no frequency passes; index 0 then comes from an
    // all-zero result, not from a match.
    load(pc, b, 5);
    EXPECT_EQ(pc.correlate(), 0u);
    for (float v : pc.result())
        EXPECT_EQ(v, 0.0f);

    // Zero signals fall below the modulus floor everywhere.
    pc.setBandPassFrequencies(0.0f, 0.5f);
    load(pc, std::vector<float>(32, 0.0f), 0);
    EXPECT_EQ(pc.correlate(), 0u);
    for (float v : pc.result())
        EXPECT_EQ(v, 0.0f);

    // A band above the constant bin still finds the shift.
    pc.setBandPassFrequencies(0.05f, 0.5f);
    load(pc, b, 9);
    EXPECT_EQ(pc.correlate(), 9u);
}

TEST(PhaseCorrelator, ReinitRebuildsForANewSizeAndAFailedInitLeavesNoPlans)
{
    qv::PhaseCorrelator pc;
    EXPECT_THROW(pc.correlate(), qv::ProcessingException) << "not set up";

    pc.init(64);
    pc.init(65); // same buffer length, new plans and result length
    EXPECT_EQ(pc.result().size(), 65u);
    const std::vector<float> b = randomSignal(65);
    // 64 is the last index of a 65-sample result, out of reach if the length had stayed at 64.
    load(pc, b, 64);
    EXPECT_EQ(pc.correlate(), 64u);

    EXPECT_THROW(pc.init(0), qv::ProcessingException);
    EXPECT_THROW(pc.correlate(), qv::ProcessingException) << "no plan of the old size may run";
    EXPECT_THROW(pc.init(0), qv::ProcessingException) << "the failed size is not remembered";
    // Same size as the last good init(), yet the plans must be built again because a failure came
    // between.
    pc.init(65);
    load(pc, b, 2);
    EXPECT_EQ(pc.correlate(), 2u);
}

} // namespace
