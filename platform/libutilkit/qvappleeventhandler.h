#ifndef QV_QVAPPLEEVENTHANDLER_H
#define QV_QVAPPLEEVENTHANDLER_H

#include <QObject>
#include <QPointer>

namespace qv {

// Hands the documents the desktop asks the application to open (QFileOpenEvent) to a
// target object, which receives the event itself. Build it after the application
// object. Desktops that never send such requests (Linux) leave it idle. GUI thread.
class QvAppleEventHandler : public QObject
{
    Q_OBJECT
public:
    QvAppleEventHandler();
    ~QvAppleEventHandler() override;

    // From now on requests go to `target` (null: they are left to the application).
    void setOpenFileEventHandler(QObject* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> _target;
};

} // namespace qv

#endif
