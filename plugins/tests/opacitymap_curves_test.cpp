/*
 * Checks the numbers behind the transfer curves and the automatic guess without opening a window.
 * The first tests pin the gamma and sigmoid sample tables. The next ones give BestGuess pixel
 * values from a fake host, or a table filled by hand, and compare the bounds and curves it
 * derives. The last one calls the sigmoid cost function directly.
 */
#include "bestguess.h"
#include "curvedata.h"

#include <fakehost.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace {
namespace opacitycurvestest {

using qv::DataGamma;
using qv::DataSigmoid;

// Sample k lies at k/99, so both 0 and 1 are included. A fresh curve is the identity, and a copy
// keeps the sample count but starts at gamma 1, even when its source has 2.
TEST(DataGamma, HundredSamplesFromZeroToOne)
{
    DataGamma g(100);
    EXPECT_DOUBLE_EQ(g._step, 1.0 / 99);
    EXPECT_EQ(g.x(0), 0.0);
    EXPECT_EQ(g.x(99), 1.0);
    EXPECT_EQ(g.yArray(), g.xArray());
    g.setGamma(2.0);
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_DOUBLE_EQ(g.y(i), g.x(i) * g.x(i));
    EXPECT_DOUBLE_EQ(g.value(0.5), 0.25);
    EXPECT_EQ(g.gamma(), 2.0);
    std::unique_ptr<QwtSeriesData<QPointF>> copy(g.copy());
    EXPECT_EQ(static_cast<DataGamma&>(*copy).gamma(), 1.0);
    EXPECT_EQ(copy->size(), 100u);
}

// The samples form two halves of 50, spaced 1/99 and starting at 0 and 0.5. The last one lies at
// 0.5 + 49/99 = 0.99495, so a lookup at 1.0 gives 0.99995 and not 1.
TEST(DataSigmoid, DefaultSamplesAndValues)
{
    const DataSigmoid s(100);
    struct Case
    {
        std::size_t i;
        double x, y;
    };
    const Case cases[] = {{0, 0, 0},
                          {1, 0.0101010101, 0.000204060810},
                          {49, 0.494949494949, 0.489950005102},
                          {50, 0.5, 0.5},
                          {99, 0.994949494949, 0.999948984797}};
    for (const Case& c : cases) {
        EXPECT_NEAR(s.x(c.i), c.x, 1e-9) << c.i;
        EXPECT_NEAR(s.y(c.i), c.y, 1e-9) << c.i;
    }
    EXPECT_EQ(s.x(50), 0.5);
    EXPECT_EQ(s.value(-1), 0.0);
    EXPECT_EQ(s.value(std::nan("")), 0.0);
    EXPECT_EQ(s.value(0.5), s.y(50));
    EXPECT_EQ(s.value(1.0), s.y(99));
}

// Five samples make two halves of two, so index 4 stays at zero. The three points passed in go
// between the fixed ends 0 and 1.
TEST(DataSigmoid, OddCountLeavesTheLastSampleAndInflexionKeepsTheEnds)
{
    const DataSigmoid five(5);
    EXPECT_EQ(five.x(4), 0.0);
    EXPECT_EQ(five.y(4), 0.0);
    EXPECT_DOUBLE_EQ(five.x(2), 0.5);
    DataSigmoid s(100);
    s.setSigmoidInflexion(std::vector<double> {0.2, 0.5, 0.8}, std::vector<double> {0.1, 0.5, 0.9});
    EXPECT_EQ(s.sigmoidCtrlX(), (QVector<double> {0, 0.2, 0.5, 0.8, 1}));
    EXPECT_EQ(s.sigmoidCtrlY(), (QVector<double> {0, 0.1, 0.5, 0.9, 1}));
    std::unique_ptr<QwtSeriesData<QPointF>> copy(s.copy());
    EXPECT_EQ(static_cast<DataSigmoid&>(*copy).yc(1), 0.0);
}

// A host whose image is a grid of known values.
struct GuessHost : qv::test::FakeHost
{
    GuessHost(int w, int h)
    {
        imageWidth = w;
        imageHeight = h;
    }
};

// Every 8th pixel is read, column by column: 13 columns (0 .. 96) times 8 rows (0 .. 56) make 104
// samples.
TEST(BestGuess, GridOfAHundredBySixty)
{
    GuessHost host(100, 60);
    std::vector<std::pair<unsigned, unsigned>> seen;
    host.pixelValueAt = [&](unsigned x, unsigned y) {
        seen.emplace_back(x, y);
        return 0.5f;
    };
    qv::BestGuess guess(&host);
    guess._fillTab();
    ASSERT_EQ(guess._tab.size(), 104u);
    EXPECT_EQ(seen.front(), std::make_pair(0u, 0u));
    EXPECT_EQ(seen[1], std::make_pair(0u, 8u));
    EXPECT_EQ(seen.back(), std::make_pair(96u, 56u));
    EXPECT_EQ(guess._tab[0], 32768);
}

// Each entry equals its rank, so the bounds are the ranks 0.001 * 1000 and 0.995 * 1000. The
// shuffle shows that the order of the table does not matter.
TEST(BestGuess, QuantilesAtPositionsOneAndNineHundredNinetyFive)
{
    GuessHost host(10, 10);
    qv::BestGuess guess(&host);
    guess._tab.resize(1000);
    std::iota(guess._tab.begin(), guess._tab.end(), 0);
    std::shuffle(guess._tab.begin(), guess._tab.end(), std::mt19937(7));
    EXPECT_EQ(guess._getMinValue(), 1);
    EXPECT_EQ(guess._getMaxValue(), 995);
}

TEST(BestGuess, NoSamplesGiveEqualBounds)
{
    GuessHost host(0, 0);
    qv::BestGuess guess(&host);
    // The start values differ, so the bounds can only match if getMinMax() writes them.
    int min = -1, max = -2;
    guess.getMinMax(min, max);
    EXPECT_EQ(min, max);
    EXPECT_TRUE(guess._tab.empty());
    std::vector<double> cdf(200);
    guess._computeCdf(cdf);
    EXPECT_DOUBLE_EQ(cdf.back(), 1.0);
    EXPECT_TRUE(std::isfinite(guess.getBestGamma()));
}

TEST(BestGuess, UniformValuesGiveGammaNearOneAndADiagonalSigmoid)
{
    GuessHost host(400, 400);
    // 2500 grid samples spread evenly over 1000 .. 3500.
    host.pixelValueAt = [](unsigned x, unsigned y) {
        const unsigned k = (x / 8) * 50 + y / 8;
        return float(1000 + k) / 65535.f;
    };
    qv::BestGuess guess(&host);
    int min = 0, max = 0;
    guess.getMinMax(min, max);
    // 0.001 * 2500 = 2.5 and 0.995 * 2500 = 2487.5 are cut to ranks 2 and 2487.
    EXPECT_EQ(min, 1002);
    EXPECT_EQ(max, 1000 + 2487);
    EXPECT_NEAR(guess.getBestGamma(), 1.0, 0.05);
    std::vector<double> xs, ys;
    guess.getBestSigmoid(xs, ys);
    ASSERT_EQ(xs.size(), 3u);
    for (int i : {0, 2})
        EXPECT_NEAR(xs[std::size_t(i)], ys[std::size_t(i)], 0.1) << i;
}

TEST(SigmoidCost, OutOfRangeAndUnorderedParametersCostAsTheirClampedForm)
{
    auto cost = qv::SigmoidCost::New();
    cost->_cdf.resize(400);
    for (std::size_t i = 0; i < 400; ++i)
        cost->_cdf[i] = double(i) / 399;
    itk::Array<double> wild(4), tame(4);
    wild[0] = -0.5, wild[1] = 1.5, wild[2] = 0.3, wild[3] = 0.2;
    tame[0] = 0.0, tame[1] = 0.2, tame[2] = 0.3, tame[3] = 0.2;
    EXPECT_DOUBLE_EQ(cost->GetValue(wild), cost->GetValue(tame));
    std::vector<double> xs(3), ys(3);
    cost->positionToCoods(wild, xs, ys);
    EXPECT_EQ(xs, (std::vector<double> {0.0, 0.15, 0.3}));
    EXPECT_EQ(ys, (std::vector<double> {0.2, 0.2, 0.2}));
    EXPECT_EQ(std::string(cost->GetNameOfClass()), "SigmoidCost");
    itk::Array<double> d;
    cost->GetDerivative(tame, d);
    EXPECT_EQ(d.GetSize(), 4u);
}

} // namespace opacitycurvestest
} // namespace
