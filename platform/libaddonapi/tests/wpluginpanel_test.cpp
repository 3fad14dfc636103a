/*
 * Puts plug-in widgets into a WPluginPanel, sends them Qt events and checks layout, painting,
 * clicks and above all what happens when plug-in code throws. A widget belongs to the owner set
 * with setCurrentOwner before it was added, and a failure has to reach the panel's handler under
 * that name. The tests record these reports as pairs of owner and message. The last tests go to
 * the limits: widgets deleted by their own handlers, a thousand registered objects, and a timer
 * that fires after the panel is gone.
 */
#include <libaddonapi/configtoolbutton.h>
#include <libaddonapi/wpluginpanel.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <pastdoubleclick.h>
#include <qstringprint.h>
#include <scripteddialogs.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

namespace {

// The owners and messages of the failures a panel's handler was told of, in order.
using Failures = std::vector<std::pair<QString, QString>>;

// The handler keeps a reference to failures, so the list has to exist for as long as the panel may
// report. A report without an exception object is recorded as "?".
void recordFailures(qv::WPluginPanel& panel, Failures& failures)
{
    panel.setFailureHandler([&failures](const QString& owner, const std::exception* e) {
        failures.emplace_back(owner, e ? QString::fromLocal8Bit(e->what()) : QStringLiteral("?"));
    });
}

// A panel in the tool bar of a main window, as the player docks it.
struct PanelWindow
{
    PanelWindow()
    {
        window.setCentralWidget(new QWidget);
        // The window takes ownership of the panel and deletes it, so no test deletes it. The panel
        // already exists here, because member initialisers run before the constructor's body.
        window.addToolBar(Qt::TopToolBarArea, panel);
        recordFailures(*panel, failures);
    }
    QMainWindow window;
    qv::WPluginPanel* panel = new qv::WPluginPanel;
    Failures failures;
};

TEST(PluginPanel, ExceptionsOfWidgetSlotsReachTheHandlerWithTheOwner)
{
    // Qt needs an application object before the first widget is created, so this call comes first
    // in each test here.
    qv::test::ensureGuiApplication();
    qv::WPluginPanel panel;
    Failures failures;
    recordFailures(panel, failures);
    // Applies to widgets added from now on; switching to "other" further down does not change the
    // owner of the button or its menu.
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

    // The slot throws inside the button's mouse event. The panel has to catch that before it
    // leaves Qt's event delivery and pass it to the handler.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, QStringLiteral("thrower"));
    EXPECT_EQ(failures[0].second, QStringLiteral("slot failed"));

    menu->popup(QPoint(0, 0));
    // Down highlights the menu's only entry and Return triggers it, so the exception comes from a
    // menu that is a window of its own.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, QStringLiteral("thrower"));

    // A widget that does not throw still works: its signal arrives once and the failure count
    // stays at two.
    QTest::mouseClick(quiet, Qt::RightButton);
    EXPECT_EQ(right.count(), 1);
    EXPECT_EQ(failures.size(), 2u);
}

} // namespace

