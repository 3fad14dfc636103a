#ifndef QV_PLUGINBASE_H
#define QV_PLUGINBASE_H

#include <libaddonapi/plugintypes.h>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <list>

namespace qv {

class PluginInterface;
class PluginGuiBase;
class WPluginPanel;

// One floating window of a plug-in, as listed by addFloatWindow.
struct FloatWinTrait
{
    QPointer<QWidget> widget;
    bool isVisible = false;
    QPoint pos;
};

// The plug-in side of the contract: one hook per host event, all empty here; a plug-in
// overrides the hooks it subscribes to with registerCallback. The out-of-line members
// live in libaddonapi so that every plug-in module shares one type identity. The host
// creates the object with pluginFactory, binds its GUI with setGui before init(), and
// calls everything on the GUI thread.
class PluginBase : public QObject
{
    Q_OBJECT
public:
    explicit PluginBase(PluginInterface* parent);
    ~PluginBase() override;

    virtual const char* plugName() const = 0;
    virtual void setGui(PluginGuiBase* gui) = 0;
    // Plug-ins that the host shows or hides override both; the defaults fail an assertion.
    virtual void showGui();
    virtual void hideGui();
    // Exclusion groups this plug-in belongs to, and those whose active members are
    // switched off when it is switched on. Empty by default.
    virtual void getBelongedExclusionList(std::list<QString>& groups);
    virtual bool isDynamicBelongedExclusionList();
    virtual void getRequiredExclusionList(std::list<QString>& groups);
    virtual void focusOn() = 0;
    virtual void focusOff() = 0;
    virtual void init();
    virtual void setDefault();

    virtual void redraw();
    virtual void loadMovie();
    virtual void calibChanged();
    virtual void newQuillon();
    virtual void closeMovie();
    virtual void imageMouseMove();
    virtual void imageMouseEnter();
    virtual void imageMouseLeave();
    virtual void imageMouseDoubleClick();
    virtual void imageMousePressLeft();
    virtual void imageMouseReleaseLeft();
    virtual void paletteModified();
    virtual void frameChanged();
    virtual void beforeRedraw();
    virtual void finalizeRedraw();
    virtual void allPluginsLoaded();
    virtual void roiChanged();
    virtual void beforeRenderChange();
    virtual void renderChanged();
    virtual void renderInitialized();
    virtual void zoomChanged();
    virtual void translationChanged();
    virtual void acquisitionStarted();
    virtual void acquisitionStopped();
    virtual void recordingStarted();
    virtual void recordingDataCollection();
    virtual void recordingStopped();
    virtual void unregistered(int type);
    virtual void commentsChanged();

    virtual void enable();
    virtual void disable();
    virtual void activate() = 0;
    virtual void deactivate() = 0;
    virtual bool isActivated() const = 0;
    virtual bool isViewerClosable();

    // From then on the host calls the hook of `type`; the flag is kept for callers and
    // ignored. Repeats, and calls from inside hooks, are harmless.
    void registerCallback(PlugCallbackType type, bool flag = false);
    void removeCallback(PlugCallbackType type);
    // Lists a new plug-in window; call once, right after creating it. From then on the window
    // manager's close of the window runs the window's own close() (deferWindowManagerClose),
    // and keys without Ctrl, Alt or Meta typed there go to its focused widget, never to a
    // shortcut of the player's (Space, Left, Right).
    void addFloatWindow(QWidget* window);
    const std::list<FloatWinTrait>& floatWindows() const { return _floatWinList; }
    // Runs `work` once, `msec` ms from now (0: once the events waiting are handled), on a
    // single-shot timer of this object: the work goes with the object (a plug-in of a closed
    // player runs none of it), what it throws is this plug-in's, and it is dropped when it
    // comes due while the plug-in is switched off. The way for a plug-in to defer its work.
    void defer(int msec, std::function<void()> work);

    bool isEnabled() const { return _enabled; }
    PluginInterface* host() const { return _parent; }

    // Runs the hook that answers `type` (no hook for unknown values).
    void runHook(PlugCallbackType type);

protected:
    virtual void _setTypedPlugin() = 0;
    virtual void activateImpl(bool on);
    virtual void handleFocusOn();
    virtual void handleFocusOff();

    PluginInterface* _parent;
    bool _enabled = true;
    std::list<FloatWinTrait> _floatWinList;
};

// Base of the plug-in GUIs: one object per plug-in library, serving the plug-in object
// of the focused player. Its widgets go into the host's tool bar panel.
class PluginGuiBase : public QObject
{
public:
    PluginGuiBase();
    ~PluginGuiBase() override;

    virtual QString name() const = 0;
    virtual void createUserInterface(WPluginPanel* panel) = 0;
    virtual void enable(bool on) = 0;
    virtual bool enabled() = 0;
};

} // namespace qv

#endif
