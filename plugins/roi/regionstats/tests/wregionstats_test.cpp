// The ROI statistics window: rows, colours, statistics assignment, default statistics.
#include "statsfixture.h"
#include "wpopupconfig.h"
#include "wregionstats.h"

#include <libaddonapi/plugdatastorage.h>
#include <libqtaddons/qtcolorpicker.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace wregionstatstest {

using namespace regionstatsfixture;

// Fixture that runs the plugin against a test host holding the ROI list. The tests change
// host.rois, tell the plugin through activate, roiChanged or updateROI, and then read the result
// from the window's widgets and from the ROIs themselves.
class RoiWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs its application object before a widget can be created, so this comes ahead of
        // the plugin.
        qv::test::ensureGuiApplication();
        host.moviePath = QStringLiteral("/data/run1.zrv");
        plugin.reset(new qv::PlugRegionStats(&host));
        plugin->init();
    }
    void addRois(int n)
    {
        // The rectangles shift by 0.01 per step: i = 2 passes 0.02 and 0.12. The ROIs of one call
        // overlap but differ from each other.
        for (int i = 0; i < n; ++i)
            host.rois.add(rectRoi(0.01f * i, 0.0f, 0.01f * i + 0.1f, 0.1f));
    }
    qv::WRegionStats* w() const { return plugin->window(); }
    QTreeWidget* list() const { return w()->roiList; }

    // Members are destroyed in reverse order, so the plugin goes first, while the host it points
    // to still exists.
    qv::test::WritableFolders folders;
    StatsHost host;
    std::unique_ptr<qv::PlugRegionStats> plugin;
};

TEST_F(RoiWindow, TwelveRowsAtMost)
{
    // The cases lie just under, at and just over the limit. The label is expected at 12 already,
    // when no further ROI fits, and not first at 13.
    const struct Case
    {
        int rois, rows;
        bool label;
    } cases[] = {{11, 11, false}, {12, 12, true}, {13, 12, true}};
    for (const Case& c : cases) {
        host.rois.clear();
        addRois(c.rois);
        // From the second case on the plugin is already active, so activating again must rebuild
        // the rows for the new list.
        plugin->activate(true);
        EXPECT_EQ(w()->getMaxNbRois(), 12);
        EXPECT_EQ(list()->topLevelItemCount(), c.rows) << c.rois;
        // isVisibleTo asks whether the label itself is hidden, so the result does not depend on
        // the window being on screen.
        EXPECT_EQ(w()->maxLabel->isVisibleTo(w()), c.label) << c.rois;
        // The thirteenth ROI gets no row and has to stay untouched: id 0, no colour, no
        // statistics.
        if (c.rois == 13) {
            qv::RoiBase* last = host.rois._roiList.back();
            EXPECT_EQ(last->id(), 0);
            EXPECT_FALSE(last->hasCustomColor());
            EXPECT_TRUE(last->getStatsNames().isEmpty());
        }
    }
    EXPECT_EQ(w()->windowTitle(), QStringLiteral("ROI Statistics Manager []"));
}

TEST_F(RoiWindow, ColoursStayWithTheirRois)
{
    addRois(3);
    // Set before activation, so it must survive the colouring of the other two ROIs.
    host.rois._roiList.back()->setCustomColor(QColor(QStringLiteral("#123456")));
    plugin->activate(true);
    std::set<QString> names;
    for (qv::RoiBase* roi : host.rois._roiList)
        names.insert(roi->customColor().name());
    EXPECT_EQ(names.size(), 3u);
    EXPECT_EQ(host.rois._roiList.back()->customColor().name(), QStringLiteral("#123456"));
    const QColor first = host.rois._roiList.front()->customColor();
    w()->updateROI();
    EXPECT_EQ(host.rois._roiList.front()->customColor(), first);
    // Switched off: drawn normally again; back on: the same colours.
    plugin->activate(false);
    QColor drawn;
    // getCustomColor returns false while the plugin is off, yet the colour is remembered, as the
    // comparison after reactivation shows.
    EXPECT_FALSE(host.rois._roiList.front()->getCustomColor(drawn));
    plugin->activate(true);
    EXPECT_EQ(host.rois._roiList.front()->customColor(), first);

    // A colour picked for the selected row.
    list()->topLevelItem(1)->setSelected(true);
    // Column 0 opens no picker; column 1 does, starting from the colour of that row's ROI. Row 1
    // is the second ROI, hence std::next(begin()).
    w()->displayColorPicker(list()->topLevelItem(1), QPoint(10, 10), 0);
    EXPECT_EQ(w()->colourPicker(), nullptr);
    w()->displayColorPicker(list()->topLevelItem(1), QPoint(10, 10), 1);
    ASSERT_NE(w()->colourPicker(), nullptr);
    EXPECT_EQ(w()->colourPicker()->currentColor(), (*std::next(host.rois._roiList.begin()))->customColor());
    w()->setSelectionColor(QColor(QStringLiteral("#abcdef")));
    EXPECT_EQ((*std::next(host.rois._roiList.begin()))->customColor().name(), QStringLiteral("#abcdef"));
    w()->colourMenu()->hide();
}

