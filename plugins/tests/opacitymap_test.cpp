/*
 * Tests the opacity map plug-in from its palette arithmetic up to mouse drags on its plots. The
 * first tests call the plug-in's slots, or click its buttons, and read the result from the palette
 * kept by the fake host. The later ones use Plots, which opens the real window, so that a drag on
 * a canvas passes through the plot's signal to the plug-in and on to the palette. Pixel positions
 * are obtained from axis values with toCanvas(), which needs a window that has been laid out.
 */
#include "palettehost.h"
#include "pluginguiopacitymap.h"
#include "plugintestsupport.h"
#include "plugopacitymap.h"
#include "wopacitymap.h"

#include <libaddonapi/configtoolbutton.h>
#include <libbasics/paltransfo.h>

#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>

#include <cmath>

namespace {
namespace opacitymaptest {

using qv::test::PaletteHost;
using qv::test::ScriptedDialogs;
using OpacityMap = qv::test::Mounted<qv::PlugOpacityMap, qv::PluginGuiOpacityMap, PaletteHost>;

// Builds a grey palette over the crop range lo .. hi. Node values are fractions of that range:
// with 0 .. 4000, a node at 0.25 stands for the level 1000.
qv::QvPalette palette(int lo, int hi, std::vector<float> nodes)
{
    qv::QvPalette p;
    p._cropMinInt = lo;
    p._cropMaxInt = hi;
    for (float v : nodes)
        p._nodes.emplace_back(v, qv::PalColor(v, v, v));
    return p;
}

// Counts the palette writes in the host's call record, which tells a skipped write from one that
// stores equal values.
int paletteChanges(const PaletteHost& h) { return int(std::count(h.calls.begin(), h.calls.end(), "setPalette")); }

// The end nodes go to the new window, clamped to the crop range, and inner nodes keep their
// relative place. In "full range" the middle node is at (0.5 - 0.2) / (0.6 - 0.2) = 0.75 of the
// old span, hence at 0.75 of the new span 0 .. 1. With no old span there is no such ratio, and the
// middle node goes to the lower end. A window equal to the present one writes nothing.
TEST(OpacityMap, WindowChangesMoveTheEndNodes)
{
    struct Case
    {
        const char* name;
        std::vector<float> nodes;
        double vmin, vmax;
        std::vector<float> expected;
        bool written;
    };
    const Case cases[] = {
        {"full range", {0.2f, 0.5f, 0.6f}, -50, 5000, {0.f, 0.75f, 1.f}, true},
        {"inner", {0.f, 0.5f, 1.f}, 1000, 3000, {0.25f, 0.5f, 0.75f}, true},
        {"no old span", {0.5f, 0.5f, 0.5f}, 1000, 3000, {0.25f, 0.25f, 0.75f}, true},
        {"unchanged", {0.25f, 0.5f, 0.75f}, 1000, 3000, {0.25f, 0.5f, 0.75f}, false},
    };
    for (const Case& c : cases) {
        PaletteHost host;
        host.palette = palette(0, 4000, c.nodes);
        qv::PlugOpacityMap plugin(&host);
        // Drops what was recorded during construction, so that only the calls of winChanged() are
        // counted.
        host.clearRecords();
        plugin.winChanged(c.vmin, c.vmax);
        EXPECT_EQ(paletteChanges(host), c.written ? 1 : 0) << c.name;
        ASSERT_EQ(host.palette._nodes.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_FLOAT_EQ(host.palette._nodes[i]._val, c.expected[i]) << c.name << " " << i;
        EXPECT_EQ(host.palette._cropMaxInt, 4000);
    }
}

TEST(OpacityMap, TransferFunctionsChangeInPlaceOrReplace)
{
    PaletteHost host;
    host.palette = palette(0, 4000, {0.f, 1.f});
    qv::PlugOpacityMap plugin(&host);
    plugin.gammaChanged(2.0);
    ASSERT_TRUE(host.palette._transfo);
    EXPECT_EQ(host.palette._transfo->type(), qv::PTGAMMA);
    plugin.gammaChanged(0.5);
    std::vector<double> p;
    host.palette._transfo->getParams(p);
    EXPECT_EQ(p, std::vector<double> {0.5});
    // The palette stores the control points as x, y pairs, while the slot takes all x and then all
    // y. The vector p can be reused because getParams() replaces its content.
    plugin.sigmoidChanged({0, 0.2, 0.5, 0.8, 1}, {0, 0.1, 0.5, 0.9, 1});
    EXPECT_EQ(host.palette._transfo->type(), qv::PTSIGMOID);
    host.palette._transfo->getParams(p);
    EXPECT_EQ(p, (std::vector<double> {0, 0, 0.2, 0.1, 0.5, 0.5, 0.8, 0.9, 1, 1}));
    plugin.linear();
    EXPECT_FALSE(host.palette._transfo);
}

// Activation and config mode end separately: closing the window ends only config mode and enables
// the button again, while closeMovie() deactivates the plug-in and removes the transfer function.
// The palette has a gamma function before the click, so the window must open with the gamma button
// selected and the value 2 in its label.
TEST(OpacityMap, ActivationOpensTheWindowAndClosingLeavesConfigMode)
{
    OpacityMap m;
    m.host.palette = palette(0, 4095, {0.f, 1.f});
    m.host.palette.setTransfo(new qv::FGamma(2.0));
    m.gui->button()->click();
    ASSERT_TRUE(m.plugin->isActivated());
    ASSERT_TRUE(m.plugin->window());
    EXPECT_TRUE(m.plugin->inConfigMode());
    EXPECT_FALSE(m.gui->button()->isEnabled());
    EXPECT_EQ(m.plugin->window()->getSelectedButtonId(), 1);
    EXPECT_EQ(m.plugin->window()->plotAlpha->gammaLabel(), QStringLiteral("Gamma=2"));
    m.plugin->window()->close();
    EXPECT_FALSE(m.plugin->inConfigMode());
    EXPECT_TRUE(m.gui->button()->isEnabled());
    EXPECT_TRUE(m.plugin->isActivated());
    m.plugin->closeMovie();
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_FALSE(m.host.palette._transfo);
}

TEST(OpacityMap, RadioButtonsDriveThePlotAndReset)
{
    OpacityMap m;
    m.host.palette = palette(0, 4095, {0.f, 1.f});
    m.gui->button()->click();
    qv::WOpacityMap* w = m.plugin->window();
    ASSERT_TRUE(w);
    w->radioButtonGamma->click();
    EXPECT_EQ(w->plotAlpha->functionType(), qv::PTGAMMA);
    ASSERT_TRUE(m.host.palette._transfo);
    EXPECT_EQ(m.host.palette._transfo->type(), qv::PTGAMMA);
    // Selecting a button by id changes only the selection. The plot keeps its gamma function until
    // a button is clicked.
    w->setSelectedButtonId(2);
    EXPECT_EQ(w->getSelectedButtonId(), 2);
    EXPECT_EQ(w->plotAlpha->functionType(), qv::PTGAMMA);
    w->radioButtonSigmoid->click();
    // The spy is attached after the click on the sigmoid button, so the one signal counted comes
    // from the reset.
    QSignalSpy spy(w->plotAlpha, &qv::PlotOpacityMap::sigmoidChanged);
    w->pushButtonReset->click();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].value<QVector<double>>(), (QVector<double> {0, 0.25, 0.5, 0.75, 1}));
    EXPECT_EQ(spy[0][1].value<QVector<double>>(), (QVector<double> {0, 0, 0.5, 1, 1}));
}

// All pixels have the same value, so the guess has no span to turn into a window. The palette must
// come out equal to the copy taken before the call.
TEST(OpacityMap, GuessOnFlatImageWarnsAndChangesNothing)
{
    OpacityMap m;
    m.host.palette = palette(0, 4095, {0.1f, 0.9f});
    m.host.imageWidth = 64;
    m.host.imageHeight = 64;
    m.host.pixelValue = 0.02f;
    ScriptedDialogs dialogs;
    // The answer is prepared first because the warning is raised inside bestGuess().
    dialogs.answerBox();
    const qv::QvPalette before = m.host.palette;
    m.plugin->bestGuess();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot apply \"Guess\""));
    EXPECT_TRUE(m.host.palette == before);
}

