/*
 * Declares the panel side of the replay speed plug-in, which holds the widgets and the speed table
 * and reaches the plug-in through the inherited _plugin pointer.
 */
#ifndef QV_PLUGINGUIPLAYRATE_H
#define QV_PLUGINGUIPLAYRATE_H

#include "plugplayrate.h"

#include <QString>
#include <utility>
#include <vector>

class QAction;
class QComboBox;
class QToolButton;

namespace qv {

// The replay speed's checkable button and, while on, its speed list.
class PluginGuiPlayRate : public ToggledPluginGui<PlugPlayRate>
{
    Q_OBJECT
public:
    PluginGuiPlayRate();
    ~PluginGuiPlayRate() override;

    QString name() const override { return QStringLiteral("playrate"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QToolButton* button() const { return _btn; }
    QComboBox* comboBox() const { return _cbox; }
    QAction* comboBoxAction() const { return _cboxAction; }
    const std::vector<std::pair<QString, float>>& values() const { return _valList; }

public slots:
    void _activateCallback(bool on) override;
    void _cboxChanged(int index);

private:
    // The three widget pointers are null until createUserInterface has run.
    QToolButton* _btn = nullptr;
    QComboBox* _cbox = nullptr;
    // Shows and hides the list box in the panel.
    QAction* _cboxAction = nullptr;
    // Label and speed of each list row, in row order.
    std::vector<std::pair<QString, float>> _valList;
};

} // namespace qv

#endif
