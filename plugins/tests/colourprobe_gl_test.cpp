// The pixel intensity probe in the player.
#include "playerplugintest.h"

#include <libqtaddons/qtcolorpicker.h>
#include <libuseraccess/useraccess.h>

namespace colourprobegl {

// Opens a ramp movie in a real player and reads the probe's text from the on-screen lines and its
// cross from a grabbed image. The expected readings all follow from the ramp formula.
class ColourProbeGl : public qv::test::PlayerPluginTest
{
protected:
    static constexpr int W = 160, H = 120;
    // Pixel (x, y) holds x + 200 y; the mask level is the value of pixel (40, 30).
    std::unique_ptr<qv::MoviePlayer> openRamp()
    {
        // The row step of 200 exceeds the width of 160, so no two pixels share a value and a
        // reading identifies its pixel. The largest value, 159 + 200 * 119 = 23959, still fits
        // into 16 signed bits.
        qv::test::TestMovie m(W, H);
        m.pixType(QV_SHORT).palette(pal).frameSeconds({0.0}).attr("mask_level", 40 + 200 * 30);
        std::vector<std::int16_t> v(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                v[std::size_t(y) * W + x] = std::int16_t(x + 200 * y);
        m.frame(v);
        return openMovie(m.write(dir.filePath(QStringLiteral("ramp.zrv"))));
    }
    // At zoom 1 the render widget shows the image pixel for pixel.
    static void probe(qv::MoviePlayer& p, int x, int y)
    {
        sendAt(p, QEvent::MouseButtonPress, QPoint(x, y));
        sendAt(p, QEvent::MouseButtonRelease, QPoint(x, y));
    }
    static QStringList osd(qv::MoviePlayer& p)
    {
        // The grab is made for its side effect: it draws the view, so that the lines returned next
        // belong to the present state. The image itself is dropped.
        p.host().grabViewerImage(qv::GRAB_ROOT);
        return p.host().osdLines();
    }
    struct RoleGuard
    {
        // The logged user is shared by the whole process. The destructor also runs when an
        // assertion leaves the test early, so the role added below does not leak into later tests.
        ~RoleGuard() { qv::UserAccess::instance()->loggedUser()->removeRole(qv::ROLE_ZRV); }
    };
};

TEST_F(ColourProbeGl, ReadsThePixelUnderTheMouseAndHidesTheMaskLevelWithoutTheRole)
{
    auto p = openRamp();
    ASSERT_TRUE(p);
    button("colourprobe")->click();
    ASSERT_TRUE(button("colourprobe")->isChecked());
    // The mouse positions are used as pixel coordinates, which holds only while the widget has the
    // size of the image.
    ASSERT_EQ(renderWidget(*p)->size(), QSize(W, H));
    probe(*p, 10, 20);
    EXPECT_TRUE(osd(*p).contains(QStringLiteral("(10, 20)=4010"))) << osd(*p).join(QLatin1Char('|')).toStdString();
    // The reading follows the drag while the button is held.
    sendAt(*p, QEvent::MouseButtonPress, QPoint(100, 5));
    // The reading must be that of the new position, 101 + 200 * 20 = 4101, and not the 1100 of the
    // pressed one.
    sendAt(*p, QEvent::MouseMove, QPoint(101, 20));
    EXPECT_TRUE(osd(*p).contains(QStringLiteral("(101, 20)=4101"))) << osd(*p).join(QLatin1Char('|')).toStdString();
    sendAt(*p, QEvent::MouseButtonRelease, QPoint(101, 20));

    RoleGuard guard;
    qv::UserAccess::instance()->loggedUser()->removeRole(qv::ROLE_ZRV);
    // This pixel holds exactly the mask level, 40 + 200 * 30 = 6040, so without the role no value
    // may appear. Once the role is added, the value shows without another click, because it is
    // decided at drawing time.
    probe(*p, 40, 30);
    EXPECT_FALSE(osd(*p).join(QString()).contains(QStringLiteral("=")));
    qv::UserAccess::instance()->loggedUser()->addRole(qv::ROLE_ZRV);
    EXPECT_TRUE(osd(*p).contains(QStringLiteral("(40, 30)=6040")));
}

TEST_F(ColourProbeGl, TheCrossIsDrawnInTheChosenColourAndTransparentKeepsTheTextOnly)
{
    auto p = openRamp();
    ASSERT_TRUE(p);
    button("colourprobe")->click();
    auto* picker = button("colourprobe")->findChild<QtColorPicker*>();
    ASSERT_NE(picker, nullptr);
    picker->setCurrentColor(QColor(Qt::red));
    const QPoint c(80, 60);
    probe(*p, c.x(), c.y());
    waitExposed(p.get());
    // The centre and the arm pixels one step away on each side.
    const QPoint cross[] = {c, c + QPoint(1, 0), c - QPoint(1, 0), c + QPoint(0, 1), c - QPoint(0, 1)};
    QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    for (const QPoint& q : cross)
        EXPECT_EQ(grab.pixel(q), qRgb(255, 0, 0)) << q.x() << "," << q.y();
    // Off the cross the frame shows.
    EXPECT_NE(grab.pixel(c + QPoint(3, 3)), qRgb(255, 0, 0));

    // No new click follows: the colour change alone must remove the cross, while the text for the
    // same pixel, 80 + 200 * 60 = 12080, stays.
    picker->setCurrentColor(QColor(Qt::transparent));
    grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    for (const QPoint& q : cross)
        EXPECT_NE(grab.pixel(q), qRgb(255, 0, 0));
    EXPECT_TRUE(p->host().osdLines().contains(QStringLiteral("(80, 60)=12080")));
    QColor stored;
    EXPECT_TRUE(qv::PlugDataStorage(std::string("colourprobe")).get(QStringLiteral("color"), stored));
    EXPECT_EQ(stored.alpha(), 0);
}

} // namespace colourprobegl
