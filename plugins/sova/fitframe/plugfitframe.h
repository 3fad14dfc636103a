#ifndef QV_PLUGFITFRAME_H
#define QV_PLUGFITFRAME_H

#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiFitFrame;

// Resizes the player's view: fitted on a click, or at a fixed zoom factor from the popup.
class PlugFitFrame : public PluginTmpl<PluginGuiFitFrame>
{
    Q_OBJECT
public:
    explicit PlugFitFrame(PluginInterface* host);
    ~PlugFitFrame() override;

    const char* plugName() const override { return "fitframe"; }

    void resizeWidget(float scale);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
