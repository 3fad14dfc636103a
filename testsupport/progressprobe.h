#ifndef QV_TEST_PROGRESSPROBE_H
#define QV_TEST_PROGRESSPROBE_H

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>

class QProgressDialog;

namespace qv {
namespace test {

// A user at the screen during work that runs on the GUI thread. While it lives the run is
// interactive (QV_NONINTERACTIVE unset), so the dialog service shows progress windows. From
// its construction on, a zero-time timer looks for a visible progress window with a Cancel
// button; the timer fires only while events are processed, that is inside the work only when
// its window processes them. At the first sighting it grabs the window, measures the ink in
// its label's rectangle, and acts, then stops looking: by default it clicks Cancel with
// posted mouse events.
class ProgressProbe
{
public:
    using Action = std::function<void(QProgressDialog&)>;

    explicit ProgressProbe(Action act = Action());
    ~ProgressProbe();
    ProgressProbe(const ProgressProbe&) = delete;
    ProgressProbe& operator=(const ProgressProbe&) = delete;

    // Stops looking: call it as the work returns, so that a window found later is not counted.
    void stop() { _timer.stop(); }
    // Clicks Cancel later than at the sighting: at the first look after it at which `ready`
    // holds, the window still showing (the default action only).
    void clickWhen(std::function<bool()> ready) { _ready = std::move(ready); }

    bool seen() const { return _msToSeen >= 0; }
    // Milliseconds of the GUI thread's processor time from construction to the sighting; -1
    // before it. Processor time, not wall time: a loaded machine keeps the thread waiting
    // for a processor, which is not work done before the window showed.
    qint64 msToSeen() const { return _msToSeen; }
    // The window's label text at the sighting.
    QString label() const { return _label; }
    // Pixels of the label's rectangle in the window's grab that stand out from its background.
    int labelInk() const { return _labelInk; }
    // The posted click reached the Cancel button.
    bool cancelClicked() const { return _clicked; }

    // A report for failure messages.
    std::string describe() const;

private:
    void _look();
    void _inspect(QProgressDialog& dialog);

    Action _act;
    std::function<bool()> _ready;
    QByteArray _oldNonInteractive;
    bool _hadNonInteractive;
    QTimer _timer;
    qint64 _startCpuMs = 0;
    qint64 _msToSeen = -1;
    QString _label;
    int _labelInk = 0;
    bool _clicked = false;
};

} // namespace test
} // namespace qv

#endif
