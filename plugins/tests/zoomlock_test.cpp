/*
 * Checks the scale bar plug-in through its GUI and a fake host, without drawing anything. The
 * bar-length table calls a static function, while the other tests mount plug-in and GUI together,
 * set up the host's field of view or the user's roles, and then work the button as a user would.
 * The role test changes the shared logged-in user, so it keeps a copy and puts it back at its end.
 */
#include "pluginguizoomlock.h"
#include "plugintestsupport.h"
#include "plugzoomlock.h"

#include <libaddonapi/configtoolbutton.h>
#include <libuseraccess/useraccess.h>

#include <QCheckBox>
#include <QMenu>

#include <QComboBox>
#include <gtest/gtest.h>

namespace {
namespace zoomlock {

using ScaleBar = qv::test::Mounted<qv::PlugZoomLock, qv::PluginGuiZoomLock>;

TEST(ScaleBar, LengthFollowsTheVisibleWidth)
{
    // The pairs sit on both sides of the switching points: a visible width of 150 still gives 10
    // while 150.5 gives 20, and 350 gives 20 while 351 gives 50.
    const struct
    {
        float visible, length;
    } cases[] = {{10, 10},    {150, 10},   {150.5f, 20}, {350, 20},   {351, 50},
                 {1000, 100}, {1250, 150}, {3000, 300},  {4999, 500}, {5000, 500}};
    for (const auto& c : cases)
        EXPECT_EQ(qv::PlugZoomLock::barLength(c.visible), c.length) << c.visible;
}

TEST(ScaleBar, WithoutFieldOfViewItWarnsAndStaysOff)
{
    ScaleBar m;
    m.host.hasFieldOfView = false;
    qv::test::ScriptedDialogs dialogs;
    // The answer is queued before the click because the warning is raised from within setChecked.
    dialogs.answerBox(QMessageBox::Ok);
    m.gui->button()->setChecked(true);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Scale information not available."));
    EXPECT_FALSE(m.plugin->isActivated());
    EXPECT_FALSE(m.gui->button()->isChecked());
    // A refused activation must leave no redraw subscription behind, or the host would go on
    // calling a plug-in that is off.
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_FINALIZEREDRAW));
}

TEST(ScaleBar, DefaultsAndUnknownCorner)
{
    ScaleBar m;
    EXPECT_EQ(m.plugin->getColor(), QColor(Qt::white));
    EXPECT_EQ(m.plugin->getCornerName(), qv::PlugZoomLock::BOTTOM_RIGHT);
    m.host.hasFieldOfView = true;
    m.host.fovWidth = 300;
    m.gui->button()->setChecked(true);
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_FINALIZEREDRAW));
    m.gui->button()->setChecked(false);
    // An unknown corner name is neither rejected nor replaced: after the next activation the box
    // shows it as it was given.
    m.plugin->setDisplayCorner(QStringLiteral("Middle"));
    m.gui->button()->setChecked(true);
    EXPECT_EQ(m.gui->cornerBox()->currentText(), QStringLiteral("Middle"));
}

TEST(ScaleBar, TheTextChoiceFollowsTheLoggedUsersRole)
{
    qv::User* user = qv::UserAccess::instance()->loggedUser();
    const qv::User before = *user;
    user->clearRoles();
    ScaleBar m;
    EXPECT_EQ(m.gui->textCheckBox(), nullptr);
    // Logged in again as staff: the popup offers the box; the staff hide the text.
    user->setRolesFromString(QStringLiteral("zrv"));
    emit m.gui->button()->rightClick();
    ASSERT_NE(m.gui->textCheckBox(), nullptr);
    m.gui->textCheckBox()->setChecked(false);
    EXPECT_FALSE(m.plugin->textShown());
    // Another login without the role: the text shows at once, the box goes with the next popup.
    user->clearRoles();
    // No popup is opened between the role change and this check, so textShown has to follow the
    // current role by itself.
    EXPECT_TRUE(m.plugin->textShown());
    emit m.gui->button()->rightClick();
    EXPECT_EQ(m.gui->textCheckBox(), nullptr);
    m.gui->popup()->hide();
    // Staff again: their choice is kept.
    user->setRolesFromString(QStringLiteral("zrv"));
    EXPECT_FALSE(m.plugin->textShown());
    emit m.gui->button()->rightClick();
    ASSERT_NE(m.gui->textCheckBox(), nullptr);
    EXPECT_FALSE(m.gui->textCheckBox()->isChecked());
    m.gui->popup()->hide();
    *user = before;
}

} // namespace zoomlock
} // namespace
