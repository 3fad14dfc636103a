/*
 * Runs the plug-in manager and the players' plug-in sets through GoogleTest cases, first with
 * module files from a folder, then mostly with small plug-ins linked in, whose behaviour comes
 * from a table of scripts found by key. A test loads a manager's libraries into a fake host's set,
 * sets off a hook, click, timer or window event, and checks which plug-ins are off, what was
 * logged and how many boxes were answered. The scripts and the record of runs are process-wide, so
 * they are emptied before each test. The manager is declared before the hosts that load from it,
 * so that the hosts go first.
 */
#include <libplayback/pluginmanager.h>
#include <libplayback/pluginset.h>

#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/wpluginpanel.h>
#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>

#include <fakehost.h>
#include <qstringprint.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <random>

namespace {

using qv::PluginManager;
using qv::PluginSet;

// A fake host whose plug-ins live in a plug-in set.
class SetHost : public qv::test::FakeHost
{
public:
    // The FakeHost base is complete when the set is built, so the reference the set receives
    // already leads to a constructed base.
    SetHost() : set(*this) {}
    // Clears in the destructor body, while the set is still alive and virtual calls still reach
    // this class. Left to the member's own destruction, a plug-in that turned to its host as it
    // went would find FakeHost's versions of the functions below.
    ~SetHost() override { set.clear(); }
    // Like the three overrides after it, does the fake host's part first and then passes the same
    // arguments to the set. Without the second step a subscription would be known to the host but
    // not to the set, whose execute() is what runs the plug-ins.
    void registerCallback(qv::PluginBase* p, qv::PlugCallbackType t) override
    {
        FakeHost::registerCallback(p, t);
        set.subscribe(p, t);
    }
    void removeCallback(qv::PluginBase* p, qv::PlugCallbackType t) override
    {
        FakeHost::removeCallback(p, t);
        set.unsubscribe(p, t);
    }
    void executeCallbacks(qv::PlugCallbackType t) override
    {
        FakeHost::executeCallbacks(t);
        set.execute(t);
    }
    void excludeOtherPlugins(qv::PluginBase* p) override
    {
        FakeHost::excludeOtherPlugins(p);
        set.exclude(p);
    }
    PluginSet set;
};

// A player's fake host whose memory outlives it: once closed, its bytes are overwritten
// with pointers into no mapped memory (not canonical on x86-64), so code that still reads
// its plug-in set then (a removed route's) crashes the test instead of reading stale values.
class ClosingHost
{
public:
    // Built in place inside the byte array, so that close() can end the host's life while its
    // storage stays part of this object.
    ClosingHost() { new (_bytes) SetHost; }
    // Destroys the host unless close() has done so; a second destructor call would work on
    // overwritten members.
    ~ClosingHost()
    {
        if (!_closed)
            host().~SetHost();
    }
    // A copy would duplicate the raw bytes of a live host, whose set holds a reference to the
    // original address.
    ClosingHost(const ClosingHost&) = delete;
    ClosingHost& operator=(const ClosingHost&) = delete;
    // The launder call is needed because a pointer to the byte array is not by itself a pointer to
    // the object created in it. The result may be used until close(), not after it.
    SetHost& host() { return *std::launder(reinterpret_cast<SetHost*>(_bytes)); }
    PluginSet& set() { return host().set; }
    void close()
    {
        // The destructor has to come before the overwrite, as it still reads the members. Eight
        // overwritten bytes read as a pointer give 0xA5A5A5A5A5A5A5A5: bit 47 is set, but bits 48
        // to 63 are not all set, so x86-64 refuses the address.
        host().~SetHost();
        std::memset(_bytes, 0xA5, sizeof _bytes);
        _closed = true;
    }

private:
    // A plain byte array may start at any address, so the alignment of SetHost is asked for
    // explicitly.
    alignas(SetHost) unsigned char _bytes[sizeof(SetHost)];
    bool _closed = false;
};

// --- In-process plug-ins --------------------------------------------------------------

class InGui;

// Hooks run the script given for their key; group lists come from the key's entry.
struct Script
{
    // Gets the plug-in object that is being redrawn, which tells a script the player it runs for.
    // An empty function, here or in the members below, means that nothing extra runs.
    std::function<void(qv::PluginBase*)> onRedraw;
    std::function<void()> onClick; // the GUI's button
    std::function<void()> onPress; // the button's own mouse press handler
    std::function<void(bool)> onActivate;
    std::list<QString> belonged;
    std::list<QString> required;
};
// Created at first use and looked up by key alone, so the objects of one plug-in in two players
// share one script.
std::map<QString, Script>& scripts()
{
    static std::map<QString, Script> s;
    return s;
}
// The keys of the plug-ins redrawn, in the order they ran, whichever host they belong to. Tests
// clear it just before the redraw they want to check.
std::vector<QString>& ran()
{
    static std::vector<QString> r;
    return r;
}

// A plug-in whose redraw and activation are scripted. It and InGui name each other as template
// arguments, so InGui is declared ahead, and the two members that call into InGui are defined
// after that class is complete.
class InPlugin : public qv::PluginTmpl<InGui>
{
public:
    InPlugin(qv::PluginInterface* host, const char* key) : qv::PluginTmpl<InGui>(host), _key(key) {}
    ~InPlugin() override;
    const char* plugName() const override { return _key; }
    // The run is recorded before the script is called, so it counts even when the script throws or
    // changes the subscriptions.
    void redraw() override
    {
        ran().push_back(QString::fromLatin1(_key));
        // Looking up a key without an entry inserts an empty one, whose function tests false, so
        // an unscripted plug-in just records its run.
        if (scripts()[QString::fromLatin1(_key)].onRedraw)
            scripts()[QString::fromLatin1(_key)].onRedraw(this);
    }
    // Replaces the caller's list with the scripted one, which is empty unless the test filled it
    // before activation.
    void getBelongedExclusionList(std::list<QString>& g) override { g = scripts()[QString::fromLatin1(_key)].belonged; }
    void getRequiredExclusionList(std::list<QString>& g) override { g = scripts()[QString::fromLatin1(_key)].required; }

protected:
    void _setTypedPlugin() override;
    // Called for both directions, so a script that should fail on switching off has to test its
    // argument.
    void activateImpl(bool on) override
    {
        if (scripts()[QString::fromLatin1(_key)].onActivate)
            scripts()[QString::fromLatin1(_key)].onActivate(on);
    }

private:
    // The pointer is kept, not the text. The factories below pass string literals, which last for
    // the whole program.
    const char* _key;
};

// A panel button that can run a script inside its own event handler, before any signal is emitted.
// It carries the key as its object name, which is how the tests find it in the panel with
// findChild().
class ScriptedButton : public QToolButton
{
public:
    explicit ScriptedButton(const QString& key) : _key(key) { setObjectName(key); }

protected:
    // The script runs ahead of the base handler. If it throws, QToolButton does not see the press,
    // the button does not go down, and the release that follows emits no clicked().
    void mousePressEvent(QMouseEvent* e) override
    {
        if (scripts()[_key].onPress)
            scripts()[_key].onPress();
        QToolButton::mousePressEvent(e);
    }

private:
    QString _key;
};

// The GUI half of a scripted plug-in. A library has one of these for all players, and _plugin is
// the object of the player it serves at the moment, or null.
class InGui : public qv::ToggledPluginGui<InPlugin>
{
public:
    explicit InGui(const char* key) : _key(key) {}
    QString name() const override { return QString::fromLatin1(_key); }
    void createUserInterface(qv::WPluginPanel* panel) override
    {
        const QString key = QString::fromLatin1(_key);
        auto* button = new ScriptedButton(key);
        // The key is captured by value because the local is gone when the button is clicked. The
        // script is looked up at click time, so a test can set it after the panel has been built.
        connect(button, &QToolButton::clicked, [key] {
            if (scripts()[key].onClick)
                scripts()[key].onClick();
        });
        panel->addWidget(button);
    }
    // Just remembers the state, which lets a test read back whether the manager has the GUI
    // switched on.
    void enable(bool on) override { _on = on; }
    bool enabled() override { return _on; }
    void updateGuiState() override {}
    // Tests call this directly in place of a user's toggle. With no plug-in bound it does nothing.
    void _activateCallback(bool on) override
    {
        if (_plugin)
            _plugin->activate(on);
    }
    InPlugin* bound() const { return _plugin; }

private:
    const char* _key;
    bool _on = false;
};

// Takes the object out of the GUI it is bound to, since the GUI outlives a player's plug-in and
// would be left with a dangling pointer.
InPlugin::~InPlugin()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

// The counterpart of the destructor: binds this object to the GUI, if it has been given one.
void InPlugin::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

// Makes the three plain functions that registerLibrary() takes. For id a these are name_a, which
// returns "a", factory_a, which creates an InPlugin with that key, and gui_a, which creates the
// InGui.
#define QV_IN_PLUGIN(id)                                                                                               \
    const char* name_##id() { return #id; }                                                                            \
    qv::PluginBase* factory_##id(qv::PluginInterface* h) { return new InPlugin(h, #id); }                              \
    qv::PluginGuiBase* gui_##id() { return new InGui(#id); }
QV_IN_PLUGIN(a)
QV_IN_PLUGIN(b)
QV_IN_PLUGIN(c)
QV_IN_PLUGIN(d)

class Manager : public ::testing::Test
{
protected:
    // The application object has to exist before a widget is made. The tables are static, so
    // without the clearing a script from an earlier test would run here, with references to locals
    // that are gone.
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        scripts().clear();
        ran().clear();
    }
    // Returns a manager that knows the linked-in plug-ins asked for, registered in the order
    // given. A letter other than a to d is ignored.
    std::unique_ptr<PluginManager> inProcess(std::initializer_list<char> ids)
    {
        // Nothing creates the folder "none" in the temporary directory, so no module file can join
        // the registered plug-ins.
        std::unique_ptr<PluginManager> m(new PluginManager(dir.filePath(QStringLiteral("none"))));
        for (char id : ids) {
            switch (id) {
            case 'a': m->registerLibrary(name_a, factory_a, gui_a); break;
            case 'b': m->registerLibrary(name_b, factory_b, gui_b); break;
            case 'c': m->registerLibrary(name_c, factory_c, gui_c); break;
            case 'd': m->registerLibrary(name_d, factory_d, gui_d); break;
            }
        }
        return m;
    }
    qv::test::TempDir dir;
};

