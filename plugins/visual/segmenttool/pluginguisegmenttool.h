/*
 * Declares the panel side of the segment measurement: one button that switches the plug-in and
 * shows its state.
 */
#ifndef QV_PLUGINGUISEGMENTTOOL_H
#define QV_PLUGINGUISEGMENTTOOL_H

#include "plugsegmenttool.h"

class QToolButton;

namespace qv {

// The segment measurement's checkable button.
class PluginGuiSegmentTool : public ToggledPluginGui<PlugSegmentTool>
{
    Q_OBJECT
public:
    PluginGuiSegmentTool();

    QString name() const override { return QStringLiteral("segmenttool"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

public slots:
    void _activateCallback(bool on) override;

private:
    // Null until createUserInterface has run.
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
