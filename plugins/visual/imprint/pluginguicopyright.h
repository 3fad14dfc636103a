/*
 * Declares the text box plug-in's GUI side, whose widget pointers stay null until
 * createUserInterface fills them.
 */
#ifndef QV_PLUGINGUICOPYRIGHT_H
#define QV_PLUGINGUICOPYRIGHT_H

#include "plugcopyright.h"
#include <libaddonapi/plugintmpl.h>

class QMenu;
class QtColorPicker;

namespace qv {

class ConfigToolButton;

// The text box's checkable button; a right click opens the text and box colour pickers.
class PluginGuiCopyright : public ToggledPluginGui<PlugCopyright>
{
    Q_OBJECT
public:
    PluginGuiCopyright();
    ~PluginGuiCopyright() override;

    QString name() const override { return QStringLiteral("copyright"); }
    void createUserInterface(WPluginPanel* panel) override;
    // Switching off also detaches the plug-in and unchecks the button without emitting its toggle.
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    // Serves as the parent of the plug-in's text dialog; null before the interface exists.
    ConfigToolButton* button() const { return _btn; }
    QtColorPicker* backColourProbe() const { return _colourProbe2; }

private slots:
    void _activateCallback(bool on) override;
    void _openPopup();
    void _slotTextColorChanged(const QColor& color);
    void _slotBackColorChanged(const QColor& color);

private:
    ConfigToolButton* _btn = nullptr;
    // Text colour; the probe below it sets the box colour.
    QtColorPicker* _colourProbe1 = nullptr;
    QtColorPicker* _colourProbe2 = nullptr;
    QMenu* _popup = nullptr;
};

} // namespace qv

#endif
