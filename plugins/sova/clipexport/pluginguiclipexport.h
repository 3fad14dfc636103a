#ifndef QV_PLUGINGUICLIPEXPORT_H
#define QV_PLUGINGUICLIPEXPORT_H

#include "plugclipexport.h"

class QToolButton;

namespace qv {

// The export button (checkable) in the player's tool bar; disabled while the bound plug-in
// waits for the video lock.
class PluginGuiClipExport : public ToggledPluginGui<PlugClipExport>
{
    Q_OBJECT
public:
    PluginGuiClipExport();
    ~PluginGuiClipExport() override;

    QString name() const override { return QStringLiteral("clipexport"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;

private:
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