TEST_F(RoiWindow, AssigningStatistics)
{
    addRois(2);
    plugin->activate(true);
    QStringList items;
    for (int i = 0; i < w()->statsCBox->count(); ++i)
        items << w()->statsCBox->itemText(i);
    EXPECT_EQ(items, QStringList({"All stats", "Max", "Mean", "Median", "Min"}));
    EXPECT_EQ(w()->statsCBox->currentText(), QStringLiteral("Mean"));
    EXPECT_EQ(list()->topLevelItem(0)->text(2), QStringLiteral("Mean"));

    EXPECT_FALSE(w()->actionsCBox->isEnabled());
    EXPECT_FALSE(w()->statOperatorBut->isEnabled());
    list()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(w()->actionsCBox->isEnabled());
    EXPECT_TRUE(w()->statsCBox->isEnabled());
    EXPECT_TRUE(w()->statOperatorBut->isEnabled());

    // Index 0 is "All stats" and the action is still "Add", so the click gives row 0 the four
    // statistics and leaves the unselected row 1 alone.
    w()->statsCBox->setCurrentIndex(0);
    w()->statOperatorBut->click();
    EXPECT_EQ(list()->topLevelItem(0)->text(2), QStringLiteral("Max, Mean, Median, Min"));
    EXPECT_EQ(list()->topLevelItem(1)->text(2), QStringLiteral("Mean"));

    w()->actionSelected(QStringLiteral("Remove"));
    EXPECT_EQ(w()->statOperatorBut->text(), QStringLiteral("-"));
    // actionSelected is called directly to check the button's sign; the combo box is moved to
    // "Remove" as well before the click. The other box still shows "All stats", so both selected
    // rows end up empty.
    w()->actionsCBox->setCurrentIndex(1);
    w()->selectAll();
    w()->statOperatorBut->click();
    EXPECT_EQ(list()->topLevelItem(0)->text(2), QStringLiteral("None"));
    EXPECT_EQ(list()->topLevelItem(1)->text(2), QStringLiteral("None"));
    EXPECT_FALSE(w()->areStatsSelected());
    w()->actionSelected(QStringLiteral("Add"));
    EXPECT_EQ(w()->statOperatorBut->text(), QStringLiteral("+"));
    // Removed defaults do not come back.
    w()->updateROI();
    EXPECT_EQ(list()->topLevelItem(0)->text(2), QStringLiteral("None"));
}

TEST_F(RoiWindow, DefaultStatisticsChooser)
{
    addRois(1);
    plugin->activate(true);
    qv::WPopupConfig* config = w()->popupConfig();
    QStringList names;
    // The asterisk marks a checked button, so one comparison covers names, order and state.
    for (QAbstractButton* b : config->buttons()->buttons())
        names << b->text() + (b->isChecked() ? QStringLiteral("*") : QString());
    EXPECT_EQ(names, QStringList({"Max", "Mean*", "Median", "Min"}));

    // Button ids follow the order just checked: 0 Max, 1 Mean, 2 Median, 3 Min.
    config->buttons()->button(1)->click(); // Mean off
    EXPECT_TRUE(plugin->getDefaultStats().isEmpty());
    config->buttons()->button(3)->click(); // Min
    config->buttons()->button(0)->click(); // Max
    // The defaults keep the order of the clicks, Min before Max, whereas the row text at the end
    // reads "Max, Min".
    EXPECT_EQ(plugin->getDefaultStats(), QStringList({"Min", "Max"}));
    // A second storage object reads the values back, so the clicks must have stored them already.
    // Keys count up from 0, and two defaults leave no stat_2.
    qv::PlugDataStorage stored(std::string("regionstats"));
    QString v0, v1, v2;
    EXPECT_TRUE(stored.get(QStringLiteral("stat_0"), v0));
    EXPECT_TRUE(stored.get(QStringLiteral("stat_1"), v1));
    EXPECT_FALSE(stored.get(QStringLiteral("stat_2"), v2));
    EXPECT_EQ(v0, QStringLiteral("Min"));
    EXPECT_EQ(v1, QStringLiteral("Max"));

    // Only the header of the statistics column opens the chooser.
    w()->headerClicked(0);
    EXPECT_FALSE(w()->configMenu()->isVisible());
    w()->show();
    w()->headerClicked(2);
    EXPECT_TRUE(w()->configMenu()->isVisible());
    w()->configMenu()->hide();
    // A new ROI gets the new defaults once.
    addRois(1);
    // The ROI added after the change sits in row 1 and must take the new defaults, not the Mean
    // that applied at activation.
    plugin->roiChanged();
    EXPECT_EQ(list()->topLevelItem(1)->text(2), QStringLiteral("Max, Min"));
}

TEST_F(RoiWindow, ClosingSwitchesOff)
{
    addRois(2);
    plugin->activate(true);
    EXPECT_TRUE(plugin->isActivated());
    EXPECT_TRUE(host.subscribed(plugin.get(), qv::PCB_ROICHANGED));
    // Closing must act like deactivating: the rows go, the subscription ends, and the ROIs, which
    // stay in the host, lose their colour override.
    w()->close();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_FALSE(plugin->isActivated());
    EXPECT_FALSE(host.subscribed(plugin.get(), qv::PCB_ROICHANGED));
    QColor c;
    for (qv::RoiBase* roi : host.rois._roiList)
        EXPECT_FALSE(roi->getCustomColor(c));
}

} // namespace wregionstatstest