TEST(OpacityMap, GuessWithLinearMovesOnlyTheWindowAndWithGammaFitsIt)
{
    OpacityMap m;
    m.host.palette = palette(0, 4095, {0.f, 1.f});
    m.host.imageWidth = 200;
    m.host.imageHeight = 200;
    // The sampled values run from 1000 to 1000 + 192 * 5 + 24 = 1984. In a crop range of 0 .. 4095
    // that is about 0.24 .. 0.48, which the limits 0.2 and 0.6 below enclose.
    m.host.pixelValueAt = [](unsigned x, unsigned y) { return float(1000 + x * 5 + y / 8) / 65535.f; };
    m.plugin->bestGuess();
    EXPECT_FALSE(m.host.palette._transfo);
    EXPECT_GT(m.host.palette._nodes.front()._val, 0.2f);
    EXPECT_LT(m.host.palette._nodes.back()._val, 0.6f);
    // With a gamma function present the guess fits its parameter as well. The pixel values are
    // spread almost evenly, so 3 must go back to about 1.
    m.host.palette.setTransfo(new qv::FGamma(3.0));
    m.plugin->bestGuess();
    std::vector<double> p;
    m.host.palette._transfo->getParams(p);
    EXPECT_NEAR(p[0], 1.0, 0.1);
}

