/*
 * Drives the window that plots ROI statistics and exports them. A StatsTable comes in through
 * setData, which picks the X column; setup, which must follow it, builds the plot, and the
 * handlers redraw when the user changes axis, zoom, cursor or options. They share the plot's table
 * and xAxisCol (0 for frames, 1 for relative time), plus toRefresh and _hasGraph, which tell
 * whether the graph is current. Graph export renders what the plot shows; statistics export
 * changes which table rows and columns are hidden, writes the rest and puts them back.
 */
#include "wplotregionstat.h"

#include "plot.h"
#include "plotpicker.h"
#include "pluginguiregionstats.h"
#include "statstable.h"
#include "wregionstats.h"

#include <libcontrols/dialogservice.h>
#include <libcontrols/safeimagesave.h>
#include <libcontrols/savefiledialog.h>
#include <libsettings/env.h>
#include <libutilkit/datatableswriter.h>
#include <libutilkit/stringmanip.h>
#include <libutilkit/wsetexportdelims.h>

#include <qwt_plot_marker.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_engine.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QPdfWriter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// The CSV and TEXT filters serve twice: the save dialog lists them, and setExportFormat compares
// the chosen filter with them to pick the delimiters. Both uses must go on sharing the constants.
const QString _CSV_FR = QStringLiteral("CSV (delimiter: semi-colons) (*.csv)");
const QString _CSV_US = QStringLiteral("CSV (delimiter: comma) (*.csv)");
const QString _TEXT = QStringLiteral("TEXT (delimiter: customizable) (*.txt)");
const QString _ALLFILES = QStringLiteral("All files(*)");
const QString PNG_FILTER = QStringLiteral("PNG (*.png)");
const QString PDF_FILTER = QStringLiteral("PDF (*.pdf)");

// Line breaks at 80, 160 and 240 characters, then the path formatter.
QString displayPath(const QString& path)
{
    QString p = path;
    // Breaks already inserted count toward the later positions. A path of 200 characters gets
    // breaks at 80 and 160; one of exactly 80 gets none.
    for (int at : {80, 160, 240})
        if (p.size() > at)
            p.insert(at, QLatin1Char('\n'));
    return StringManip::formatPath(p, false);
}

// Shared by the two lines that stand in for the cursor in an exported graph.
QPen crossPen() { return QPen(QBrush(Qt::darkGray), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); }

// Lower bound: v truncated toward zero, one less when v lies above that.
int lowerBound(double v)
{
    // For example, 12.4 gives trunc(11.4) = 11, while 12.0 stays 12.
    const double t = std::trunc(v);
    return int(v > t ? std::trunc(v - 1) : t);
}

int upperBound(double v)
{
    // 12.4 gives trunc(13.4) = 13 and 12.0 stays 12. A negative fraction such as -2.5 truncates to
    // -2, which already lies above it, so no step is added.
    const double t = std::trunc(v);
    return int(v > t ? std::trunc(v + 1) : t);
}

// The field keeps the form's width unless its bounds need more to show whole.
void setRange(QSpinBox* box, int lo, int hi, int value)
{
    // The value goes in after both limits, because a spin box clamps it to the range in force: 500
    // set while the form's 0 to 99 still applied would become 99.
    box->setMinimum(lo);
    box->setMaximum(hi);
    box->setValue(value);
    box->setFixedWidth(std::max(60, box->sizeHint().width()));
}

} // namespace

