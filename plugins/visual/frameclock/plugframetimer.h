#ifndef QV_PLUGFRAMETIMER_H
#define QV_PLUGFRAMETIMER_H

#include <libaddonapi/plugintmpl.h>
#include <libaddonapi/statprovider.h>

#include <QString>
#include <sys/time.h>

namespace qv {

class PluginGuiFrameTimer;

// The elapsed-time routine of the GNU C library manual: result = x - y, y normalised in
// place (same time value); 1 when the difference is negative.
extern "C" int timeval_subtract(timeval* result, timeval* x, timeval* y);

// Writes the time of the frame shown into the viewer's on-screen display (clock time or
// time since the movie's first frame) and offers it as the statistics column "time".
class PlugFrameTimer : public PluginTmpl<PluginGuiFrameTimer>, public StatProvider
{
    Q_OBJECT
public:
    explicit PlugFrameTimer(PluginInterface* host);
    ~PlugFrameTimer() override;

    const char* plugName() const override { return "frametimer"; }
    void init() override;
    void redraw() override;
    void loadMovie() override;
    void allPluginsLoaded() override;

    QString statLabel() const override;
    void getFieldDescription(std::list<QString>& fields) const override;
    void getStats(std::list<QString>& values) override;

    void requireRedrawImage();
    // The current frame's time in the GUI's display mode; false without a frame time.
    bool timeText(QString& text);

    timeval _firstFrameTime {};
    bool _autoActivated = true;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