// Drags on the canvas: a press with QTest, moves as mouse-move events.
struct Plots
{
    // Members are destroyed in reverse order: the window goes first, then the plug-in, and last
    // the host that the plug-in points to.
    PaletteHost host;
    std::unique_ptr<qv::PlugOpacityMap> plugin;
    // Made by the plug-in, which never deletes it.
    std::unique_ptr<qv::WOpacityMap> window;

    // The application object must exist before any widget, and window() is asked for only after
    // configure(). The window is resized and shown and its events are processed before a test
    // runs, so that axis values map to final pixel positions.
    Plots()
    {
        qv::test::ensureGuiApplication();
        host.palette = palette(0, 4095, {0.f, 1.f});
        plugin.reset(new qv::PlugOpacityMap(&host));
        plugin->configure();
        window.reset(plugin->window());
        window->resize(600, 700);
        window->show();
        window->setXAxesRange(0, 4095);
        QCoreApplication::processEvents();
    }
    // Draws the ramp (0, 0), (a, 0), (b, 1), (4095, 1): handle A is its foot at height 0, and
    // handle B its top at height 1.
    void ramp(double a, double b) { window->updateCurveWindow({0, a, b, 4095}, {0, 0, 1, 1}); }
    // Sends exactly one move, so a test can count the signals of a drag. QTest::mouseMove() takes
    // no button, so the event is built by hand with the left button held.
    static void drag(qv::PlotCurvePicker* plot, QPoint from, QPoint to)
    {
        QTest::mousePress(plot->canvas(), Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, to, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(plot->canvas(), &move);
        QTest::mouseRelease(plot->canvas(), Qt::LeftButton, Qt::NoModifier, to);
    }
    // Position of handle 0 (A) or 1 (B) in axis values, comparable with the arguments of
    // winChanged().
    QPointF handle(int i) const { return window->plotWindow->curveCtrl()->sample(std::size_t(i)); }
};

// The handles stay at least 1 apart. A dragged handle pushes the other while there is room: A at
// 3000 moves B from 2000 to 3001. At the end of the axis B cannot give way, so A stops at B - 1 =
// 3999. That rule holds even if A leaves the axis: with B at 0.5, A ends at -0.5.
TEST(PlotLutWindow, HandlesKeepTheirOrder)
{
    struct Case
    {
        const char* name;
        double a, b;
        int dragged;
        double target;           // axis value dragged to (past the ends: clamped)
        double expectA, expectB; // NAN: the dragged handle's mapped value
    };
    const double mapped = std::nan("");
    const Case cases[] = {
        {"A pushes B", 1000, 2000, 0, 3000, mapped, mapped},      {"A at the end", 1000, 4000, 0, 5000, 3999, 4000},
        {"B pushes A", 100, 1000, 1, 50, mapped, mapped},         {"B at the start", 100, 1000, 1, -100, 100, 101},
        {"A past B near the end", 0.25, 0.5, 0, 5000, -0.5, 0.5},
    };
    for (const Case& c : cases) {
        Plots p;
        p.ramp(c.a, c.b);
        QSignalSpy spy(p.window->plotWindow, &qv::PlotLutWindow::winChanged);
        qv::PlotLutWindow* plot = p.window->plotWindow;
        const QPoint from = plot->toCanvas(c.dragged == 0 ? c.a : c.b, c.dragged == 0 ? 0 : 1);
        p.drag(plot, from, plot->toCanvas(c.target, 0.5));
        ASSERT_EQ(plot->selectedPoint(), c.dragged) << c.name;
        ASSERT_EQ(spy.count(), 1) << c.name;
        const double a = spy[0][0].toDouble();
        const double b = spy[0][1].toDouble();
        if (std::isnan(c.expectA)) {
            const double moved = c.dragged == 0 ? a : b;
            // The mouse moves in whole pixels, each worth several axis units, so the target is
            // only met within 4095 / 300 = 13.65.
            EXPECT_NEAR(moved, c.target, 4095.0 / 300) << c.name;
            EXPECT_DOUBLE_EQ(b - a, 1.0) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(a, c.expectA) << c.name;
            EXPECT_DOUBLE_EQ(b, c.expectB) << c.name;
        }
        EXPECT_DOUBLE_EQ(p.handle(0).x(), a);
        EXPECT_DOUBLE_EQ(p.handle(1).x(), b);
    }
}

TEST(PlotLutWindow, PressFarFromTheHandlesSelectsNothingButStillReports)
{
    Plots p;
    p.ramp(1000, 2000);
    qv::PlotLutWindow* plot = p.window->plotWindow;
    QSignalSpy spy(plot, &qv::PlotLutWindow::winChanged);
    const QPoint b = plot->toCanvas(2000, 1);
    // Nine pixels below B still catches it, and the selection remains after the release.
    QTest::mousePress(plot->canvas(), Qt::LeftButton, Qt::NoModifier, b + QPoint(0, 9));
    EXPECT_EQ(plot->selectedPoint(), 1);
    EXPECT_TRUE(plot->cursorShown());
    QTest::mouseRelease(plot->canvas(), Qt::LeftButton, Qt::NoModifier, b + QPoint(0, 9));
    p.drag(plot, b + QPoint(0, 9), b + QPoint(40, 9));
    EXPECT_EQ(plot->selectedPoint(), 1);
    // B has moved to the right by now, so this press is far from both handles. The drag still
    // emits winChanged(), with A unchanged at 1000.
    p.drag(plot, b + QPoint(-14, 14), b + QPoint(60, 0));
    EXPECT_EQ(plot->selectedPoint(), -1);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[1][0].toDouble(), 1000.0);
}

