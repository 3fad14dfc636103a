// The plug-in panel of a player with every shipped plug-in loaded.
#include "playerplugintest.h"

#include <libglcanvas/wgradient.h>
#include <windowsync.h>

#include <QApplication>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWindow>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>
#include <vector>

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

// The box's arrows set the count as real clicks do, without taking the player's keys
// (Space plays and pauses, Left and Right step); a click in its text takes them for typing,
// and a click on the image gives them back. Tabbing never brings the keyboard to the box.
TEST_F(PluginPanel, TheCountBoxsArrowsAndAClickOnTheImageLeaveThePlayersKeysToThePlayer)
{
    enum Click
    {
        Up,
        Down,
        Text
    };
    const struct
    {
        const char* name;
        std::vector<Click> clicks;
        const char* typed; // after the clicks; a click in the text is followed by one on the image
        int count;
    } cases[] = {
        {"two clicks on the up arrow", {Up, Up}, "", 3},
        {"up, up, down", {Up, Up, Down}, "", 2},
        {"a typed count, then the image", {Text}, "6", 6},
        {"a click in the text, an arrow, then the image", {Text, Up}, "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = open("a.zrv");
        ASSERT_TRUE(p);
        // No frame falls due while the keys are tried: a frame a hundred seconds.
        p->setReplaySpeed(-0.01f);
        ASSERT_TRUE(p->showFrame(0));
        button("accu")->click();
        auto* spin = qv::PluginManager::instance().panel()->findChild<QSpinBox*>(QStringLiteral("accuFrames"));
        ASSERT_NE(spin, nullptr);
        ASSERT_EQ(spin->value(), 1);
        waitExposed(p.get());
        p->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(p.get(), 10000));
        QWindow* window = p->windowHandle();

        QStyleOptionSpinBox option;
        option.initFrom(spin);
        option.buttonSymbols = spin->buttonSymbols();
        option.frame = spin->hasFrame();
        option.subControls =
            QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
        option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        auto at = [&](QStyle::SubControl part) {
            const QRect r = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, part, spin);
            return spin->mapTo(p.get(), r.center());
        };
        for (Click click : c.clicks) {
            switch (click) {
            case Up: QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(QStyle::SC_SpinBoxUp)); break;
            case Down: QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(QStyle::SC_SpinBoxDown)); break;
            case Text:
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at(QStyle::SC_SpinBoxEditField));
                QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
                break;
            }
        }
        for (const char* digit = c.typed; *digit; ++digit)
            QTest::keyClick(window, *digit);
        if (std::find(c.clicks.begin(), c.clicks.end(), Text) != c.clicks.end()) {
            // Typing: the box has the keys until the image is clicked.
            QTest::keyClick(window, Qt::Key_Right);
            EXPECT_EQ(p->currentFrame(), 0u);
            QWidget* image = renderWidget(*p);
            const QPoint centre = image->rect().center();
            if (QWindow* own = image->windowHandle())
                QTest::mouseClick(own, Qt::LeftButton, Qt::NoModifier, centre);
            else
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, image->mapTo(p.get(), centre));
        }
        EXPECT_EQ(spin->value(), c.count);
        QWidget* focus = QApplication::focusWidget();
        EXPECT_FALSE(focus && (focus == spin || spin->isAncestorOf(focus)));

        QTest::keyClick(window, Qt::Key_Right);
        EXPECT_EQ(p->currentFrame(), 1u);
        QTest::keyClick(window, Qt::Key_Left);
        EXPECT_EQ(p->currentFrame(), 0u);
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_TRUE(p->isPlaying());
        QTest::keyClick(window, Qt::Key_Space);
        EXPECT_FALSE(p->isPlaying());
        for (int k = 0; k < 12; ++k) {
            QTest::keyClick(window, Qt::Key_Tab);
            focus = QApplication::focusWidget();
            EXPECT_FALSE(focus && (focus == spin || spin->isAncestorOf(focus))) << "tab " << k;
        }
        EXPECT_EQ(spin->value(), c.count);
    }
}

// Set, to the case's name, in the run of a test program of its own that ends as that case says.
constexpr const char* kEndVariable = "QV_PANEL_PROGRAM_END";

// The program ends with its players' manager in place: no reset in the run of its own.
class PanelAtTheEnd : public PluginPanel
{
protected:
    void TearDown() override
    {
        if (!std::getenv(kEndVariable))
            PluginPanel::TearDown();
    }
};

// A test program ends in exit() with its application object alive. With a player's tool
// panel up at that point (its palette bar an OpenGL widget drawn on screen), or the panel
// left by a closed player, the program still ends at once and with success: the end tore
// the panel and the plug-ins' windows down after Qt's and the OpenGL driver's own teardown
// and ended in SIGSEGV (or waited for good in the driver). Each case runs this very test in
// a program of its own on the same X server.
TEST_F(PanelAtTheEnd, AProgramThatEndsWithThePanelUpEndsAtOnce)
{
    const struct
    {
        const char* name;
        bool playerOpen; // at the end; otherwise closed before, as a user closes it
    } cases[] = {
        {"a player open", true},
        {"its player closed", false},
    };
    if (const char* end = std::getenv(kEndVariable)) {
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const auto& k) { return QLatin1String(k.name) == QLatin1String(end); });
        ASSERT_NE(c, std::end(cases)) << end;
        auto p = open("a.zrv");
        ASSERT_TRUE(p);
        focus(*p);
        auto* bar = qv::PluginManager::instance().panel()->findChild<qv::WGradient*>();
        ASSERT_NE(bar, nullptr);
        waitExposed(p.get());
        ASSERT_TRUE(bar->isVisible());
        if (c->playerOpen) {
            (void)p.release(); // up until the program's end
        } else {
            p->setAttribute(Qt::WA_DeleteOnClose);
            const QPointer<qv::MoviePlayer> closing(p.release());
            closing->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 20000));
        }
        return;
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kEndVariable), QString::fromLatin1(c.name));
        const qv::test::TestRun run = qv::test::runThisTestAgain(env, {}, 180000);
        ASSERT_TRUE(run.finished) << "still running after 180 s:\n" << run.output.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
    }
}

} // namespace panelgl
