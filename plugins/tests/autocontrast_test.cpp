/*
 * Checks how the automatic contrast plug-in chooses sample pixels, reads them and moves the
 * palette's limits, on a fake host with a computed image. The image must be set before
 * initialize(), which lays out the x, y pairs in _pixindexes and one slot per pair in _tab;
 * _fillTab() then reads the values. Activation and frameChanged() lead to new limits in the host's
 * palette. The tests read and set the plug-in's and its helper's underscored members directly, so
 * changes to those reach here.
 */
#include "palettehost.h"
#include "plugautocontrast.h"
#include "pluginguiautocontrast.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>
#include <libutilkit/autocontrasthelper.h>

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>

#include <cmath>

namespace {
namespace autocontrasttest {

using AutoLut = qv::test::Mounted<qv::PlugAutoContrast, qv::PluginGuiAutoContrast, qv::test::PaletteHost>;

qv::QvPalette grey(int lo, int hi)
{
    qv::QvPalette p;
    p.initDefault();
    p._cropMinInt = lo;
    p._cropMaxInt = hi;
    return p;
}

// Pixel values as a ramp over x: value x * 100 / 65535.
void rampImage(qv::test::PaletteHost& host, int w, int h)
{
    // Column x holds the 16-bit value x * 100: column 16 gives 1600. The lowest value is 0, at x =
    // 0, which later tests rely on.
    host.imageWidth = w;
    host.imageHeight = h;
    host.pixelValueAt = [](unsigned x, unsigned) { return float(x * 100) / 65535.f; };
}

TEST(AutoContrast, GridWithoutFibres)
{
    AutoLut m;
    rampImage(m.host, 17, 9);
    m.plugin->initialize();
    EXPECT_FALSE(m.plugin->_fibermode);
    EXPECT_EQ(m.plugin->_tab.size(), 6u);
    // Steps of 8 over 17 by 9 pixels give x = 0, 8, 16 and y = 0, 8, listed column by column: six
    // pairs, twelve numbers.
    EXPECT_EQ(m.plugin->_pixindexes, (std::vector<std::uint32_t> {0, 0, 0, 8, 8, 0, 8, 8, 16, 0, 16, 8}));
}

TEST(AutoContrast, FibrePositionsOutsideTheImageAreDropped)
{
    AutoLut m;
    rampImage(m.host, 40, 40);
    // Pairs of x, y: (40, 3) and (5, 400) lie outside the 40 by 40 image, while (39, 39) is its
    // last pixel and stays.
    m.host.rasterFibers = {1, 2, 39, 39, 40, 3, 5, 400, 7, 8};
    m.plugin->initialize();
    EXPECT_TRUE(m.plugin->_fibermode);
    EXPECT_EQ(m.plugin->_pixindexes, (std::vector<std::uint32_t> {1, 2, 39, 39, 7, 8}));
    EXPECT_EQ(m.plugin->_tab.size(), 3u);
}

TEST(AutoContrast, MoreFibresThanAQuarterOfThePixelsAreSubsampled)
{
    AutoLut m;
    rampImage(m.host, 8, 8);
    // Every second column is a fibre: 32 of 64 pixels, where a quarter is 16. The even x checked
    // below shows that the samples are still taken from fibres.
    for (unsigned y = 0; y < 8; ++y)
        for (unsigned x = 0; x < 8; x += 2)
            m.host.rasterFibers.insert(m.host.rasterFibers.end(), {x, y});
    m.plugin->initialize();
    EXPECT_FALSE(m.plugin->_fibermode);
    ASSERT_EQ(m.plugin->_tab.size(), 16u);
    ASSERT_EQ(m.plugin->_pixindexes.size(), 32u);
    for (std::size_t i = 0; i < 32; i += 2)
        EXPECT_EQ(m.plugin->_pixindexes[i] % 2, 0u);
}

TEST(AutoContrast, SamplesAreRoundedSixteenBitValues)
{
    AutoLut m;
    rampImage(m.host, 17, 9);
    // Column 8 gives 8000.6, which must round to 8001 and not be cut to 8000; column 0 gives 0.6,
    // so 1.
    m.host.pixelValueAt = [](unsigned x, unsigned) { return x == 16 ? 1.f : float(x * 1000 + 0.6) / 65535.f; };
    m.plugin->initialize();
    m.plugin->_fillTab();
    EXPECT_EQ(m.plugin->_tab[0], 1);
    EXPECT_EQ(m.plugin->_tab[2], 8001);
    EXPECT_EQ(m.plugin->_tab[4], -1); // 65535 as a 16-bit pattern
}

TEST(AutoContrast, FollowsFramesAndRestartsFilteringOnJumps)
{
    AutoLut m;
    rampImage(m.host, 64, 8);
    m.host.palette = grey(0, 4095);
    m.plugin->_autocontrasthelper->_useTimeFiltering = true;
    m.gui->button()->click();
    ASSERT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_FRAMECHANGED));
    // Activation runs the first frame at once.
    EXPECT_NE(m.host.palette._cropMaxInt, 4095);
    EXPECT_TRUE(m.plugin->_autocontrasthelper->_initialized);

