// The distance and angle measurements in the player.
#include "playerplugintest.h"

#include <libaddonapi/plugdatastorage.h>
#include <libqtaddons/qtcolorpicker.h>

#include <scripteddialogs.h>

#include <QComboBox>
#include <QMenu>

namespace measuresgl {

using qv::test::WorldPoint;

class MeasuresGl : public qv::test::PlayerPluginTest
{
protected:
    // The on-screen lines of a fresh drawing pass.
    static QStringList osd(qv::MoviePlayer& p)
    {
        p.host().grabViewerImage(qv::GRAB_ROOT);
        return p.host().osdLines();
    }
    static QString micrometres(const char* value) { return QStringLiteral("d=%1 \u00b5m").arg(QLatin1String(value)); }
};

TEST_F(MeasuresGl, DistanceInMicrometresFollowsTheDragAndStopsAtTheBorder)
{
    // 160 x 120 pixels span 1 x 0.75 in world units: 500 um per world unit on both axes.
    auto p = open("a.zrv", 500.0f, 375.0f);
    ASSERT_TRUE(p);
    button("scale")->click();
    ASSERT_TRUE(button("scale")->isChecked());
    EXPECT_TRUE(osd(*p).contains(micrometres("0.0")));
    drag(*p, {0.1f, 0.1f}, {0.4f, 0.5f});
    EXPECT_TRUE(osd(*p).contains(micrometres("250.0"))) << osd(*p).join(QLatin1Char('|')).toStdString();
    // Beyond the right edge the end stays on it.
    drag(*p, {0.5f, 0.25f}, {1.3f, 0.25f});
    EXPECT_TRUE(osd(*p).contains(micrometres("250.0"))) << osd(*p).join(QLatin1Char('|')).toStdString();
    // A press off the image shows a zero-length line and starts no drag.
    drag(*p, {1.2f, 0.25f}, {0.5f, 0.25f});
    EXPECT_TRUE(osd(*p).contains(micrometres("0.0")));
    // Switched off, nothing is shown.
    button("scale")->click();
    EXPECT_FALSE(osd(*p).join(QString()).contains(QStringLiteral("d=")));
}

TEST_F(MeasuresGl, DistanceRefusesMoviesWithoutScale)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    button("scale")->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Scale information not available."));
    EXPECT_FALSE(button("scale")->isChecked());
    EXPECT_FALSE(osd(*p).join(QString()).contains(QStringLiteral("d=")));
}

TEST_F(MeasuresGl, TheLineColourChosenInThePopupIsDrawnAndStored)
{
    auto p = open("a.zrv", 500.0f, 375.0f);
    ASSERT_TRUE(p);
    button("scale")->click();
    auto* picker = button("scale")->findChild<QtColorPicker*>();
    ASSERT_NE(picker, nullptr);
    picker->setCurrentColor(QColor(Qt::red));
    QColor stored;
    EXPECT_TRUE(qv::PlugDataStorage(std::string("scale")).get(QStringLiteral("color"), stored));
    EXPECT_EQ(stored.rgb(), QColor(Qt::red).rgb());
    // A horizontal line half way down: the row under it turns red.
    drag(*p, {0.2f, 0.375f}, {0.8f, 0.375f});
    waitExposed(p.get());
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    const QPoint mid = toWidget(*p, {0.5f, 0.375f});
    int best = 0;
    for (int dy = -1; dy <= 1; ++dy) {
        const QRgb c = grab.pixel(mid.x(), mid.y() + dy);
        best = std::max(best, qRed(c) - std::max(qGreen(c), qBlue(c)));
    }
    EXPECT_GT(best, 100);
}

TEST_F(MeasuresGl, AnglesAreMeasuredInMicrometreSpace)
{
    const struct
    {
        float fovx, fovy;
        std::vector<WorldPoint> points;
        const char* text;
    } cases[] = {
        // 500 um per world unit on both axes.
        {500.0f, 375.0f, {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.2f, 0.2f}}, "Angle = 90.0 degrees"},
        {500.0f, 375.0f, {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.1f}}, "Angle = 90.0 degrees"},
        // Twice the x scale.
        {1000.0f, 375.0f, {{0.1f, 0.1f}, {0.2f, 0.2f}, {0.3f, 0.1f}}, "Angle = 126.9 degrees"},
        {500.0f, 375.0f, {{0.1f, 0.1f}, {0.2f, 0.1f}, {0.3f, 0.1f}}, "Angle = 180.0 degrees"},
        {500.0f, 375.0f, {{0.3f, 0.1f}, {0.1f, 0.1f}, {0.2f, 0.1f}}, "Angle = 0.0 degrees"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = open("a.zrv", c.fovx, c.fovy);
        ASSERT_TRUE(p);
        button("anglemeter")->click();
        ASSERT_TRUE(button("anglemeter")->isChecked());
        for (const WorldPoint& w : c.points)
            click(*p, w);
        EXPECT_TRUE(osd(*p).contains(QString::fromLatin1(c.text))) << osd(*p).join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(MeasuresGl, RadiansAreChosenInThePopupStoredAndAFourthClickStartsAgain)
{
    auto p = open("a.zrv", 1000.0f, 375.0f);
    ASSERT_TRUE(p);
    button("anglemeter")->click();
    for (const WorldPoint& w : {WorldPoint {0.1f, 0.1f}, WorldPoint {0.2f, 0.2f}, WorldPoint {0.3f, 0.1f}})
        click(*p, w);
    auto* units = button("anglemeter")->findChild<QComboBox*>(QStringLiteral("anglemeterUnits"));
    ASSERT_NE(units, nullptr);
    units->setCurrentIndex(units->findText(QStringLiteral("Radians")));
    emit units->activated(units->currentText());
    EXPECT_TRUE(osd(*p).contains(QStringLiteral("Angle = 2.214 rad")));
    // A fourth click off the image clears the angle and adds nothing.
    click(*p, {1.2f, 0.1f});
    EXPECT_FALSE(osd(*p).join(QString()).contains(QStringLiteral("Angle")));
    // A player opened later starts in radians.
    auto q = open("b.zrv", 500.0f, 375.0f);
    ASSERT_TRUE(q);
    focus(*q);
    button("anglemeter")->click();
    for (const WorldPoint& w : {WorldPoint {0.1f, 0.1f}, WorldPoint {0.2f, 0.1f}, WorldPoint {0.2f, 0.2f}})
        click(*q, w);
    EXPECT_TRUE(osd(*q).contains(QStringLiteral("Angle = 1.571 rad")));
    // Another group member switches it off, and its points go.
    button("scale")->click();
    EXPECT_FALSE(button("anglemeter")->isChecked());
    EXPECT_FALSE(osd(*q).join(QString()).contains(QStringLiteral("Angle")));
}

} // namespace measuresgl
