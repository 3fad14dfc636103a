/*
 * Turns the current frame's time into text for the on-screen display and the statistics. redraw()
 * and getStats() both go through timeText(), which takes the format from the GUI and, for relative
 * modes, the origin that loadMovie() put in _firstFrameTime. Activation registers the redraw
 * callback and reports the statistics as ready; deactivation takes both back.
 */
#include "plugframetimer.h"

#include "pluginguiframetimer.h"

#include <cstdio>
#include <ctime>

namespace qv {

extern "C" int timeval_subtract(timeval* result, timeval* x, timeval* y)
{
    // Borrows whole seconds so that the microseconds don't go negative. For x = 10 s 200000 us and
    // y = 9 s 700000 us, y becomes 10 s -300000 us and the result is 0 s 500000 us.
    if (x->tv_usec < y->tv_usec) {
        const long nsec = (y->tv_usec - x->tv_usec) / 1000000 + 1;
        y->tv_usec -= 1000000 * nsec;
        y->tv_sec += nsec;
    }
    if (x->tv_usec - y->tv_usec > 1000000) {
        const long nsec = (x->tv_usec - y->tv_usec) / 1000000;
        y->tv_usec += 1000000 * nsec;
        y->tv_sec -= nsec;
    }
    result->tv_sec = x->tv_sec - y->tv_sec;
    result->tv_usec = x->tv_usec - y->tv_usec;
    return x->tv_sec < y->tv_sec ? 1 : 0;
}

PlugFrameTimer::PlugFrameTimer(PluginInterface* host) : PluginTmpl<PluginGuiFrameTimer>(host) {}

PlugFrameTimer::~PlugFrameTimer()
{
    if (_gui)
        _gui->unsetPlugin(this);
}

void PlugFrameTimer::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

void PlugFrameTimer::init()
{
    registerCallback(PCB_ALLPLUGINSLOADED, false);
    registerCallback(PCB_LOADMOVIE, false);
}

void PlugFrameTimer::allPluginsLoaded() { _parent->addStatProvider(this); }

void PlugFrameTimer::loadMovie()
{
    // Without frame times the former origin stays.
    _parent->getFrameTime(&_firstFrameTime);
}

void PlugFrameTimer::activateImpl(bool on)
{
    if (on) {
        timeval t {};
        // An automatic activation gives up when the movie has no frame times. After a click on the
        // button _autoActivated is false, and the display stays on with "Timing not available".
        if (_autoActivated && !_parent->getFrameTime(&t)) {
            activate(false);
            return;
        }
        registerCallback(PCB_REDRAW, false);
        _parent->statProviderReady(statLabel(), true);
    } else {
        removeCallback(PCB_REDRAW);
        _parent->statProviderReady(statLabel(), false);
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

bool PlugFrameTimer::timeText(QString& text)
{
    timeval t {};
    if (!_parent->getFrameTime(&t))
        return false;
    const FrameTimerDisplayMode mode = _gui ? _gui->displayMode() : REL_TIME;
    char buffer[128];
    switch (mode) {
    case ABS_TIME: {
        const time_t seconds = t.tv_sec;
        tm local {};
        localtime_r(&seconds, &local);
        // Dividing by 10000 gives hundredths, cut off and not rounded: 459999 us prints as 45.
        std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d,%02ld", local.tm_hour, local.tm_min, local.tm_sec,
                      long(t.tv_usec / 10000));
        break;
    }
    case ABS_SECS: std::snprintf(buffer, sizeof buffer, "%02d.%03ld", int(t.tv_sec), long(t.tv_usec / 1000)); break;
    case REL_TIME:
    case REL_SECS: {
        timeval d {};
        const bool negative = timeval_subtract(&d, &t, &_firstFrameTime) != 0;
        // A frame older than the origin shows as zero time, not as a negative one.
        if (negative)
            d = timeval {};
        if (mode == REL_TIME)
            std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d,%02ld", int(d.tv_sec / 3600),
                          int((d.tv_sec / 60) % 60), int(d.tv_sec % 60), long(d.tv_usec / 10000));
        else
            std::snprintf(buffer, sizeof buffer, "%d.%03ld", int(d.tv_sec), long(d.tv_usec / 1000));
        break;
    }
    }
    text = QString::fromLatin1(buffer);
    return true;
}

void PlugFrameTimer::redraw()
{
    QString text;
    _parent->osdRenderText(timeText(text) ? text : QStringLiteral("Timing not available"));
}

QString PlugFrameTimer::statLabel() const { return QStringLiteral("Frame timer"); }

void PlugFrameTimer::getFieldDescription(std::list<QString>& fields) const { fields.push_back(QStringLiteral("time")); }

void PlugFrameTimer::getStats(std::list<QString>& values)
{
    QString text;
    // One value for the one field of getFieldDescription(), with or without a time, so the columns
    // stay aligned.
    values.push_back(timeText(text) ? text : QStringLiteral("n/a"));
}

void PlugFrameTimer::requireRedrawImage() { _parent->requireRedrawImage(); }

} // namespace qv
