#include <libaddonapi/configtoolbutton.h>

#include <QMouseEvent>

namespace qv {

ConfigToolButton::ConfigToolButton(QWidget* parent) : QToolButton(parent) {}

ConfigToolButton::~ConfigToolButton() = default;

void ConfigToolButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        event->accept();
        emit rightClick();
        return;
    }
    QToolButton::mousePressEvent(event);
}

} // namespace qv
