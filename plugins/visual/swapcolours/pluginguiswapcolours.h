#ifndef QV_PLUGINGUISWAPCOLOURS_H
#define QV_PLUGINGUISWAPCOLOURS_H

#include "plugswapcolours.h"

class QComboBox;

namespace qv {

class NicedTimer;

// The palette list as a combo box: the default palette, the managed palettes, then a
// separator and the save and load entries.
class PluginGuiSwapColours : public SimplePluginGui<PlugSwapColours>
{
    Q_OBJECT
public:
    PluginGuiSwapColours();
    ~PluginGuiSwapColours() override;

    QString name() const override { return QStringLiteral("swapcolours"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QComboBox* comboBox() const { return _cbox; }
    NicedTimer* timer() const { return _timer; }

public slots:
    void selectPalette(const QString& paletteName);

private:
    void _selectByText(const QString& text);

    QComboBox* _cbox = nullptr;
    NicedTimer* _timer = nullptr;
};

} // namespace qv

#endif