// Makes the plug-ins subscribe themselves to redraws, in the order given. The keys must be of
// loaded plug-ins, as the pointers are used without a check.
void subscribeAll(PluginSet& set, std::initializer_list<const char*> keys)
{
    for (const char* k : keys)
        set.plugin(QString::fromLatin1(k))->registerCallback(qv::PCB_REDRAW, false);
}

// The plug-ins' failures `log` holds: one, told as `message`.
void oneFailureLogged(const qv::LogCapture& log, const QString& message)
{
    // A failed ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The size is asserted first because the next line reads element 0.
    const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].message, message);
}

// A plug-in's work that throws `what` each time it runs, and counts its runs.
class FailingWork
{
public:
    explicit FailingWork(const char* what) : _what(what) {}
    int runs = 0;
    // Counts before it throws, so a run that fails is still counted.
    void fail()
    {
        ++runs;
        throw std::runtime_error(_what);
    }
    // The work, for a timer or a deferral.
    std::function<void()> once()
    {
        // The closure holds a pointer to this object, which must therefore outlive any timer that
        // carries it. The tests declare it outside their loops for that reason.
        return [this] { fail(); };
    }
    // A chain of single-shot timers without a context object, `msec` apart: each starts the
    // next before it throws.
    std::function<void()> chain(int msec)
    {
        // The inner chain() call is made when the closure runs, not when it is built, so the
        // recursion goes one step for each firing. Starting the next timer after the throw would
        // be impossible, and the chain would end after one run without anyone stopping it.
        return [this, msec] {
            QTimer::singleShot(msec, chain(msec));
            fail();
        };
    }

private:
    const char* _what;
};

