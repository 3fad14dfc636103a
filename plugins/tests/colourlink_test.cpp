/*
 * Checks how players that share one GUI pass palettes to each other, and that sharing and the
 * automatic LUT switch each other off. A palette set on a member's host travels to the other
 * members, and each receiver rescales the node positions to its own intensity window while keeping
 * its window bounds. The GUI and its member list are the shared state: a player takes the focus
 * before the button acts for it, and a destroyed plug-in leaves the list.
 */
#include "palettehost.h"
#include "plugautocontrast.h"
#include "plugcolourlink.h"
#include "pluginguiautocontrast.h"
#include "pluginguicolourlink.h"

#include <libaddonapi/wpluginpanel.h>

#include <scripteddialogs.h>

#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>

namespace {
namespace colourlinktest {

using qv::PlugColourLink;
using qv::PluginGuiColourLink;
using qv::test::PaletteHost;

// The extra node goes in at index 1, the one the tests read back. Its position is a fraction of
// the window, so 0.25 in 0 to 1000 lies 250 above the low end.
qv::QvPalette window(int lo, int hi, float node)
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = lo;
    p._cropMaxInt = hi;
    p._nodes.insert(p._nodes.begin() + 1, qv::PalNode(node, qv::PalColor(1, 0, 0)));
    return p;
}

// Players sharing one GUI, as the plug-in manager sets them up.
struct Players
{
    std::unique_ptr<qv::WPluginPanel> panel;
    std::unique_ptr<PluginGuiColourLink> gui;
    PaletteHost hosts[3];
    std::unique_ptr<PlugColourLink> plugins[3];

