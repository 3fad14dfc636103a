#include <libaddonapi/wpluginpanel.h>

#include <QChildEvent>
#include <QEvent>
#include <QMainWindow>
#include <QVariant>

namespace qv {

namespace {

const char* const kOwnerProperty = "qv_plugin_owner";

} // namespace

WPluginPanel::WPluginPanel(QWidget* parent) : QToolBar(parent) { setObjectName(QStringLiteral("pluginPanel")); }

WPluginPanel::~WPluginPanel() = default;

QAction* WPluginPanel::addWidget(QWidget* widget)
{
    QAction* action = QToolBar::addWidget(widget);
    _watch(widget, _owner);
    return action;
}

bool WPluginPanel::isRightToolBarArea() const
{
    const auto* window = qobject_cast<const QMainWindow*>(parentWidget());
    return window && window->toolBarArea(const_cast<WPluginPanel*>(this)) == Qt::RightToolBarArea;
}

void WPluginPanel::_watch(QObject* object, const QString& owner)
{
    if (!object || object->property(kOwnerProperty).isValid())
        return;
    object->setProperty(kOwnerProperty, owner);
    object->installEventFilter(this);
    for (QObject* child : object->children())
        _watch(child, owner);
}

bool WPluginPanel::eventFilter(QObject* watched, QEvent* event)
{
    const QString owner = watched->property(kOwnerProperty).toString();
    if (event->type() == QEvent::ChildAdded) {
        _watch(static_cast<QChildEvent*>(event)->child(), owner);
        return false;
    }
    // Deliveries nested inside one already guarded need no second guard.
    if (_delivering)
        return false;
    _delivering = true;
    bool handled = false;
    try {
        // QObject::event is public: the widget's own handler runs here, inside the guard,
        // and the filter reports the event as delivered.
        handled = watched->event(event);
    } catch (const std::exception& e) {
        _delivering = false;
        if (_onFailure)
            _onFailure(owner, &e);
        return true;
    } catch (...) {
        _delivering = false;
        if (_onFailure)
            _onFailure(owner, nullptr);
        return true;
    }
    _delivering = false;
    (void)handled;
    return true;
}

} // namespace qv