// Loads real module files from a folder that also holds one file of noise. A module that cannot be
// loaded is skipped, one whose factory throws is reported, and one whose hook throws is switched
// off, while the good module goes on working.
TEST_F(Manager, ModulesFromAFolderTheBadOnesLoggedOnceAndSkipped)
{
    const QDir modules(QStringLiteral(QV_TEST_MODULES));
    const QString group = dir.filePath(QStringLiteral("plugins/visual"));
    ASSERT_TRUE(QDir().mkpath(group));
    for (const QString& f : modules.entryList({QStringLiteral("*.so")}, QDir::Files))
        ASSERT_TRUE(QFile::copy(modules.filePath(f), QDir(group).filePath(f)));
    // A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
    std::mt19937 rng(3);
    QByteArray noise(4096, '\0');
    for (char& ch : noise)
        ch = char(rng() & 0xFF);
    // The .so ending matches the real modules, so the name alone does not set the noise apart.
    QFile junk(QDir(group).filePath(QStringLiteral("libnoise.so")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(noise);
    // Closed before the manager looks at the folder, so that the bytes have reached the file.
    junk.close();

    // The log and the dialogs are set up before the manager, because the first failures already
    // happen during loading.
    qv::LogCapture log;
    qv::test::ScriptedDialogs dialogs;
    // One answer for each failure that is reported: the throwing factory and the two throwing
    // hooks. The last check of the test expects the same three boxes.
    for (int i = 0; i < 3; ++i)
        dialogs.answerBox();
    PluginManager manager(dir.filePath(QStringLiteral("plugins")));
    SetHost host;
    host.set.load(manager);

    std::vector<QString> keys;
    for (auto* lib : manager.libraries())
        keys.push_back(lib->key);
    // File name order; the throwing factory is marked broken, the others are kept.
    EXPECT_EQ(keys, std::vector<QString>({"good", "hookruntime", "hookcritical"}));
    EXPECT_EQ(log.withCode(QStringLiteral("PLUGIN_SKIPPED")).size(), 2u); // noise, no GUI factory
    EXPECT_EQ(log.withCode(QStringLiteral("PLUGIN_FAILED")).size(), 1u);  // the factory

    // One frame would not show that a thrower stays off. Over three frames the good plug-in writes
    // 3 lines and each thrower 1.
    for (int frame = 0; frame < 3; ++frame)
        host.executeCallbacks(qv::PCB_FRAMECHANGED);
    int good = 0;
    // The comparison adds 0 or 1, so this counts the lines the good plug-in wrote.
    for (const QString& line : host.osdLines)
        good += line == QLatin1String("good");
    EXPECT_EQ(good, 3);
    // Each thrower ran once, was reported once and is off.
    EXPECT_EQ(std::count(host.osdLines.begin(), host.osdLines.end(), QStringLiteral("hookruntime")), 1);
    EXPECT_EQ(std::count(host.osdLines.begin(), host.osdLines.end(), QStringLiteral("hookcritical")), 1);
    EXPECT_TRUE(host.set.isOff(QStringLiteral("hookruntime")));
    EXPECT_TRUE(host.set.isOff(QStringLiteral("hookcritical")));
    EXPECT_FALSE(host.set.isOff(QStringLiteral("good")));
    // Read again because the hooks have failed since. Entry 0 is the factory's failure, entries 1
    // and 2 are the hooks', in the order they ran.
    const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_TRUE(failures[1].message.contains(QStringLiteral("hookruntime")));
    EXPECT_TRUE(failures[1].message.contains(QStringLiteral("hook failed")));
    EXPECT_TRUE(failures[2].message.contains(QStringLiteral("hookcritical")));
    EXPECT_TRUE(failures[2].message.contains(QStringLiteral("TEST_HOOK")));
    EXPECT_EQ(dialogs.boxes().size(), 3u);
}

// In each case a's redraw changes who is subscribed while the set is still going through its
// subscribers. A plug-in removed or switched off must be passed over, one added must wait, and
// none may run twice.
TEST_F(Manager, HooksThatChangeSubscriptionsRunEachPresentSubscriberAtMostOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(PluginSet&)> aHook; // run by a's redraw
        std::vector<QString> expected;
    };
    const std::vector<Case> cases = {
        {"a unsubscribes itself", [](PluginSet& s) { s.plugin("a")->removeCallback(qv::PCB_REDRAW); }, {"a", "b", "c"}},
        {"a unsubscribes b", [](PluginSet& s) { s.plugin("b")->removeCallback(qv::PCB_REDRAW); }, {"a", "c"}},
        {"a switches c off", [](PluginSet& s) { s.fail(QStringLiteral("c"), "test", nullptr); }, {"a", "b"}},
        {"a subscribes d, which waits for the next redraw",
         [](PluginSet& s) { s.plugin("d")->registerCallback(qv::PCB_REDRAW, false); },
         {"a", "b", "c"}},
        {"a unsubscribes and resubscribes b",
         [](PluginSet& s) {
             // Taking b out and putting it back during the redraw must leave it with one run: not
             // none because it was removed, and not two because it was added again.
             s.plugin("b")->removeCallback(qv::PCB_REDRAW);
             s.plugin("b")->registerCallback(qv::PCB_REDRAW, false);
         },
         {"a", "b", "c"}},
    };
    // Each case gets a new manager and host, so that a subscription changed in one does not carry
    // over to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran().clear();
        auto manager = inProcess({'a', 'b', 'c', 'd'});
        qv::test::ScriptedDialogs dialogs;
        SetHost host;
        host.set.load(*manager);
        subscribeAll(host.set, {"a", "b", "c"});
        bool once = false;
        // Replaces the script of the previous case, whose captured locals are gone, before the
        // next redraw can run it. The flag limits the change to a's first run, so a surplus run
        // would show up in the record without altering the subscriptions again.
        scripts()["a"].onRedraw = [&](qv::PluginBase*) {
            if (!once) {
                once = true;
                // Switching c off is the one change here that brings up a message box, so an
                // answer is prepared for that case alone.
                if (QString(c.name).contains(QStringLiteral("switches")))
                    dialogs.answerBox();
                c.aHook(host.set);
            }
        };
        host.executeCallbacks(qv::PCB_REDRAW);
        EXPECT_EQ(ran(), c.expected);
    }
}

TEST_F(Manager, ExclusionGroupKeepsOneOfThreeOn)
{
    auto manager = inProcess({'a', 'b', 'c', 'd'});
    // Puts "roi" in both lists of each of the three. The group of d is one that none of them
    // names, so d should be left alone.
    for (const char* k : {"a", "b", "c"})
        scripts()[k].belonged = scripts()[k].required = {QStringLiteral("roi")};
    scripts()["d"].belonged = {QStringLiteral("other")};
    SetHost host;
    host.set.load(*manager);
    auto on = [&](const char* k) { return host.set.plugin(QString::fromLatin1(k))->isActivated(); };
    // Switched on first, so that all four activations below get the chance to switch it off.
    host.set.plugin("d")->activate();
    // The second b checks that a plug-in which was switched off by another can take over again.
    // After the four steps the one that is on is a, b, c and b in turn.
    for (const char* k : {"a", "b", "c", "b"}) {
        host.set.plugin(QString::fromLatin1(k))->activate();
        int count = int(on("a")) + int(on("b")) + int(on("c"));
        EXPECT_EQ(count, 1) << k;
        EXPECT_TRUE(on(k));
    }
    EXPECT_TRUE(on("d"));
}

// Two players load the same library, each with its own plug-in object, while the single GUI and
// the panel follow the focus from one to the other.
TEST_F(Manager, OneGuiPerLibraryServesTheFocusedPlayer)
{
    auto manager = inProcess({'a'});
    SetHost first, second;
    first.set.load(*manager);
    second.set.load(*manager);
    QMainWindow w1, w2;
    // The cast is valid because the library was registered with gui_a, which creates an InGui.
    auto* gui = static_cast<InGui*>(manager->library(QStringLiteral("a"))->gui);
    manager->focus(&first.set, &w1);
    EXPECT_EQ(manager->panel()->parentWidget(), &w1);
    gui->_activateCallback(true);
    EXPECT_TRUE(first.set.plugin("a")->isActivated());
    EXPECT_FALSE(second.set.plugin("a")->isActivated());
    manager->focus(&second.set, &w2);
    EXPECT_EQ(manager->panel()->parentWidget(), &w2);
    EXPECT_EQ(gui->bound(), second.set.plugin("a"));
    // On and then off leaves the second player's plug-in off. Had the GUI still been bound to the
    // first player, that one would have ended off, so the next two checks tell the players apart.
    gui->_activateCallback(true);
    gui->_activateCallback(false);
    EXPECT_TRUE(first.set.plugin("a")->isActivated());
    EXPECT_FALSE(second.set.plugin("a")->isActivated());
    EXPECT_TRUE(gui->enabled());
    // Once released, the panel has no parent, so a window that is destroyed does not take the
    // panel with it as its child. With no player to serve, the GUI is disabled.
    manager->release(&second.set);
    EXPECT_EQ(manager->panel()->parentWidget(), nullptr);
    EXPECT_FALSE(gui->enabled());
}

