// The histogram plug-in loaded by a real player: it follows frames, ROIs and the palette.
#include <libplayback/movieplayer.h>

#include <libaddonapi/roi.h>
#include <libaddonapi/statprovider.h>
#include <libaddonapi/wpluginpanel.h>
#include <libmoviestore/imagereader.h>
#include <libplayback/playerhost.h>
#include <libplayback/pluginmanager.h>
#include <libplayback/wstatpanel.h>
#include <libprobefit/reconstructionservice_impl.h>

#include "histoplayerfixture.h"

#include <gltest.h>
#include <palettecolour.h>
#include <testenv.h>
#include <testmovie.h>

#include <boost/make_shared.hpp>

#include <QApplication>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
namespace histoplayer {

using qv::MoviePlayer;
using qv::PluginManager;

// Looks into the plug-in's window from outside, by object names alone, so the tests read what a
// user would see and need none of the plug-in's own types.
class HistoProbePlayer : public qv::test::HistoPlayerTest
{
protected:
    static QWidget* histoWindow()
    {
        // The window is searched for afresh at each call, because it exists only after the plug-in
        // has been switched on. The result is null until then, and the caller does not own it.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WpopHisto"))
                return w;
        return nullptr;
    }
    // The text of a cell of the statistics list.
    static QString cell(int row, int column)
    {
        // Each lookup tolerates a null from the one before, so a missing window, list or row gives
        // an empty string. The comparison then fails with a readable message instead of a crash.
        QWidget* w = histoWindow();
        auto* list = w ? w->findChild<QTreeWidget*>(QStringLiteral("_listStats")) : nullptr;
        QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr;
        return item ? item->text(column) : QString();
    }
};

// The columns are read straight after each change, with no event handling by the test in between,
// so the list has to be up to date when showFrame, setPalette or executeCallbacks returns.
TEST_F(HistoProbePlayer, FollowsFramesRoisAndPalette)
{
    const int w = 64, h = 48;
    // Fibres on a pitch-6 lattice; frame 0 at level 100, frame 1 at 300 with darker gaps.
    std::vector<float> fibres;
    // x runs 3, 9, ..., 63 (11 columns) and y runs 3, 9, ..., 45 (8 rows), which makes 88 fibres.
    for (int y = 3; y < h; y += 6)
        for (int x = 3; x < w; x += 6) {
            fibres.push_back(float(x));
            fibres.push_back(float(y));
        }
    const std::size_t nFibres = fibres.size() / 2;
    qv::test::TestMovie m(w, h);
    m.pixType(QV_SHORT).palette(qv::test::threeColourPalette(0, 1000)).fibres(fibres).frameSeconds({0.0, 0.1});
    for (int level : {100, 300}) {
        // The gaps get a tenth of the level, 10 and then 30. A mean of exactly 100 with a
        // deviation of 0.00 can therefore only come from the fibre pixels; a single gap pixel
        // would shift both.
        std::vector<std::int16_t> f(std::size_t(w) * h, std::int16_t(level / 10));
        for (std::size_t i = 0; i < fibres.size(); i += 2)
            f[std::size_t(fibres[i + 1]) * w + std::size_t(fibres[i])] = std::int16_t(level);
        m.frame(f);
    }
    std::unique_ptr<MoviePlayer> player(MoviePlayer::open(m.write(dir.filePath(QStringLiteral("a.zrv"))), nullptr));
    ASSERT_TRUE(player);
    // The unique_ptr owns the player, so a close must not delete it as well.
    player->setAttribute(Qt::WA_DeleteOnClose, false);
    showExposed(player.get());
    player->pause();
    player->showFrame(0);

    // The plug-in's button sits in the panel shared through the plug-in manager and is found by
    // its object name.
    auto* button = PluginManager::instance().panel()->findChild<QToolButton*>(QStringLiteral("histoprobe"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(button->isChecked());
    QWidget* win = histoWindow();
    ASSERT_NE(win, nullptr);
    EXPECT_TRUE(win->isVisible());
    // Default columns: Mode, Mean, Std, Count.
    EXPECT_EQ(cell(0, 0), QStringLiteral("Frame full range"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("100"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("0.00"));
    EXPECT_EQ(cell(0, 3), QString::number(nFibres));

    player->showFrame(1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("300"));
    // Level 300 lies inside the movie's palette of 0..1000, so the second row still counts all 88
    // fibres. This is the reference for the narrower palette below.
    EXPECT_EQ(cell(1, 3), QString::number(nFibres));

    // A palette window of 0..200 leaves level 300 outside it.
    player->host().setPalette(qv::test::threeColourPalette(0, 200));
    // With no fibre left in the range there is no mean to show: the cell holds a dash, and the
    // count is 0.
    EXPECT_EQ(cell(1, 1), QStringLiteral("-"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("0"));

    // A ROI over the left half, as the ROI tools hand it to the viewer.
    auto* roi = new qv::RoiRectangle;
    // The handles are in world coordinates, so the half is taken from the world size and not from
    // the 64 pixels of the frame.
    const float ww = player->host().getWorldImageWidth(), wh = player->host().getWorldImageHeight();
    roi->addHandle(0.0f, 0.0f);
    roi->addHandle(ww * 0.5f, wh);
    player->host().getRoiManager()->add(roi);
    player->host().executeCallbacks(qv::PCB_ROICHANGED);
    EXPECT_EQ(cell(0, 0), QStringLiteral("ROI full range"));
    // The index list has two entries per fibre, hence the division. The strict bounds show that
    // the ROI took some fibres and left others out, without fixing how those on its edge are
    // counted.
    const std::size_t inside = std::size_t(player->host().getRoiRasterFiberIndexes().size() / 2);
    EXPECT_GT(inside, 0u);
    EXPECT_LT(inside, nFibres);
    EXPECT_EQ(cell(0, 3), QString::number(inside));

    waitExposed(player.get());
    EXPECT_FALSE(player->host().grabViewerImage(qv::GRAB_ROOT).isNull());

    // Closing the window switches the plug-in off.
    win->close();
    // The window must only be hidden by its close, not deleted, since win is still used on the
    // next line.
    EXPECT_FALSE(button->isChecked());
    EXPECT_FALSE(win->isVisible());
}

// The panel's rows under `label`, "name=value"; empty when the label is not listed.
QStringList panelRows(MoviePlayer& player, const QString& label)
{
    // Children of every top-level item with this label are gathered, so a provider listed twice
    // would show up as extra rows.
    QStringList rows;
    const QTreeWidget* list = player.statPanel()->list();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* top = list->topLevelItem(i);
        if (top->text(0) != label)
            continue;
        for (int j = 0; j < top->childCount(); ++j)
            rows << top->child(j)->text(0) + QLatin1Char('=') + top->child(j)->text(1);
    }
    return rows;
}

// What the provider itself answers, in the same form.
QStringList providerRows(qv::StatProvider& provider)
{
    // Names and values come from two separate calls and are paired by position. A name without a
    // value gives "name=", while values beyond the last name are dropped.
    std::list<QString> fields, values;
    provider.getFieldDescription(fields);
    provider.getStats(values);
    QStringList rows;
    auto v = values.begin();
    for (const QString& f : fields)
        rows << f + QLatin1Char('=') + (v != values.end() ? *v++ : QString());
    return rows;
}

// Compares the panel with the provider's own answers rather than with fixed texts, and checks just
// the mean against the movie's levels.
TEST_F(HistoProbePlayer, StatisticsPanelShowsTheProvidersValuesWhileReady)
{
    const int w = 60, h = 48;
    // Fibres on a pitch-5 lattice (those near the border cut by the frame) over dark gaps.
    std::vector<float> fibres;
    for (int y = 2; y < h; y += 5)
        for (int x = 2; x < w; x += 5) {
            fibres.push_back(float(x));
            fibres.push_back(float(y));
        }
    qv::test::TestMovie m(w, h);
    m.pixType(QV_SHORT).palette(qv::test::threeColourPalette(0, 1000)).fibres(fibres).attr("black", 40);
    m.frameSeconds({0.0, 0.1});
    // The fixed seed gives the same noise in each run. The high bits are used because the low bits
    // of such a generator repeat quickly: a shift by 28 leaves 0..15 for the gaps, one by 27
    // leaves 0..31 for the fibres.
    unsigned state = 11;
    for (int level : {400, 700}) {
        std::vector<std::int16_t> f(std::size_t(w) * h);
        for (auto& v : f) {
            state = state * 1103515245u + 12345u;
            v = std::int16_t(30 + int(state >> 28));
        }
        for (std::size_t i = 0; i < fibres.size(); i += 2) {
            state = state * 1103515245u + 12345u;
            f[std::size_t(fibres[i + 1]) * w + std::size_t(fibres[i])] = std::int16_t(level + int(state >> 27));
        }
        m.frame(f);
    }
    std::unique_ptr<MoviePlayer> player(MoviePlayer::open(m.write(dir.filePath(QStringLiteral("s.zrv"))), nullptr));
    ASSERT_TRUE(player);
    player->setAttribute(Qt::WA_DeleteOnClose, false);
    showExposed(player.get());
    player->pause();
    player->showFrame(0);
    QApplication::processEvents();
    qv::WStatPanel* panel = player->statPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isHidden()) << "no provider is ready";

    // The provider is already listed by the host while its plug-in is off; being listed and being
    // ready are separate states.
    qv::StatProvider* histo = nullptr;
    for (qv::StatProvider* p : player->host().statProviders())
        if (p->statLabel() == QLatin1String("Histogram statistics"))
            histo = p;
    ASSERT_NE(histo, nullptr);
    const QString label = QStringLiteral("Histogram statistics");

    auto* button = PluginManager::instance().panel()->findChild<QToolButton*>(QStringLiteral("histoprobe"));
    ASSERT_NE(button, nullptr);
    button->click();
    ASSERT_TRUE(button->isChecked());
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    const QStringList first = panelRows(*player, label);
    EXPECT_EQ(first, providerRows(*histo));
    // The size is asserted before first[0] is read, which would be out of range on an empty list.
    ASSERT_EQ(first.size(), 6) << first.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(first[0].startsWith(QStringLiteral("Mean-FR=")));
    // The values are relative to the movie's black level.
    const int mean0 = first[0].section(QLatin1Char('='), 1).toInt();
    // The fibre noise of 0..31 averages about 15, so the mean is expected near 400 + 15 - 40 =
    // 375. Without the black level taken off it would be near 415, well outside the tolerance of
    // 10.
    EXPECT_NEAR(mean0, 400 + 15 - 40, 10);

    player->showFrame(1);
    QApplication::processEvents();
    const QStringList second = panelRows(*player, label);
    EXPECT_EQ(second, providerRows(*histo));
    // Panel and provider could agree on stale values, so the rows must also differ from those of
    // frame 0.
    EXPECT_NE(second, first);
    EXPECT_NEAR(second[0].section(QLatin1Char('='), 1).toInt(), 700 + 15 - 40, 10);

    // Switching the plug-in off must both empty its rows and hide the panel, as no other provider
    // is ready.
    button->click();
    ASSERT_FALSE(button->isChecked());
    QApplication::processEvents();
    EXPECT_TRUE(panel->isHidden());
    EXPECT_TRUE(panelRows(*player, label).isEmpty());
}

} // namespace histoplayer
} // namespace
