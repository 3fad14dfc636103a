#ifndef QV_PLUGINGUIZOOMLOCK_H
#define QV_PLUGINGUIZOOMLOCK_H

#include "plugzoomlock.h"
#include <libaddonapi/plugintmpl.h>

class QCheckBox;
class QComboBox;
class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The scale bar's checkable button; a right click opens colour, corner and (for users
// with the maker's role) text choices.
class PluginGuiZoomLock : public ToggledPluginGui<PlugZoomLock>
{
    Q_OBJECT
public:
    PluginGuiZoomLock();
    ~PluginGuiZoomLock() override;

    QString name() const override { return QStringLiteral("zoomlock"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    ConfigToolButton* button() const { return _btn; }
    QMenu* popup() const { return _popup; }
    QtColorPicker* colourProbe() const { return _colourProbe; }
    QComboBox* cornerBox() const { return _cornerBox; }
    QCheckBox* textCheckBox() const { return _textCheckBox; }

private slots:
    void _activateCallback(bool on) override;
    void _openPopup();
    void _configure();
    void _blockInputSignals(bool b);

private:
    void _showPluginValues();
    // The "Display text" box for the logged user: made for the maker's role, removed
    // without it (a new login changes who opens the popup).
    void _followRole();

    ConfigToolButton* _btn = nullptr;
    QMenu* _popup = nullptr;
    QtColorPicker* _colourProbe = nullptr;
    QComboBox* _cornerBox = nullptr;
    QCheckBox* _textCheckBox = nullptr;
};

} // namespace qv

#endif