// The exception leaves a slot connected to a button. It must switch off the plug-in of the player
// that has the focus, and neither the neighbour in the same player nor the same plug-in in the
// other player.
TEST_F(Manager, AButtonSlotThatThrowsSwitchesTheFocusedPlayersPluginOff)
{
    auto manager = inProcess({'a', 'b'});
    SetHost first, second;
    first.set.load(*manager);
    second.set.load(*manager);
    QMainWindow w1, w2;
    manager->focus(&first.set, &w1);
    w1.show();
    scripts()["a"].onClick = [] { throw std::runtime_error("slot failed"); };
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::LogCapture log;
    // The click is delivered before the call returns, slot included, so the checks that follow
    // need no event loop.
    QTest::mouseClick(manager->panel()->findChild<QToolButton*>(QStringLiteral("a")), Qt::LeftButton);
    EXPECT_TRUE(first.set.isOff(QStringLiteral("a")));
    EXPECT_FALSE(first.set.isOff(QStringLiteral("b")));
    EXPECT_FALSE(second.set.isOff(QStringLiteral("a")));
    // The GUI shows the state of the focused player's plug-in, which is off now, while the GUI of
    // b stays usable.
    EXPECT_FALSE(manager->library(QStringLiteral("a"))->gui->enabled());
    EXPECT_TRUE(manager->library(QStringLiteral("b"))->gui->enabled());
    const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].message.contains(QStringLiteral("slot failed")));
    // Switched off: no more subscriptions in that player; the other player's plug-in is served.
    first.set.plugin("a")->registerCallback(qv::PCB_REDRAW, false);
    EXPECT_FALSE(first.set.isSubscribed(first.set.plugin("a"), qv::PCB_REDRAW));
    // Being off belongs to a player's object, not to the library. Moving the focus to a player
    // whose a still works must enable the same GUI again.
    manager->focus(&second.set, &w2);
    EXPECT_TRUE(manager->library(QStringLiteral("a"))->gui->enabled());
    // Detaches the panel before the windows are destroyed at the end of the test.
    manager->release(&second.set);
}

// Here the exception comes out of the button's own event handler and not out of a slot, so it
// passes through Qt's event delivery. The panel must remain usable for the other plug-in.
TEST_F(Manager, AButtonEventHandlerThatThrowsSwitchesThePluginOffAndThePanelGoesOn)
{
    auto manager = inProcess({'a', 'b'});
    SetHost host;
    host.set.load(*manager);
    QMainWindow window;
    manager->focus(&host.set, &window);
    window.show();
    // Waits until the window is really on screen, so that the clicks go to a visible button.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    scripts()["a"].onPress = [] {
        throw qv::CriticalException(QStringLiteral("press failed"), qv::SOFTWARE, QStringLiteral("TEST_PRESS"));
    };
    int clicksOfB = 0;
    scripts()["b"].onClick = [&] { ++clicksOfB; };
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::LogCapture log;
    QTest::mouseClick(manager->panel()->findChild<QToolButton*>(QStringLiteral("a")), Qt::LeftButton);
    EXPECT_TRUE(host.set.isOff(QStringLiteral("a")));
    EXPECT_FALSE(manager->library(QStringLiteral("a"))->gui->enabled());
    const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].message.contains(QStringLiteral("Plug-in a failed"))) << failures[0].message.toStdString();
    EXPECT_TRUE(failures[0].message.contains(QStringLiteral("press failed"))) << failures[0].message.toStdString();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    // The other plug-in's button still works.
    QTest::mouseClick(manager->panel()->findChild<QToolButton*>(QStringLiteral("b")), Qt::LeftButton);
    EXPECT_EQ(clicksOfB, 1);
    EXPECT_FALSE(host.set.isOff(QStringLiteral("b")));
    manager->release(&host.set);
}

// The hook itself succeeds and leaves something behind that fails later from the event loop, with
// no call of the plug-in on the stack. Each case gives another trail back to the plug-in: its
// object, a child of it, a thread it owns, or just the hook that was running when a timer was
// started.
TEST_F(Manager, QueuedCallsAndTimersOfAPluginThatThrowSwitchItOffAndTheLoopGoesOn)
{
    // What a's redraw hook starts; it throws once the hook has returned.
    using Start = std::function<void(QObject * plugin)>;
    // Builds a function that throws one of two kinds of exception. The qv one carries a code,
    // which the expected reports show in brackets after the text, as in "later failed
    // [TEST_LATER]".
    auto fails = [](bool critical) {
        return [critical] {
            if (critical)
                throw qv::CriticalException(QStringLiteral("later failed"), qv::SOFTWARE, QStringLiteral("TEST_LATER"));
            throw std::runtime_error("later failed");
        };
    };
    struct Case
    {
        const char* name;
        Start start;
        const char* report;
    };
    // The expected text also tells how Qt delivers the work: a single-shot timer with zero delay
    // arrives as a queued call and is reported as one, while the 20 ms timers are reported as
    // timers.
    const std::vector<Case> cases = {
        {"a queued call on the plug-in object, std::exception",
         [&](QObject* p) { QMetaObject::invokeMethod(p, fails(false), Qt::QueuedConnection); },
         "Plug-in a failed in a queued call: later failed. It is switched off."},
        {"a queued call on a child of the plug-in object, qv exception",
         [&](QObject* p) { QMetaObject::invokeMethod(new QObject(new QObject(p)), fails(true), Qt::QueuedConnection); },
         "Plug-in a failed in a queued call: later failed [TEST_LATER]. It is switched off."},
        {"a single-shot timer on the plug-in object, qv exception",
         [&](QObject* p) { QTimer::singleShot(20, p, fails(true)); },
         "Plug-in a failed in a timer: later failed [TEST_LATER]. It is switched off."},
        {"a single-shot timer on a child of the plug-in object, std::exception",
         [&](QObject* p) { QTimer::singleShot(20, new QObject(p), fails(false)); },
         "Plug-in a failed in a timer: later failed. It is switched off."},
        {"a single-shot timer without a context object, std::exception",
         [&](QObject*) { QTimer::singleShot(20, fails(false)); },
         "Plug-in a failed in a timer: later failed. It is switched off."},
        {"a zero single-shot timer on the plug-in object (a queued call), qv exception",
         [&](QObject* p) { QTimer::singleShot(0, p, fails(true)); },
         "Plug-in a failed in a queued call: later failed [TEST_LATER]. It is switched off."},
        {"a zero single-shot timer without a context object (a queued call), std::exception",
         [&](QObject*) { QTimer::singleShot(0, fails(false)); },
         "Plug-in a failed in a queued call: later failed. It is switched off."},
        {"a zero single-shot timer without a context object after the hook handled events, qv exception",
         [&](QObject*) {
             // Handling events inside the hook may run other code in between. Afterwards the hook
             // must still count as a's, because the timer on the next line has no context object
             // that could name its owner.
             QCoreApplication::processEvents();
             QTimer::singleShot(0, fails(true));
         },
         "Plug-in a failed in a queued call: later failed [TEST_LATER]. It is switched off."},
        {"a queued call on an object of a thread whose object the plug-in owns, std::exception",
         [&](QObject* p) {
             // The thread object is a child of the plug-in object, but the worker has no parent,
             // since an object with a parent cannot be moved to another thread. The trail from the
             // worker to the plug-in therefore runs through the thread.
             auto* thread = new QThread(p);
             auto* worker = new QObject;
             worker->moveToThread(thread);
             // The worker lives in the other thread, so it is deleted as that thread finishes and
             // not from here.
             QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
             // The thread ends before the plug-in object deletes it.
             QObject::connect(p, &QObject::destroyed, [thread] {
                 // QObject emits destroyed() before it deletes its children. Waiting here keeps
                 // the QThread from being destroyed while it still runs, which would abort the
                 // program.
                 thread->quit();
                 thread->wait();
             });
             thread->start();
             // Runs in the worker's thread, so the failure arises outside the main thread and the
             // test has to wait for the switch-off.
             QMetaObject::invokeMethod(worker, fails(false), Qt::QueuedConnection);
         },
         "Plug-in a failed in a queued call: later failed. It is switched off."},
        {"a slot of the plug-in's own timer, std::exception",
         [&](QObject* p) {
             auto* timer = new QTimer(p);
             timer->setSingleShot(true);
             QObject::connect(timer, &QTimer::timeout, fails(false));
             timer->start(20);
         },
         "Plug-in a failed in a timer: later failed. It is switched off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ran().clear();
        auto manager = inProcess({'a', 'b'});
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        SetHost host;
        host.set.load(*manager);
        subscribeAll(host.set, {"a", "b"});
        bool started = false;
        scripts()["a"].onRedraw = [&](qv::PluginBase* self) {
            if (!started) {
                started = true;
                c.start(self);
            }
        };
        // Starts the delayed work and returns before it can fail. The failure comes while the wait
        // below turns the event loop.
        host.executeCallbacks(qv::PCB_REDRAW);
        ASSERT_TRUE(started);
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.set.isOff(QStringLiteral("a")); }, 20000));
        ASSERT_NO_FATAL_FAILURE(oneFailureLogged(log, QString::fromLatin1(c.report)));
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        // The loop goes on, and so does the player's other plug-in.
        bool later = false;
        // Fires only if the loop still handles events after the exception.
        QTimer::singleShot(0, [&] { later = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return later; }, 20000));
        // Empties the record so that it holds the second redraw alone. With a switched off, b is
        // the one that runs.
        ran().clear();
        host.executeCallbacks(qv::PCB_REDRAW);
        EXPECT_EQ(ran(), std::vector<QString>({"b"}));
        EXPECT_FALSE(host.set.isOff(QStringLiteral("b")));
    }
}

