/*
 * Declares the button side of the view resizing, which keeps the widgets and reaches the player
 * through the plug-in that is set on it.
 */
#ifndef QV_PLUGINGUIFITFRAME_H
#define QV_PLUGINGUIFITFRAME_H

#include "plugfitframe.h"

class QAction;
class QMenu;

namespace qv {

class ConfigToolButton;

// The fit-window button (not checkable) and its zoom popup.
class PluginGuiFitFrame : public SimplePluginGui<PlugFitFrame>
{
    Q_OBJECT
public:
    PluginGuiFitFrame();
    ~PluginGuiFitFrame() override;

    QString name() const override { return QStringLiteral("fitframe"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }
    QMenu* popup() const { return _popup; }

public slots:
    void _activateCallback();
    void _openPopup();
    // Takes the zoom factor from the action's object name, not from its label.
    void _setDisplayMode(QAction* action);

private:
    // Null until createUserInterface(), which has to come before enable(), enabled() and
    // updateGuiState().
    ConfigToolButton* _btn = nullptr;
    // A child of the button, deleted along with it.
    QMenu* _popup = nullptr;
};

} // namespace qv

#endif
