#ifndef QV_WPLUGINPANEL_H
#define QV_WPLUGINPANEL_H

#include <QPointer>
#include <QString>
#include <QToolBar>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace qv {

// The player's tool bar that holds the widgets of the plug-in GUIs. The widgets wrap into
// as many rows as the panel's width needs, so that none hides behind an extension arrow.
// What a plug-in's widget (or a child of it: menus, drop-down lists) throws while it
// handles an event goes to the failure handler with the owner's key, even when the
// handler deleted the widget: the panel claims its receivers before they handle an event
// and the application object's notify() hands it what they throw
// (QvApplicationSupport's exception routes), so events themselves reach the widgets as Qt
// dispatches them. A single-shot timer that a slot of another plug-in's widget or GUI starts
// while such a widget handles an event (the slot connected to the widget's signal) goes to
// that plug-in's key. While the owner stopped handler says a plug-in is stopped, the
// single-shot timers its code started from the panel and the QTimers of its widgets stop as
// they come due. What such a timer throws after the panel went is logged as that plug-in's
// failure. GUI thread only.
class WPluginPanel : public QToolBar
{
    Q_OBJECT
public:
    // `e` is null for an exception outside the std::exception family.
    using FailureHandler = std::function<void(const QString& owner, const std::exception* e)>;
    // Whether the plug-in of `owner` is stopped (switched off where the panel serves). Must
    // not throw.
    using OwnerStopped = std::function<bool(const QString& owner)>;
    // Visits objects with the key of the plug-in whose code their slots run.
    using SlotObjectVisitor = std::function<void(QObject* object, const QString& owner)>;
    using SlotObjects = std::function<void(const SlotObjectVisitor& visit)>;

    explicit WPluginPanel(QWidget* parent = nullptr);
    ~WPluginPanel() override;

    // Takes the widget; the returned action shows or hides it.
    QAction* addWidget(QWidget* widget);
    // A separator after the widgets added so far.
    QAction* addSeparator();
    bool isRightToolBarArea() const;
    // The panel's width with every shown widget in one row.
    int oneRowWidth() const;

    // Widgets added from now on belong to `owner` (a plug-in key).
    void setCurrentOwner(const QString& owner) { _owner = owner; }
    void setFailureHandler(FailureHandler handler) { _onFailure = std::move(handler); }
    void setOwnerStopped(OwnerStopped stopped) { _ownerStopped = std::move(stopped); }
    // The plug-ins' objects beside the panel's widgets whose slots run their code (their
    // GUI objects). Must not throw.
    void setSlotObjects(SlotObjects objects) { _slotObjects = std::move(objects); }
    // Visits each plug-in widget added, with its owner.
    void forEachWidget(const SlotObjectVisitor& visit) const;

private:
    // Whether `receiver` lies inside a plug-in's widget of this panel, and its owner.
    bool _ownerOf(const QObject* receiver, QString& owner) const;

    QWidget* _rows; // holds the plug-ins' widgets
    QString _owner;
    FailureHandler _onFailure;
    OwnerStopped _ownerStopped;
    SlotObjects _slotObjects;
    std::vector<std::pair<QPointer<QWidget>, QString>> _widgets; // added, with their owners
};

} // namespace qv

#endif
