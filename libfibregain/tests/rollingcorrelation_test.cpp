/*
 * Compares correlation coefficients that are updated as samples enter and leave a window with
 * coefficients computed afresh. The random test mirrors each add and remove in a list of the
 * window's samples and recomputes from that list after each step, so a drifting sum shows at the
 * step where it passes the tolerance. The smaller tests cover windows of none to four samples with
 * values known by hand, and reuse after the window has been emptied.
 */
#include <libfibregain/statutils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <random>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace rollingcorrelation {

typedef std::pair<int, int> Edge;
typedef qv::RollingCorrelationCoefficients<double> Rolling;

// A constant variable gives 0 / (0 + eps) = 0 here instead of 0 / 0.
const double eps = 2.220446049250313e-16;

// Two-pass Pearson of variables i and j over the window, with 2^-52 in the denominator.
double batchPearson(const std::list<std::vector<float>>& window, int i, int j)
{
    if (window.empty())
        return 0.0;
    // Subtracting the means before multiplying keeps the reference accurate, since it never takes
    // the difference of two large, nearly equal sums.
    long double mi = 0, mj = 0;
    for (const auto& s : window) {
        mi += s[i];
        mj += s[j];
    }
    mi /= window.size();
    mj /= window.size();
    long double sij = 0, sii = 0, sjj = 0;
    for (const auto& s : window) {
        sij += (s[i] - mi) * (s[j] - mj);
        sii += (s[i] - mi) * (s[i] - mi);
        sjj += (s[j] - mj) * (s[j] - mj);
    }
    return double(sij / (std::sqrt(sii * sjj) + eps));
}

void expectBatch(const Rolling& rolling, const std::vector<Edge>& edges, const std::list<std::vector<float>>& window,
                 int step)
{
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    const auto coeffs = rolling.correlationCoefficients();
    ASSERT_EQ(std::size_t(coeffs.size()), edges.size());
    for (std::size_t e = 0; e < edges.size(); ++e)
        ASSERT_NEAR(coeffs[e], batchPearson(window, edges[e].first, edges[e].second), 1e-9)
            << "step " << step << " edge " << e << " window " << window.size();
}

TEST(RollingCorrelation, RandomAddsAndRemovesMatchBatchPearson)
{
    const int nvars = 6;
    const std::vector<Edge> edges = {{0, 1}, {0, 2}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {1, 5}};
    std::mt19937 rng(1234);
    std::normal_distribution<float> noise(0.f, 1.f);
    std::uniform_real_distribution<float> level(0.f, 2000.f);
    std::uniform_int_distribution<int> coin(0, 99);

    Rolling rolling(nvars, edges);
    std::list<std::vector<float>> window;
    int emptied = 0;
    for (int step = 0; step < 3000; ++step) {
        // Grow to about 20, then drain completely from time to time.
        const bool draining = (step / 150) % 4 == 3;
        // An empty window forces an add, as there is nothing to remove. The first drain covers
        // steps 450 to 599; once the window is empty there, it alternates between one sample and
        // none.
        const bool add = window.empty() || (!draining && (window.size() < 3 || coin(rng) < 60));
        if (add) {
            const float common = level(rng);
            std::vector<float> s(nvars);
            // Even variables follow the shared level with slope 1.2 and odd ones with 0.5. The
            // noise keeps the pairs from being exactly linear, and the offset of 100·v moves their
            // means apart.
            for (int v = 0; v < nvars; ++v)
                s[v] = (v % 2 ? 0.5f : 1.2f) * common + 40.f * noise(rng) + 100.f * v;
            rolling.addSamples(s);
            window.push_back(s);
        } else {
            // Any vector of the window, not only the oldest.
            auto it = window.begin();
            std::advance(it, std::uniform_int_distribution<std::size_t>(0, window.size() - 1)(rng));
            // The sample must be passed on before the erase, which destroys the vector that the
            // iterator refers to.
            rolling.removeSamples(*it);
            window.erase(it);
            if (window.empty())
                ++emptied;
        }
        expectBatch(rolling, edges, window, step);
    }
    EXPECT_GE(emptied, 3); // the window was emptied by removes and refilled
}

TEST(RollingCorrelation, SmallWindows)
{
    const std::vector<Edge> edges = {{0, 1}, {0, 2}};
    Rolling rolling(3, edges);
    for (double c : rolling.correlationCoefficients())
        EXPECT_EQ(c, 0.0);

    // One sample has no spread, so numerator and denominator sums are both 0.
    rolling.addSamples(std::vector<double> {1, 10, 5});
    for (double c : rolling.correlationCoefficients())
        EXPECT_EQ(c, 0.0);

    // The element type may change from call to call. Variable 1 rises with variable 0 (10, 20, 30)
    // and variable 2 falls (5, 4, 3), hence 1 and -1.
    rolling.addSamples(std::vector<float> {2, 20, 4});
    rolling.addSamples(std::vector<int> {3, 30, 3});
    const auto c = rolling.correlationCoefficients();
    EXPECT_NEAR(c[0], 1.0, 1e-12);
    EXPECT_NEAR(c[1], -1.0, 1e-12);
}

TEST(RollingCorrelation, RemovingTheFirstOfFourEqualsAddingTheLastThree)
{
    const std::vector<Edge> edges = {{0, 1}, {1, 2}, {0, 2}};
    const std::vector<std::vector<double>> samples = {{1, 4, 2}, {3, 1, 8}, {2, 9, 5}, {7, 3, 3}};
    Rolling rolled(3, edges), fresh(3, edges);
    for (const auto& s : samples)
        rolled.addSamples(s);
    // The window now holds samples 1 to 3, the same ones that fresh receives directly.
    rolled.removeSamples(samples[0]);
    for (std::size_t k = 1; k < samples.size(); ++k)
        fresh.addSamples(samples[k]);
    const auto a = rolled.correlationCoefficients();
    const auto b = fresh.correlationCoefficients();
    for (std::size_t e = 0; e < edges.size(); ++e)
        EXPECT_NEAR(a[e], b[e], 1e-12);
}

TEST(RollingCorrelation, EmptiedWindowAcceptsNewSamples)
{
    const std::vector<Edge> edges = {{0, 1}};
    Rolling rolling(2, edges);
    // Large values make any rounding residue in running sums stand out against the small samples
    // added after emptying, which must still give -1 within 1e-12.
    const std::vector<double> a = {1e6, -3e5}, b = {2e6 + 1, 7};
    rolling.addSamples(a);
    rolling.addSamples(b);
    rolling.removeSamples(a);
    EXPECT_EQ(rolling.correlationCoefficients()[0], 0.0); // one sample left
    rolling.removeSamples(b);
    rolling.removeSamples(b); // nothing left to remove: no effect
    EXPECT_EQ(rolling.correlationCoefficients()[0], 0.0);

    rolling.addSamples(std::vector<double> {1, 3});
    rolling.addSamples(std::vector<double> {2, 2});
    rolling.addSamples(std::vector<double> {3, 1});
    EXPECT_NEAR(rolling.correlationCoefficients()[0], -1.0, 1e-12);
}

} // namespace rollingcorrelation
} // namespace
