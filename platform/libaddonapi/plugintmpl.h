#ifndef QV_PLUGINTMPL_H
#define QV_PLUGINTMPL_H

// The templates every plug-in library compiles in: a plug-in object bound to its GUI
// object, switched on and off, following the focus of the players, kept apart from
// plug-ins of clashing exclusion groups.

#include <libaddonapi/pluginbase.h>
#include <libaddonapi/plugininterface.h>
#include <libjournal/logger.h>

#include <QAbstractButton>
#include <QSignalBlocker>

namespace qv {

// Plug-in over its GUI class G. The GUI's updateGuiState() mirrors the focused object.
template <class G>
class PluginTmpl : public PluginBase
{
public:
    explicit PluginTmpl(PluginInterface* parent) : PluginBase(parent) {}
    ~PluginTmpl() override
    {
        if (_gui)
            _gui->unsetPlugin(static_cast<PluginBase*>(this));
    }

    // A GUI of another class leaves the plug-in unbound. The GUI bound before forgets
    // this plug-in (without refresh), so that it never keeps a pointer to it.
    void setGui(PluginGuiBase* gui) override
    {
        if (_gui && static_cast<PluginGuiBase*>(_gui) != gui)
            _gui->unsetPlugin(static_cast<PluginBase*>(this));
        if (!gui) {
            _gui = nullptr;
            return;
        }
        _gui = dynamic_cast<G*>(gui);
        if (_gui && _focus)
            _gui->updateGuiState();
    }

    void focusOn() override
    {
        if (!_gui)
            return;
        _focus = true;
        _setTypedPlugin();
        handleFocusOn();
        if (_gui && _focus)
            _gui->updateGuiState();
    }

    void focusOff() override
    {
        handleFocusOff();
        _focus = false;
    }

    // Runs every step even when the state does not change.
    void activate(bool on)
    {
        Logger* log = Logger::logger("plugin");
        if (log->isDebugEnabled())
            log->log(LogLevel::getDebug(), SOFTWARE, QString(),
                     QStringLiteral("%1 plugin %2 in  player %3")
                         .arg(on ? QStringLiteral("Activate") : QStringLiteral("Deactivate"),
                              QString::fromLatin1(plugName()), _parent ? _parent->movieFileName(false) : QString()),
                     QV_LOCATION);
        if (on && _parent)
            _parent->excludeOtherPlugins(this);
        _activated = on;
        activateImpl(on);
        if (_gui && _focus)
            _gui->updateGuiState();
    }
    void activate() override { activate(true); }
    void deactivate() override { activate(false); }
    bool isActivated() const override { return _activated; }

    G* gui() const { return _gui; }
    bool hasFocus() const { return _focus; }

protected:
    G* _gui = nullptr;
    bool _activated = false;
    bool _focus = false;
};

// GUI of a plug-in switched by a checkable button; serves one plug-in object at a time.
template <class P>
class ToggledPluginGui : public PluginGuiBase
{
public:
    ToggledPluginGui() = default;
    ~ToggledPluginGui() override
    {
        if (_plugin)
            _plugin->setGui(nullptr);
    }

    virtual void setPlugin(P* p) { _plugin = p; }
    // Forgets p when bound and shows the button unchecked.
    virtual void unsetPlugin(P* p)
    {
        if (_plugin != p)
            return;
        _plugin = nullptr;
        updateGuiState();
    }
    // Forgets p when bound, without refresh (p is being destroyed).
    virtual void unsetPlugin(PluginBase* p)
    {
        if (_plugin && static_cast<PluginBase*>(_plugin) == p)
            _plugin = nullptr;
    }
    virtual void updateGuiState() = 0;
    virtual void _activateCallback(bool on) = 0;

    P* plugin() const { return _plugin; }

protected:
    // enable() of a GUI with one checkable button: switching off unbinds first, so the
    // uncheck reaches no plug-in and the plug-in keeps its state.
    void _enableButton(QAbstractButton* btn, bool on)
    {
        btn->setEnabled(on);
        if (!on) {
            _plugin = nullptr;
            btn->setChecked(false);
        }
    }
    // updateGuiState() of such a GUI: checked exactly when the bound plug-in is on.
    void _showActivation(QAbstractButton* btn)
    {
        if (!btn)
            return;
        const QSignalBlocker block(btn);
        btn->setChecked(_plugin && _plugin->isActivated());
    }

    P* _plugin = nullptr;
};

// GUI of a plug-in without a toggle button.
template <class P>
class SimplePluginGui : public PluginGuiBase
{
public:
    SimplePluginGui() = default;
    ~SimplePluginGui() override
    {
        if (_plugin)
            _plugin->setGui(nullptr);
    }

    virtual void setPlugin(P* p) { _plugin = p; }
    virtual void unsetPlugin(P* p)
    {
        if (_plugin == p)
            _plugin = nullptr;
    }
    virtual void unsetPlugin(PluginBase* p)
    {
        if (_plugin && static_cast<PluginBase*>(_plugin) == p)
            _plugin = nullptr;
    }
    virtual void updateGuiState() = 0;

    P* plugin() const { return _plugin; }

protected:
    P* _plugin = nullptr;
};

} // namespace qv

// The three entry points of a plug-in library: C linkage, default visibility.
#define QV_PLUGIN_ENTRY_POINTS(key, PluginClass, GuiClass)                                                             \
    extern "C" __attribute__((visibility("default"))) const char* pluginName() { return key; }                         \
    extern "C" __attribute__((visibility("default"))) ::qv::PluginBase* pluginFactory(::qv::PluginInterface* host)     \
    {                                                                                                                  \
        return new PluginClass(host);                                                                                  \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("default"))) ::qv::PluginGuiBase* pluginGuiFactory() { return new GuiClass; }

#endif
