#ifndef QV_PLUGFRAMESTACK_H
#define QV_PLUGFRAMESTACK_H

#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiFrameStack;

// While on, the viewer shows the mean of the last _nbFrames frames (the host averages).
class PlugFrameStack : public PluginTmpl<PluginGuiFrameStack>
{
    Q_OBJECT
public:
    explicit PlugFrameStack(PluginInterface* host);
    ~PlugFrameStack() override;

    const char* plugName() const override { return "accu"; }
    void init() override;
    void loadMovie() override;

    void spinChanged(int n);

    int _nbFrames = 1;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