// Windows are separate from the plug-in's object in the object tree, so what they throw is traced
// through the list that addFloatWindow() fills. The cases go from the window itself to things
// nested in it.
TEST_F(Manager, WhatAPluginsFloatingWindowOrAnythingInsideItThrowsSwitchesThePluginOffInItsPlayer)
{
    // A floating window of a's object in the first player: a tool window on the player's
    // window, as the plug-ins make them, listed with addFloatWindow.
    struct Window : QWidget
    {
        using QWidget::QWidget;
        std::function<void()> onUser;
        // A user event runs the function given, which lets a test throw from inside event delivery
        // without depending on real input. Other events, and user events without a function, go to
        // QWidget.
        bool event(QEvent* e) override
        {
            if (e->type() == QEvent::User && onUser) {
                onUser();
                return true;
            }
            return QWidget::event(e);
        }
    };
    auto fails = [] { throw std::runtime_error("window failed"); };
    struct Case
    {
        const char* name;
        // Makes something in the window throw.
        std::function<void(Window& window)> trigger;
    };
    const std::vector<Case> cases = {
        {"the window's own event handler",
         [&](Window& w) {
             w.onUser = fails;
             QEvent e(QEvent::User);
             // Delivered at once, so the event can live on the stack. The exception arises inside
             // this call and must not come out of it.
             QCoreApplication::sendEvent(&w, &e);
         }},
        {"a button's slot inside the window",
         [&](Window& w) {
             auto* button = new QPushButton(QStringLiteral("Range"), &w);
             QObject::connect(button, &QPushButton::clicked, fails);
             QTest::mouseClick(button, Qt::LeftButton);
         }},
        {"a dialog opened on the window",
         [&](Window& w) {
             // The dialog is a top-level window of its own, so the owner is found by going up from
             // the inner widget through the dialog to the listed window.
             auto* dialog = new QDialog(&w, Qt::Tool);
             auto* inside = new Window(dialog);
             inside->onUser = fails;
             QEvent e(QEvent::User);
             QCoreApplication::sendEvent(inside, &e);
         }},
        {"a timer of an object inside the window",
         [&](Window& w) {
             // The timer hangs below a child widget and fires after the trigger has returned,
             // which is why the loop below waits for the switch-off in all cases.
             auto* timer = new QTimer(new QWidget(&w));
             timer->setSingleShot(true);
             QObject::connect(timer, &QTimer::timeout, fails);
             timer->start(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = inProcess({'a', 'b'});
        SetHost first, second;
        first.set.load(*manager);
        second.set.load(*manager);
        QMainWindow player;
        player.show();
        // Owned by the player's window, which is declared after the hosts and so deletes it while
        // the plug-in objects still exist.
        auto* window = new Window(&player, Qt::Tool);
        // Ties the window to a's object in the first player. The second player has the same
        // plug-in loaded, and its object must stay on.
        first.set.plugin("a")->addFloatWindow(window);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        EXPECT_NO_THROW(c.trigger(*window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.set.isOff(QStringLiteral("a")); }, 20000));
        EXPECT_FALSE(second.set.isOff(QStringLiteral("a")));
        EXPECT_FALSE(first.set.isOff(QStringLiteral("b")));
        const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
        EXPECT_EQ(failures.size(), 1u);
        // Goes through the entries instead of reading the first, so an empty list fails the count
        // above without an invalid access.
        for (const auto& f : failures) {
            EXPECT_EQ(f.message, QStringLiteral("Plug-in a failed in its window: window failed. It is switched off."));
        }
        EXPECT_EQ(dialogs.boxes().size(), 1u);
    }
}

// Being off does not silence a plug-in: its next failure is still logged, with the words "already
// switched off", but no second box is shown.
TEST_F(Manager, WhatAPluginThrowsAfterItWasSwitchedOffIsLogged)
{
    const std::runtime_error first("first failure"), again("failed again");
    struct Case
    {
        const char* name;
        // Switches a off with `first`, then makes it fail with `again`.
        std::function<void(PluginSet& set)> run;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a second failure reported for it",
         [&](PluginSet& set) {
             set.fail(QStringLiteral("a"), "a GUI slot", &first);
             set.fail(QStringLiteral("a"), "a GUI slot", &again);
         },
         "Plug-in a failed in a GUI slot: failed again. It is already switched off."},
        {"a call it queued before, failing once it is off",
         [&](PluginSet& set) {
             // Two calls wait in the queue before either runs. The first switches a off, and the
             // second then fails on a plug-in that is already off.
             QObject* a = set.plugin("a");
             QMetaObject::invokeMethod(
                 a, [&] { throw first; }, Qt::QueuedConnection);
             QMetaObject::invokeMethod(
                 a, [&] { throw again; }, Qt::QueuedConnection);
             // Delivers posted events until a is off, with at most 20 passes so that a failure to
             // switch off cannot hang the test. The extra pass afterwards delivers the second call
             // if it is still waiting.
             for (int pass = 0; pass < 20 && !set.isOff(QStringLiteral("a")); ++pass)
                 QCoreApplication::sendPostedEvents();
             QCoreApplication::sendPostedEvents();
         },
         "Plug-in a failed in a queued call: failed again. It is already switched off."},
        {"its own switch-off",
         [&](PluginSet& set) {
             // Activated first, so that switching it off has something to deactivate and calls
             // activateImpl(false). The script is set afterwards and throws in that direction
             // alone.
             set.plugin("a")->activate();
             scripts()["a"].onActivate = [&](bool on) {
                 if (!on)
                     throw again;
             };
             set.fail(QStringLiteral("a"), "a GUI slot", &first);
         },
         "Plug-in a failed in being switched off: failed again. It is already switched off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripts().clear();
        auto manager = inProcess({'a', 'b'});
        SetHost host;
        host.set.load(*manager);
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        EXPECT_NO_THROW(c.run(host.set));
        EXPECT_TRUE(host.set.isOff(QStringLiteral("a")));
        const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
        EXPECT_EQ(failures.size(), 2u);
        // The count above is an EXPECT and does not stop the test, so the entries are read just
        // when there are two.
        if (failures.size() == 2) {
            EXPECT_TRUE(failures[0].message.endsWith(QStringLiteral("first failure. It is switched off.")))
                << failures[0].message.toStdString();
            EXPECT_EQ(failures[1].message, QString::fromLatin1(c.logged));
        }
        EXPECT_EQ(dialogs.boxes().size(), 1u); // the first failure's
        // Taken out while the host is still alive, so that a deactivation during the host's
        // destruction cannot throw.
        scripts()["a"].onActivate = nullptr;
    }
}

} // namespace

namespace {

// Copies the test modules given into "<root>/deferred" of a new plug-in folder; returns the folder.
QString deferredModules(const QDir& root, std::initializer_list<const char*> files)
{
    // The checks in this function are EXPECTs because an ASSERT needs a function that returns
    // void. A file that is missing is therefore reported by name and the copying goes on.
    const QDir from(QStringLiteral(QV_DEFERRED_TEST_MODULES));
    const QString group = root.filePath(QStringLiteral("deferred"));
    EXPECT_TRUE(QDir().mkpath(group));
    for (const char* f : files)
        EXPECT_TRUE(QFile::copy(from.filePath(QString::fromLatin1(f)), QDir(group).filePath(QString::fromLatin1(f))))
            << f;
    // Gives back the root and not the "deferred" folder inside it, since a manager is given the
    // folder above the one that holds the module files.
    return root.path();
}

TEST_F(Manager, ATimerThatAnotherPluginsSlotStartsIsThatPluginsEvenInsideThePluginThatCalledIt)
{
    // The source plug-in's button handles a press in the plug-in's own code, which calls the
    // other plug-in's slot through a signal; that slot starts a 10 ms single-shot timer
    // without a context object, which throws. The timer is the other plug-in's.
    // - Modules as the program loads them: signalsource has a panel button with a press
    //   handler of its own, which its hook also clicks; the other module's GUI connected a
    //   slot to the button's pressed() signal.
    // - Plug-ins linked into the program: a's press handler clicks b's button, whose
    //   clicked() runs b's slot.
    struct Case
    {
        const char* name;
        bool modules;
        bool press; // a press on the source's button, else the source's hook
        const char* report;
    };
    // The source button's press and the source's hook lead to the same slot and timer, but the
    // expected reports differ: a timer begun under the press is told as a failure in a GUI slot,
    // one begun under the hook as a failure in a timer.
    const Case cases[] = {
        {"modules, a press", true, true,
         "Plug-in slottimer failed in a GUI slot: slot timer failed. It is switched off."},
        {"modules, the source's hook", true, false,
         "Plug-in slottimer failed in a timer: slot timer failed. It is switched off."},
        {"linked in, a press", false, true, "Plug-in b failed in a GUI slot: slot timer failed. It is switched off."},
    };
    // Numbers the folders, plugins0 and plugins1, so the second module case starts with an empty
    // one. QFile::copy() does not overwrite, so copying into the same folder twice would fail.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripts().clear();
        const QString sourceKey = QString::fromLatin1(c.modules ? "signalsource" : "a");
        const QString slotKey = QString::fromLatin1(c.modules ? "slottimer" : "b");
        QMainWindow window;
        std::unique_ptr<PluginManager> manager;
        if (c.modules) {
            manager = std::make_unique<PluginManager>(
                deferredModules(QDir(dir.filePath(QStringLiteral("plugins%1").arg(n++))),
                                {"libtestmodule13.so", "libtestmodule14.so"}));
        } else {
            manager = inProcess({'a', 'b'});
            // The manager is captured by reference and the button is looked up at the time of the
            // press. click() runs b's slot before it returns, so b's code runs nested inside a's
            // press handler.
            scripts()["a"].onPress = [&manager] {
                manager->panel()->findChild<QToolButton*>(QStringLiteral("b"))->click();
            };
            scripts()["b"].onClick = [] {
                QTimer::singleShot(10, [] { throw std::runtime_error("slot timer failed"); });
            };
        }
        SetHost host;
        host.set.load(*manager);
        // Makes sure that both modules were loaded, as a skipped one would otherwise show up as a
        // long wait without a clear reason.
        ASSERT_TRUE(host.set.plugin(sourceKey));
        ASSERT_TRUE(host.set.plugin(slotKey));
        manager->focus(&host.set, &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        if (c.press) {
            auto* source = manager->panel()->findChild<QToolButton*>(sourceKey);
            ASSERT_TRUE(source);
            QTest::mouseClick(source, Qt::LeftButton);
        } else {
            host.executeCallbacks(qv::PCB_FRAMECHANGED);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.set.isOff(slotKey); }, 20000));
        // The source was on the stack when the timer was started, yet it must not be blamed.
        EXPECT_FALSE(host.set.isOff(sourceKey));
        ASSERT_NO_FATAL_FAILURE(oneFailureLogged(log, QString::fromLatin1(c.report)));
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        manager->release(&host.set);
        // The scripts hold a reference to this round's manager, so they are removed before it
        // goes.
        scripts().clear();
    }
}