// The cast leaves _wRegionStats null when the parent is of another type, and _refreshClicked tests
// for that. The window holds no data until setData is called.
WPlotRegionStat::WPlotRegionStat(PlugRegionStats* plug, RoiManager* rm, QWidget* parent, Qt::WindowFlags fl)
    : QWidget(parent, fl), _plugin(plug), _roiMan(rm), _wRegionStats(qobject_cast<WRegionStats*>(parent))
{
    // Has to come first, as the rest of the constructor dereferences the widgets it creates.
    setupUi(this);
    const QString icons = Env::getQVar("VOVOVUVU_VIVO");
    _refresh->setIcon(QIcon(QPixmap(icons + QStringLiteral("/share/icon/browsing/refresh.png"))));
    _print->setIcon(QIcon(QPixmap(icons + QStringLiteral("/share/icon/plugins/printer.png"))));
    _cursor->setIcon(QIcon(QPixmap(icons + QStringLiteral("/share/icon/plugins/datacursor.png"))));
    _zoomIn->setIcon(QIcon(QPixmap(icons + QStringLiteral("/share/icon/plugins/zoom.png"))));
    setWindowTitle(QStringLiteral(" Kinetic Graph [") + _plugin->fileName() + QLatin1Char(']'));

    connect(_saveStats, &QPushButton::clicked, this, &WPlotRegionStat::_saveStatsClicked);
    // toggled also fires when code changes the state, so the setChecked and toggle calls in setup
    // and in the axis handlers reach this slot. The cursor button and the check boxes depend on
    // the same effect.
    connect(_zoomIn, &QToolButton::toggled, this, &WPlotRegionStat::_zoomInClicked);
    connect(_saveGraph, &QPushButton::clicked, this, &WPlotRegionStat::_saveGraphClicked);
    connect(_showGrid, &QCheckBox::toggled, this, &WPlotRegionStat::_showGridChecked);
    connect(_showMarkers, &QCheckBox::toggled, this, &WPlotRegionStat::_showMarkersChecked);
    connect(_refresh, &QToolButton::clicked, this, &WPlotRegionStat::_refreshClicked);
    connect(_cursor, &QToolButton::toggled, this, &WPlotRegionStat::_cursorClicked);
    connect(_print, &QToolButton::clicked, this, &WPlotRegionStat::_printClicked);
    // clicked fires for the user but not for setChecked, so initXaxisOptions can preset the two
    // radio buttons without redrawing the plot.
    connect(_relTime, &QRadioButton::clicked, this, &WPlotRegionStat::_relTimeChecked);
    connect(_frames, &QRadioButton::clicked, this, &WPlotRegionStat::_framesChecked);
    connect(_customZoom, &QPushButton::clicked, this, &WPlotRegionStat::_customZoomClicked);

    const auto tips = [](QWidget* w, const QString& text) {
        w->setToolTip(text);
        w->setWhatsThis(text);
    };
    tips(_zoomIn, tr("Enable/disable zooming\n- Left-click on the graph and drag the mouse to draw a rectangular "
                     "region to zoom.\n- Middle-click to zoom out one step back.\n- Right-click to unzoom "
                     "completely."));
    tips(_showGrid, tr("Display a grid on the plot"));
    tips(_saveStats, tr("Save statistics"));
    tips(_saveGraph, tr("Save the graph"));
    tips(_xAxis, tr("Change the X axis"));
    tips(_relTime, tr("Display relative time as X axis "));
    tips(_frames, tr("Display frames as X axis "));
    tips(_refresh, tr("Refresh the graph"));
    tips(_customZoom, tr("Customize the zooming area"));
    tips(_left, tr("Left limit of the zooming area"));
    tips(_right, tr("Right limit of the zooming area"));
    tips(_leftY, tr("Lower limit of the zooming area"));
    tips(_rightY, tr("Upper limit of the zooming area"));
}

WPlotRegionStat::~WPlotRegionStat() = default;

void WPlotRegionStat::initXaxisOptions(bool timeavailable)
{
    _relTime->setEnabled(timeavailable);
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
    // both states are set. Exactly one button is checked when it returns: time if available,
    // otherwise frames.
    _xAxisButtons->setExclusive(false);
    _relTime->setChecked(timeavailable);
    _frames->setChecked(!timeavailable);
    _xAxisButtons->setExclusive(true);
}

// Stores the colours without redrawing.
void WPlotRegionStat::setColors(std::vector<QColor> col) { _plot->_colors = std::move(col); }

void WPlotRegionStat::setRoiIndexes(QMap<int, int>) {}

void WPlotRegionStat::setData(StatsTable* t)
{
    // A null table leaves the previous one and its plot in place.
    if (!t)
        return;
    // Row 0 comes before the data rows. If its cell in column 1 is empty, the table is taken to
    // have no time column and X falls back to the frames in column 0.
    _plot->xAxisCol = t->text(0, 1).isEmpty() ? 0 : 1;
    _plot->setData(t);
    updateCustomZoom();
}

