#ifndef QV_PLUGCOLOURLINK_H
#define QV_PLUGCOLOURLINK_H

#include <libaddonapi/plugintmpl.h>

namespace qv {

class PluginGuiColourLink;

// Shares palette changes among the players where it is on. Each receiver keeps its own
// window and saturation flag; nodes keep their intensity offsets from the window start.
class PlugColourLink : public PluginTmpl<PluginGuiColourLink>
{
    Q_OBJECT
public:
    explicit PlugColourLink(PluginInterface* host);
    ~PlugColourLink() override;

    const char* plugName() const override { return "colourlink"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void paletteModified() override;

    const QvPalette& palette() const;
    // Receives a shared palette.
    void forwardPalette(const QvPalette& pal);
    // Adapts p to this player's window and applies it.
    void _smartCopyPalette(QvPalette& p);

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;
};

} // namespace qv

#endif
