/*
 * Checks the transfer functions that bend palette positions, first by calling them directly and
 * finally through a generated colour table. FSigmoid answers from a table computed from its
 * control points, so its results are exact only to the table step of 1/511, and copies must carry
 * the table as well. FGamma computes its result from one exponent, and FId returns its input.
 */
#include <libbasics/paldatagenerator.h>
#include <libbasics/paltransfo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using qv::FGamma;
using qv::FId;
using qv::FSigmoid;

namespace {
namespace paltransfotest {

// Goes through setCtrlPoints rather than a constructor, so the default curve is replaced. The two
// lists belong together by index, five coordinates in each.
FSigmoid sigmoid(const std::vector<double>& x, const std::vector<double>& y)
{
    FSigmoid s;
    s.setCtrlPoints(x, y);
    return s;
}

} // namespace paltransfotest
} // namespace

TEST(FSigmoid, DefaultIsTheDiagonalAtTableResolution)
{
    const FSigmoid s;
    EXPECT_EQ(s.type(), qv::PTSIGMOID);
    EXPECT_EQ(s.nbParams(), 10);
    EXPECT_EQ(s._try.size(), 1024u);
    EXPECT_FLOAT_EQ(s(0.f), 0.f);
    EXPECT_FLOAT_EQ(s(1.f), 1.f);
    // The lookup rounds to the nearest table step: 0.5 * 511 is 255.5 and goes up to 256, and 256
    // / 511 is slightly more than one half. In the same way 0.25 becomes 128 / 511.
    EXPECT_FLOAT_EQ(s(0.5f), float(0.5 + 0.5 / 511));
    EXPECT_FLOAT_EQ(s(0.25f), float(128. / 511));
    // Starts with a stray value to show that getParams replaces the content instead of appending
    // to it.
    std::vector<double> p {7.};
    s.getParams(p);
    EXPECT_EQ(p, (std::vector<double> {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}));
}

TEST(FSigmoid, ShapesFollowTheControlPoints)
{
    struct Case
    {
        const char* name;
        std::vector<double> x, y;
        float v, expected, tolerance;
    };
    // The straight rows may be off by one table step. In the steep rows three points share x =
    // 0.5, so the curve rises so sharply there that rounding up by half a step is visible: 0.531
    // instead of 0.5.
    const std::vector<Case> cases {
        {"straight", {0, .5, .5, .5, 1}, {0, .5, .5, .5, 1}, 0.25f, 0.25f, 1.f / 511},
        {"straight", {0, .5, .5, .5, 1}, {0, .5, .5, .5, 1}, 0.8f, 0.8f, 1.f / 511},
        {"steep", {0, .5, .5, .5, 1}, {0, 0, .5, 1, 1}, 0.25f, 0.043f, 0.001f},
        {"steep", {0, .5, .5, .5, 1}, {0, 0, .5, 1, 1}, 0.5f, 0.531f, 0.001f},
        {"steep", {0, .5, .5, .5, 1}, {0, 0, .5, 1, 1}, 0.75f, 0.957f, 0.001f},
    };
    for (const Case& c : cases) {
        const FSigmoid s = paltransfotest::sigmoid(c.x, c.y);
        EXPECT_NEAR(s(c.v), c.expected, c.tolerance) << c.name << " at " << c.v;
    }
}

// Parameters are x and y in turn for five points. Input that is too short, four numbers or two
// points, must leave the earlier points in place rather than be filled up.
TEST(FSigmoid, ParamsRoundTripAndShortInputIsIgnored)
{
    FSigmoid s;
    const std::vector<double> in {0, 0, 0.2, 0.1, 0.5, 0.5, 0.8, 0.9, 1, 1};
    s.setParams(in);
    std::vector<double> out;
    s.getParams(out);
    EXPECT_EQ(out, in);

    // Kept because the parameters alone would not show whether the curve behind them had been
    // recomputed.
    const std::vector<double> table = s._try;
    s.setParams({0, 0, 0.5, 0.5});
    s.getParams(out);
    EXPECT_EQ(out, in);
    EXPECT_EQ(s._try, table);
    s.setCtrlPoints({0, 1}, {0, 1});
    s.getParams(out);
    EXPECT_EQ(out, in);
}

TEST(FSigmoid, OutOfRangePositionsAreClamped)
{
    const FSigmoid s = paltransfotest::sigmoid({0, .5, .5, .5, 1}, {0, 0, .5, 1, 1});
    EXPECT_FLOAT_EQ(s(-3.f), 0.f);
    EXPECT_FLOAT_EQ(s(1.5f), 1.f);
    EXPECT_FLOAT_EQ(s(std::numeric_limits<float>::infinity()), 1.f);
    // NaN compares false with both limits, so clamping needs to deal with it as well; it is
    // expected to act like a position below 0.
    EXPECT_FLOAT_EQ(s(std::nanf("")), 0.f);
    qv::PalColor out;
    // Each colour component is clamped and bent by itself, so one outside the range does not
    // disturb its neighbours.
    s(qv::PalColor(-1.f, 0.25f, 2.f), out);
    EXPECT_FLOAT_EQ(out._r, 0.f);
    EXPECT_NEAR(out._g, 0.043f, 0.001f);
    EXPECT_FLOAT_EQ(out._b, 1.f);
}

