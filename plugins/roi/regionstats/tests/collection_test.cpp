// Statistics collection over all frames of a movie, on a fake host.
#include "plot.h"
#include "statsfixture.h"
#include "wplotregionstat.h"
#include "wregionstats.h"

#include <libstatcore/statbase.h>

#include <progressprobe.h>

#include <QCoreApplication>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace collectiontest {

using namespace regionstatsfixture;

// Runs the plugin's statistics collection on a host object filled from a small movie written to
// disk, then compares the resulting table, message boxes and graph with values worked out
// separately from the same movie. The fixture prepares the host before the plugin is built on it;
// a test then defines ROIs, activates the plugin and collects, either directly or through the
// plugin window's graph launch. Dialog answers have to be queued before the call that opens the
// dialogs. The last test stands apart from the fixture and checks the time subtraction alone.
class Collection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        host.worldCenters = movie.world();
        host.rasterFibers = movie.raster;
        host.nbFrames = 3;
        host.blackLevel = 100;
        // The start is 100.6 s, so the frame stamps 100.5, 101.75 and 103.0 lie at -0.1, 1.15 and
        // 2.4 s from it. The first one is expected as 0.000, not as a negative time.
        host.startTime = timeval {100, 600000};
        host.moviePath = movie.write(dir.filePath(QStringLiteral("probe.zrv")), {100.5, 101.75, 103.0});
        host.movieTitle = QStringLiteral("probe");
        plugin.reset(new qv::PlugRegionStats(&host));
        plugin->init();
    }

    // ROI 1 with Mean then Max, ROI 2 with Min (the default Mean removed).
    void twoRois()
    {
        host.rois.add(rectRoi(0.1f, 0.1f, 0.45f, 0.5f));
        host.rois.add(rectRoi(0.5f, 0.2f, 0.95f, 0.7f));
        // Activation comes after the ROIs are added and gives them their default Mean; the calls
        // below address ROIs by a number that starts at 1.
        plugin->activate(true);
        plugin->addStatToRoi(1, QStringLiteral("Max"));
        plugin->removeStatOfRoi(2, QStringLiteral("Mean"));
        plugin->addStatToRoi(2, QStringLiteral("Min"));
    }

    // Members are destroyed in reverse order: the plugin goes first, while the host it was given a
    // pointer to still exists, and the folder with the movie file goes last.
    qv::test::TempDir dir;
    qv::test::WritableFolders folders;
    ProbeMovie movie {3};
    StatsHost host;
    std::unique_ptr<qv::PlugRegionStats> plugin;
};

TEST_F(Collection, EveryCellIsTheStatisticOfTheFibrePixelsMinusTheBlackLevel)
{
    qv::test::ScriptedDialogs dialogs;
    twoRois();
    ASSERT_TRUE(plugin->collectStats());
    const qv::StatsTable* t = plugin->getStatsTable();
    // Stops the test here on a null table, since every check below dereferences it.
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->numRows(), 4);
    // Frame number and time take two columns, then comes one per statistic: two for ROI 1 and one
    // for ROI 2.
    ASSERT_EQ(t->numCols(), 5);
    const QStringList titles = {"Frame #", "Time(seconds)", "Mean_of_ROI1", "Max_of_ROI1", "Min_of_ROI2"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(t->text(0, c), titles[c]);
    // Frame 1 lies before the start time.
    const QStringList times = {"0.000", "1.150", "2.400"};
    // Frames count from 0 in the movie, while table row 0 holds the titles, so frame f is read
    // from row f + 1.
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(t->text(f + 1, 0), QString::number(f + 1));
        EXPECT_EQ(t->text(f + 1, 1), times[f]);
        // The rectangles must stay equal to those in twoRois(), or the expected values come from
        // other fibres than the collected ones.
        const auto a = movie.valuesIn(f, 0.1f, 0.1f, 0.45f, 0.5f);
        const auto b = movie.valuesIn(f, 0.5f, 0.2f, 0.95f, 0.7f);
        // An empty list would divide by zero in the mean and dereference end() in the maximum and
        // minimum.
        ASSERT_GE(a.size(), 3u);
        ASSERT_GE(b.size(), 3u);
        double sum = 0;
        for (double v : a)
            sum += v;
        // The mean is rounded to a whole number, halves upward, before the black level comes off:
        // 151.5 becomes 152 and the cell reads 52.
        const double mean = std::floor(sum / double(a.size()) + 0.5);
        const double mx = *std::max_element(a.begin(), a.end());
        const double mn = *std::min_element(b.begin(), b.end());
        EXPECT_EQ(t->text(f + 1, 2), QString::number(mean - 100, 'g', 6));
        EXPECT_EQ(t->text(f + 1, 3), QString::number(mx - 100, 'g', 6));
        EXPECT_EQ(t->text(f + 1, 4), QString::number(mn - 100, 'g', 6));
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(Collection, WithoutStartTimeTheTimeColumnStaysEmpty)
{
    qv::test::ScriptedDialogs dialogs;
    host.hasStart = false;
    twoRois();
    ASSERT_TRUE(plugin->collectStats());
    // Starts at row 0 on purpose: the title of the time column is empty too, not just its values.
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(plugin->getStatsTable()->text(r, 1).isEmpty()) << r;
}

TEST_F(Collection, RoisWithoutFibresAreDismissed)
{
    const struct Case
    {
        // The verb carries its own leading space because the message joins it straight to "ROI":
        // "1 ROI has been", "2 ROI have been".
        int empties;
        const char* verb;
        bool table;
    } cases[] = {{1, " has", true}, {2, " have", true}};
    for (const Case& c : cases) {
        host.rois.clear();
        host.rois.add(rectRoi(0.1f, 0.1f, 0.45f, 0.5f));
        for (int i = 0; i < c.empties; ++i)
            host.rois.add(rectRoi(2.0f, 2.0f, 3.0f, 3.0f));
        plugin->activate(true);
        // A new script for each case, so that the box count below starts from zero.
        qv::test::ScriptedDialogs dialogs;
        // Queued first, because the box opens and must be answered inside collectStats().
        dialogs.answerBox();
        EXPECT_EQ(plugin->collectStats(), c.table);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("Only ROI containing fiber centers are considered.\n%1 ROI%2 been dismissed.")
                      .arg(c.empties)
                      .arg(QString::fromLatin1(c.verb)));
        // Frame number, time and one Mean: a dismissed ROI leaves no column behind, not even an
        // empty one.
        EXPECT_EQ(plugin->getStatsTable()->numCols(), 3); // Mean of ROI 1 only
    }
    // Nothing left: no table.
    host.rois.clear();
    host.rois.add(rectRoi(2.0f, 2.0f, 3.0f, 3.0f));
    plugin->activate(true);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    // With its only ROI dismissed the collection still shows the box, but then fails and the table
    // of the last case is gone.
    EXPECT_FALSE(plugin->collectStats());
    EXPECT_EQ(plugin->getStatsTable(), nullptr);
}