void WPlotRegionStat::setup()
{
    _plot->_events = _plugin->getEvents();
    // The toggle runs _zoomInClicked, which also switches the cursor off, so a plot that has just
    // been set up starts in zoom mode.
    if (!_zoomIn->isChecked())
        _zoomIn->toggle();
    _plot->setup();
    if (!_plot->_events.isEmpty()) {
        // The box is enabled once there are events; checking it runs _showMarkersChecked if it was
        // not checked before.
        _showMarkers->setEnabled(true);
        _showMarkers->setChecked(true);
        _plot->setEvents();
    }
    // Each handler defers to the other when the other radio button is checked, so the user's
    // button wins over the column setData picked. If the axis already matches, the handler returns
    // early, unless toRefresh is still set and forces a rebuild.
    if (_plot->xAxisCol == 1)
        _relTimeChecked();
    else
        _framesChecked();
    updateCustomZoom();
    show();
}

// Marks the graph as current: exports stop asking about a refresh, and bringInFront may show the
// window.
void WPlotRegionStat::setGraphComputed()
{
    _hasGraph = true;
    toRefresh = false;
}

// The opposite state: exports ask for confirmation, the axis handlers rebuild even for the same
// axis, and bringInFront does nothing.
void WPlotRegionStat::setGraphNotSynchronized()
{
    toRefresh = true;
    _hasGraph = false;
}

void WPlotRegionStat::bringInFront()
{
    if (!_hasGraph)
        return;
    // A closed or minimized window has to be shown again; one already on screen just needs
    // activation.
    if (isMinimized() || isHidden())
        showNormal();
    else
        activateWindow();
}

// Data starts in row 1, so a table of 41 rows yields the X values of rows 1 and 40. These are the
// extremes only if X rises from row to row. Without a table both are 0.
void WPlotRegionStat::_firstLastX(double& first, double& last) const
{
    const StatsTable* t = _plot->data;
    first = t ? t->number(1, _plot->xAxisCol) : 0.0;
    last = t ? t->number(t->numRows() - 1, _plot->xAxisCol) : 0.0;
}

void WPlotRegionStat::updateCustomZoom()
{
    if (!_plot->data)
        return;
    const QRectF b = _plot->d_zoomer->zoomBase();
    double first, last;
    _firstLastX(first, last);
    // Y keeps the extent of the current zoom base, while X is taken from the data.
    const QRectF r(first, b.y(), last - first, b.height());
    // QwtPlotZoomer joins a new base with the scales shown at that moment. Zooming to the
    // rectangle first keeps an older, wider scale from ending up in the base.
    _plot->d_zoomer->zoom(r);
    _plot->d_zoomer->setZoomBase(r);
    // Whole-number limits that take in the last sample: times from 0.0 to 12.4 give 0 and 13,
    // frames 1 to 40 give 1 and 40.
    const int lo = lowerBound(first);
    const int hi = upperBound(last);
    setRange(_left, lo, hi, lo);
    setRange(_right, lo, hi, hi);
    const int yLo = int(std::trunc(b.y()));
    const int yHi = int(std::trunc(b.y() + b.height()));
    setRange(_leftY, yLo, yHi, yLo);
    setRange(_rightY, yLo, yHi, yHi);
    // The form's fixed 225 pixels, or what the widened fields need.
    groupBox3->setFixedWidth(std::max(225, groupBox3->minimumSizeHint().width()));
}

void WPlotRegionStat::_framesChecked()
{
    // The button decides, not the caller. The two handlers cannot call each other endlessly,
    // because the group allows one checked button at a time.
    if (_relTime->isChecked()) {
        _relTimeChecked();
        return;
    }
    if (_plot->xAxisCol == 0 && !toRefresh)
        return;
    // The zoom is undone and the old curves are removed before the column changes. The curves are
    // then built from the new column, and the zoom limits come last, when the axes have been set
    // up again.
    _plot->d_zoomer->zoom(_plot->d_zoomer->zoomBase());
    _plot->clearEvents();
    _plot->clear();
    _plot->xAxisCol = 0;
    _plot->setAxisAutoScale(QwtPlot::xBottom);
    _plot->setAxisAutoScale(QwtPlot::yLeft);
    _plot->setCurves();
    _plot->setup();
    _plot->setEvents();
    // The flags were cleared and set again, so the state of the check box has to be applied to
    // them once more.
    _plot->showMarkersChecked(_showMarkers->isChecked());
    _zoomIn->setChecked(true);
    updateCustomZoom();
    _plot->replot();
}

