#ifndef QV_EXPORTPROGRESS_H
#define QV_EXPORTPROGRESS_H

#include <QPointer>
#include <QProgressDialog>

#include <utility>

namespace qv {

// The progress window of one export, made and removed by the export's scope and a child of the
// export window: should that window go first (its player destroyed while the export processed
// events), the progress goes with it, and from then on the object is false.
template <class T = QProgressDialog>
class ExportProgress
{
public:
    template <class... Args>
    explicit ExportProgress(Args&&... args) : _window(new T(std::forward<Args>(args)...))
    {}
    ~ExportProgress() { delete _window.data(); }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    T* get() const { return _window.data(); }
    T* operator->() const { return _window.data(); }
    explicit operator bool() const { return !_window.isNull(); }
    // What its Cancel button does, while it exists.
    void cancel() const
    {
        if (_window)
            emit _window->canceled();
    }

private:
    QPointer<T> _window;
};

// Shows the progress window of an export that runs on the GUI thread. It is not modal
// (InputFence keeps the user's input from the player the export drives), so its setValue()
// processes no events: the export does. It takes the keyboard, and Escape cancels.
void setUpExportProgress(QProgressDialog& progress);

} // namespace qv

#endif
