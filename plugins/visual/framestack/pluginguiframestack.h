#ifndef QV_PLUGINGUIFRAMESTACK_H
#define QV_PLUGINGUIFRAMESTACK_H

#include "plugframestack.h"

class QAction;
class QLineEdit;
class QSpinBox;
class QToolButton;

namespace qv {

// The frame accumulation's checkable button and, while on, its frame count (1 to 20).
class PluginGuiFrameStack : public ToggledPluginGui<PlugFrameStack>
{
    Q_OBJECT
public:
    PluginGuiFrameStack();
    ~PluginGuiFrameStack() override;

    QString name() const override { return QStringLiteral("accu"); }
    void createUserInterface(WPluginPanel* panel) override;
    void enable(bool on) override;
    bool enabled() override;
    void updateGuiState() override;

    QToolButton* button() const { return _btn; }
    QSpinBox* spinBox() const { return _spin; }
    QAction* spinBoxAction() const { return _spinBoxAction; }

public slots:
    void _activateCallback(bool on) override;
    void _spinChanged(int n);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The keyboard goes back to the window once a typed count is done.
    void _releaseKeyboard();

    QToolButton* _btn = nullptr;
    QSpinBox* _spin = nullptr;
    QLineEdit* _text = nullptr; // the box's own text field
    QAction* _spinBoxAction = nullptr;
};

} // namespace qv

#endif
