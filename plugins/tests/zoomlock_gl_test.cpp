#include "overlaygl.h"
#include "pluginguizoomlock.h"
#include "plugintestsupport.h"
#include "plugzoomlock.h"

#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>

#include <QFont>
#include <QFontMetrics>
#include <cmath>

namespace {
namespace zoomlockgl {

class ScaleBarGL : public qv::test::OverlayGLTest
{};

int brightness(QRgb c) { return qRed(c) + qGreen(c) + qBlue(c); }

// Viewer rows and columns of the bar as the plug-in places it: at zoom 1 one pixel is
// 1/n world units; fov n micrometres gives a 20 micrometre (20 pixel) bar.
TEST_F(ScaleBarGL, BarRowAndColumnsInTheCornerWithItsHalo)
{
    const int n = 256;
    makeViewer(n, 16000);
    host.hasFieldOfView = true;
    host.fovWidth = host.fovHeight = float(n);
    QFont font;
    font.setStyleStrategy(QFont::OpenGLCompatible);
    font.setPointSize(18);
    font.setWeight(75);
    const float th = float(QFontMetrics(font).height() + 2);

    const QImage background = grab();
    const QRgb back = background.pixel(n / 2, n / 2);
    struct Case
    {
        QString corner;
        QColor colour;
        int x0, x1; // bar columns (world x times n)
        float y;    // bar height in pixels from the bottom
        bool brighterHalo;
    } cases[] = {
        {qv::PlugZoomLock::BOTTOM_RIGHT, Qt::white, n - 16 - 20, n - 16, std::max(0.02f * n + th - 2.0f, th - 2.0f),
         false},
        {qv::PlugZoomLock::TOP_LEFT, QColor(20, 20, 20), 16, 16 + 20, std::min(0.98f * n, n - 4.0f), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corner.toStdString());
        qv::test::Mounted<qv::PlugZoomLock, qv::PluginGuiZoomLock> m;
        m.plugin.reset();
        m.plugin.reset(new qv::PlugZoomLock(&host));
        m.plugin->setGui(m.gui.get());
        m.plugin->init();
        m.plugin->focusOn();
        m.plugin->setDisplayCorner(c.corner);
        m.plugin->setColor(c.colour);
        m.plugin->activate(true);
        ASSERT_TRUE(m.plugin->isActivated());
        host.texts.clear();
        const QImage image = grab();
        const int row = int(std::lround(float(n) - c.y - 0.5f));
        const QRgb bar = qRgb(c.colour.red(), c.colour.green(), c.colour.blue());
        int onBar = 0;
        for (int x = c.x0 + 2; x < c.x1 - 2; ++x)
            onBar += image.pixel(x, row) == bar;
        EXPECT_GE(onBar, c.x1 - c.x0 - 5) << "row " << row;
        // Outside the bar's columns the row keeps the frame.
        EXPECT_EQ(image.pixel(c.x1 + 6, row), back);
        // The halo two rows above and below: darker than the frame for a white bar,
        // brighter for a dark one.
        for (int dy : {-2, 2}) {
            const int b = brightness(image.pixel((c.x0 + c.x1) / 2, row + dy));
            if (c.brighterHalo)
                EXPECT_GT(b, brightness(back)) << dy;
            else
                EXPECT_LT(b, brightness(back)) << dy;
        }
        EXPECT_EQ(host.texts.size(), 5u);
        EXPECT_EQ(host.texts.back(), QStringLiteral("20 %1m").arg(QChar(0x00B5)));
        m.plugin->activate(false);
        m.plugin.reset();
    }
}

} // namespace zoomlockgl
} // namespace