// The gamma is the one whose curve passes through the mouse position: 0.25 ^ 0.5 = 0.5 gives 0.5.
// Positions off the plot are clamped to 0 .. 1, where the formula log(y) / log(x) degenerates. The
// result is then 1e-10 or 1e10, or 1 where x is 1 or both are 0.
TEST(PlotOpacityMap, GammaDragsTable)
{
    struct Case
    {
        double x, y, gamma, tolerance;
        const char* label;
    };
    const Case cases[] = {
        {0.25, 0.5, 0.5, 0.03, nullptr}, {-0.2, 0.5, 1e-10, 0, "Gamma=1e-10"}, {0.5, -0.2, 1e10, 0, "Gamma=1e+10"},
        {-0.2, -0.2, 1, 0, "Gamma=1"},   {1.2, 0.5, 1, 0, "Gamma=1"},          {0.5, 1.2, 1e-10, 0, "Gamma=1e-10"},
    };
    for (const Case& c : cases) {
        // A new window for each case, so that every drag starts from the point (0.5, 0.5).
        Plots p;
        qv::PlotOpacityMap* plot = p.window->plotAlpha;
        p.window->radioButtonGamma->click();
        QSignalSpy spy(plot, &qv::PlotOpacityMap::gammaChanged);
        p.drag(plot, plot->toCanvas(0.5, 0.5), plot->toCanvas(c.x, c.y));
        ASSERT_GE(spy.count(), 1);
        const double g = spy.back()[0].toDouble();
        // A tolerance of 0 marks the clamped cases, whose gamma does not depend on pixel rounding.
        if (c.tolerance > 0)
            EXPECT_NEAR(g, c.gamma, c.tolerance) << c.x << " " << c.y;
        else
            EXPECT_EQ(g, c.gamma) << c.x << " " << c.y;
        if (c.label) {
            EXPECT_EQ(plot->gammaLabel(), QString::fromLatin1(c.label));
        }
        // The handle stays at x = 0.5 and rides on the curve, so its height is 0.5 ^ gamma. The
        // palette must hold the same gamma as the last signal.
        EXPECT_DOUBLE_EQ(plot->curveCtrl()->sample(0).y(), std::pow(0.5, g));
        ASSERT_TRUE(p.host.palette._transfo);
        std::vector<double> params;
        p.host.palette._transfo->getParams(params);
        EXPECT_EQ(params[0], g);
    }
}