    Players()
    {
        qv::test::ensureGuiApplication();
        panel.reset(new qv::WPluginPanel);
        gui.reset(new PluginGuiColourLink);
        gui->createUserInterface(panel.get());
        for (int i = 0; i < 3; ++i) {
            plugins[i].reset(new PlugColourLink(&hosts[i]));
            hosts[i].players.push_back(plugins[i].get());
            plugins[i]->setGui(gui.get());
            plugins[i]->init();
        }
    }
    ~Players()
    {
        // The plug-ins go before the GUI because each one holds a pointer to it and leaves its
        // member list on destruction. The panel, declared first, outlives them all.
        for (auto& p : plugins)
            p.reset();
        gui.reset();
    }
    void share(int i)
    {
        // The button belongs to all three players, so the focus must be set first to say whom the
        // click is for. The click toggles: a second call for the same player takes it out again.
        plugins[i]->focusOn();
        gui->enable(true);
        gui->button()->click();
    }
};

TEST(ColourLink, NodesKeepTheirIntensityOffsetsInTheReceiverWindow)
{
    struct Case
    {
        int g, f, A, B;
        float node, expected;
    };
    // First row: 0.25 of a width of 1000 is 250 above the low end, and 250 of the receiver's 2000
    // gives 0.125. Second row, with negative low ends: 0.5 stands for intensity 100, which is 300
    // above -200, and 300 of 800 gives 0.375. A window of zero width offers no scale to divide by,
    // hence the plain copy.
    const Case cases[] = {
        {0, 1000, 500, 2500, 0.25f, 0.125f}, {-100, 300, -200, 600, 0.5f, 0.375f},
        {0, 1000, 0, 100, 0.5f, 1.0f},   // beyond the receiver's window: clamped
        {0, 1000, 0, 0, 0.3f, 0.3f},     // zero-width receiver window: copied
        {500, 500, 0, 1000, 0.3f, 0.3f}, // zero-width sender window: copied
    };
    for (const Case& c : cases) {
        PaletteHost host;
        host.palette = window(c.A, c.B, 0.5f);
        // Set on the receiver's side only, to show below that forwarding leaves this flag as it
        // was.
        host.palette._saturationSignal = true;
        PlugColourLink receiver(&host);
        receiver.forwardPalette(window(c.g, c.f, c.node));
        ASSERT_EQ(host.palette._nodes.size(), 3u);
        EXPECT_NEAR(host.palette._nodes[1]._val, c.expected, 1e-6) << c.g << " " << c.f << " " << c.A << " " << c.B;
        EXPECT_EQ(host.palette._cropMinInt, c.A);
        EXPECT_EQ(host.palette._cropMaxInt, c.B);
        EXPECT_TRUE(host.palette._saturationSignal);
        EXPECT_TRUE(host.subscribed(&receiver, qv::PCB_PALMODIFIED));
    }
}

TEST(ColourLink, JoinerTakesTheFirstMembersPaletteAndChangesTravelOnce)
{
    Players p;
    p.hosts[0].palette = window(0, 1000, 0.25f);
    p.hosts[1].palette = window(500, 2500, 0.9f);
    p.hosts[2].palette = window(0, 1000, 0.7f);
    p.share(0);
    p.share(1);
    EXPECT_NEAR(p.hosts[1].palette._nodes[1]._val, 0.125f, 1e-6);
    EXPECT_EQ(p.hosts[1].palette._cropMinInt, 500);
    EXPECT_EQ(p.gui->members().size(), 2u);

    // A change in the second player reaches the first, not the third.
    qv::QvPalette changed = p.hosts[1].palette;
    changed._nodes[1]._val = 0.25f;
    changed._name = QStringLiteral("Shared");
    // Cleared so that the counts below cover this one change. One call on each host proves that
    // the forwarded palette is not sent back to the player it came from.
    p.hosts[0].clearRecords();
    p.hosts[1].clearRecords();
    p.hosts[1].setPalette(changed);
    EXPECT_EQ(p.hosts[0].palette._name, QStringLiteral("Shared"));
    EXPECT_NEAR(p.hosts[0].palette._nodes[1]._val, 0.5f, 1e-6);
    EXPECT_EQ(p.hosts[0].palette._cropMaxInt, 1000);
    EXPECT_EQ(std::count(p.hosts[0].calls.begin(), p.hosts[0].calls.end(), "setPalette"), 1);
    EXPECT_EQ(std::count(p.hosts[1].calls.begin(), p.hosts[1].calls.end(), "setPalette"), 1);
    EXPECT_NE(p.hosts[2].palette._name, QStringLiteral("Shared"));

    // Leaving by the button: no longer receives.
    p.share(0);
    EXPECT_FALSE(p.plugins[0]->isActivated());
    EXPECT_EQ(p.gui->members().size(), 1u);
    changed._name = QStringLiteral("Later");
    p.hosts[1].setPalette(changed);
    EXPECT_EQ(p.hosts[0].palette._name, QStringLiteral("Shared"));
}

TEST(ColourLink, DestroyedMemberLeavesTheList)
{
    Players p;
    p.share(0);
    p.share(2);
    ASSERT_EQ(p.gui->members().size(), 2u);
    p.plugins[0].reset();
    EXPECT_EQ(p.gui->members().size(), 1u);
    // With the first plug-in gone, a change in the remaining member must go through without
    // touching a pointer to the destroyed one.
    p.hosts[2].setPalette(window(0, 10, 0.5f));
    EXPECT_EQ(p.hosts[2].palette._cropMaxInt, 10);
}

TEST(ColourLink, AutomaticLutAndSharingExcludeEachOther)
{
    qv::test::ensureGuiApplication();
    PaletteHost host;
    host.palette = window(0, 1000, 0.5f);
    host.imageWidth = 16;
    host.imageHeight = 16;
    qv::WPluginPanel panel;
    PluginGuiColourLink linkGui;
    linkGui.createUserInterface(&panel);
    qv::PluginGuiAutoContrast autoGui;
    autoGui.createUserInterface(&panel);
    PlugColourLink link(&host);
    qv::PlugAutoContrast autoLut(&host);
    host.players = {&link, &autoLut};
    link.setGui(&linkGui);
    autoLut.setGui(&autoGui);
    link.init();
    autoLut.init();

    link.activate(true);
    EXPECT_TRUE(link.isActivated());
    autoLut.activate(true);
    EXPECT_TRUE(autoLut.isActivated());
    EXPECT_FALSE(link.isActivated());
    EXPECT_TRUE(linkGui.members().empty());
    link.activate(true);
    EXPECT_FALSE(autoLut.isActivated());
    // Being switched off includes giving up the frame callback, or new frames would still reach
    // the automatic LUT while the palette is shared.
    EXPECT_FALSE(host.subscribed(&autoLut, qv::PCB_FRAMECHANGED));
}

} // namespace colourlinktest
} // namespace
