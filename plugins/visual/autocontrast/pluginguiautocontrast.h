/*
 * Declares the GUI side of the automatic palette, which keeps the choice of limits itself, while
 * the plug-in fetches it on activation and reaches the button through its action.
 */
#ifndef QV_PLUGINGUIAUTOCONTRAST_H
#define QV_PLUGINGUIAUTOCONTRAST_H

#include "plugautocontrast.h"

class QAction;
class QMenu;

namespace qv {

class ConfigToolButton;

// The automatic LUT's checkable button; a right click chooses whether the lower limit
// follows the image too.
class PluginGuiAutoContrast : public ToggledPluginGui<PlugAutoContrast>
{
    Q_OBJECT
public:
    PluginGuiAutoContrast();
    ~PluginGuiAutoContrast() override;

    QString name() const override { return QStringLiteral("autocontrast"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void show();
    void hide();
    void updateGuiState() override;

    // Read by the plug-in when it is activated; a change in between has no effect on the helper.
    bool useMin() const { return _useMin; }
    ConfigToolButton* button() const { return _btn; }
    QAction* buttonAction() const { return _btnAction; }
    QMenu* popup() const { return _popup; }

public slots:
    void _activateCallback(bool on) override;
    void _setUseMin(QAction* action);
    void _openPopup();

private:
    bool _useMin = true;
    // Null until createUserInterface has run, so callers of the accessors have to check.
    ConfigToolButton* _btn = nullptr;
    QAction* _btnAction = nullptr;
    QMenu* _popup = nullptr;
};

} // namespace qv

#endif
