// The plug-in panel of a player with every shipped plug-in loaded.
#include "playerplugintest.h"

#include <windowsync.h>

#include <QApplication>
#include <QSpinBox>
#include <QWindow>
#include <QtTest/QTest>

namespace panelgl {

class PluginPanel : public qv::test::PlayerPluginTest
{
protected:
    // The shipped icons give the buttons their size.
    qv::test::SourceResources resources;
};

TEST_F(PluginPanel, EveryWidgetIsShownInAPlayer1280PixelsWide)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    ASSERT_EQ(qv::PluginManager::instance().libraries().size(), std::size_t(QV_SHIPPED_PLUGIN_COUNT));
    // Switched on, these show one more widget each.
    button("accu")->click();
    button("playrate")->click();
    p->resize(1280, p->height());
    // Read once the X server has answered every request so far and a pass of events goes
    // without a layout, move or resize: the panel grew, the window was resized.
    const std::string missing = qv::test::windowSync().settle();
    ASSERT_TRUE(missing.empty()) << missing;
    waitExposed(p.get());
    ASSERT_EQ(p->width(), 1280);

    qv::WPluginPanel* panel = qv::PluginManager::instance().panel();
    ASSERT_EQ(panel->window(), p.get());
    if (auto* extension = panel->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        EXPECT_FALSE(extension->isVisible());
    }
    QWidget* rows = panel->findChild<QWidget*>(QStringLiteral("pluginRows"));
    ASSERT_NE(rows, nullptr);
    for (QWidget* w : rows->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w->isHidden())
            continue; // hidden by its plug-in
        const QRect at(w->mapTo(p.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_TRUE(p->rect().contains(at)) << w->objectName().toStdString();
    }
    for (const char* key : {"aftermerge", "snapshot", "accu", "rendertoggle"}) {
        QWidget* w = panel->findChild<QWidget*>(QString::fromLatin1(key));
        ASSERT_NE(w, nullptr) << key;
        EXPECT_TRUE(w->isVisible()) << key;
    }
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("accuFrames"))->isVisible());
}

// The frame count typed into its box in a player; Return gives the keyboard back to the
// player, whose Space plays.
TEST_F(PluginPanel, ATypedFrameCountLeavesThePlayersKeysToThePlayer)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    button("accu")->click();
    auto* spin = qv::PluginManager::instance().panel()->findChild<QSpinBox*>(QStringLiteral("accuFrames"));
    ASSERT_NE(spin, nullptr);
    waitExposed(p.get());
    p->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get(), 10000));
    ASSERT_FALSE(p->isPlaying());

    QWindow* window = p->windowHandle();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, spin->mapTo(p.get(), spin->rect().center()));
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, '5');
    EXPECT_EQ(spin->value(), 5);
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(p->isPlaying());
    p->pause();
}

} // namespace panelgl
