/*
 * Declares the button side of the plug-in, which takes toggles in _activateCallback and hands them
 * to PlugRegionStats.
 */
#ifndef QV_PLUGINGUIREGIONSTATS_H
#define QV_PLUGINGUIREGIONSTATS_H

#include "plugregionstats.h"

class QToolButton;

namespace qv {

// The ROI statistics' checkable button.
class PluginGuiRegionStats : public ToggledPluginGui<PlugRegionStats>
{
    Q_OBJECT
public:
    PluginGuiRegionStats();

    QString name() const override { return QStringLiteral("regionstats"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;
    QToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;

private:
    // Null until createUserInterface runs, so callers of button() have to test it.
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