namespace {

// Widgets wrap into rows inside the window's width; none goes behind an extension arrow.
TEST(PluginPanel, WidgetsWrapIntoRowsInsideTheWindow)
{
    qv::test::ensureGuiApplication();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* panel = new qv::WPluginPanel;
    panel->setMovable(false);
    window.addToolBar(Qt::TopToolBarArea, panel);
    std::vector<QToolButton*> buttons;
    // A tool bar shows or hides an added widget through the action that addWidget returns, so the
    // actions are kept for hiding one later.
    std::vector<QAction*> actions;
    for (int i = 0; i < 12; ++i) {
        auto* b = new QToolButton;
        b->setText(QStringLiteral("Button %1").arg(i));
        buttons.push_back(b);
        actions.push_back(panel->addWidget(b));
        if (i == 5)
            panel->addSeparator();
    }
    const int oneRow = panel->oneRowWidth();
    // A third of the width needed for one row calls for at least three rows.
    window.resize(oneRow / 3, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // One layout pass can post events that lead to another, so the queue is processed several
    // times before anything is measured.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    settle();
    // Confirms that the window really became narrow; at full width the row checks below would mean
    // nothing.
    ASSERT_LT(window.width(), oneRow / 2);
    // Clips the widget's rectangle to the window. If the size is unchanged, nothing sticks out.
    auto inside = [&](QWidget* w) {
        return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()).intersected(window.rect()).size() == w->size();
    };
    // Collects distinct top positions, so its size is the number of rows.
    std::set<int> rows;
    for (QToolButton* b : buttons) {
        EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
        EXPECT_TRUE(inside(b)) << b->text().toStdString();
        rows.insert(b->mapTo(&window, QPoint(0, 0)).y());
    }
    EXPECT_GE(rows.size(), 3u);
    // Qt gives this object name to the arrow button of a tool bar that is too short. It may not
    // exist, and if it does it has to be hidden.
    if (auto* extension = panel->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        EXPECT_FALSE(extension->isVisible());
    }
    // The central widget starts below the last row.
    EXPECT_GE(window.centralWidget()->mapTo(&window, QPoint(0, 0)).y(),
              buttons.back()->mapTo(&window, QPoint(0, buttons.back()->height())).y());

    // A hidden widget leaves no gap; wide enough, everything fits one row.
    actions[1]->setVisible(false);
    settle();
    EXPECT_FALSE(buttons[1]->isVisible());
    // Button 2 has to follow button 0 after one item spacing. A gap for the hidden button would
    // add its width or a second spacing.
    EXPECT_EQ(buttons[2]->x(), buttons[0]->x() + buttons[0]->width() +
                                   panel->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, panel));
    // The needed width is asked for again, as it no longer includes the hidden button.
    window.resize(panel->oneRowWidth() + 20, 300);
    settle();
    rows.clear();
    for (QToolButton* b : buttons)
        if (b->isVisible())
            rows.insert(b->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_EQ(rows.size(), 1u);
    // Button 5 has to end before button 6 begins; the separator was added between them.
    EXPECT_LT(buttons[5]->x(), buttons[6]->x() - buttons[5]->width());
}

} // namespace

