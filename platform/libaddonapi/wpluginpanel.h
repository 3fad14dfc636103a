#ifndef QV_WPLUGINPANEL_H
#define QV_WPLUGINPANEL_H

#include <QString>
#include <QToolBar>
#include <exception>
#include <functional>

namespace qv {

// The player's tool bar that holds the widgets of the plug-in GUIs. The widgets wrap into
// as many rows as the panel's width needs, so that none hides behind an extension arrow.
// Events reach those widgets (and their children, menus included) through this panel,
// which catches what a plug-in's slot throws and hands it to the failure handler with the
// owner's key, so that no exception of a plug-in reaches the event loop. GUI thread only.
class WPluginPanel : public QToolBar
{
    Q_OBJECT
public:
    // `e` is null for an exception outside the std::exception family.
    using FailureHandler = std::function<void(const QString& owner, const std::exception* e)>;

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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _watch(QObject* object, const QString& owner);

    QWidget* _rows; // holds the plug-ins' widgets
    QString _owner;
    FailureHandler _onFailure;
    bool _delivering = false;
};

} // namespace qv

#endif
