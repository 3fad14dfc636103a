#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>

#include <libbasics/baseexception.h>

#include <scripteddialogs.h>

#include <QMenu>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(PluginPanel, ExceptionsOfWidgetSlotsReachTheHandlerWithTheOwner)
{
    qv::test::ensureGuiApplication();
    qv::WPluginPanel panel;
    std::vector<std::pair<QString, QString>> failures;
    panel.setFailureHandler([&](const QString& owner, const std::exception* e) {
        failures.emplace_back(owner, e ? QString::fromLocal8Bit(e->what()) : QStringLiteral("?"));
    });
    panel.setCurrentOwner(QStringLiteral("thrower"));
    auto* button = new qv::ConfigToolButton;
    QObject::connect(button, &QToolButton::clicked, [] { throw std::runtime_error("slot failed"); });
    // A child added after the button went into the panel is guarded too.
    auto* menu = new QMenu(button);
    QAction* action = menu->addAction(QStringLiteral("boom"));
    QObject::connect(action, &QAction::triggered, [] {
        throw qv::CriticalException(QStringLiteral("critical"), qv::SOFTWARE, QStringLiteral("X"));
    });
    panel.addWidget(button);
    panel.setCurrentOwner(QStringLiteral("other"));
    auto* quiet = new qv::ConfigToolButton;
    QSignalSpy right(quiet, &qv::ConfigToolButton::rightClick);
    panel.addWidget(quiet);
    panel.show();

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, QStringLiteral("thrower"));
    EXPECT_EQ(failures[0].second, QStringLiteral("slot failed"));

    menu->popup(QPoint(0, 0));
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, QStringLiteral("thrower"));

    QTest::mouseClick(quiet, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(failures.size(), 2u);
}

} // namespace
