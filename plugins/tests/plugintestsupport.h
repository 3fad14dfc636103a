#ifndef QV_PLUGINTESTSUPPORT_H
#define QV_PLUGINTESTSUPPORT_H

// A plug-in and its GUI as the plug-in manager sets them up: GUI widgets in a panel, the
// plug-in bound before init(), then focused.

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/wpluginpanel.h>

#include <fakehost.h>
#include <scripteddialogs.h>

#include <QComboBox>
#include <QStyle>
#include <QStyleOptionComboBox>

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

// The width a drop-down gives the text of its current entry at its present size: the edit
// field of its style, less the pixel its label keeps on each side.
inline int comboTextWidth(const QComboBox& box)
{
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = box.isEditable();
    option.frame = box.hasFrame();
    option.currentText = box.currentText();
    return box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width() - 2;
}

} // namespace test
} // namespace qv

#endif
