#include <libaddonapi/pluginbase.h>

#include <libaddonapi/plugininterface.h>
#include <libbasics/qvassert.h>
#include <libcontrols/windowmanagerclose.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// A key without Ctrl, Alt or Meta typed in a plug-in's window goes to its focused widget: Qt
// lets the shortcuts of a tool window's parent window (the player's Space, Left and Right) take
// every key that no widget claimed before it is delivered, a button's Space and arrows too. A
// window whose focus is on no widget of its own leaves its keys to Qt. Goes with the window.
class KeysStayInWindow : public QObject
{
public:
    explicit KeysStayInWindow(QWidget& window) : QObject(&window), _window(&window) { window.installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Sent up from the focused widget to its window when no widget of the way took it.
        if (watched != _window || event->type() != QEvent::ShortcutOverride)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QWidget* focused = QApplication::focusWidget();
        if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) || !focused ||
            focused == _window || focused->window() != _window)
            return false;
        event->accept();
        return true;
    }

private:
    QWidget* _window;
};

} // namespace

PluginBase::PluginBase(PluginInterface* parent) : _parent(parent) {}

PluginBase::~PluginBase() = default;

void PluginBase::showGui()
{
    assertFailed(QStringLiteral("PluginBase::showGui should be redefined in child class"), QV_LOCATION);
}

void PluginBase::hideGui()
{
    assertFailed(QStringLiteral("PluginBase::hideGui should be redefined in child class"), QV_LOCATION);
}

void PluginBase::getBelongedExclusionList(std::list<QString>&) {}
bool PluginBase::isDynamicBelongedExclusionList() { return false; }
void PluginBase::getRequiredExclusionList(std::list<QString>&) {}
void PluginBase::init() {}
void PluginBase::setDefault() {}

void PluginBase::redraw() {}
void PluginBase::loadMovie() {}
void PluginBase::calibChanged() {}
void PluginBase::newQuillon() {}
void PluginBase::closeMovie() {}
void PluginBase::imageMouseMove() {}
void PluginBase::imageMouseEnter() {}
void PluginBase::imageMouseLeave() {}
void PluginBase::imageMouseDoubleClick() {}
void PluginBase::imageMousePressLeft() {}
void PluginBase::imageMouseReleaseLeft() {}
void PluginBase::paletteModified() {}
void PluginBase::frameChanged() {}
void PluginBase::beforeRedraw() {}
void PluginBase::finalizeRedraw() {}
void PluginBase::allPluginsLoaded() {}
void PluginBase::roiChanged() {}
void PluginBase::beforeRenderChange() {}
void PluginBase::renderChanged() {}
void PluginBase::renderInitialized() {}
void PluginBase::zoomChanged() {}
void PluginBase::translationChanged() {}
void PluginBase::acquisitionStarted() {}
void PluginBase::acquisitionStopped() {}
void PluginBase::recordingStarted() {}
void PluginBase::recordingDataCollection() {}
void PluginBase::recordingStopped() {}
void PluginBase::unregistered(int) {}
void PluginBase::commentsChanged() {}

void PluginBase::enable() { _enabled = true; }
void PluginBase::disable() { _enabled = false; }
bool PluginBase::isViewerClosable() { return true; }

void PluginBase::activateImpl(bool) {}
void PluginBase::handleFocusOn() {}
void PluginBase::handleFocusOff() {}

void PluginBase::registerCallback(PlugCallbackType type, bool)
{
    if (_parent)
        _parent->registerCallback(this, type);
}

void PluginBase::removeCallback(PlugCallbackType type)
{
    if (_parent)
        _parent->removeCallback(this, type);
}

void PluginBase::addFloatWindow(QWidget* window)
{
    if (!window)
        return;
    FloatWinTrait trait;
    trait.widget = window;
    trait.isVisible = window->isVisible();
    trait.pos = window->pos();
    _floatWinList.push_back(trait);
    // Plug-in windows are hidden when closed and deleted with their player.
    deferWindowManagerClose(*window);
    new KeysStayInWindow(*window);
}

void PluginBase::defer(int msec, std::function<void()> work)
{
    // A timer of this object, not one of Qt's own: it is this plug-in's whoever's code starts
    // it, and it goes with the object.
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(std::max(0, msec));
}

void PluginBase::runHook(PlugCallbackType type)
{
    switch (type) {
    case PCB_REDRAW: redraw(); break;
    case PCB_LOADMOVIE: loadMovie(); break;
    case PCB_CLOSEMOVIE: closeMovie(); break;
    case PCB_IMGMOUSEMOVE: imageMouseMove(); break;
    case PCB_IMGMOUSEENTER: imageMouseEnter(); break;
    case PCB_IMGMOUSELEAVE: imageMouseLeave(); break;
    case PCB_IMGMOUSEDOUBLECLICK: imageMouseDoubleClick(); break;
    case PCB_IMGMOUSEPRESSLEFT: imageMousePressLeft(); break;
    case PCB_IMGMOUSERELEASELEFT: imageMouseReleaseLeft(); break;
    case PCB_PALMODIFIED: paletteModified(); break;
    case PCB_FRAMECHANGED: frameChanged(); break;
    case PCB_BEFOREREDRAW: beforeRedraw(); break;
    case PCB_FINALIZEREDRAW: finalizeRedraw(); break;
    case PCB_ALLPLUGINSLOADED: allPluginsLoaded(); break;
    case PCB_ROICHANGED: roiChanged(); break;
    case PCB_BEFORERENDERCHANGE: beforeRenderChange(); break;
    case PCB_RENDERCHANGED: renderChanged(); break;
    case PCB_RENDERINITIALIZED: renderInitialized(); break;
    case PCB_IMGZOOMCHANGED: zoomChanged(); break;
    case PCB_ACQUISITIONSTARTED: acquisitionStarted(); break;
    case PCB_ACQUISITIONSTOPPED: acquisitionStopped(); break;
    case PCB_IMGTRANSLATIONCHANGED: translationChanged(); break;
    case PCB_RECORDINGSTARTED: recordingStarted(); break;
    case PCB_RECORDINGDATACOLLECTION: recordingDataCollection(); break;
    case PCB_RECORDINGSTOPPED: recordingStopped(); break;
    case PCB_CALIBCHANGED: calibChanged(); break;
    case PCB_NEWQUILLON: newQuillon(); break;
    case PCB_COMMENTSCHANGED: commentsChanged(); break;
    }
}

PluginGuiBase::PluginGuiBase() = default;

PluginGuiBase::~PluginGuiBase() = default;

} // namespace qv
