#ifndef QV_LAYOUTSAVERESTOREHANDLER_H
#define QV_LAYOUTSAVERESTOREHANDLER_H

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>

class QSettings;

namespace qv {

// Saves and restores a main window's geometry and tool-bar/dock state under a group
// of a QSettings ("<group>/geometry", "<group>/state"), then hands on to a further
// handler when one is chained. Derived handlers add their own keys. GUI thread.
class LayoutSaveRestoreHandler : public QObject
{
    Q_OBJECT
public:
    // The window and the further handler stay the caller's and outlive this handler.
    LayoutSaveRestoreHandler(QMainWindow& window, const QString& group, LayoutSaveRestoreHandler* next = nullptr);
    ~LayoutSaveRestoreHandler() override;

    // Missing keys leave the window as it is.
    virtual void restoreLayout(QSettings& settings);
    virtual void saveLayout(QSettings& settings);

    const QString& group() const { return _group; }

protected:
    QMainWindow* window() const { return _window; }

private:
    QPointer<QMainWindow> _window;
    QString _group;
    LayoutSaveRestoreHandler* _next;
};

} // namespace qv

#endif
