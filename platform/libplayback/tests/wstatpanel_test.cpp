/*
 * Feeds a statistics dock from two in-memory providers and compares its tree with the text a
 * reader should see. The panel gets its providers by calling a lambda that returns `ready`, so a
 * test edits `ready` or a provider's lists and then refreshes, directly or through the event loop.
 * Three tests use the fixture's window; the last builds a new window for each case and font size
 * and measures the cells.
 */
#include <libplayback/wstatpanel.h>

#include <libaddonapi/statprovider.h>

#include <scripteddialogs.h>

#include "statpanelrows.h"

#include <QApplication>
#include <QMainWindow>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <vector>

namespace {
namespace statpanel {

// Both getters append to the caller's list rather than replace it, and `fields` and `values` may
// differ in length.
struct Provider : qv::StatProvider
{
    QString label;
    std::list<QString> fields;
    std::list<QString> values;
    // Counts getStats() calls only, so it shows how many refreshes really read the values.
    int reads = 0;

    QString statLabel() const override { return label; }
    void getFieldDescription(std::list<QString>& f) const override { f.insert(f.end(), fields.begin(), fields.end()); }
    void getStats(std::list<QString>& v) override
    {
        ++reads;
        v.insert(v.end(), values.begin(), values.end());
    }
};

class StatPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede the window: Qt cannot construct a QWidget without an application object.
        qv::test::ensureGuiApplication();
        histo.label = QStringLiteral("Histogram statistics");
        histo.fields = {QStringLiteral("Mean-FR"), QStringLiteral("Std-FR"), QStringLiteral("Count-FR")};
        histo.values = {QStringLiteral("1035"), QStringLiteral("3.14"), QStringLiteral("61")};
        timer.label = QStringLiteral("Frame timer");
        timer.fields = {QStringLiteral("time")};
        timer.values = {QStringLiteral("00:00:01,25")};
        window.reset(new QMainWindow);
        // The lambda reads `ready` at each call, so later changes to it reach the panel without
        // rebuilding it.
        panel = new qv::WStatPanel([this]() { return ready; }, window.get());
        window->addDockWidget(Qt::RightDockWidgetArea, panel);
        // Hidden explicitly, so that showing the window does not show the dock with it; only a
        // refresh can.
        panel->hide();
        window->show();
    }

    // Each provider's label, then "name=value" for each of its rows.
    QStringList shown() const
    {
        QStringList out;
        const QTreeWidget* list = panel->list();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* top = list->topLevelItem(i);
            out << top->text(0);
            for (int j = 0; j < top->childCount(); ++j)
                out << top->child(j)->text(0) + QLatin1Char('=') + top->child(j)->text(1);
        }
        return out;
    }

    // Built once the application object exists.
    std::unique_ptr<QMainWindow> window;
    // Not owned here: the window is its parent and deletes it.
    qv::WStatPanel* panel = nullptr;
    Provider histo;
    Provider timer;
    std::vector<qv::StatProvider*> ready;
};

