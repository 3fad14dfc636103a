/*
 * Drives the colour-clip plug-in, mounted with its GUI on a host that holds a palette, by button
 * clicks, picker signals and palette changes, and reads the outcome from the host's palette.
 * Switched on, the plug-in puts its two colours into the palette's signal fields; switched off, it
 * puts the end node colours there instead. Its colours are kept in the storage named "colourclip",
 * which the tests open a second time to read back.
 */
#include "palettehost.h"
#include "plugcolourclip.h"
#include "pluginguicolourclip.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>
#include <libqtaddons/qtcolorpicker.h>

#include <gtest/gtest.h>

namespace {
namespace colourcliptest {

using Clip = qv::test::Mounted<qv::PlugColourClip, qv::PluginGuiColourClip, qv::test::PaletteHost>;

// The front node supplies the low end colour and the back node the high one, the two that
// switching off must bring back. The name counts too, since it decides whether a palette change is
// processed.
qv::QvPalette named(const QString& name, const qv::PalColor& low, const qv::PalColor& high)
{
    qv::QvPalette p;
    p.initDefault();
    p._name = name;
    p._nodes.front()._col = low;
    p._nodes.back()._col = high;
    return p;
}

TEST(ColourClip, FirstStartStoresDefaultsAndClearsTheSignalColours)
{
    Clip m;
    EXPECT_EQ(m.plugin->getHighColor(), QColor(Qt::red));
    EXPECT_EQ(m.plugin->getLowColor(), QColor(Qt::blue));
    QColor stored;
    qv::PlugDataStorage again(QStringLiteral("colourclip"));
    ASSERT_TRUE(again.get(QStringLiteral("Hcol"), stored));
    EXPECT_EQ(stored, QColor(Qt::red));
    ASSERT_TRUE(again.get(QStringLiteral("Lcol"), stored));
    EXPECT_EQ(stored, QColor(Qt::blue));
    EXPECT_FALSE(m.host.palette._saturationSignal);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor());
    EXPECT_EQ(m.host.palette._lowSignalCol, qv::PalColor());
    EXPECT_FALSE(m.plugin->isActivated());
}

TEST(ColourClip, OnShowsColoursOffRestoresTheEndColoursOfTheNewPalette)
{
    Clip m;
    m.host.setPalette(named(QStringLiteral("A"), qv::PalColor(0, 0, 0), qv::PalColor(1, 1, 1)));
    m.gui->button()->click();
    ASSERT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.palette._saturationSignal);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(1, 0, 0));
    EXPECT_EQ(m.host.palette._lowSignalCol, qv::PalColor(0, 0, 1));

    // The first change carries a name other than the one seen at construction: processed.
    qv::QvPalette moved = m.host.palette;
    // Green marks a change from outside: if red returns, the plug-in has handled the change; if
    // green stays, it has not.
    moved._highSignalCol = qv::PalColor(0, 1, 0);
    m.host.setPalette(moved);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(1, 0, 0));
    // Same name again (a window change): not processed.
    m.host.setPalette(moved);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(0, 1, 0));

    // Another name: the colours are applied again, and its end colours kept for later.
    m.host.setPalette(named(QStringLiteral("B"), qv::PalColor(0.5f, 0, 0), qv::PalColor(0, 0, 0.5f)));
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(1, 0, 0));
    // Switching off must use the ends of B, the palette set last, and not the black and white of
    // A.
    m.gui->button()->click();
    EXPECT_FALSE(m.host.palette._saturationSignal);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(0, 0, 0.5f));
    EXPECT_EQ(m.host.palette._lowSignalCol, qv::PalColor(0.5f, 0, 0));
}

TEST(ColourClip, PickedColourIsStoredAndShownOnlyWhileOn)
{
    Clip m;
    m.host.clearRecords();
    // The plug-in is off here, so the pick changes only its own colour and leaves the palette's
    // signal fields at their defaults until the click below.
    emit m.gui->upperPicker()->colorChanged(QColor(0, 255, 0));
    EXPECT_EQ(m.plugin->getHighColor(), QColor(0, 255, 0));
    EXPECT_FALSE(m.host.palette._saturationSignal);
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor());
    m.gui->button()->click();
    EXPECT_EQ(m.host.palette._highSignalCol, qv::PalColor(0, 1, 0));
    emit m.gui->lowerPicker()->colorChanged(QColor(255, 255, 0));
    EXPECT_EQ(m.host.palette._lowSignalCol, qv::PalColor(1, 1, 0));
    qv::PlugDataStorage again(QStringLiteral("colourclip"));
    QColor stored;
    ASSERT_TRUE(again.get(QStringLiteral("Lcol"), stored));
    EXPECT_EQ(stored, QColor(255, 255, 0));
}

} // namespace colourcliptest
} // namespace
