/*
 * Copies a main window's geometry and state to and from a settings group, then passes the same
 * QSettings along the chain. Each handler ends its own group first, so the next one's keys are not
 * nested inside it.
 */
#include <libutilkit/layoutsaverestorehandler.h>

#include <QMainWindow>
#include <QSettings>

namespace qv {

LayoutSaveRestoreHandler::LayoutSaveRestoreHandler(QMainWindow& window, const QString& group,
                                                   LayoutSaveRestoreHandler* next)
    : QObject(nullptr), _window(&window), _group(group), _next(next)
{}

LayoutSaveRestoreHandler::~LayoutSaveRestoreHandler() = default;

void LayoutSaveRestoreHandler::restoreLayout(QSettings& settings)
{
    // The QPointer becomes null once the window is destroyed; the handlers further on still get
    // their turn.
    if (_window) {
        settings.beginGroup(_group);
        const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
        const QByteArray state = settings.value(QStringLiteral("state")).toByteArray();
        settings.endGroup();
        if (!geometry.isEmpty())
            _window->restoreGeometry(geometry);
        if (!state.isEmpty())
            _window->restoreState(state);
    }
    if (_next)
        _next->restoreLayout(settings);
}

void LayoutSaveRestoreHandler::saveLayout(QSettings& settings)
{
    if (_window) {
        settings.beginGroup(_group);
        settings.setValue(QStringLiteral("geometry"), _window->saveGeometry());
        // saveState() identifies tool bars and docks by objectName, so each needs a unique name
        // that stays the same between runs.
        settings.setValue(QStringLiteral("state"), _window->saveState());
        settings.endGroup();
    }
    if (_next)
        _next->saveLayout(settings);
}

} // namespace qv
