#ifndef QV_WBROWSERLAYOUTHANDLER_H
#define QV_WBROWSERLAYOUTHANDLER_H

#include <libutilkit/layoutsaverestorehandler.h>

namespace qv {

class WBrowser;

// Saves and restores the browser window's layout under its group: the window's geometry
// and state, and the list's column widths ("<group>/columns").
class WBrowserLayoutHandler : public LayoutSaveRestoreHandler
{
    Q_OBJECT
public:
    // The browser and the further handler stay the caller's and outlive this handler.
    WBrowserLayoutHandler(WBrowser& browser, const QString& group, LayoutSaveRestoreHandler* next);
    ~WBrowserLayoutHandler() override;

    void restoreLayout(QSettings& settings) override;
    void saveLayout(QSettings& settings) override;

private:
    WBrowser& _browser;
};

} // namespace qv

#endif
