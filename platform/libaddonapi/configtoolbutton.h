#ifndef QV_CONFIGTOOLBUTTON_H
#define QV_CONFIGTOOLBUTTON_H

#include <QToolButton>

namespace qv {

// A tool button that emits rightClick() on a right click, where plug-ins open their
// option popups; other clicks behave as a QToolButton's.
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
};

} // namespace qv

#endif
