/*
 * Checks how AutoContrastHelper turns samples into the crop range of a palette: from their
 * extremes or from the 1st and 99th percentiles, then adjusted by a least extent and a cap on the
 * lower end, and smoothed from call to call. The tests start from one palette with the crop range
 * 0 to 1000, set the helper's public fields and look at the palette it returns.
 */
#include <libutilkit/autocontrasthelper.h>

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

qv::QvPalette rampPalette()
{
    qv::QvPalette p;
    p.initDefault();
    p._name = QStringLiteral("ramp");
    p._cropMinInt = 0;
    p._cropMaxInt = 1000;
    return p;
}

// 0, 1, ..., n - 1 in a shuffled order.
std::vector<short> ramp(int n)
{
    std::vector<short> v(std::size_t(n), 0);
    // Each value comes once only if n shares no factor with 37, as 1001 = 7 * 11 * 13 does not:
    // index 27 gives 999, index 28 gives 1036 % 1001 = 35.
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = short((i * 37) % n);
    return v;
}

TEST(AutoContrastHelper, NoSamplesGiveNoPalette)
{
    qv::AutoContrastHelper<short> h(rampPalette());
    std::vector<short> none;
    EXPECT_EQ(h.getNextPaletteInPlace(none), nullptr);
}

TEST(AutoContrastHelper, RobustRangeIsFirstToNinetyNinthPercentileOfLastPalette)
{
    qv::AutoContrastHelper<short> h(rampPalette());
    std::vector<short> s = ramp(1001); // values 0..1000
    s[0] = -30000;                     // outliers beyond the quantiles
    s[1] = 30000;
    const qv::QvPalette* p = h.getNextPaletteInPlace(s);
    ASSERT_NE(p, nullptr);
    // ranks floor(0.01 * 1000) = 10 and floor(0.99 * 1000) = 990 of the sorted samples
    std::vector<short> sorted = ramp(1001);
    // Built afresh, so that the order of s after the in-place call does not matter. The outliers
    // replace the values 0 and 37, so rank 10 holds 10 and rank 990 holds 991.
    sorted[0] = -30000;
    sorted[1] = 30000;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(p->_cropMinInt, sorted[10]);
    EXPECT_EQ(p->_cropMaxInt, sorted[990]);
    EXPECT_EQ(p->_name, QStringLiteral("ramp"));
    EXPECT_EQ(p->_nodes, rampPalette()._nodes);
}

struct RuleCase
{
    const char* name;
    bool robust, useMin;
    int lutminextent, maxthresh;
    int wantMin, wantMax;
};

TEST(AutoContrastHelper, SettingsTable)
{
    // Samples 100..199 and one 5000: min 100, max 5000; robust ranks floor(0.01 * 100) = 1 and floor(0.99 * 100) = 99: 101 and 199.
    const RuleCase cases[] = {
        {"minmax", false, true, 16, 32767, 100, 5000},
        {"robust", true, true, 16, 32767, 101, 199},
        {"max only keeps last minimum", true, false, 16, 32767, 0, 199},
        {"narrow range widened", true, true, 500, 32767, 101, 601},
        {"lower level capped", true, true, 16, 50, 50, 199},
    };
    // Without the minimum, the lower end stays at the palette's 0. A least extent of 500 moves the
    // upper end from 199 to 101 + 500 = 601, and a cap of 50 pulls the lower end from 101 down to
    // 50.
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new helper for each case: time filtering would otherwise mix in the range of the case
        // before.
        qv::AutoContrastHelper<short> h(rampPalette());
        h._robust = c.robust;
        h._useMin = c.useMin;
        h._lutminextent = c.lutminextent;
        h._maxthresh_forlowerlevel = c.maxthresh;
        std::vector<short> s(100);
        std::iota(s.begin(), s.end(), short(100));
        s.push_back(5000);
        const qv::QvPalette* p = h.getNextPaletteInPlace(s);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->_cropMinInt, c.wantMin);
        EXPECT_EQ(p->_cropMaxInt, c.wantMax);
    }
}

TEST(AutoContrastHelper, TimeFilteringMovesByAlphaUntilRestarted)
{
    qv::AutoContrastHelper<short> h(rampPalette());
    h._robust = false;
    h._alpha = 0.25f;
    std::vector<short> a {0, 1000};
    const qv::QvPalette* p = h.getNextPaletteInPlace(a);
    EXPECT_EQ(p->_cropMinInt, 0);
    EXPECT_EQ(p->_cropMaxInt, 1000);
    EXPECT_TRUE(h._initialized);

    std::vector<short> b {400, 2000};
    p = h.getNextPaletteInPlace(b);
    EXPECT_EQ(p->_cropMinInt, 100);  // 0 + 0.25 * 400
    EXPECT_EQ(p->_cropMaxInt, 1250); // 1000 + 0.25 * 1000

    // The next range is then taken as it is; filtering would have given 100 + 0.25 * 300 = 175 as
    // the lower end.
    h._initialized = false; // a jump between frames
    std::vector<short> c {400, 2000};
    p = h.getNextPaletteInPlace(c);
    EXPECT_EQ(p->_cropMinInt, 400);
    EXPECT_EQ(p->_cropMaxInt, 2000);

    h._useTimeFiltering = false;
    std::vector<short> d {-50, 50};
    p = h.getNextPaletteInPlace(d);
    EXPECT_EQ(p->_cropMinInt, -50);
    EXPECT_EQ(p->_cropMaxInt, 50);
}

TEST(AutoContrastHelper, SetLastPaletteGivesTheNodesOfTheResult)
{
    qv::AutoContrastHelper<short> h(rampPalette());
    qv::QvPalette other = rampPalette();
    // One more node than the constructor's palette has, so the result shows which of the two it
    // was made from.
    other._nodes.insert(other._nodes.begin() + 1, qv::PalNode(0.5f, qv::PalColor(1.f, 0.f, 0.f)));
    h.setLastPalette(other);
    std::vector<short> s {10, 20, 30};
    const qv::QvPalette* p = h.getNextPaletteInPlace(s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->_nodes, other._nodes);
    EXPECT_EQ(h._lastPal, other);
}

} // namespace