namespace {

// Pixels of the row's rectangle in the grab that differ from the list's background.
int inkIn(const QImage& grab, const QRect& row, QRgb background)
{
    // The mask drops the alpha byte, so only red, green and blue are compared. Each differing
    // pixel adds one.
    int ink = 0;
    // Clipping keeps the loops within the image, since a row may be partly scrolled out of view.
    const QRect inside = row.intersected(grab.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += (grab.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF);
    return ink;
}

// The middle of the visible part of a list's row.
QPoint rowPoint(QAbstractItemView* view, int row)
{
    // The point is in viewport coordinates, so clicks that use it go to the viewport and not to
    // the view.
    return view->visualRect(view->model()->index(row, 0)).intersected(view->viewport()->rect()).center();
}

// Lists inside plug-in widgets (a drop-down's popup, a list view) are scroll areas: their
// viewport paints and takes clicks through the scroll area's own event filter.
TEST(PluginPanel, ListsInsidePanelWidgetsPaintTheirEntriesAndTakeClicks)
{
    qv::test::ensureGuiApplication();
    const QStringList entries {QStringLiteral("Image only"), QStringLiteral("Image and thumbnails"),
                               QStringLiteral("Live mosaicing")};
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* panel = new qv::WPluginPanel;
    window.addToolBar(Qt::TopToolBarArea, panel);
    panel->setCurrentOwner(QStringLiteral("rendertoggle"));
    auto* box = new QComboBox;
    box->addItems(entries);
    panel->addWidget(box);
    panel->setCurrentOwner(QStringLiteral("lister"));
    auto* list = new QListWidget;
    list->addItems(entries);
    list->setFixedSize(200, 80);
    panel->addWidget(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto expectPainted = [&](QAbstractItemView* view) {
        // Rendering the viewport goes through its paint event, so a filter that swallowed that
        // event would leave the rows blank.
        const QImage grab = view->viewport()->grab().toImage();
        const QRgb background = view->palette().color(QPalette::Base).rgb();
        for (int row = 0; row < entries.size(); ++row) {
            const QRect rect = view->visualRect(view->model()->index(row, 0)).intersected(view->viewport()->rect());
            // A row with no visible part would have nothing to count, so it stops the check.
            ASSERT_FALSE(rect.isEmpty()) << row;
            // An unpainted row has hardly any pixel that differs from the background, while a line
            // of text has many more than 20.
            EXPECT_GT(inkIn(grab, rect, background), 20) << entries[row].toStdString();
        }
    };

    // Created before the clicks, so it sees the one signal the choice has to emit.
    QSignalSpy activated(box, QOverload<int>::of(&QComboBox::activated));
    QTest::mouseClick(box, Qt::LeftButton);
    // A person's second click comes later than a double click would.
    qv::test::PastDoubleClick second;
    QAbstractItemView* popup = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 60000));
    expectPainted(popup);
    ASSERT_TRUE(second.wait());
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(popup, 2));
    EXPECT_EQ(box->currentText(), QStringLiteral("Live mosaicing"));
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated[0][0].toInt(), 2);
    // The popup may close only after some further events, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup->isVisible(); }, 60000));

    expectPainted(list);
    // The list stands directly in the panel, with no popup, and its viewport has to take clicks
    // just the same.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(list, 1));
    ASSERT_NE(list->currentItem(), nullptr);
    EXPECT_EQ(list->currentItem()->text(), QStringLiteral("Image and thumbnails"));
}

// A widget of the panel whose own event handler throws.
class ThrowingWidget : public QWidget
{
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("press failed"); }
};

TEST(PluginPanel, ExceptionsOfEventHandlersAndDropDownEntriesReachTheHandlerWithTheOwner)
{
    qv::test::ensureGuiApplication();
    PanelWindow shown;
    QMainWindow& window = shown.window;
    qv::WPluginPanel* panel = shown.panel;
    Failures& failures = shown.failures;
    panel->setCurrentOwner(QStringLiteral("presser"));
    auto* thrower = new ThrowingWidget;
    thrower->setFixedSize(30, 20);
    panel->addWidget(thrower);
    panel->setCurrentOwner(QStringLiteral("chooser"));
    auto* box = new QComboBox;
    box->addItems({QStringLiteral("Default"), QStringLiteral("Rainbow")});
    // The choice is made in the popup, a window of its own, yet the failure has to carry the owner
    // of the box.
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), [](int) {
        throw qv::CriticalException(QStringLiteral("choice failed"), qv::SOFTWARE, QStringLiteral("X"));
    });
    panel->addWidget(box);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mouseClick(thrower, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, QStringLiteral("presser"));
    EXPECT_EQ(failures[0].second, QStringLiteral("press failed"));

    QTest::mouseClick(box, Qt::LeftButton);
    qv::test::PastDoubleClick second;
    QAbstractItemView* popup = box->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }, 60000));
    ASSERT_TRUE(second.wait());
    // Row 1 is "Rainbow"; clicking it emits activated, whose slot throws.
    QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier, rowPoint(popup, 1));
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1].first, QStringLiteral("chooser"));
    // The window goes on: the thrower's owner is told again at its next failure.
    QTest::mouseClick(thrower, Qt::LeftButton);
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[2].first, QStringLiteral("presser"));
}

} // namespace

