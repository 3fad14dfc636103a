/*
 * Builds the opacity map window from its form and connects the plots and buttons straight to the
 * plug-in, so user input passes through without being handled here. The axis range and curve data
 * come the other way, through the setters.
 */
#include "wopacitymap.h"

#include "plugopacitymap.h"

#include <QCloseEvent>

namespace qv {

WOpacityMap::WOpacityMap(QWidget* parent, PlugOpacityMap* plugin, Qt::WindowFlags flags)
    : QWidget(parent, flags), _plugin(plugin)
{
    setupUi(this);
    // Without a plug-in the form is still built but nothing is connected; closeEvent makes the
    // same check.
    if (!_plugin)
        return;
    connect(plotWindow, &PlotLutWindow::winChanged, _plugin, &PlugOpacityMap::winChanged);
    connect(plotAlpha, &PlotOpacityMap::gammaChanged, _plugin, &PlugOpacityMap::gammaChanged);
    connect(plotAlpha, &PlotOpacityMap::sigmoidChanged, _plugin, &PlugOpacityMap::sigmoidChanged);
    connect(plotAlpha, &PlotOpacityMap::linear, _plugin, &PlugOpacityMap::linear);
    connect(buttonGroupFunctionType, &QButtonGroup::idClicked, _plugin, &PlugOpacityMap::functionClicked);
    connect(pushButtonReset, &QPushButton::clicked, _plugin, &PlugOpacityMap::reset);
    connect(pushButtonBestGuess, &QPushButton::clicked, _plugin, &PlugOpacityMap::bestGuess);
}

WOpacityMap::~WOpacityMap() = default;

void WOpacityMap::setXAxesRange(double min, double max) { plotWindow->setXAxesRange(min, max); }

void WOpacityMap::updateCurveWindow(const QVector<double>& x, const QVector<double>& y)
{
    plotWindow->setData(x, y);
    plotWindow->replot();
}

int WOpacityMap::getSelectedButtonId() const { return buttonGroupFunctionType->checkedId(); }

void WOpacityMap::setSelectedButtonId(int id)
{
    // An id with no button in the group keeps the current choice. setChecked does not raise
    // idClicked, so functionClicked is not run.
    if (QAbstractButton* b = buttonGroupFunctionType->button(id))
        b->setChecked(true);
}

void WOpacityMap::closeEvent(QCloseEvent* e)
{
    e->accept();
    if (_plugin)
        _plugin->setConfigMode(false);
}

} // namespace qv