TEST(FSigmoid, ComparesControlPointsAndClonesWhole)
{
    const FSigmoid a = paltransfotest::sigmoid({0, .2, .5, .8, 1}, {0, .1, .5, .9, 1});
    const FSigmoid b = paltransfotest::sigmoid({0, .2, .5, .8, 1}, {0, .1, .5, .9, 1});
    const std::unique_ptr<qv::FTransfoBase> c(a.clone());
    EXPECT_TRUE(a.doCompare(b));
    EXPECT_TRUE(a.doCompare(*c));
    // Equal control points are not enough for a clone: evaluation reads this table, so it has to
    // be copied too.
    EXPECT_EQ(static_cast<const FSigmoid&>(*c)._try, a._try);
    EXPECT_FALSE(a.doCompare(FSigmoid()));
    const FSigmoid copy(a);
    EXPECT_EQ(copy._tx, a._tx);
    EXPECT_EQ(copy._step, a._step);
}

TEST(FGamma, PowerLawEdgeTable)
{
    struct Case
    {
        double gamma;
        float v, expected;
    };
    // Gamma 0 gives 1 for each input, also for 0, because std::pow defines 0^0 as 1.
    const Case cases[] = {{1, 0.3f, 0.3f}, {1, 0.f, 0.f},  {1, 1.f, 1.f},     {2, 0.5f, 0.25f},
                          {0, 0.f, 1.f},   {0, 0.7f, 1.f}, {0.5, 0.25f, 0.5f}};
    for (const Case& c : cases) {
        const FGamma g(c.gamma);
        EXPECT_FLOAT_EQ(g(c.v), c.expected) << c.gamma << " " << c.v;
    }
    qv::PalColor out;
    FGamma(2)(qv::PalColor(0.5f, 1.f, 0.f), out);
    EXPECT_EQ(out, qv::PalColor(0.25f, 1.f, 0.f));
}

TEST(FGamma, ParamsAndComparison)
{
    FGamma g(0.5);
    EXPECT_EQ(g.type(), qv::PTGAMMA);
    std::vector<double> p {1, 2, 3};
    g.getParams(p);
    EXPECT_EQ(p, std::vector<double> {0.5});
    // An empty list keeps the old exponent; a longer one is accepted and only its first number is
    // used.
    g.setParams({});
    EXPECT_EQ(g._gamma, 0.5);
    g.setParams({3, 4});
    EXPECT_EQ(g._gamma, 3);
    // Exponents are compared exactly, without tolerance. It follows that two NaN exponents count
    // as different, since NaN never equals itself.
    EXPECT_FALSE(FGamma(0.5).doCompare(FGamma(0.50000001)));
    EXPECT_TRUE(FGamma(0.5).doCompare(*std::unique_ptr<qv::FTransfoBase>(FGamma(0.5).clone())));
    EXPECT_FALSE(FGamma(std::nan("")).doCompare(FGamma(std::nan(""))));
}

// Parameters handed to it are dropped, and getParams empties the list, so nothing from the caller
// remains in it.
TEST(FId, IsTheIdentityWithoutParameters)
{
    FId f;
    EXPECT_EQ(f.type(), qv::PTID);
    std::vector<double> p {1, 2, 3};
    f.getParams(p);
    EXPECT_TRUE(p.empty());
    f.setParams({1, 2});
    EXPECT_FLOAT_EQ(f(0.37f), 0.37f);
    EXPECT_TRUE(f.doCompare(FId()));
}

TEST(FGamma, PaletteTableFollowsTheSquareRule)
{
    qv::QvPalette pal;
    pal.initDefault();
    pal._cropMinInt = 0;
    pal._cropMaxInt = 255;
    pal.setTransfo(new FGamma(2));
    std::vector<unsigned> table;
    qv::PalDataGenerator<qv::LerpQRGB<qv::IdxUnsigned8>>()(pal, table, qv::Default, 0);
    ASSERT_EQ(table.size(), 256u);
    for (unsigned v = 0; v < 256; ++v) {
        // The crop equals the byte range, so entry v stands for position v / 255. Entry 128 is
        // expected at 255 * 0.502^2, about 64; the tolerance of 1 leaves room for rounding inside
        // the generator.
        const double t = v / 255.;
        const int expected = int(std::floor(255. * t * t + 0.5));
        EXPECT_NEAR(int(table[v] & 0xFF), expected, 1) << v;
        // Green has to follow blue, because a grey ramp stays grey when all components are bent
        // alike.
        EXPECT_EQ((table[v] >> 8) & 0xFF, table[v] & 0xFF);
    }
}
