#ifndef QV_PLUGINTESTSUPPORT_H
#define QV_PLUGINTESTSUPPORT_H

// A plug-in and its GUI as the plug-in manager sets them up: GUI widgets in a panel, the
// plug-in bound before init(), then focused.

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/wpluginpanel.h>

#include <fakehost.h>
#include <scripteddialogs.h>

#include <memory>

namespace qv {
namespace test {

template <class P, class G, class H = FakeHost>
struct Mounted
{
    H host;
    std::unique_ptr<WPluginPanel> panel;
    std::unique_ptr<G> gui;
    std::unique_ptr<P> plugin;

    Mounted()
    {
        ensureGuiApplication();
        panel.reset(new WPluginPanel);
        gui.reset(new G);
        gui->createUserInterface(panel.get());
        plugin.reset(new P(&host));
        plugin->setGui(gui.get());
        plugin->init();
        gui->enable(true);
        plugin->focusOn();
    }
    ~Mounted()
    {
        plugin.reset();
        gui.reset();
    }
};

} // namespace test
} // namespace qv

#endif
