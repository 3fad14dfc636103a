/*
 * Checks that QvPalette behaves as a plain value: its fresh state, its reset, copies and moves,
 * exact and tolerant comparison, and the rescaling of node positions. Most tests build a palette
 * with threeNodes(), change something and compare the result with an unchanged one. The
 * table-driven tests stream a label or the row's values into each check, so a failure names its
 * row. Ownership of the transfer function is followed through PowerTransfo::live(), read before
 * the first palette is built and compared again after each step that may create or free one.
 */
#include "powertransfo.h"

#include <libbasics/qvpalette.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

using qv::PalColor;
using qv::PalNode;
using qv::QvPalette;
using qv::test::PowerTransfo;

namespace {

// Differs from a fresh palette in crop range, name, saturation flag and nodes, but leaves both
// signal colours at their defaults and has no transfer function; a test that depends on those must
// set them itself.
QvPalette threeNodes()
{
    QvPalette p;
    p._cropMinInt = -100;
    p._cropMaxInt = 900;
    p._name = "Fire";
    p._saturationSignal = true;
    p._nodes = {PalNode(0.f, PalColor(0, 0, 0)), PalNode(0.5f, PalColor(1, 0, 0)), PalNode(1.f, PalColor(1, 1, 0))};
    return p;
}

TEST(QvPalette, FreshPaletteState)
{
    const QvPalette p;
    EXPECT_EQ(p._cropMinInt, 0);
    EXPECT_EQ(p._cropMaxInt, 32767);
    EXPECT_TRUE(p._name.isEmpty());
    EXPECT_EQ(p._highSignalCol, PalColor(1, 0, 0));
    EXPECT_EQ(p._lowSignalCol, PalColor(0, 0, 1));
    EXPECT_FALSE(p._saturationSignal);
    EXPECT_TRUE(p._nodes.empty());
    EXPECT_EQ(p._transfo, nullptr);
}

TEST(QvPalette, InitDefaultResetsEveryFieldThenAddsGreyRamp)
{
    // A baseline instead of an assumed zero, so that objects alive elsewhere in the process do not
    // upset the count.
    const int liveBefore = PowerTransfo::live();
    QvPalette p = threeNodes();
    // The fixture leaves the signal colours at their defaults, so without these two lines a reset
    // that skipped them would still pass.
    p._highSignalCol = PalColor(0, 1, 0);
    p._lowSignalCol = PalColor(0, 1, 1);
    p.setTransfo(new PowerTransfo(2.0));

    p.initDefault();

    // A fresh palette supplies the expected value of each field except the nodes, so one
    // comparison covers the whole reset.
    QvPalette expected;
    expected._nodes = {PalNode(0.f, PalColor(0, 0, 0)), PalNode(1.f, PalColor(1, 1, 1))};
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p._transfo, nullptr);
    // A null pointer alone would also fit a function that was dropped without being freed; the
    // count rules that out.
    EXPECT_EQ(PowerTransfo::live(), liveBefore);
}

TEST(QvPalette, CopiesOwnTheirTransferFunction)
{
    const int liveBefore = PowerTransfo::live();
    {
        QvPalette a = threeNodes();
        a.setTransfo(new PowerTransfo(2.0));

        QvPalette b(a);
        // Built first and assigned afterwards, so that copy assignment runs and not the copy
        // constructor a second time.
        QvPalette c;
        c = a;
        ASSERT_NE(b._transfo, nullptr);
        ASSERT_NE(c._transfo, nullptr);
        EXPECT_NE(b._transfo.get(), a._transfo.get());
        EXPECT_NE(c._transfo.get(), a._transfo.get());
        // One function each for a, b and c.
        EXPECT_EQ(PowerTransfo::live(), liveBefore + 3);

        // Only b changes: 0.5 cubed is 0.125, while a still gives 0.5 squared, 0.25. A shared
        // function would give 0.125 for both.
        b._transfo->setParams({3.0});
        EXPECT_FLOAT_EQ((*a._transfo)(0.5f), 0.25f);
        EXPECT_FLOAT_EQ((*b._transfo)(0.5f), 0.125f);

        c = c; // self-assignment keeps the palette
        EXPECT_EQ(c, a);

        QvPalette moved(std::move(c));
        EXPECT_EQ(moved, a);
        // The move hands c's function over; a clone would make the count four above the baseline.
        EXPECT_EQ(PowerTransfo::live(), liveBefore + 3);
    }
    EXPECT_EQ(PowerTransfo::live(), liveBefore);
}

