/*
 * Checks quantiles and correlation coefficients, on plain containers and on lazy range views.
 * Quantile results are compared with hand-worked ranks, a sorted copy or separate calls, and
 * correlations with closed formulas or with a second route to the same number. The view tests
 * chain zip, filter, transform and stride adaptors and pass the result straight to the functions,
 * so these must cope with sequences that are not stored in memory.
 */
#include <libfibregain/lazyutils.h>
#include <libfibregain/statutils.h>
#include <libutilkit/zip.h>

#include <gtest/gtest.h>

#include <boost/range/adaptor/filtered.hpp>
#include <boost/range/adaptor/strided.hpp>
#include <boost/range/adaptor/transformed.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace statutils {

// This is 2^-52, the term in the denominator of the expected correlations below.
const double eps = 2.220446049250313e-16;
const float fnan = std::numeric_limits<float>::quiet_NaN();

// The rank is q·(n − 1), rounded half up, and the result is the element at that rank in sorted
// order. For {4, 1, 3, 2} and q = 0.75 the rank 2.25 becomes 2, which selects 3; nothing is
// averaged, so 3.25 would be wrong.
TEST(Quantile, RankRoundedHalfUpWithoutInterpolation)
{
    struct Case
    {
        std::vector<double> data;
        double q;
        double expected;
    };
    const std::vector<double> ten = {9, 3, 7, 1, 5, 0, 8, 2, 6, 4};
    const Case cases[] = {
        {{4, 1, 3, 2}, 0.5, 3},  // rank 1.5 → 2: the upper middle value
        {{4, 1, 3, 2}, 0.25, 2}, // rank 0.75 → 1
        {{4, 1, 3, 2}, 0.75, 3}, // rank 2.25 → 2
        {{4, 1, 3, 2}, 0.1, 1},  // rank 0.3 → 0
        {{5, 1, 4, 2, 3}, 0.1, 1},
        {{5, 1, 4, 2, 3}, 0.25, 2},
        {{5, 1, 4, 2, 3}, 0.5, 3},
        {{5, 1, 4, 2, 3}, 0.75, 4},
        {ten, 0.1, 1}, // rank 0.9 → 1: the second smallest
        {ten, 0.0, 0},
        {ten, 1.0, 9},
        {ten, 0.5, 5}, // rank 4.5 → 5
        {{42}, 0.0, 42},
        {{42}, 0.5, 42},
        {{42}, 1.0, 42},
        // Probabilities outside [0, 1] stay inside the data.
        {{5, 1, 4, 2, 3}, 1.5, 5},
        {{5, 1, 4, 2, 3}, -0.5, 1},
        {{5, 1, 4, 2, 3}, std::nan(""), 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::quantile(c.data, c.q), c.expected) << "q=" << c.q << " n=" << c.data.size();
        // The data are small non-negative integers, so they convert exactly and the same element
        // must come back in each type.
        std::vector<float> asFloat(c.data.begin(), c.data.end());
        EXPECT_EQ(qv::quantile(asFloat, c.q), float(c.expected));
        std::vector<std::uint32_t> asUnsigned(c.data.begin(), c.data.end());
        EXPECT_EQ(qv::quantile(asUnsigned, c.q), std::uint32_t(c.expected));
    }
}

TEST(Quantile, EmptySequences)
{
    // An empty sequence gives NaN for floating-point elements and 0 for unsigned ones, which have
    // no NaN.
    EXPECT_TRUE(std::isnan(qv::quantile(std::vector<float>(), 0.5)));
    EXPECT_TRUE(std::isnan(qv::quantile(std::vector<double>(), 0.1)));
    EXPECT_EQ(qv::quantile(std::vector<std::uint32_t>(), 0.5), 0u);
    std::vector<float> empty;
    EXPECT_TRUE(std::isnan(qv::quantile_inplace(empty, 0.5)));

    const double probs[] = {0.1, 0.25, 0.5, 0.75};
    // The starting values are numbers, so a result left unwritten would fail the NaN check.
    double res[] = {1, 2, 3, 4};
    qv::quantiles(std::vector<float>(), probs, res);
    for (double r : res)
        EXPECT_TRUE(std::isnan(r));
}

