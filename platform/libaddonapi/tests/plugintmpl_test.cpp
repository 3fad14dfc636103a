/*
 * Runs a plug-in and its GUI, both built on the library's templates, through activation, focus,
 * binding and destruction against a fake host. The plug-in logs the hooks called on it and the GUI
 * counts its refreshes. The two point at each other, so whichever is destroyed first has to leave
 * the other unbound. The first test is a table whose rows pass a new fixture through setUp, act
 * and check. Two more tests cover base class defaults and host callbacks.
 */
#include <libaddonapi/plugintmpl.h>

#include <libbasics/baseexception.h>

#include <fakehost.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using qv::test::FakeHost;

// Plug-in and GUI name each other as template arguments, so the GUI is declared first and the
// plug-in's members that call into it are defined after both classes.
class TmplGui;

// Records what the templates call on it.
class TmplPlugin : public qv::PluginTmpl<TmplGui>
{
public:
    explicit TmplPlugin(qv::PluginInterface* host) : qv::PluginTmpl<TmplGui>(host) {}
    ~TmplPlugin() override;
    const char* plugName() const override { return "tmpl"; }
    bool gui() const { return _gui != nullptr; }
    bool focus() const { return _focus; }

    std::vector<std::string> log;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override { log.push_back(on ? "activateImpl(1)" : "activateImpl(0)"); }
    void handleFocusOn() override { log.push_back("handleFocusOn"); }
    void handleFocusOff() override { log.push_back("handleFocusOff"); }
};

class TmplGui : public qv::ToggledPluginGui<TmplPlugin>
{
public:
    QString name() const override { return QStringLiteral("tmpl"); }
    void createUserInterface(qv::WPluginPanel*) override {}
    void enable(bool) override {}
    bool enabled() override { return true; }
    void updateGuiState() override { ++refreshes; }
    // The toggle acts on the bound plug-in. While none is bound it does nothing.
    void _activateCallback(bool on) override
    {
        if (_plugin)
            _plugin->activate(on);
    }
    TmplPlugin* bound() const { return _plugin; }
    int refreshes = 0;
};

// A GUI of another class.
class OtherGui : public qv::SimplePluginGui<TmplPlugin>
{
public:
    QString name() const override { return QStringLiteral("other"); }
    void createUserInterface(qv::WPluginPanel*) override {}
    void enable(bool) override {}
    bool enabled() override { return true; }
    void updateGuiState() override {}
};

// Unbinds while the object is still a whole TmplPlugin, so that a GUI that lives longer keeps no
// pointer to it.
TmplPlugin::~TmplPlugin()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

// Passes itself under its concrete type, which is what the GUI stores. Without a GUI this is a
// no-op.
void TmplPlugin::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

// Members are destroyed in reverse order, so the plug-in goes first, while its GUI and host still
// exist. Some cases reset one of the pointers earlier, and their check then uses only what is
// left.
struct Fixture
{
    FakeHost host;
    std::unique_ptr<TmplGui> gui {new TmplGui};
    std::unique_ptr<TmplPlugin> plugin {new TmplPlugin(&host)};
};

struct Case
{
    const char* name;
    std::function<void(Fixture&)> setUp;
    std::function<void(Fixture&)> act;
    std::function<void(Fixture&)> check;
};

