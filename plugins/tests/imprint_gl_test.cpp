/*
 * Draws the text box into a 200-pixel viewer and checks its place by single pixels of the grabbed
 * image. The same spots are then read with a transparent back colour and with an empty text, where
 * the plain frame has to show.
 */
#include "overlaygl.h"
#include "plugcopyright.h"
#include "pluginguicopyright.h"

#include <libaddonapi/wpluginpanel.h>

namespace {
namespace imprintgl {

class TextBoxGL : public qv::test::OverlayGLTest
{};

TEST_F(TextBoxGL, BoxEndsTenPixelsFromTheCornerInTheBackColour)
{
    const int n = 200;
    makeViewer(n, 16000);
    qv::WPluginPanel panel;
    qv::PluginGuiCopyright gui;
    gui.createUserInterface(&panel);
    qv::PlugCopyright p(&host);
    p.setGui(&gui);
    p.init();
    p.focusOn();
    p.setText(QStringLiteral("Lab"), false);
    host.subscriptions.insert({&p, qv::PCB_FINALIZEREDRAW});
    const QRgb back = qRgb(0, 0, 255);
    p.setBackColor(QColor(back));
    const QImage image = grab();
    const QRgb frame = image.pixel(5, 5);
    // Every later check tells box from frame by colour, so the two must differ.
    ASSERT_NE(frame, back);
    const int xa = p.boxX(), ya = p.boxY();
    EXPECT_GT(xa, 0);
    // The last box pixel is 200 - 11 = 189; 190 to 199 stay frame.
    EXPECT_EQ(image.pixel(n - 11, n - 11), back);
    EXPECT_EQ(image.pixel(xa, ya), back);
    EXPECT_EQ(image.pixel(n - 10, n - 10), frame);
    EXPECT_EQ(image.pixel(xa - 1, ya), frame);
    EXPECT_EQ(image.pixel(xa, ya - 1), frame);

    p.setBackColor(QColor(Qt::transparent));
    const QImage clear = grab();
    EXPECT_EQ(clear.pixel(n - 11, n - 11), frame);
    EXPECT_EQ(clear.pixel(xa, ya), frame);

    // No text: no box either.
    p.setBackColor(QColor(back));
    p.setText(QString(), false);
    EXPECT_EQ(grab().pixel(n - 11, n - 11), frame);
    // The host's set holds a raw pointer to p, so it is emptied while p still exists.
    host.subscriptions.clear();
    p.setGui(nullptr);
    gui.unsetPlugin(&p);
}

} // namespace imprintgl
} // namespace
