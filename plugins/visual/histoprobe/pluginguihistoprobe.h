/*
 * Declares the GUI half of the histogram plugin, which ties one tool button to PlugHistoProbe
 * through the ToggledPluginGui template.
 */
#ifndef QV_PLUGINGUIHISTOPROBE_H
#define QV_PLUGINGUIHISTOPROBE_H

#include "plughistoprobe.h"
#include <libaddonapi/plugintmpl.h>

class QToolButton;

namespace qv {

// The histogram's checkable tool button.
class PluginGuiHistoProbe : public ToggledPluginGui<PlugHistoProbe>
{
    Q_OBJECT
public:
    PluginGuiHistoProbe();
    ~PluginGuiHistoProbe() override;

    QString name() const override { return QStringLiteral("histoprobe"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QToolButton* button() const { return _btn; }

public slots:
    void _activateCallback(bool on) override;

private:
    // Null until createUserInterface runs, so button() can return null before that.
    QToolButton* _btn = nullptr;
};

} // namespace qv

#endif
