#ifndef QV_WSTATPANEL_H
#define QV_WSTATPANEL_H

#include <QDockWidget>
#include <QSet>
#include <QSize>
#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QTreeWidget;

namespace qv {

class StatProvider;

// A player's statistics panel: one entry per ready statistics provider (its label), with
// the provider's field names and values under it, in the providers' order. Hidden while
// no provider is ready; shown when a provider becomes ready (a panel the user closed stays
// closed until then). Refreshes asked for are coalesced and run from the event loop, so
// they may be asked for on every host event. The providers come from `readyProviders`,
// called on the GUI thread at each refresh. While shown, the list's minimum size keeps
// every name and value whole (at most half the screen's height; more rows scroll); it only
// grows while shown, so that changing values do not make the window's layout jump.
// GUI thread only.
class WStatPanel : public QDockWidget
{
    Q_OBJECT
public:
    using ProviderSource = std::function<std::vector<StatProvider*>()>;

    explicit WStatPanel(ProviderSource readyProviders, QWidget* parent = nullptr);
    ~WStatPanel() override;

    void scheduleRefresh();
    // Reads the providers now.
    void refresh();
    QTreeWidget* list() const { return _list; }

signals:
    // Before the panel shows or hides itself, and when the room it needs grows while it is
    // shown (its minimumSizeHint() then holds that room): `shown` tells which.
    void roomChanging(bool shown);

private:
    // The list's size that shows every row with its label, name and value whole.
    QSize _contentSize() const;
    void _fitContents(bool shown);

    ProviderSource _readyProviders;
    QTreeWidget* _list = nullptr;
    QTimer _timer;
    QSet<QString> _shownLabels;
};

} // namespace qv

#endif