namespace {

// A panel widget whose mouse press handler deletes a widget (itself, or the plug-in's
// widget around it) and then throws.
class DeletingWidget : public QWidget
{
public:
    explicit DeletingWidget(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(24, 20); }
    // Defaults to the widget itself; a test can point it at the surrounding widget instead.
    QWidget* victim = this;

protected:
    void mousePressEvent(QMouseEvent*) override
    {
        // After this line the object may be gone, so the throw uses none of its members.
        delete victim;
        throw std::runtime_error("deleted, then failed");
    }
};

TEST(PluginPanel, AHandlerThatDeletesItsWidgetAndThrowsReachesTheHandlerWithTheOwner)
{
    qv::test::ensureGuiApplication();
    struct Case
    {
        const char* name;
        bool inFrame;     // the deleting widget is a child of the plug-in's widget
        bool deleteFrame; // it deletes the plug-in's widget, and so itself
    };
    const Case cases[] = {
        {"the plug-in's widget deletes itself", false, false},
        {"a child of the plug-in's widget deletes itself", true, false},
        {"a child deletes the plug-in's widget around it", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelWindow shown;
        QMainWindow& window = shown.window;
        qv::WPluginPanel* panel = shown.panel;
        Failures& failures = shown.failures;
        panel->setCurrentOwner(QStringLiteral("deleter"));
        DeletingWidget* deleting = nullptr;
        QWidget* added = nullptr;
        if (c.inFrame) {
            added = new QWidget;
            added->setFixedSize(40, 24);
            // As a child of the added widget it is destroyed along with it, which the third case
            // relies on.
            deleting = new DeletingWidget(added);
            if (c.deleteFrame)
                deleting->victim = added;
        } else {
            added = deleting = new DeletingWidget;
        }
        panel->addWidget(added);
        panel->setCurrentOwner(QStringLiteral("other"));
        auto* other = new QToolButton;
        int clicks = 0;
        QObject::connect(other, &QToolButton::clicked, [&] { ++clicks; });
        panel->addWidget(other);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

        // A QPointer turns null when its object is destroyed, so the deletion can be checked
        // without touching the old address.
        const QPointer<QWidget> victim(deleting->victim);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // Sends the press alone, and returns once it has been handled. QTest::mouseClick would go
        // on to send a release to a widget that no longer exists.
        QApplication::sendEvent(deleting, &press);
        EXPECT_TRUE(victim.isNull());
        ASSERT_EQ(failures.size(), 1u);
        // The owner has to be known even though the widget it was attached to is already
        // destroyed.
        EXPECT_EQ(failures[0].first, QStringLiteral("deleter"));
        EXPECT_EQ(failures[0].second, QStringLiteral("deleted, then failed"));
        // The panel goes on.
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
        // The click on the other button worked and added no second report.
        EXPECT_EQ(failures.size(), 1u);
    }
}

// A plug-in's widget that counts the events it handles.
class CountingWidget : public QWidget
{
public:
    CountingWidget()
    {
        setFixedSize(30, 20);
        // Qt delivers moves with no button held only to widgets that track the mouse, and the test
        // sends such moves.
        setMouseTracking(true);
    }
    int handled = 0;

protected:
    bool event(QEvent* e) override
    {
        // Counts first, then lets QWidget handle the event as usual.
        ++handled;
        return QWidget::event(e);
    }
};

TEST(PluginPanel, AnEventOfAPluginWidgetCostsTheSameHoweverManyObjectsThePluginsHave)
{
    qv::test::ensureGuiApplication();
    // How often the panel visits the plug-ins' other objects (their GUIs) per event that a
    // plug-in's widget and its timer handle (mouse moves, paints, timer events), with 10 and with
    // 1,000 such objects.
    std::map<int, double> visitsPerEvent;
    for (const int objects : {10, 1000}) {
        SCOPED_TRACE(objects);
        std::vector<std::unique_ptr<QObject>> guis; // outlive the panel
        for (int k = 0; k < objects; ++k)
            guis.push_back(std::make_unique<QObject>());
        long visits = 0;
        PanelWindow shown;
        // The panel calls this function when it wants to go through the plug-ins' objects, and
        // each object handed over counts as one visit.
        shown.panel->setSlotObjects([&](const qv::WPluginPanel::SlotObjectVisitor& visit) {
            for (const auto& gui : guis) {
                ++visits;
                visit(gui.get(), QStringLiteral("other"));
            }
        });
        shown.panel->setCurrentOwner(QStringLiteral("mover"));
        auto* widget = new CountingWidget;
        shown.panel->addWidget(widget);
        shown.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.window));

        // Adding and showing the widget may have caused visits and events, so both counts start
        // again here.
        visits = 0;
        widget->handled = 0;
        // Fifty rounds of one move and one immediate repaint give 100 events. With at least 20
        // timer ticks that makes the 120 required below.
        for (int k = 0; k < 50; ++k) {
            QMouseEvent move(QEvent::MouseMove, QPointF(5 + k % 10, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(widget, &move);
            widget->repaint();
        }
        int ticks = 0;
        // The timer is a child of the widget, which ties it to the plug-in. As a later local it is
        // destroyed before the window, so the widget does not delete it a second time.
        QTimer ticking(widget);
        QObject::connect(&ticking, &QTimer::timeout, [&ticks] { ++ticks; });
        // A zero interval fires on each pass of the event loop.
        ticking.start(0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 20; }, 20000));
        ticking.stop();
        const int events = widget->handled + ticks;
        ASSERT_GE(events, 120);
        visitsPerEvent[objects] = double(visits) / events;
        EXPECT_TRUE(shown.failures.empty());
    }
    // Event counts vary between runs, so equal values mean in practice no visits at all. A single
    // walk in 120 events would already give about 0.08 against 8.3.
    EXPECT_EQ(visitsPerEvent[1000], visitsPerEvent[10]);
}