TEST_F(Collection, CancelLeavesNoTable)
{
    twoRois();
    // Both runs use the same plugin, so the second one starts from the state a cancelled
    // collection leaves.
    for (int at : {0, 2}) {
        CancellingDialogs dialogs;
        dialogs.at = at;
        EXPECT_FALSE(plugin->collectStats()) << at;
        EXPECT_EQ(plugin->getStatsTable(), nullptr) << at;
    }
}

// A user at the screen: as the collection over a long movie starts, its progress window shows
// its label, and a click on its Cancel ends the collection with no table.
TEST_F(Collection, TheProgressWindowShowsItsLabelAndItsCancelEndsTheCollection)
{
    const int frames = 400;
    const ProbeMovie longer(frames, 11);
    // The host still describes the three-frame movie from SetUp(), so frame count and path must
    // both be switched to the long one.
    host.nbFrames = unsigned(frames);
    host.moviePath = longer.write(dir.filePath(QStringLiteral("long.zrv")), {});
    twoRois();
    qv::test::ScriptedDialogs service; // no box expected; progress goes to the service itself
    // Has to exist before collectStats(), which does not return until the collection has ended.
    qv::test::ProgressProbe user;
    EXPECT_FALSE(plugin->collectStats());
    user.stop();
    EXPECT_EQ(plugin->getStatsTable(), nullptr);
    // Checked first: the delay, label and ink read below mean nothing if the window was never
    // seen.
    ASSERT_TRUE(user.seen()) << user.describe();
    EXPECT_LE(user.msToSeen(), 1000) << user.describe();
    EXPECT_EQ(user.label(), QStringLiteral("Collecting statistics ...")) << user.describe();
    EXPECT_GE(user.labelInk(), 20) << user.describe();
    EXPECT_TRUE(user.cancelClicked()) << user.describe();
    EXPECT_TRUE(service.shown().empty());
}

TEST_F(Collection, FibresOutsideTheFrameReadAreSkipped)
{
    qv::test::ScriptedDialogs dialogs;
    // The host's raster positions run past the frame actually read (as a per-fibre movie's
    // may): ROI 2 holds fibres outside only; ROI 1 keeps its inside fibres.
    host.rasterFibers = movie.raster;
    const auto w = movie.world();
    // World centres are flat x, y pairs, so fibre k has its x at 2k. Adding the frame width to the
    // raster x puts the fibre past the right edge. The limit 0.5 separates the ROIs: ROI 1 ends at
    // 0.45 and ROI 2 begins at 0.5.
    for (std::size_t k = 0; k < w.size() / 2; ++k)
        if (w[2 * k] >= 0.5f)
            host.rasterFibers[2 * k] += ProbeMovie::W;
    twoRois();
    ASSERT_TRUE(plugin->collectStats());
    const qv::StatsTable* t = plugin->getStatsTable();
    for (int f = 0; f < 3; ++f) {
        const auto a = movie.valuesIn(f, 0.1f, 0.1f, 0.45f, 0.5f);
        EXPECT_EQ(t->text(f + 1, 3), QString::number(*std::max_element(a.begin(), a.end()) - 100, 'g', 6));
        // A statistic without a single readable fibre gives an empty cell, which differs from a
        // measured 0.
        EXPECT_TRUE(t->text(f + 1, 4).isEmpty());
    }
}