// After the first failure the work goes on rescheduling itself, so switching the plug-in off has
// to stop the timers too. Exactly one run may be counted, however the timers were started.
TEST_F(Manager, ASwitchedOffPluginsTimersAreStoppedAsTheyComeDue)
{
    // What a's redraw hook, or the press handler of its button, starts: a timer that runs a's
    // code, which throws, each time it comes due. A chain starts its next timer before it
    // throws.
    FailingWork work("timer failed");
    struct Case
    {
        const char* name;
        std::function<void(QObject* plugin)> start;
        // Defaults to the hook, so cases that leave it out are started by a redraw.
        bool press = false; // started by a press on a's button, else by its redraw hook
    };
    const Case cases[] = {
        {"a QTimer of its object",
         [&](QObject* p) {
             // This timer repeats by itself every 5 ms, unlike the chains, where each run has to
             // start the next.
             auto* timer = new QTimer(p);
             QObject::connect(timer, &QTimer::timeout, work.once());
             timer->start(5);
         }},
        {"a chain of zero-delay timers without a context object",
         [&](QObject*) { QTimer::singleShot(0, work.chain(0)); }},
        {"a chain of 10 ms timers without a context object", [&](QObject*) { QTimer::singleShot(10, work.chain(10)); }},
        {"a chain of 10 ms timers on its object",
         [&](QObject* p) {
             auto chain = std::make_shared<std::function<void()>>();
             *chain = [&, p, chain] {
                 QTimer::singleShot(10, p, *chain);
                 work.fail();
             };
             QTimer::singleShot(10, p, *chain);
         }},
        {"a chain of zero-delay timers that its button's press started",
         [&](QObject*) { QTimer::singleShot(0, work.chain(0)); }, true},
        {"a chain of 10 ms timers that its button's press started",
         [&](QObject*) { QTimer::singleShot(10, work.chain(10)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is shared by all cases, so it starts from zero in each.
        work.runs = 0;
        auto manager = inProcess({'a', 'b'});
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        QMainWindow window;
        SetHost host;
        host.set.load(*manager);
        subscribeAll(host.set, {"a", "b"});
        manager->focus(&host.set, &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        bool started = false;
        // Starts the work once, even if the hook or the handler runs again, since a second chain
        // would spoil the count.
        auto start = [&](QObject* plugin) {
            if (!started) {
                started = true;
                c.start(plugin);
            }
        };
        if (c.press) {
            scripts()["a"].onPress = [&] { start(host.set.plugin("a")); };
            QTest::mouseClick(manager->panel()->findChild<QToolButton*>(QStringLiteral("a")), Qt::LeftButton);
        } else {
            scripts()["a"].onRedraw = [&](qv::PluginBase* self) { start(self); };
            host.executeCallbacks(qv::PCB_REDRAW);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return host.set.isOff(QStringLiteral("a")); }, 20000));
        // Due after several more periods of each; Qt fires timers in the order they are due.
        bool proof = false;
        // Started by the test itself and not in a plug-in's code, so it is not stopped with a's
        // timers. In 200 ms a 10 ms chain left alone would run about 20 times, against the single
        // run allowed.
        QTimer::singleShot(200, [&proof] { proof = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return proof; }, 20000));
        EXPECT_EQ(work.runs, 1);
        EXPECT_EQ(log.withCode(QStringLiteral("PLUGIN_FAILED")).size(), 1u);
        manager->release(&host.set);
        scripts().clear();
    }
}

// A failure that repeats must not flood the log. The first switches the plug-in off, the second is
// logged in full, and the rest are counted and reported as one number.
TEST_F(Manager, WhatAPluginThrowsAgainAndAgainAfterItWasSwitchedOffIsLoggedOnceThenCounted)
{
    // A floating window of a's object that, once armed, throws each time it paints: a paint
    // cannot be stopped.
    struct Window : QWidget
    {
        using QWidget::QWidget;
        bool armed = false;
        void paintEvent(QPaintEvent*) override
        {
            if (armed)
                throw std::runtime_error("paint failed");
        }
    };
    struct Case
    {
        const char* name;
        // Makes a fail once.
        std::function<void(PluginSet& set, Window& window)> fail;
        const char* report; // of its second failure
    };
    // One case fails through real painting and the other through direct reports, so both ways into
    // the set share one count. repaint() paints at once, whereas update() could merge several
    // requests into a single paint.
    const Case cases[] = {
        {"its window, painted again and again", [](PluginSet&, Window& w) { w.repaint(); },
         "Plug-in a failed in its window: paint failed. It is already switched off."},
        {"failures reported for it",
         [](PluginSet& set, Window&) {
             const std::runtime_error e("slot failed");
             set.fail(QStringLiteral("a"), "a GUI slot", &e);
         },
         "Plug-in a failed in a GUI slot: slot failed. It is already switched off."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::LogCapture log;
        {
            // The inner block ends the life of the host while the log still listens, because the
            // summary is written as the plug-in's object goes.
            auto manager = inProcess({'a', 'b'});
            SetHost host;
            host.set.load(*manager);
            QMainWindow player;
            player.show();
            // On the stack although it has a parent: it is declared after the player window and so
            // is destroyed first, which removes it from the parent's children.
            Window window(&player, Qt::Tool);
            window.resize(64, 48);
            host.set.plugin("a")->addFloatWindow(&window);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Armed after the window has been shown, so the first paint does not use up a failure
            // before the counting starts.
            window.armed = true;
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerBox();
            // Of 11 failures the first switches a off and the second is logged as already off,
            // which leaves 11 - 2 = 9 for the summary below.
            for (int k = 0; k < 11; ++k)
                c.fail(host.set, window);
            // Disarmed before the checks and the teardown, so that a further paint cannot add to
            // the 9.
            window.armed = false;
            EXPECT_TRUE(host.set.isOff(QStringLiteral("a")));
            const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
            ASSERT_EQ(failures.size(), 2u);
            EXPECT_TRUE(failures[0].message.endsWith(QStringLiteral("It is switched off.")))
                << failures[0].message.toStdString();
            EXPECT_EQ(failures[1].message, QString::fromLatin1(c.report));
            EXPECT_TRUE(log.withCode(QStringLiteral("PLUGIN_FAILED_AGAIN")).empty());
        }
        // When its object goes: how many more were not logged.
        const auto counted = log.withCode(QStringLiteral("PLUGIN_FAILED_AGAIN"));
        ASSERT_EQ(counted.size(), 1u);
        EXPECT_EQ(counted[0].message, QStringLiteral("Plug-in a failed 9 more times after it was switched off."));
    }
}

// Closing the player does not by itself cancel a timer that has no context object. The timer must
// still run, and may start another, without touching the closed player's set, whose memory is
// overwritten.
TEST_F(Manager, APluginsTimersThatComeDueAfterItsPlayerClosedRunWithoutThePlayer)
{
    // a's hook starts a 10 ms timer without a context object, which starts another as it
    // fires; the player closes before the first comes due.
    auto manager = inProcess({'a', 'b'});
    int fired = 0;
    ClosingHost player;
    player.set().load(*manager);
    subscribeAll(player.set(), {"a", "b"});
    scripts()["a"].onRedraw = [&fired](qv::PluginBase*) {
        QTimer::singleShot(10, [&fired] {
            ++fired;
            QTimer::singleShot(10, [&fired] { ++fired; });
        });
    };
    player.host().executeCallbacks(qv::PCB_REDRAW);
    // No events are handled between the hook and this call, so the timer cannot come due while the
    // player is still open.
    player.close();
    // Both the first timer and the one it started have to fire, which makes 2.
    EXPECT_TRUE(QTest::qWaitFor([&] { return fired == 2; }, 20000));
}

// With the player gone there is no set to switch the plug-in off in. The failure is logged under
// the plug-in's name, no box is shown, and its later timers are stopped.
TEST_F(Manager, WhatAPluginsTimersThrowAfterItsPlayerClosedIsLoggedAsItsOwnAndItsLaterTimersStop)
{
    // a's hook starts what comes due after its player closed, and throws there; b's hook
    // starts a 100 ms timer that proves the loop went on. A chain starts its next timer
    // before it throws.
    FailingWork work("late failure");
    struct Case
    {
        const char* name;
        std::function<void()> start;
        bool offFirst;      // a is switched off before its player closes
        const char* logged; // null: nothing
    };
    const Case cases[] = {
        {"a 10 ms single-shot timer without a context object", [&] { QTimer::singleShot(10, work.once()); }, false,
         "Plug-in a failed in a timer after its player closed: late failure. Its timers are stopped."},
        {"a zero-delay single-shot timer without a context object", [&] { QTimer::singleShot(0, work.once()); }, false,
         "Plug-in a failed in a queued call after its player closed: late failure. Its timers are stopped."},
        {"a chain of 10 ms timers without a context object", [&] { QTimer::singleShot(10, work.chain(10)); }, false,
         "Plug-in a failed in a timer after its player closed: late failure. Its timers are stopped."},
        {"a 10 ms timer of a plug-in switched off before", [&] { QTimer::singleShot(10, work.once()); }, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        work.runs = 0;
        auto manager = inProcess({'a', 'b'});
        qv::test::ScriptedDialogs dialogs;
        ClosingHost player;
        player.set().load(*manager);
        subscribeAll(player.set(), {"a", "b"});
        bool proof = false;
        scripts()["a"].onRedraw = [&](qv::PluginBase*) { c.start(); };
        // The proof timer belongs to b, so it also shows that stopping a's timers leaves those of
        // another plug-in in the same closed player alone.
        scripts()["b"].onRedraw = [&](qv::PluginBase*) { QTimer::singleShot(100, [&proof] { proof = true; }); };
        player.host().executeCallbacks(qv::PCB_REDRAW);
        if (c.offFirst) {
            // The single box in this test comes from the switch-off before closing, so the other
            // cases get no answer prepared.
            dialogs.answerBox();
            const std::runtime_error first("first failure");
            player.set().fail(QStringLiteral("a"), "a GUI slot", &first);
        }
        // Capturing starts after the deliberate first failure, so the log holds just what follows
        // the closing.
        qv::LogCapture log;
        player.close();
        EXPECT_NO_THROW(EXPECT_TRUE(QTest::qWaitFor([&] { return proof; }, 20000)));
        // A plug-in that was off before the player closed has its timer stopped before it runs,
        // giving 0. In the other cases the work runs once, and the chain's second timer does not
        // get to run.
        EXPECT_EQ(work.runs, c.offFirst ? 0 : 1);
        const auto failures = log.withCode(QStringLiteral("PLUGIN_FAILED"));
        ASSERT_EQ(failures.size(), c.logged ? 1u : 0u);
        if (c.logged)
            EXPECT_EQ(failures[0].message, QString::fromLatin1(c.logged));
        EXPECT_EQ(dialogs.boxes().size(), c.offFirst ? 1u : 0u);
        scripts().clear();
    }
}

// Two hints disagree about the owner of the timer: a's press handler is on the stack, but the
// slot's context object is b's. The context object must win, and it also decides the player.
TEST_F(Manager, ATimerThatASlotOfAnotherPluginsObjectStartsInAPluginsPressHandlerIsThatPluginsInItsPlayer)
{
    // a's button handles a press in a's own code, which renames an object; a slot connected to
    // the name change with b's plug-in object as its context starts a 10 ms single-shot timer
    // without a context object, which throws. The timer is b's, in the player of that object.
    struct Case
    {
        const char* name;
        bool ofFocused; // b's object is of the player that has the focus, else of the other
    };
    const Case cases[] = {{"b's object of the focused player", true}, {"b's object of the other player", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = inProcess({'a', 'b'});
        SetHost focused, other;
        focused.set.load(*manager);
        other.set.load(*manager);
        QMainWindow window;
        manager->focus(&focused.set, &window);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The object of b that serves as context, and so the player in which b is expected to go
        // off. In the second case that is not the player whose panel is clicked.
        PluginSet& ofB = c.ofFocused ? focused.set : other.set;
        QObject named;
        QObject::connect(&named, &QObject::objectNameChanged, ofB.plugin("b"),
                         [] { QTimer::singleShot(10, [] { throw std::runtime_error("named timer failed"); }); });
        // Adds a letter because objectNameChanged() is emitted only when the name really differs:
        // from an empty name the first press gives "x".
        scripts()["a"].onPress = [&named] { named.setObjectName(named.objectName() + QStringLiteral("x")); };
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        qv::LogCapture log;
        QTest::mouseClick(manager->panel()->findChild<QToolButton*>(QStringLiteral("a")), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ofB.isOff(QStringLiteral("b")); }, 20000));
        // Looks at both players: a stays on in each, and b is off in the one whose object was the
        // context.
        for (PluginSet* set : {&focused.set, &other.set}) {
            EXPECT_FALSE(set->isOff(QStringLiteral("a")));
            EXPECT_EQ(set->isOff(QStringLiteral("b")), set == &ofB);
        }
        ASSERT_NO_FATAL_FAILURE(oneFailureLogged(
            log, QStringLiteral("Plug-in b failed in a timer: named timer failed. It is switched off.")));
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        manager->release(&focused.set);
        scripts().clear();
    }
}

// Deferred work is tied to the plug-in object it was deferred on. It fails under that plug-in's
// name even when other code asked for it, and it is dropped when the object goes or is switched
// off first.
TEST_F(Manager, WorkAPluginDefersGoesWithItsObjectAndFailsAsItsOwn)
{
    // Work that a's object defers with the plug-in base's helper; it throws when it runs.
    FailingWork work("deferred work failed");
    enum Then
    {
        Run,       // the player stays open
        Close,     // the player closes before it comes due
        SwitchOff, // a is switched off before it comes due
    };
    struct Case
    {
        const char* name;
        int msec;
        bool inHook; // deferred in a's hook, else by code of no plug-in
        Then then;
    };
    const Case cases[] = {
        {"10 ms, in its hook", 10, true, Run},
        {"0 ms, in its hook", 0, true, Run},
        {"10 ms, by code of no plug-in", 10, false, Run},
        {"10 ms, its player closed before it comes due", 10, true, Close},
        {"0 ms, its player closed before it comes due", 0, true, Close},
        {"10 ms, switched off before it comes due", 10, true, SwitchOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        work.runs = 0;
        auto manager = inProcess({'a', 'b'});
        qv::test::ScriptedDialogs dialogs;
        ClosingHost player;
        player.set().load(*manager);
        subscribeAll(player.set(), {"a", "b"});
        // Valid while the player is open; it is used just below, before a case may close the
        // player.
        qv::PluginBase* a = player.set().plugin("a");
        if (c.inHook) {
            scripts()["a"].onRedraw = [&](qv::PluginBase* self) { self->defer(c.msec, work.once()); };
            player.host().executeCallbacks(qv::PCB_REDRAW);
        } else {
            // No plug-in code is running here, so the owner can be known only from the object that
            // defer() is called on.
            a->defer(c.msec, work.once());
        }
        // Due after the deferred work; Qt fires timers in the order they are due.
        bool proof = false;
        // At 200 ms this comes well after the 0 and 10 ms work, so when it has fired, work that
        // has not run was dropped and is not merely late.
        QTimer::singleShot(200, [&proof] { proof = true; });
        qv::LogCapture log;
        if (c.then == Close) {
            player.close();
        } else {
            // Both remaining kinds of case bring up one box: the failure of the deferred work when
            // it runs, or the deliberate one reported below.
            dialogs.answerBox();
            if (c.then == SwitchOff) {
                const std::runtime_error first("first failure");
                player.set().fail(QStringLiteral("a"), "a GUI slot", &first);
            }
        }
        EXPECT_NO_THROW(EXPECT_TRUE(QTest::qWaitFor([&] { return proof; }, 20000)));
        // The work runs once when nothing intervenes, and not at all after a close or a
        // switch-off.
        EXPECT_EQ(work.runs, c.then == Run ? 1 : 0);
        if (c.then == Run) {
            // The 0 ms deferral is told as a timer as well, unlike a plain single-shot timer with
            // zero delay, which is told as a queued call.
            ASSERT_NO_FATAL_FAILURE(oneFailureLogged(
                log, QStringLiteral("Plug-in a failed in a timer: deferred work failed. It is switched off.")));
            EXPECT_TRUE(player.set().isOff(QStringLiteral("a")));
            EXPECT_FALSE(player.set().isOff(QStringLiteral("b")));
        } else {
            // After a switch-off the one entry is the deliberate first failure, and after a close
            // there is none, so the dropped work leaves no trace in the log.
            EXPECT_EQ(log.withCode(QStringLiteral("PLUGIN_FAILED")).size(), c.then == SwitchOff ? 1u : 0u);
        }
        scripts().clear();
    }
}

} // namespace