void WPlotRegionStat::_relTimeChecked()
{
    if (_frames->isChecked()) {
        _framesChecked();
        return;
    }
    if (_plot->xAxisCol == 1 && !toRefresh)
        return;
    _plot->d_zoomer->zoom(_plot->d_zoomer->zoomBase());
    _plot->clearEvents();
    _plot->clear();
    // Must change before updateCustomZoom and _firstLastX, which both read the X values from this
    // column.
    _plot->xAxisCol = 1;
    updateCustomZoom();
    double first, last;
    _firstLastX(first, last);
    // The time axis runs exactly from the first to the last sample, where the frame axis is scaled
    // automatically. A step of 0 lets Qwt choose the ticks.
    _plot->setAxisScale(QwtPlot::xBottom, first, last, 0);
    _plot->setAxisAutoScale(QwtPlot::yLeft);
    _plot->setCurves();
    _plot->setup();
    _plot->setEvents();
    _plot->showMarkersChecked(_showMarkers->isChecked());
    _zoomIn->setChecked(true);
    _plot->replot();
}

void WPlotRegionStat::_customZoomClicked()
{
    // Limits of 10 to 30 and 0 to 100 give a rectangle 20 wide and 100 high at (10, 0). A right
    // limit below the left makes the width negative, which falls under a non-negative minimum and
    // ends in the warning.
    const QRectF rect(_left->value(), _leftY->value(), _right->value() - _left->value(),
                      _rightY->value() - _leftY->value());
    const QSizeF minimum = _plot->d_zoomer->minZoomSize();
    if (minimum.width() > rect.width() || minimum.height() > rect.height()) {
        DialogService::instance()->warning(
            QApplication::activeWindow(), tr("Warning!"),
            tr("Incorrect bounds for the Zoom, please correct the values and try again.\n") +
                tr("X Axis: range width must be > %1\n").arg(minimum.width()) +
                tr("Y Axis: range height must be > %1\n").arg(minimum.height()),
            QMessageBox::Ok);
        return;
    }
    _plot->d_zoomer->zoom(rect);
    if (_plot->xAxisCol == 0) {
        // Short frame ranges get a tick for each frame: 10 to 24 spans 14 and uses step 1, while
        // 10 to 25 spans 15 and leaves the step to Qwt.
        if (_right->value() - _left->value() > 14)
            _plot->setAxisScale(QwtPlot::xBottom, _left->value(), _right->value(), 0);
        else
            _plot->setAxisScale(QwtPlot::xBottom, _left->value(), _right->value(), 1);
        _plot->replot();
    }
}

void WPlotRegionStat::_zoomInClicked(bool on)
{
    // Zoom and cursor exclude each other, though both can be off. Unchecking the other button runs
    // its slot with false, which skips this test, so the calls end there.
    if (on && _cursor->isChecked())
        _cursor->setChecked(false);
    _plot->zoomInClicked(on);
}

void WPlotRegionStat::_cursorClicked(bool on)
{
    if (on && _zoomIn->isChecked())
        _zoomIn->setChecked(false);
    // The picker forgets its curve before cursor mode is switched off on the plot.
    if (!on)
        _plot->_dataPicker->_currentCurve = nullptr;
    _plot->cursorClicked(on);
}

void WPlotRegionStat::_showGridChecked(bool checked)
{
    _plot->showGridChecked(checked);
    // The tip describes what the next click will do, so it changes with the state.
    const QString text = checked ? tr("Remove the Grid from the Plot") : tr("Display a Grid on the Plot");
    _showGrid->setToolTip(text);
    _showGrid->setWhatsThis(text);
}

void WPlotRegionStat::_showMarkersChecked(bool checked)
{
    _plot->showMarkersChecked(checked);
    const QString text = checked ? tr("Remove Event Flags") : tr("Display Event Flags");
    _showMarkers->setToolTip(text);
    _showMarkers->setWhatsThis(text);
}

void WPlotRegionStat::_refreshClicked()
{
    // The parent window recomputes the graph; without a WRegionStats parent the button just
    // activates this window.
    if (_wRegionStats)
        _wRegionStats->launchGraph();
    activateWindow();
}