TEST(Quantile, InPlaceSelectsAndKeepsTheElements)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-100.f, 100.f);
    std::vector<float> data(101);
    for (float& v : data)
        v = dist(rng);
    std::vector<float> sorted = data;
    std::sort(sorted.begin(), sorted.end());

    std::vector<float> work = data;
    // The rank is 0.3 · 100 = 30. Selection leaves that element at index 30, with nothing larger
    // before it and nothing smaller after it, but does not promise any order within the two parts.
    const float q = qv::quantile_inplace(work, 0.3); // rank 30
    EXPECT_EQ(q, sorted[30]);
    EXPECT_EQ(work[30], q);
    EXPECT_TRUE(std::all_of(work.begin(), work.begin() + 30, [q](float v) { return v <= q; }));
    EXPECT_TRUE(std::all_of(work.begin() + 31, work.end(), [q](float v) { return v >= q; }));
    // Sorting the rearranged data must give back the sorted original, which shows that no element
    // was lost or duplicated.
    std::sort(work.begin(), work.end());
    EXPECT_EQ(work, sorted);

    // quantile works on a copy.
    const std::vector<float> before = data;
    qv::quantile(data, 0.9);
    EXPECT_EQ(data, before);
}

TEST(Quantile, SeveralProbabilitiesInAnyOrderMatchSeparateCalls)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(0.0, 1.0);
    std::vector<double> data(57);
    for (double& v : data)
        v = dist(rng);
    // The probabilities are deliberately unsorted: res[k] must belong to probs[k], not to the k-th
    // smallest probability.
    const std::array<double, 4> probs = {0.75, 0.1, 0.5, 0.25};
    std::array<double, 4> res {};
    qv::quantiles(data, probs, res);
    for (std::size_t k = 0; k < probs.size(); ++k)
        EXPECT_EQ(res[k], qv::quantile(data, probs[k]));

    const double three[] = {0.25, 0.5, 0.75};
    double out3[3];
    const std::vector<float> small = {4, 1, 3, 2};
    // The ranks 0.75, 1.5 and 2.25 round to 1, 2 and 2, so the last two results share one element.
    qv::quantiles(small, three, out3);
    EXPECT_EQ(out3[0], 2.0);
    EXPECT_EQ(out3[1], 3.0);
    EXPECT_EQ(out3[2], 3.0);
}

TEST(Quantile, OverLazyViews)
{
    // Ratios of two per-fibre vectors over the fibres whose second value is a number.
    const std::vector<float> num = {2.f, 9.f, 6.f, 8.f, 100.f};
    // NaN differs from itself, so the test d == d drops the last pair before its ratio is formed.
    const std::vector<float> den = {1.f, 3.f, 2.f, 4.f, fnan};
    auto ratios = qv::zip(num, den) | boost::adaptors::filtered(qv::unpacked([](float, float d) { return d == d; })) |
                  boost::adaptors::transformed(qv::unpacked([](float n, float d) { return n / d; }));
    const auto median = qv::quantile(ratios, 0.5); // (2, 3, 3, 2) → rank 1.5 → 3
    static_assert(std::is_same<std::decay_t<decltype(median)>, float>::value, "a quantile of floats is a float");
    EXPECT_EQ(median, 3.f);

    // Absolute logarithms, in single precision.
    const std::vector<float> gains = {0.5f, 2.f, 1.f};
    auto absLogs =
        gains | boost::adaptors::transformed(qv::detail::log) | boost::adaptors::transformed(qv::detail::abs);
    // With q = 1 the largest absolute logarithm is taken; 0.5 and 2 both give about 0.693, and 1
    // gives 0.
    EXPECT_FLOAT_EQ(qv::quantile(absLogs, 1.0), std::abs(std::log(0.5f)));

    // First and second fibre of edges, and the smaller of two values.
    const std::vector<std::pair<int, int>> edges = {{0, 4}, {1, 2}, {3, 7}};
    // The first members are 0, 1, 3 with maximum 3, and the second members 4, 2, 7 with minimum 2.
    EXPECT_EQ(qv::quantile(edges | boost::adaptors::transformed(qv::detail::select<0>), 1.0), 3);
    EXPECT_EQ(qv::quantile(edges | boost::adaptors::transformed(qv::detail::select<1>), 0.0), 2);
    const std::vector<int> a = {3, 1, 8}, b = {2, 5, 8};
    auto mins = qv::zip(a, b) | boost::adaptors::transformed(qv::unpacked(qv::detail::min));
    EXPECT_EQ(std::vector<int>(mins.begin(), mins.end()), (std::vector<int> {2, 1, 8}));
}

