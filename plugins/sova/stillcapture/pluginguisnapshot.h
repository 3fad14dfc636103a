/*
 * Declares the button side of the frame capture, a thin layer that holds one widget and forwards
 * its click.
 */
#ifndef QV_PLUGINGUISNAPSHOT_H
#define QV_PLUGINGUISNAPSHOT_H

#include "plugsnapshot.h"

class QToolButton;

namespace qv {

// The snapshot button (not checkable) in the player's tool bar.
class PluginGuiSnapshot : public SimplePluginGui<PlugSnapshot>
{
    Q_OBJECT
public:
    PluginGuiSnapshot();
    ~PluginGuiSnapshot() override;

    QString name() const override { return QStringLiteral("snapshot"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override {}

    // The plug-in uses it as the parent of its dialogs; null before createUserInterface().
    QToolButton* button() const { return _btn; }

public slots:
    // Connected to the button's click; the capture runs within this call, dialogs included.
    void activate();

private:
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