TEST(QvPalette, SetTransfoTakesOwnershipAndNullMakesLinear)
{
    const int liveBefore = PowerTransfo::live();
    QvPalette p;
    auto* first = new PowerTransfo(2.0);
    p.setTransfo(first);
    EXPECT_EQ(p._transfo.get(), first);
    p.setTransfo(first); // the same object again is kept, not freed
    EXPECT_EQ(PowerTransfo::live(), liveBefore + 1);
    p.setTransfo(new PowerTransfo(0.5));
    // Still one above the baseline, not two: installing the second function freed the first.
    EXPECT_EQ(PowerTransfo::live(), liveBefore + 1);
    p.setTransfo(nullptr);
    EXPECT_EQ(p._transfo, nullptr);
    EXPECT_EQ(PowerTransfo::live(), liveBefore);
}

TEST(QvPalette, EqualityComparesEveryField)
{
    struct Case
    {
        const char* what;
        std::function<void(QvPalette&)> change;
    };
    // Every row must set a value that differs from the one in threeNodes(), or the palettes stay
    // equal and the row fails. The last row compares a palette that has a transfer function with
    // one that has none.
    const std::vector<Case> cases = {
        {"crop min", [](QvPalette& p) { p._cropMinInt = 1; }},
        {"crop max", [](QvPalette& p) { p._cropMaxInt = 1000; }},
        {"name", [](QvPalette& p) { p._name = "Ice"; }},
        {"high colour", [](QvPalette& p) { p._highSignalCol._g = 0.5f; }},
        {"low colour", [](QvPalette& p) { p._lowSignalCol._r = 0.5f; }},
        {"saturation", [](QvPalette& p) { p._saturationSignal = false; }},
        {"node position", [](QvPalette& p) { p._nodes[1]._val = 0.6f; }},
        {"node colour", [](QvPalette& p) { p._nodes[2]._col._b = 0.1f; }},
        {"node count", [](QvPalette& p) { p._nodes.pop_back(); }},
        {"transfer added", [](QvPalette& p) { p.setTransfo(new PowerTransfo(2.0)); }},
    };
    const QvPalette base = threeNodes();
    // Two separately built fixtures must be equal first; otherwise the inequalities below would
    // prove nothing about the changed field.
    EXPECT_TRUE(base == threeNodes());
    for (const Case& c : cases) {
        QvPalette other = threeNodes();
        c.change(other);
        EXPECT_FALSE(base == other) << c.what;
        EXPECT_TRUE(base != other) << c.what;
    }
}

TEST(QvPalette, EqualityOfTransferFunctions)
{
    struct Case
    {
        double exponentA;
        qv::PalTransfoType kindA;
        double exponentB;
        qv::PalTransfoType kindB;
        bool equal;
    };
    const Case cases[] = {
        {2.0, qv::PTGAMMA, 2.0, qv::PTGAMMA, true},
        {2.0, qv::PTGAMMA, 2.5, qv::PTGAMMA, false},
        {2.0, qv::PTGAMMA, 2.0, qv::PTSIGMOID, false},
    };
    for (const Case& c : cases) {
        QvPalette a = threeNodes();
        QvPalette b = threeNodes();
        a.setTransfo(new PowerTransfo(c.exponentA, c.kindA));
        b.setTransfo(new PowerTransfo(c.exponentB, c.kindB));
        EXPECT_EQ(a == b, c.equal) << c.exponentB << " kind " << c.kindB;
        // The tolerance does not help here: exponents 2.0 and 2.5 are further apart than 0.01, and
        // a different kind counts as different even when the exponents match.
        EXPECT_EQ(a.isCloseTo(b, 0.01f), c.equal) << c.exponentB << " kind " << c.kindB;
    }
}

