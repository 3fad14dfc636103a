#include <libfilenav/wbrowserlayouthandler.h>

#include <libfilenav/wbrowser.h>

#include <QSettings>

namespace qv {

WBrowserLayoutHandler::WBrowserLayoutHandler(WBrowser& browser, const QString& group, LayoutSaveRestoreHandler* next)
    : LayoutSaveRestoreHandler(browser, group, next), _browser(browser)
{}

WBrowserLayoutHandler::~WBrowserLayoutHandler() = default;

void WBrowserLayoutHandler::restoreLayout(QSettings& settings)
{
    const QByteArray columns = settings.value(group() + QStringLiteral("/columns")).toByteArray();
    if (!columns.isEmpty())
        _browser.restoreListState(columns);
    LayoutSaveRestoreHandler::restoreLayout(settings);
}

void WBrowserLayoutHandler::saveLayout(QSettings& settings)
{
    settings.setValue(group() + QStringLiteral("/columns"), _browser.listState());
    LayoutSaveRestoreHandler::saveLayout(settings);
}

} // namespace qv