TEST(PluginPanel, WhatATimerOfAPluginsCodeThrowsAfterThePanelWentIsLoggedAsThatPluginsFailure)
{
    qv::test::ensureGuiApplication();
    // The panel's memory outlives it, overwritten with pointers into no mapped memory once
    // the panel is destroyed: code that still reads the panel then crashes the test.
    alignas(qv::WPluginPanel) unsigned char bytes[sizeof(qv::WPluginPanel)];
    // Built inside the local buffer, so the destructor has to be called by hand and the memory
    // stays readable afterwards.
    auto* panel = new (bytes) qv::WPluginPanel;
    Failures failures;
    recordFailures(*panel, failures);
    panel->setOwnerStopped([](const QString&) { return false; });
    panel->setCurrentOwner(QStringLiteral("late"));
    auto* button = new QToolButton;
    int runs = 0;
    QObject::connect(button, &QToolButton::clicked, [&runs] {
        // No context object is given, so the timer still fires after the button has been destroyed
        // with its panel.
        QTimer::singleShot(10, [&runs] {
            // Counted before the throw, so the wait below can see that the code ran.
            ++runs;
            throw std::runtime_error("late failure");
        });
    });
    panel->addWidget(button);
    panel->show();
    // The slot runs within this call, so the timer is already pending when the panel is destroyed.
    QTest::mouseClick(button, Qt::LeftButton);
    // Capturing starts before the event loop runs again, so the late failure cannot be missed.
    qv::LogCapture log;
    panel->~WPluginPanel();
    std::memset(bytes, 0xA5, sizeof bytes);
    // Runs the event loop until the timer has fired. The outer check requires that its exception
    // does not escape from the loop.
    EXPECT_NO_THROW(EXPECT_TRUE(QTest::qWaitFor([&] { return runs > 0; }, 20000)));
    // The panel's handler went with the panel, so the failure has to appear in the log instead,
    // once and with the owner's name.
    EXPECT_TRUE(failures.empty());
    const auto logged = log.withCode(QStringLiteral("PLUGIN_FAILED"));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].message, QStringLiteral("Plug-in late failed after its panel closed: late failure."));
}

} // namespace