TEST(PluginTemplates, EdgeCases)
{
    // setGui has to come first, because focusOn without a GUI changes nothing. Afterwards the log
    // holds handleFocusOn and the GUI has counted one refresh.
    const auto bindAndFocus = [](Fixture& f) {
        f.plugin->setGui(f.gui.get());
        f.plugin->focusOn();
    };
    const std::vector<Case> cases = {
        {"activating an active plug-in runs exclusion, activateImpl and the refresh again",
         [&](Fixture& f) {
             bindAndFocus(f);
             f.plugin->activate(true);
             // The first activation left traces in the host, the log and the counter. With all
             // three reset, check sees the second call alone.
             f.host.clearRecords();
             f.plugin->log.clear();
             f.gui->refreshes = 0;
         },
         [](Fixture& f) { f.plugin->activate(true); },
         [](Fixture& f) {
             EXPECT_EQ(f.host.excluded, std::vector<qv::PluginBase*>({f.plugin.get()}));
             EXPECT_EQ(f.plugin->log, std::vector<std::string>({"activateImpl(1)"}));
             EXPECT_EQ(f.gui->refreshes, 1);
             EXPECT_TRUE(f.plugin->isActivated());
         }},
        {"deactivating an inactive plug-in runs activateImpl(false) again, without exclusion",
         [&](Fixture& f) { bindAndFocus(f); }, [](Fixture& f) { f.plugin->deactivate(); },
         [](Fixture& f) {
             EXPECT_TRUE(f.host.excluded.empty());
             // Focusing in setUp has already logged handleFocusOn, so only the last entry is
             // compared.
             EXPECT_EQ(f.plugin->log.back(), "activateImpl(0)");
             EXPECT_FALSE(f.plugin->isActivated());
         }},
        {"focusOn without a GUI changes nothing", [](Fixture&) {}, [](Fixture& f) { f.plugin->focusOn(); },
         [](Fixture& f) {
             EXPECT_FALSE(f.plugin->focus());
             EXPECT_TRUE(f.plugin->log.empty());
             EXPECT_EQ(f.gui->bound(), nullptr);
         }},
        {"focusOn binds the plug-in into its GUI and refreshes it", [](Fixture& f) { f.plugin->setGui(f.gui.get()); },
         [](Fixture& f) { f.plugin->focusOn(); },
         [](Fixture& f) {
             EXPECT_TRUE(f.plugin->focus());
             EXPECT_EQ(f.gui->bound(), f.plugin.get());
             EXPECT_EQ(f.plugin->log, std::vector<std::string>({"handleFocusOn"}));
             EXPECT_EQ(f.gui->refreshes, 1);
         }},
        {"focusOff always calls handleFocusOff and clears the flag", [&](Fixture& f) { bindAndFocus(f); },
         [](Fixture& f) {
             // The second call finds the focus already off and still has to log, hence two
             // handleFocusOff entries in check.
             f.plugin->focusOff();
             f.plugin->focusOff();
         },
         [](Fixture& f) {
             EXPECT_FALSE(f.plugin->focus());
             EXPECT_EQ(f.plugin->log, std::vector<std::string>({"handleFocusOn", "handleFocusOff", "handleFocusOff"}));
         }},
        {"setGui(nullptr) unbinds without refresh",
         [&](Fixture& f) {
             bindAndFocus(f);
             f.gui->refreshes = 0;
         },
         [](Fixture& f) { f.plugin->setGui(nullptr); },
         [](Fixture& f) {
             EXPECT_FALSE(f.plugin->gui());
             EXPECT_EQ(f.gui->refreshes, 0);
             // The GUI forgets it too: it never outlives the plug-in with a pointer to it.
             EXPECT_EQ(f.gui->bound(), nullptr);
         }},
        {"setGui with a GUI of another class leaves the plug-in unbound", [&](Fixture& f) { bindAndFocus(f); },
         [](Fixture& f) {
             OtherGui other;
             f.plugin->setGui(&other);
             // Tested here while the other GUI is alive, and again in check after it was destroyed
             // at the end of act.
             EXPECT_FALSE(f.plugin->gui());
             other.setPlugin(nullptr);
         },
         [](Fixture& f) { EXPECT_FALSE(f.plugin->gui()); }},
        {"activation refreshes the GUI only while focused", [](Fixture& f) { f.plugin->setGui(f.gui.get()); },
         [](Fixture& f) {
             // setUp never calls focusOn, so neither switching on nor switching off may reach the
             // refresh counter.
             f.plugin->activate(true);
             f.plugin->activate(false);
         },
         [](Fixture& f) { EXPECT_EQ(f.gui->refreshes, 0); }},
        {"unsetPlugin with another object leaves the GUI untouched",
         [&](Fixture& f) {
             bindAndFocus(f);
             f.gui->refreshes = 0;
         },
         [](Fixture& f) {
             FakeHost otherHost;
             TmplPlugin other(&otherHost);
             // Tries the concrete pointer type, then the base type. The other plug-in has no GUI,
             // so its destructor, which runs before check, leaves f.gui alone.
             f.gui->unsetPlugin(&other);
             f.gui->unsetPlugin(static_cast<qv::PluginBase*>(&other));
         },
         [](Fixture& f) {
             EXPECT_EQ(f.gui->bound(), f.plugin.get());
             EXPECT_EQ(f.gui->refreshes, 0);
         }},
        {"destroying the GUI first leaves the plug-in unbound", [&](Fixture& f) { bindAndFocus(f); },
         [](Fixture& f) { f.gui.reset(); }, [](Fixture& f) { EXPECT_FALSE(f.plugin->gui()); }},
        {"destroying the plug-in first unbinds it and refreshes the button",
         [&](Fixture& f) {
             bindAndFocus(f);
             f.gui->refreshes = 0;
         },
         [](Fixture& f) { f.plugin.reset(); },
         [](Fixture& f) {
             // The destructor passed the very pointer the GUI held, so the GUI cleared it and
             // refreshed once.
             EXPECT_EQ(f.gui->bound(), nullptr);
             EXPECT_EQ(f.gui->refreshes, 1);
         }},
        {"the GUI's toggle drives the bound plug-in", [&](Fixture& f) { bindAndFocus(f); },
         [](Fixture& f) { f.gui->_activateCallback(true); }, [](Fixture& f) { EXPECT_TRUE(f.plugin->isActivated()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.setUp(f);
        c.act(f);
        c.check(f);
    }
}

TEST(PluginTemplates, ShowAndHideGuiDefaultsFailAnAssertion)
{
    FakeHost host;
    TmplPlugin p(&host);
    try {
        p.showGui();
        // Reached only if showGui returns normally; FAIL then leaves the test.
        FAIL() << "no exception";
    } catch (const qv::CriticalException& e) {
        EXPECT_EQ(e.getCode(), QStringLiteral("ASSERT"));
        EXPECT_TRUE(e.getMessage().contains(QStringLiteral("PluginBase::showGui should be redefined in child class")));
    }
    EXPECT_THROW(p.hideGui(), qv::CriticalException);
}

TEST(PluginTemplates, CallbacksReachTheHostAndHooksAnswerTheirType)
{
    FakeHost host;
    TmplPlugin p(&host);
    // Registered twice and removed once: the single removal has to end the subscription, so
    // registrations are not counted.
    p.registerCallback(qv::PCB_REDRAW, false);
    p.registerCallback(qv::PCB_REDRAW, false);
    EXPECT_TRUE(host.subscribed(&p, qv::PCB_REDRAW));
    p.removeCallback(qv::PCB_REDRAW);
    EXPECT_FALSE(host.subscribed(&p, qv::PCB_REDRAW));
    // Every type has a hook; the defaults do nothing.
    for (int t = qv::PCB_REDRAW; t <= qv::PCB_COMMENTSCHANGED; ++t)
        p.runHook(static_cast<qv::PlugCallbackType>(t));
    // One list goes through both calls, so an entry added by either would show.
    std::list<QString> groups;
    p.getBelongedExclusionList(groups);
    p.getRequiredExclusionList(groups);
    EXPECT_TRUE(groups.empty());
}

} // namespace