TEST(PlotOpacityMap, GammaPressAwayFromThePointSetsTheGammaAtOnce)
{
    Plots p;
    qv::PlotOpacityMap* plot = p.window->plotAlpha;
    p.window->radioButtonGamma->click();
    QSignalSpy spy(plot, &qv::PlotOpacityMap::gammaChanged);
    const QPoint point = plot->toCanvas(0.5, 0.5);
    const QPoint press = plot->toCanvas(0.25, 0.5);
    // Makes sure the press is not on the handle, otherwise the test would not cover a press beside
    // it.
    ASSERT_GT((press - point).manhattanLength(), 10);
    // No move follows: the press alone must emit the gamma and lift the handle to 0.5 ^ 0.5 =
    // 0.707.
    QTest::mousePress(plot->canvas(), Qt::LeftButton, Qt::NoModifier, press);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_NEAR(spy[0][0].toDouble(), 0.5, 0.03);
    EXPECT_EQ(plot->gammaLabel(), QStringLiteral("Gamma=0.5"));
    EXPECT_NEAR(plot->curveCtrl()->sample(0).y(), std::sqrt(0.5), 0.02);
}

TEST(PlotOpacityMap, SigmoidDragsKeepTheConstraints)
{
    Plots p;
    qv::PlotOpacityMap* plot = p.window->plotAlpha;
    p.window->radioButtonSigmoid->click();
    // Reads the control curve anew at each call, so it shows the state after the latest drag.
    // Indices 0, 1 and 2 are P1, P2 and P3.
    auto point = [&](int i) { return plot->curveCtrl()->sample(std::size_t(i)); };
    // P1 (0.25, 0) to the right of P3 (0.75, 1): P3 follows in x, P2 halfway.
    p.drag(plot, plot->toCanvas(0.25, 0), plot->toCanvas(0.9, 0.0));
    EXPECT_NEAR(point(0).x(), 0.9, 0.02);
    EXPECT_DOUBLE_EQ(point(2).x(), point(0).x());
    EXPECT_DOUBLE_EQ(point(1).x(), point(0).x());
    EXPECT_DOUBLE_EQ(point(1).y(), (point(0).y() + point(2).y()) / 2);

    // P1 and P3 coincide: dragging P2 leaves it on them.
    p.window->pushButtonReset->click();
    // P2 is put away from the other two, so finding it at (0.4, 0.6) afterwards shows that the
    // drag moved it there. The data is set behind the plot's back, so setDataPlot() and replot()
    // must run before the press can find P2 at (0.7, 0.2).
    plot->_dataSigmoid->setSigmoidInflexion(std::vector<double> {0.4, 0.7, 0.4}, std::vector<double> {0.6, 0.2, 0.6});
    plot->setDataPlot();
    plot->replot();
    p.drag(plot, plot->toCanvas(0.7, 0.2), plot->toCanvas(0.8, 0.1));
    EXPECT_EQ(plot->selectedPoint(), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(point(i).x(), 0.4) << i;
        EXPECT_DOUBLE_EQ(point(i).y(), 0.6) << i;
    }
    ASSERT_TRUE(p.host.palette._transfo);
    EXPECT_EQ(p.host.palette._transfo->type(), qv::PTSIGMOID);
}

// The palette has no transfer function, so the window opens in linear mode. There the control
// points are hidden, and a drag must emit neither signal.
TEST(PlotOpacityMap, LinearModeIgnoresTheMouse)
{
    Plots p;
    qv::PlotOpacityMap* plot = p.window->plotAlpha;
    QSignalSpy gamma(plot, &qv::PlotOpacityMap::gammaChanged);
    QSignalSpy sigmoid(plot, &qv::PlotOpacityMap::sigmoidChanged);
    p.drag(plot, plot->toCanvas(0.5, 0.5), plot->toCanvas(0.2, 0.8));
    EXPECT_EQ(gamma.count() + sigmoid.count(), 0);
    EXPECT_FALSE(plot->curveCtrl()->isVisible());
}

} // namespace opacitymaptest
} // namespace