void WPlotRegionStat::_printClicked()
{
    if (_plot->nbCurves == 0) {
        DialogService::instance()->warning(this, tr("Empty Graph"),
                                           tr("We cannot print the graph \nShow hidden curves or compute some "
                                              "statistics."),
                                           QMessageBox::Ok);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Landscape);
    const QString title = _plot->title().text();
    // The title may span lines, but a document name should be one line, so breaks become " -- ".
    // The replacement works on a copy and leaves the plot's title alone.
    if (!title.isEmpty())
        printer.setDocName(QString(title).replace(QLatin1Char('\n'), tr(" -- ")));
    QPrintDialog dialog(&printer);
    if (DialogService::instance()->execDialog(dialog) != QDialog::Accepted)
        return;
    QwtPlotRenderer renderer;
    // Backgrounds are left out of the print, so the page shows the curves on plain paper.
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
    renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasBackground, true);
    renderer.renderTo(_plot, printer);
}

// Closing leaves the data and _hasGraph as they are, which is what lets bringInFront show the
// window again.
void WPlotRegionStat::closeEvent(QCloseEvent* ce) { ce->accept(); }

QString WPlotRegionStat::_proposedName(const QString& extension) const
{
    const QString path = _plugin->fileName();
    const QFileInfo info(path);
    // With a backslash in the file name just the directory is proposed. Otherwise "/data/run1.zrv"
    // becomes "/data/run1.png"; a path without ".zrv" is proposed unchanged, extension included.
    if (info.fileName().contains(QLatin1Char('\\')))
        return info.path();
    return QString(path).replace(QStringLiteral(".zrv"), extension);
}

// --- Exports -------------------------------------------------------------------------------

