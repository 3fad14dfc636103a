#ifndef QV_PLUGINGUIRENDERTOGGLE_H
#define QV_PLUGINGUIRENDERTOGGLE_H

#include "plugrendertoggle.h"

class QComboBox;

namespace qv {

// The render list as a combo box; its width is fixed once, by application type.
class PluginGuiRenderToggle : public SimplePluginGui<PlugRenderToggle>
{
    Q_OBJECT
public:
    PluginGuiRenderToggle();
    ~PluginGuiRenderToggle() override;

    QString name() const override { return QStringLiteral("rendertoggle"); }
    void createUserInterface(WPluginPanel* panel) override;
    void updateCBox(const QStringList& list);
    void updateGuiState() override;
    void enable(bool on) override;
    bool enabled() override;

    QComboBox* comboBox() const { return _cbox; }

public slots:
    void selectRender(int index);

private:
    QComboBox* _cbox = nullptr;
    bool _initCBoxSize = false;
};

} // namespace qv

#endif