TEST_F(StatPanel, ListsTheReadyProvidersValuesAndHidesWithoutOne)
{
    panel->refresh();
    EXPECT_TRUE(panel->isHidden());

    ready = {&histo, &timer};
    panel->refresh();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(shown(), QStringList({"Histogram statistics", "Mean-FR=1035", "Std-FR=3.14", "Count-FR=61", "Frame timer",
                                    "time=00:00:01,25"}));

    // New values, fewer fields, a provider that gives fewer values than names.
    histo.fields = {QStringLiteral("Mean-FR"), QStringLiteral("Mean-W")};
    // One value for two names: the second row stays, with empty text, and reads "Mean-W=".
    histo.values = {QStringLiteral("-2")};
    panel->refresh();
    EXPECT_EQ(shown(),
              QStringList({"Histogram statistics", "Mean-FR=-2", "Mean-W=", "Frame timer", "time=00:00:01,25"}));

    ready = {&timer};
    panel->refresh();
    EXPECT_EQ(shown(), QStringList({"Frame timer", "time=00:00:01,25"}));

    ready.clear();
    panel->refresh();
    EXPECT_TRUE(panel->isHidden());
    // Hiding is not enough; the old rows must be gone too.
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(StatPanel, AClosedPanelReturnsWhenAProviderBecomesReady)
{
    ready = {&histo};
    panel->refresh();
    ASSERT_FALSE(panel->isHidden());
    // Closing stands for the user's choice, which a refresh with an unchanged set of providers
    // must respect.
    panel->close();
    panel->refresh();
    EXPECT_TRUE(panel->isHidden()) << "the same providers leave it closed";
    ready = {&histo, &timer};
    panel->refresh();
    EXPECT_FALSE(panel->isHidden());
}

TEST_F(StatPanel, RefreshesAskedForAreCoalesced)
{
    ready = {&histo};
    for (int i = 0; i < 5; ++i)
        panel->scheduleRefresh();
    // Nothing is read until the event loop runs; then the five requests cost one read.
    EXPECT_EQ(histo.reads, 0);
    QApplication::processEvents();
    EXPECT_EQ(histo.reads, 1);
    EXPECT_FALSE(panel->isHidden());
}

// Squeezed to its minimum width beside an image area that takes all the rest, the panel
// still shows every label, name and value whole, in the fonts a player uses; with few and
// short values the provider's label is the widest text.
TEST_F(StatPanel, AtItsMinimumWidthEveryLabelNameAndValueIsWhole)
{
    // `fields` and `values` run in parallel, 6 entries in the first case and 16 in the second.
    struct Case
    {
        const char* name;
        std::list<QString> fields;
        std::list<QString> values;
        bool withTimer;
    } cases[] = {
        {"the histogram's defaults",
         {"Mean-FR", "Std-FR", "Count-FR", "Mean-W", "Std-W", "Count-W"},
         {"1125", "393.59", "20000", "1097", "360.12", "19439"},
         false},
        {"every histogram statistic and the frame time",
         {"Min-FR", "Q1-FR", "Mean-FR", "Std-FR", "Median-FR", "Q3-FR", "Max-FR", "Count-FR", "Min-W", "Q1-W", "Mean-W",
          "Std-W", "Median-W", "Q3-W", "Max-W", "Count-W"},
         {"-40", "812", "1035", "577.68", "1002", "1533", "65495", "200704", "-", "-", "-", "-", "-", "-", "-", "0"},
         true},
    };
    // One character longer than the fixture's value, to widen the value column.
    timer.values = {QStringLiteral("100:00:00,00")};
    for (const Case& c : cases) {
        for (int points : {9, 12, 14}) {
            SCOPED_TRACE(points);
            SCOPED_TRACE(c.name);
            histo.fields = c.fields;
            histo.values = c.values;
            ready = {&histo};
            if (c.withTimer)
                ready.push_back(&timer);
            // Local to the run, so the image and the dock are deleted with it before the next font
            // size.
            QMainWindow player;
            auto* image = new QWidget;
            image->setMinimumWidth(600);
            player.setCentralWidget(image);
            auto* squeezed = new qv::WStatPanel([this]() { return ready; }, &player);
            player.addDockWidget(Qt::RightDockWidgetArea, squeezed);
            squeezed->hide();
            QFont font = player.font();
            // Set before the window is shown and the panel filled; child widgets inherit it.
            font.setPointSize(points);
            player.setFont(font);
            player.show();
            squeezed->refresh();
            ASSERT_TRUE(squeezed->isVisible());
            // Qt raises a width of 1 to the window's minimum, which leaves the dock only what the
            // image's 600 pixels do not take.
            player.resize(1, 700);
            // Handling one layout event can post another, so several passes let the sizes settle.
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            // Proves the squeeze happened; a wider dock would pass the checks below without
            // testing anything.
            ASSERT_LE(squeezed->width(), squeezed->minimumSizeHint().width() + 1);
            qv::test::expectEveryRowReadable(*squeezed->list(), int(c.fields.size()));
        }
    }
}

} // namespace statpanel
} // namespace
