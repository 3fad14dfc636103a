/*
 * Mounts the fit-frame plug-in and its GUI on a recording host, works the button and the popup
 * entries, and checks which resize requests reach the host. The host keeps the calls in order and
 * the scales as a list; records are cleared where one step must be seen alone.
 */
#include "plugfitframe.h"
#include "pluginguifitframe.h"
#include "plugintestsupport.h"

#include <libaddonapi/configtoolbutton.h>

#include <QAction>
#include <QMenu>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using FitFrame = qv::test::Mounted<qv::PlugFitFrame, qv::PluginGuiFitFrame>;

// Callers use the result without a check, so a label must equal the entry's whole visible text; no
// match gives null.
QAction* action(FitFrame& m, const char* label)
{
    for (QAction* a : m.gui->popup()->actions())
        if (a->text() == QLatin1String(label))
            return a;
    return nullptr;
}

TEST(FitFrame, ClickFitsAndTheButtonStaysUnchecked)
{
    FitFrame m;
    m.gui->button()->click();
    EXPECT_EQ(m.host.resizes, std::vector<float>({0.0f}));
    EXPECT_TRUE(m.host.called("prepareViewerResize"));
    EXPECT_FALSE(m.gui->button()->isChecked());
    EXPECT_FALSE(m.gui->button()->isCheckable());
}

TEST(FitFrame, PopupOffersFiveFactorsInOrder)
{
    FitFrame m;
    QStringList entries;
    for (QAction* a : m.gui->popup()->actions())
        entries << a->objectName() + QLatin1Char('=') + a->text();
    EXPECT_EQ(entries, QStringList({"1.0=Original size", "0.5=1/2", "0.75=*0.75", "2.0=*2", "4.0=*4"}));
    const struct
    {
        const char* label;
        float scale;
    } cases[] = {{"*0.75", 0.75f}, {"Original size", 1.0f}, {"*4", 4.0f}, {"1/2", 0.5f}};
    for (const auto& c : cases) {
        m.host.clearRecords();
        action(m, c.label)->trigger();
        // Comparing the whole list fixes the order, prepare before resize, and leaves no room for
        // a second call.
        EXPECT_EQ(m.host.calls, std::vector<std::string>({"prepareViewerResize", "resizeViewer"})) << c.label;
        EXPECT_EQ(m.host.resizes, std::vector<float>({c.scale})) << c.label;
    }
}

TEST(FitFrame, RightClickOpensThePopupWithoutBlocking)
{
    FitFrame m;
    m.panel->show();
    QTest::mouseClick(m.gui->button(), Qt::RightButton);
    EXPECT_TRUE(m.gui->popup()->isVisible());
    m.gui->popup()->hide();
}

TEST(FitFrame, DisabledAndReenabledWithoutABoundPluginDoesNothing)
{
    FitFrame m;
    m.gui->enable(false);
    m.gui->enable(true);
    // Drops what mounting and the two enable calls recorded, so a resize could only come from the
    // actions below.
    m.host.clearRecords();
    m.gui->button()->click();
    action(m, "*2")->trigger();
    emit m.gui->button()->rightClick();
    EXPECT_TRUE(m.host.resizes.empty());
    EXPECT_FALSE(m.gui->popup()->isVisible());
}

} // namespace