TEST_F(Collection, AnUnreadableMovieIsAWarningNotACrash)
{
    twoRois();
    host.moviePath = dir.filePath(QStringLiteral("gone.zrv"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    // No collectStats() call comes before this: launching the graph collects by itself, and so
    // meets the missing file.
    EXPECT_FALSE(plugin->window()->launchGraph());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
    EXPECT_FALSE(dialogs.boxes()[0].text.isEmpty());
    EXPECT_EQ(plugin->getStatsTable(), nullptr);
    EXPECT_EQ(plugin->window()->plotWindow(), nullptr);
}

TEST_F(Collection, GraphLaunchPairsColumnsWithRoiColours)
{
    qv::test::ScriptedDialogs dialogs;
    twoRois();
    ASSERT_TRUE(plugin->window()->launchGraph());
    QCoreApplication::processEvents();
    qv::WPlotRegionStat* graph = plugin->window()->plotWindow();
    ASSERT_NE(graph, nullptr);
    EXPECT_TRUE(graph->hasGraph());
    // One colour per statistic column, not per ROI: entry i belongs to table column i + 2.
    const auto& colours = graph->_plot->_colors;
    ASSERT_EQ(colours.size(), 3u);
    auto it = host.rois._roiList.begin();
    const QColor first = (*it)->customColor();
    const QColor second = (*++it)->customColor();
    EXPECT_EQ(colours[0], first);
    EXPECT_EQ(colours[1], first);
    EXPECT_EQ(colours[2], second);
    // Without this the three checks above would also pass if both ROIs had one colour.
    EXPECT_NE(first, second);
    EXPECT_TRUE(graph->_relTime->isChecked());
    // Column 1 is the time; it is the axis at launch because the host has a start time.
    EXPECT_EQ(graph->_plot->xAxisCol, 1);

    // A ROI change drops the table and marks the graph out of date.
    host.rois.add(rectRoi(0.0f, 0.0f, 0.2f, 0.2f));
    // The test reports the change itself after editing the host's list; this call is what makes
    // the plugin drop its table.
    plugin->roiChanged();
    EXPECT_EQ(plugin->getStatsTable(), nullptr);
    EXPECT_FALSE(graph->hasGraph());
    EXPECT_TRUE(graph->isRefreshPending());
}

TEST_F(Collection, LaunchRefusals)
{
    // Each case breaks one condition and keeps the others valid, so the message shows which check
    // refused.
    const struct Case
    {
        int rois;
        bool stats;
        unsigned frames;
        const char* title;
        const char* text;
    } cases[] = {
        {0, true, 3, "Error", "Cannot display a graph when no ROI are defined."},
        {1, false, 3, "Warning!", "Select some statistics to compute."},
        {1, true, 1, "Warning!", "Cannot display a graph for a sequence with less than two Frames."},
    };
    for (const Case& c : cases) {
        host.rois.clear();
        for (int i = 0; i < c.rois; ++i)
            host.rois.add(rectRoi(0.1f, 0.1f, 0.45f, 0.5f));
        host.nbFrames = c.frames;
        plugin->activate(true);
        // Mean is the only statistic a ROI has after activation, so removing it leaves nothing to
        // compute.
        if (!c.stats)
            plugin->removeStatOfRoi(1, QStringLiteral("Mean"));
        plugin->window()->updateROI();
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        EXPECT_FALSE(plugin->window()->launchGraph()) << c.text;
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(c.title));
        EXPECT_EQ(dialogs.boxes()[0].text, QString::fromLatin1(c.text));
        EXPECT_EQ(plugin->window()->plotWindow(), nullptr);
    }
}

// The result keeps its microseconds within 0..999999 and puts the sign in the seconds. 9 s minus
// 10.000001 s is -1.000001 s, stored as -2 s plus 999999 us, with return value 1. An input with
// too many microseconds is carried over: 5 s + 3500000 us is 8.5 s, and minus 1 s gives 7 s and
// 500000 us.
TEST(RegionStatsTimes, NormalisingSubtraction)
{
    const struct Case
    {
        timeval x, y;
        long sec, usec;
        int negative;
    } cases[] = {
        {{10, 500000}, {8, 700000}, 1, 800000, 0},
        {{10, 0}, {10, 0}, 0, 0, 0},
        {{9, 0}, {10, 1}, -2, 999999, 1},
        {{5, 3500000}, {1, 0}, 7, 500000, 0},
    };
    for (const Case& c : cases) {
        // Works on copies, so the constant cases stay untouched whatever is done through the
        // pointers.
        timeval x = c.x, y = c.y, r {};
        EXPECT_EQ(_timeval_subtract(&r, &x, &y), c.negative);
        EXPECT_EQ(r.tv_sec, c.sec);
        EXPECT_EQ(r.tv_usec, c.usec);
    }
}

} // namespace collectiontest