TEST(QvPalette, IsCloseToAllowsSmallNumericDifferences)
{
    struct Case
    {
        const char* what;
        std::function<void(QvPalette&)> change;
        bool close;
    };
    // Every ordered comparison with NaN is false, so a check that only rejects when the difference
    // exceeds the tolerance would accept it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // With a tolerance of 0.01, 0.009 passes and 0.02 fails; the values keep off the limit itself
    // so that float rounding cannot decide a row. The tolerance covers positions and colours only:
    // a crop bound moved from 900 to 901 already fails, as does a change of name, flag or node
    // count.
    const std::vector<Case> cases = {
        {"identical", [](QvPalette&) {}, true},
        {"node position within", [](QvPalette& p) { p._nodes[1]._val += 0.009f; }, true},
        {"node colour within", [](QvPalette& p) { p._nodes[1]._col._g = 0.009f; }, true},
        {"signal colour within", [](QvPalette& p) { p._highSignalCol._g = 0.009f; }, true},
        {"node position beyond", [](QvPalette& p) { p._nodes[1]._val += 0.02f; }, false},
        {"node colour beyond", [](QvPalette& p) { p._nodes[0]._col._r = 0.02f; }, false},
        {"signal colour beyond", [](QvPalette& p) { p._lowSignalCol._b = 0.5f; }, false},
        {"NaN position", [nan](QvPalette& p) { p._nodes[0]._val = nan; }, false},
        {"crop moved by one", [](QvPalette& p) { p._cropMaxInt += 1; }, false},
        {"name", [](QvPalette& p) { p._name = "Ice"; }, false},
        {"saturation", [](QvPalette& p) { p._saturationSignal = false; }, false},
        {"node count", [](QvPalette& p) { p._nodes.pop_back(); }, false},
    };
    const QvPalette base = threeNodes();
    for (const Case& c : cases) {
        QvPalette other = threeNodes();
        c.change(other);
        EXPECT_EQ(base.isCloseTo(other, 0.01f), c.close) << c.what;
        // Asked both ways round, because closeness has to be symmetric.
        EXPECT_EQ(other.isCloseTo(base, 0.01f), c.close) << c.what;
    }
}

TEST(QvPalette, AdjustNodeValuesPlacesEndsAndScalesInteriorNodes)
{
    struct Case
    {
        const char* what;
        std::vector<float> before;
        float first;
        float last;
        std::vector<float> after;
    };
    // An interior node keeps its fraction of the old span. In the uneven row the span is 1 - 0.2 =
    // 0.8, so 0.3 lies at 0.1 / 0.8 = 0.125 and lands at 0.125 * 0.5 = 0.0625. Where the old ends
    // coincide the span is zero and no fraction exists, so nodes are spread by index: 0.9 * 1/3 =
    // 0.3, then 0.6.
    const std::vector<Case> cases = {
        {"two nodes", {0.f, 1.f}, 0.25f, 0.75f, {0.25f, 0.75f}},
        {"interior keeps its fraction", {0.f, 0.5f, 1.f}, 0.2f, 0.6f, {0.2f, 0.4f, 0.6f}},
        {"uneven interior", {0.2f, 0.3f, 0.7f, 1.f}, 0.f, 0.5f, {0.f, 0.0625f, 0.3125f, 0.5f}},
        {"stretch to the full range", {0.1f, 0.3f, 0.9f}, 0.f, 1.f, {0.f, 0.25f, 1.f}},
        {"ends that coincide spread the interior", {0.4f, 0.4f, 0.4f, 0.4f}, 0.f, 0.9f, {0.f, 0.3f, 0.6f, 0.9f}},
        {"positions outside 0..1 are kept", {0.f, 1.f}, 0.5f, 1.25f, {0.5f, 1.25f}},
        {"single node goes to first", {0.7f}, 0.1f, 0.9f, {0.1f}},
        {"empty palette", {}, 0.1f, 0.9f, {}},
    };
    for (const Case& c : cases) {
        QvPalette p;
        // The colour is derived from the position, so nodes at different positions have different
        // colours and a swap would show.
        for (float v : c.before)
            p._nodes.emplace_back(v, PalColor(v, 0.f, 1.f - v));
        const QvPalette original = p;
        p.adjustNodeValues(c.first, c.last);

        // Stops the test on a mismatch, since the loop below indexes both vectors up to this size.
        ASSERT_EQ(p._nodes.size(), c.after.size()) << c.what;
        for (std::size_t i = 0; i < c.after.size(); ++i) {
            EXPECT_NEAR(p._nodes[i]._val, c.after[i], 1e-6f) << c.what << " node " << i;
            EXPECT_EQ(p._nodes[i]._col, original._nodes[i]._col) << c.what << " node " << i;
        }
        if (!c.after.empty()) {
            // The ends are compared exactly, unlike the interior with its 1e-6 allowance: they
            // must be the given values themselves, not results rounded by the scaling.
            EXPECT_EQ(p._nodes.front()._val, c.first) << c.what;
            // With a single node, back() is the same node as front() and holds first, not last.
            if (c.after.size() > 1) {
                EXPECT_EQ(p._nodes.back()._val, c.last) << c.what;
            }
        }
        EXPECT_EQ(p._cropMinInt, original._cropMinInt) << c.what;
        EXPECT_EQ(p._cropMaxInt, original._cropMaxInt) << c.what;
    }
}

} // namespace