TEST(CorrelationCoefficient, GuardedPearson)
{
    struct Case
    {
        std::vector<float> x, y;
        double expected;
    };
    // A constant series, a single pair and an empty input have zero sums, so the guarded
    // denominator turns them into 0 instead of NaN.
    const Case cases[] = {
        {{1, 2, 3}, {1, 2, 3}, 2.0 / (2.0 + eps)},
        {{1, 2, 3}, {3, 2, 1}, -2.0 / (2.0 + eps)},
        {{1, 2, 3}, {5, 5, 5}, 0.0},
        {{4, 4}, {1, 2}, 0.0},
        {{7}, {3}, 0.0},
        {{}, {}, 0.0},
        // Σdxdy = 3, Σdx² = 2, Σdy² = 8: 3 / (4 + ε)
        {{1, 2, 3}, {1, 5, 3}, 2.0 / (std::sqrt(2.0 * 8.0) + eps)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qv::correlationCoefficient(c.x, c.y), c.expected, 1e-15);
        // Weights of 1 must reduce the weighted coefficient to the plain one.
        std::vector<double> w(c.x.size(), 1.0);
        const std::vector<double> xd(c.x.begin(), c.x.end()), yd(c.y.begin(), c.y.end());
        EXPECT_NEAR(qv::weightedCorrelationCoefficient(xd, yd, w), qv::correlationCoefficient(c.x, c.y), 1e-15);
    }
    // In double arithmetic 2 + 2^-52 lies halfway to the next number and rounds to 2, so the
    // expected value is exactly 1 and an exact comparison is possible.
    EXPECT_EQ(qv::correlationCoefficient(std::vector<float> {1, 2, 3}, std::vector<float> {1, 2, 3}),
              2.0 / (2.0 + eps));
}

TEST(CorrelationCoefficient, FilteredAndStridedViews)
{
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1.0);
    const std::size_t n = 200;
    // n × 2 row-major matrix: column 1 = 2·column 0 + noise.
    std::vector<double> matrix(2 * n);
    std::vector<double> weights(n);
    for (std::size_t k = 0; k < n; ++k) {
        matrix[2 * k] = noise(rng);
        matrix[2 * k + 1] = 2.0 * matrix[2 * k] + 0.5 * noise(rng);
        // Every third weight is 0; the others rise slowly from 1.01, so the pairs that count do so
        // unequally.
        weights[k] = k % 3 == 0 ? 0.0 : 1.0 + 0.01 * double(k);
    }
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < n; ++k) {
        xs.push_back(matrix[2 * k]);
        ys.push_back(matrix[2 * k + 1]);
    }
    // The view starts at element c and takes every second one. Column 1 spans 2n − 1 = 399
    // elements, which is not a multiple of the stride, and must still end after 200 values. The
    // view refers to matrix, which must not be resized while it is in use.
    auto column = [&matrix](std::size_t c) {
        return boost::make_iterator_range(matrix.begin() + c, matrix.end()) | boost::adaptors::strided(2);
    };
    // Strided views and copied columns hold the same numbers, so only rounding may separate the
    // results.
    EXPECT_NEAR(qv::weightedCorrelationCoefficient(column(0), column(1), weights),
                qv::weightedCorrelationCoefficient(xs, ys, weights), 1e-14);

    // Weights of 0 drop the pair: the weighted coefficient of the kept pairs with weights 1
    // differs only by the weights; with all kept weights equal it is the plain coefficient.
    std::vector<double> binary(n), keptX, keptY;
    for (std::size_t k = 0; k < n; ++k) {
        binary[k] = weights[k] == 0.0 ? 0.0 : 1.0;
        if (binary[k] != 0.0) {
            keptX.push_back(xs[k]);
            keptY.push_back(ys[k]);
        }
    }
    EXPECT_NEAR(qv::weightedCorrelationCoefficient(xs, ys, binary), qv::correlationCoefficient(keptX, keptY), 1e-14);

    // Float fibre values filtered on NaN, zipped with their partners.
    const std::vector<float> fx = {1.f, fnan, 2.f, 3.f, 4.f};
    const std::vector<float> fy = {2.f, 7.f, fnan, 6.f, 8.f};
    auto usable =
        qv::zip(fx, fy) | boost::adaptors::filtered(qv::unpacked([](float a, float b) { return a == a && b == b; }));
    // Both views go through the same filter, so their values stay paired. Indices 1 and 2 drop out
    // because one partner is NaN, leaving (1, 2), (3, 6) and (4, 8), where y = 2x and the
    // coefficient is 1.
    auto ux = usable | boost::adaptors::transformed(qv::detail::select<0>);
    auto uy = usable | boost::adaptors::transformed(qv::detail::select<1>);
    EXPECT_NEAR(qv::correlationCoefficient(ux, uy),
                qv::correlationCoefficient(std::vector<float> {1, 3, 4}, std::vector<float> {2, 6, 8}), 1e-15);
    EXPECT_NEAR(qv::correlationCoefficient(ux, uy), 1.0, 1e-12);
}

} // namespace statutils
} // namespace