    struct Step
    {
        int frame;
        bool restarts;
    };
    // Starting from frame 0, moves of +4 and -4 keep the filter going and moves of +5 (0 to 5, 5
    // to 10) restart it.
    const Step steps[] = {{4, false}, {0, false}, {5, true}, {1, false}, {5, false}, {10, true}};
    int last = 0;
    for (const Step& s : steps) {
        m.plugin->_autocontrasthelper->_initialized = true;
        // A planted lower limit far from the samples' 0 makes the two outcomes differ: only a
        // restart lands on 0 at once.
        m.plugin->_autocontrasthelper->_minFiltered = -5000;
        m.host.currentFrame = s.frame;
        m.plugin->frameChanged();
        // A restart takes the samples' limits at once; filtering only moves part of the way.
        EXPECT_EQ(m.host.palette._cropMinInt == 0, s.restarts) << last << " -> " << s.frame;
        last = s.frame;
    }
}

TEST(AutoContrast, HeightFieldAndUserPalettes)
{
    AutoLut m;
    rampImage(m.host, 64, 8);
    m.host.palette = grey(0, 4095);
    m.gui->button()->click();
    const qv::QvPalette fitted = m.host.palette;
    m.host.renderEngine.type = RE_IMAGE_HEIGHTFIELD;
    m.host.palette = grey(0, 4095);
    // In height field mode the palette must be left alone, so the limit stays at 4095.
    m.plugin->frameChanged();
    EXPECT_EQ(m.host.palette._cropMaxInt, 4095);

    // A palette set by the user becomes the helper's last palette, unless it is its own.
    qv::QvPalette user = fitted;
    user._nodes.back()._col = qv::PalColor(1, 0, 0);
    m.host.setPalette(user);
    EXPECT_EQ(m.plugin->_autocontrasthelper->_lastPal._nodes.back()._col, qv::PalColor(1, 0, 0));
    // Red differs by only 0.005 from the last palette, so it counts as the helper's own and is not
    // taken over.
    qv::QvPalette near = user;
    near._nodes.back()._col = qv::PalColor(0.995f, 0, 0);
    m.host.setPalette(near);
    EXPECT_EQ(m.plugin->_autocontrasthelper->_lastPal._nodes.back()._col, qv::PalColor(1, 0, 0));
}

TEST(AutoContrast, MaxOnlyOptionActivatesWithoutTheLowerLimit)
{
    AutoLut m;
    rampImage(m.host, 64, 8);
    // The samples' minimum is 0, so a lower limit still at 7 shows that it was not fitted.
    m.host.palette = grey(7, 4095);
    QAction* maxOnly = nullptr;
    for (QAction* a : m.gui->popup()->actions())
        if (a->text() == QStringLiteral("Automatic max only"))
            maxOnly = a;
    ASSERT_NE(maxOnly, nullptr);
    maxOnly->trigger();
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_FALSE(m.plugin->_autocontrasthelper->_useMin);
    EXPECT_EQ(m.host.palette._cropMinInt, 7);
    EXPECT_TRUE(m.gui->button()->isChecked());
}

} // namespace autocontrasttest
} // namespace
