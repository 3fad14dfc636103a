#ifndef QV_PLUGPLAYRATE_H
#define QV_PLUGPLAYRATE_H

#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiPlayRate;

// Replays the movie at a chosen speed while on; switching off gives the player back the
// speed it had when switched on. Speeds: 1 real time, k > 0 k times, -n n frames a second.
class PlugPlayRate : public PluginTmpl<PluginGuiPlayRate>
{
    Q_OBJECT
public:
    explicit PlugPlayRate(PluginInterface* host);
    ~PlugPlayRate() override;

    const char* plugName() const override { return "playrate"; }
    void init() override;
    void setDefault() override;
    void loadMovie() override;

    void setSpeed(float s);

    float _speed = 1.0f;
    // 0: nothing to restore.
    float _initialMovieSpeed = 0.0f;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