void WPlotRegionStat::_saveGraphClicked()
{
    if (_plot->nbCurves == 0) {
        DialogService::instance()->warning(this, tr("Empty Graph."),
                                           tr("We cannot save a picture of the graph. \nShow hidden curves or "
                                              "compute some statistics."),
                                           QMessageBox::Ok);
        return;
    }
    // The default answer is No here, whereas the statistics export defaults to Yes for the same
    // question.
    if (toRefresh &&
        DialogService::instance()->question(this, tr("Graph has not been refreshed."),
                                            tr("You need to refresh the graph if you want your changes to be taken "
                                               "into account.\n Continue anyway?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    const QRectF base = _plot->d_zoomer->zoomBase();
    const QRectF rect = _plot->d_zoomer->zoomRect();
    // The graph counts as incomplete when curves are hidden or when the current zoom is smaller
    // than the base in either direction. The question is asked in that case only.
    if ((!_plot->hiddenCurves.isEmpty() || base.width() > rect.width() || base.height() > rect.height()) &&
        DialogService::instance()->question(this, tr("The current graph is incomplete"),
                                            tr("The exported graph will contain only the data visible on the "
                                               "screen.\n Continue anyway?"),
                                            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;

    QwtPlotMarker* hLine = nullptr;
    QwtPlotMarker* vLine = nullptr;
    DataPicker* picker = _plot->_dataPicker;
    // A marker attached to a plot means the cursor has a position to show. Two temporary lines
    // through that point replace it in the export while the picker is disabled. From here on the
    // method must run to its end, where they are removed.
    if (_cursor->isChecked() && picker->_marker && picker->_marker->plot()) {
        picker->setEnabled(false);
        hLine = new QwtPlotMarker;
        hLine->setLineStyle(QwtPlotMarker::HLine);
        hLine->setLinePen(crossPen());
        hLine->setYValue(picker->_marker->yValue());
        vLine = new QwtPlotMarker;
        vLine->setLineStyle(QwtPlotMarker::VLine);
        vLine->setLinePen(crossPen());
        vLine->setXValue(picker->_marker->xValue());
        hLine->attach(_plot);
        vLine->attach(_plot);
        _plot->replot();
    }

    SaveFileDialog dialog(this, tr("Save"), _proposedName(QStringLiteral(".png")),
                          PNG_FILTER + QStringLiteral(";;") + PDF_FILTER, QString(), QFileDialog::AnyFile,
                          QFileDialog::AcceptSave);
    dialog.selectNameFilter(PNG_FILTER);
    QString path, ext, filter;
    if (dialog.run(path, ext, filter)) {
        bool ok = false;
        // The chosen filter decides the format, not the extension typed; a filter other than PDF
        // writes PNG.
        if (filter == PDF_FILTER) {
            ok = savePdfSafely(path, [this](QPdfWriter& pdf) {
                // As a high-resolution landscape page inside the printer's margins.
                pdf.setResolution(1200);
                pdf.setPageOrientation(QPageLayout::Landscape);
                pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
                QwtPlotRenderer renderer;
                renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
                renderer.setDiscardFlag(QwtPlotRenderer::DiscardCanvasBackground, true);
                renderer.renderTo(_plot, pdf);
                return true;
            });
        } else {
            // Filled for the grab alone, so the picture gets a background, and switched off again
            // right after.
            _plot->setAutoFillBackground(true);
            const QPixmap picture = _plot->grab();
            _plot->setAutoFillBackground(false);
            ok = saveImageSafely(picture.toImage(), path, "PNG");
        }
        if (ok) {
            DialogService::instance()->information(_wRegionStats, tr("Saving done"),
                                                   tr("File %1 saved.").arg(displayPath(path)), QMessageBox::Ok);
            _plugin->notifyFileSystemModification(path);
        } else {
            DialogService::instance()->warning(_saveGraph, tr("Saving failed"),
                                               tr("Could not save file %1.").arg(displayPath(path)), QMessageBox::Ok);
        }
    }
    if (hLine) {
        // The picker comes back only if cursor mode is still on. The lines are detached and
        // deleted here, whether the export succeeded, failed or was cancelled.
        if (_cursor->isChecked())
            picker->setEnabled(true);
        hLine->detach();
        vLine->detach();
        delete hLine;
        delete vLine;
        _plot->replot();
    }
}

void WPlotRegionStat::_saveStatsClicked()
{
    StatsTable* table = _plot->data;
    if (!table)
        return;
    const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
    if (toRefresh &&
        DialogService::instance()->question(this, tr("Graph has not been refreshed."),
                                            tr("You need to refresh the graph if you want your changes to be taken "
                                               "into account.\n Continue anyway?"),
                                            yesNo, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    // Columns made visible for this export, kept so that they can be hidden again at the end.
    QList<int> shownColumns;
    if (!_plot->hiddenCurves.isEmpty()) {
        if (DialogService::instance()->question(this, tr("Some curves have been hidden"),
                                                tr("Do you wish to export only data associated to the visible "
                                                   "curves? "),
                                                yesNo, QMessageBox::Yes) == QMessageBox::Yes) {
            // Returning here is harmless to the table, because no row or column has been changed
            // yet.
            if (_plot->nbCurves == 0) {
                DialogService::instance()->warning(this, tr("Empty Graph"),
                                                   tr("No statistics to export for the graph \nShow hidden curves or "
                                                      "compute some statistics."),
                                                   QMessageBox::Ok);
                return;
            }
        } else {
            // The user wants the hidden curves too. Their columns are shown for the time of the
            // export, since exportStats skips hidden ones; hiddenCurves holds the column numbers.
            for (int c : _plot->hiddenCurves) {
                table->showColumn(c);
                shownColumns << c;
            }
        }
    }
    QList<int> hiddenRows;
    const QRectF base = _plot->d_zoomer->zoomBase();
    const QRectF rect = _plot->d_zoomer->zoomRect();
    if ((base.width() > rect.width() || base.height() > rect.height()) &&
        DialogService::instance()->question(this, tr("Zoom has been applied on the graph."),
                                            tr("Do you wish to export data comprised in zoomed area only?"), yesNo,
                                            QMessageBox::Yes) == QMessageBox::Yes) {
        const double left = rect.x();
        const double right = rect.x() + rect.width();
        const int last = table->numRows() - 1;
        // Relies on X rising from row to row. With X values 1 to 10 in rows 1 to 10 and a zoom
        // from 3 to 6, the first loop hides rows 1 and 2, the second passes over 3 to 6, the third
        // hides 7 to 10. Row 0 stays, so the headings are exported.
        int r = 1;
        for (; r <= last && table->number(r, _plot->xAxisCol) < left; ++r)
            hiddenRows << r;
        for (; r <= last && table->number(r, _plot->xAxisCol) <= right; ++r) {}
        for (; r <= last && table->number(r, _plot->xAxisCol) > right; ++r)
            hiddenRows << r;
        for (int h : hiddenRows)
            table->hideRow(h);
    }
    if (exportStats()) {
        DialogService::instance()->information(this, tr("Export completed."),
                                               tr("File %1 saved.").arg(displayPath(_statsFileName)), QMessageBox::Ok);
        _plugin->notifyFileSystemModification(_statsFileName);
    }
    // Runs after a failed or cancelled export as well, so the table gets its rows and columns back
    // either way.
    for (int h : hiddenRows)
        table->showRow(h);
    for (int c : shownColumns)
        table->hideColumn(c);
    activateWindow();
}

// Asks for the file and derives the delimiters from the chosen filter. Returns false when a dialog
// is cancelled, in which case nothing may be written.
bool WPlotRegionStat::setExportFormat(char& dataDelim, char& decimalDelim)
{
    SaveFileDialog dialog(this, tr("Save"), _proposedName(QStringLiteral(".csv")),
                          _CSV_FR + QStringLiteral(";;") + _CSV_US + QStringLiteral(";;") + _TEXT, QString(),
                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    dialog.selectNameFilter(_CSV_FR);
    QString ext;
    if (!dialog.run(_statsFileName, ext, _fileDef))
        return false;
    if (_fileDef == _CSV_FR) {
        // The comma serves as the decimal mark here, so the cells need the semicolon between them.
        dataDelim = ';';
        decimalDelim = ',';
    } else if (_fileDef == _TEXT) {
        // The text format has no fixed delimiters, so a second dialog asks for them, and
        // cancelling it cancels the export.
        WSetExportDelims delims(this, true);
        return delims.run(dataDelim, decimalDelim);
    } else {
        // _CSV_US, _ALLFILES and anything else.
        dataDelim = ',';
        decimalDelim = '.';
    }
    return true;
}

// Writes the visible part of the table and returns true only when the file is complete, since the
// caller reports success on true. The plot must have a table; _saveStatsClicked checks that before
// calling.
bool WPlotRegionStat::exportStats()
{
    char dataDelim = ',';
    char decimalDelim = '.';
    if (!setExportFormat(dataDelim, decimalDelim))
        return false;
    const StatsTable* table = _plot->data;
    // The table goes to a temporary that replaces the file only when complete: a failed or
    // cancelled export leaves no partial file and any earlier file as it was.
    DataTablesWriter writer(dataDelim, decimalDelim);
    if (!writer.open(_statsFileName)) {
        DialogService::instance()->warning(nullptr, tr("Error"), tr("Cannot open the file for writing."),
                                           QMessageBox::Ok);
        return false;
    }
    QProgressDialog progress(tr("Statistics export in progress"), tr("Cancel"), 0, table->numRows(), this);
    progress.setObjectName(QStringLiteral("progressdialog"));
    // The loop below handles events while it reads the table, so the other windows are blocked to
    // keep the user from changing it meanwhile.
    progress.setWindowModality(Qt::ApplicationModal);
    DialogService::instance()->showProgress(progress);
    bool cancelled = false;
    for (int r = 0; r < table->numRows(); ++r) {
        if (progress.wasCanceled()) {
            cancelled = true;
            break;
        }
        progress.setValue(r);
        // The export runs in the GUI thread, so a click on Cancel is noticed only if events are
        // processed between rows.
        QCoreApplication::processEvents();
        // Rows hidden for the zoomed area, and below the columns of hidden curves, are left out of
        // the file.
        if (table->isRowHidden(r))
            continue;
        QStringList cells;
        for (int c = 0; c < table->numCols(); ++c)
            if (!table->isColumnHidden(c))
                cells << table->text(r, c);
        // Leaving before writer.close() gives up the export and keeps an earlier file in place.
        if (!writer.writeRow(cells)) {
            DialogService::instance()->warning(nullptr, tr("Saving failed"),
                                               tr("An error occured when writing statistics into file %1.")
                                                   .arg(StringManip::formatPath(_statsFileName, false)),
                                               QMessageBox::Ok);
            return false;
        }
    }
    // Asked once more after the loop, because Cancel may be pressed during the last row, when no
    // further pass would notice it. This has to come before close(), which completes the file.
    if (cancelled || progress.wasCanceled()) {
        DialogService::instance()->warning(nullptr, tr("Saving cancelled"),
                                           tr("File ") + displayPath(_statsFileName) + tr(" not saved."),
                                           QMessageBox::Ok);
        return false;
    }
    // Closing can still fail after the rows were written, so success is not reported before it
    // returns true.
    if (!writer.close()) {
        DialogService::instance()->warning(
            nullptr, tr("Saving failed"),
            tr("An error occured when writing statistics into file %1.").arg(_statsFileName), QMessageBox::Ok);
        return false;
    }
    return true;
}

} // namespace qv
