/*
 * Couples the histogram window's life to its plug-in: closing the window deactivates the plug-in,
 * destroying it notifies the plug-in, and both steps are skipped once the plug-in pointer has been
 * cleared.
 */
#include "wpophistoimpl.h"

#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"

#include <QCloseEvent>

namespace qv {

WpopHistoImpl::WpopHistoImpl(PlugHistoProbe* plug, QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f), _plug(plug)
{
    setupUi(this);
    connect(_buttonClose, &QPushButton::clicked, this, &QWidget::close);
    _listStats->header()->setSectionsClickable(false);
}

WpopHistoImpl::~WpopHistoImpl()
{
    if (_plug)
        _plug->notifyWHistoDeleted();
}

void WpopHistoImpl::closeEvent(QCloseEvent* event)
{
    if (_plug)
        _plug->activate(false);
    event->accept();
}

} // namespace qv
