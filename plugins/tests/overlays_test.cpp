/*
 * Checks the decisions of the two overlay plug-ins without a viewer: when they refuse to activate,
 * when distortions apply and when text is shown. Plug-in, GUI and fake host are mounted together;
 * a test sets the host's data, activates through the button or directly, and reads the result from
 * the plug-in state, the scripted dialogs and the host's records. The column mapping is checked on
 * its own, as a static function.
 */
#include "overlayhost.h"
#include "plugbundlebox.h"
#include "plugfibercenters.h"
#include "pluginguibundlebox.h"
#include "pluginguifibercenters.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>

#include <cmath>
#include <gtest/gtest.h>

namespace {
namespace overlays {

using BundleBox = qv::test::Mounted<qv::PlugBundleBox, qv::PluginGuiBundleBox, qv::test::OverlayHost>;
using FibreCentres = qv::test::Mounted<qv::PlugFiberCenters, qv::PluginGuiFiberCenters, qv::test::OverlayHost>;

// A new host has an empty bundle box, which stands for missing data. Unlike a failure during
// painting, this warning opens within the activation itself, so its answer is queued before the
// button is switched and no event pass is needed.
TEST(BundleBox, ActivationWithoutBundleDataWarnsOnceAndStaysOff)
{
    BundleBox m;
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    m.host.clearRecords();
    m.gui->button()->setChecked(true);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("No fiber bundle data available."));
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_FALSE(m.gui->button()->isChecked());
}

TEST(BundleBox, ContextDecidesTheDistortionAtActivation)
{
    BundleBox m;
    m.host.bundleBox = {1, 2, 30, 40};
    // loadMovie() at the end of each round switches the plug-in off, so the second activation
    // decides afresh. The host offers no distortions here: activation goes by the context alone.
    for (auto context : {qv::ENV_RAW, qv::ENV_IMP}) {
        m.host.context = context;
        m.plugin->activate(true);
        EXPECT_EQ(m.plugin->getDisplayWithDistortions(), context == qv::ENV_RAW);
        EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
        m.plugin->loadMovie();
        EXPECT_FALSE(m.plugin->isActivated());
    }
}

TEST(BundleBox, RawColumnMapping)
{
    // With 101 columns the last one is 100, so column 25 lies exactly a quarter of the way across.
    const float W = 101.0f;
    // Symmetric phases: the centre stays, the edges stay, a column between moves outwards.
    EXPECT_NEAR(qv::PlugBundleBox::rawColumn(50.0f, W, -1.0, 1.0), 50.0f, 1e-3);
    EXPECT_NEAR(qv::PlugBundleBox::rawColumn(100.0f, W, -1.0, 1.0), 100.0f, 1e-3);
    // The sines span 2 * sin(1), so a quarter of it is added to sin(-1); the result is about
    // column 28.3.
    const double expected = (std::asin(std::sin(-1.0) + 0.25 * 2 * std::sin(1.0)) + 1.0) / 2.0 * 100.0;
    EXPECT_NEAR(qv::PlugBundleBox::rawColumn(25.0f, W, -1.0, 1.0), expected, 1e-3);
    // Phases past the quarter period would take asin out of its domain: clamped.
    EXPECT_TRUE(std::isfinite(qv::PlugBundleBox::rawColumn(99.0f, W, -2.0, 2.5)));
}

TEST(FibreCentres, ActivationWithoutCentresWarnsEvenWithARegion)
{
    FibreCentres m;
    auto* rect = new qv::RoiRectangle;
    rect->addHandle(0.1f, 0.1f);
    rect->addHandle(0.5f, 0.5f);
    // The region is present to show that it does not stand in for missing centres at activation.
    m.host.roiManager.add(rect);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    m.gui->button()->setChecked(true);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
    EXPECT_FALSE(m.plugin->isActivated());
    // The list starts with a foreign entry to show that the call replaces the content and does not
    // append to it.
    std::list<QString> groups {QStringLiteral("x")};
    m.plugin->getBelongedExclusionList(groups);
    EXPECT_EQ(groups, (std::list<QString> {QStringLiteral("fibers")}));
}

TEST(FibreCentres, NoImageNoText)
{
    FibreCentres m;
    // One centre, given as x and y, is enough to activate; the missing image alone then keeps the
    // text away.
    m.host.worldCenters = {0.5f, 0.5f};
    m.host.imageLoaded = false;
    m.plugin->activate(true);
    m.plugin->redraw();
    EXPECT_TRUE(m.host.osdLines.empty());
}

} // namespace overlays
} // namespace
