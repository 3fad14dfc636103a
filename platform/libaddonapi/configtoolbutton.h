#ifndef QV_CONFIGTOOLBUTTON_H
#define QV_CONFIGTOOLBUTTON_H

#include <QToolButton>

namespace qv {

// A tool button that emits rightClick() on a right click, where plug-ins open their
// option popups; other clicks behave as a QToolButton's. While rightClick() has a
// receiver the right click is the button's alone: the context menu event that follows
// it does not reach the window (a main window would open its own menu over the popup).
class ConfigToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit ConfigToolButton(QWidget* parent = nullptr);
    ~ConfigToolButton() override;

signals:
    void rightClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};

} // namespace qv

#endif
