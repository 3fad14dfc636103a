/*
 * Plots a copy of a statistics table as curves over one x column, with zoom, cursor, legend, event
 * markers and a normalised view. setData copies the table, drops the old curves and builds new
 * ones; setup comes after it, since it reads the x title and counts the curves into nbCurves,
 * which normalize uses. The zoomer and the data picker share the canvas, and switching one on
 * disables the other. The picker keeps bare pointers to curves, so clear resets these before the
 * curves go.
 */
#include "plot.h"

#include "plotpicker.h"
#include "statstable.h"

#include <libutilkit/colorstack.h>

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// A column without a colour of its own (loaded tables) gets one of the default colours.
QColor curveColour(const std::vector<QColor>& colours, std::size_t k)
{
    if (k < colours.size() && colours[k].isValid())
        return colours[k];
    // The defaults repeat when there are more columns than colours: with eight of them, k = 9
    // takes the second.
    const QStringList defaults = qv::ColorStack::getDefaultColors();
    return defaults.isEmpty() ? QColor(Qt::white) : QColor(defaults.at(int(k % std::size_t(defaults.size()))));
}

QFont helvetica(int points)
{
    QFont f(QStringLiteral("Helvetica"), points, QFont::Light, false);
    return f;
}

} // namespace

Plot::Plot(QWidget* parent, QString) : QwtPlot(parent)
{
    // Curves, markers and the grid are ours (shared curves, owned markers and grid).
    setAutoDelete(false);
    d_zoomer = new ScrollZoomer(canvas());
    d_zoomer->setHScrollBarPosition(ScrollZoomer::AttachedToScale);
    d_zoomer->setRubberBandPen(QPen(Qt::white));
    _dataPicker = new DataPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
    if (auto* c = qobject_cast<QwtPlotCanvas*>(canvas()))
        c->setFocusIndicator(QwtPlotCanvas::ItemFocusIndicator);
    // The grid is not attached yet, so it stays unseen until showGridChecked(true).
    _grid = new QwtPlotGrid;
    _legend = new QwtLegend;
    QPalette pal = _legend->palette();
    pal.setBrush(QPalette::All, _legend->backgroundRole(), QBrush(Qt::black));
    pal.setBrush(QPalette::All, _legend->foregroundRole(), QBrush(Qt::gray));
    _legend->setPalette(pal);
}

Plot::~Plot()
{
    delete _dataPicker;
    delete d_zoomer;
    for (auto& c : _curves)
        c->detach();
    _curves.clear();
    for (QwtPlotMarker* m : _eventsMarkers) {
        m->detach();
        delete m;
    }
    _grid->detach();
    delete _grid;
    // insertLegend in setup gives the legend to the plot, which then deletes it. It is deleted
    // here only if it was not inserted.
    if (legend() != _legend)
        delete _legend;
    delete data;
}

// The texts are copied cell by cell, so hiding columns here does not touch the caller's table. A
// null table leaves an empty plot.
void Plot::setData(const qv::StatsTable* table)
{
    delete data;
    data = nullptr;
    if (table) {
        data = new qv::StatsTable(table->numRows(), table->numCols());
        for (int r = 0; r < table->numRows(); ++r)
            for (int c = 0; c < table->numCols(); ++c)
                data->setText(r, c, table->text(r, c));
    }
    clear();
    setCurves();
}

void Plot::setCurves()
{
    if (!data) {
        replot();
        return;
    }
    setAxisTitle(QwtPlot::xBottom, data->text(0, xAxisCol));
    const int rows = data->numRows();
    // Row 0 holds the titles, so four rows give three points. The max keeps an empty table from
    // asking for a vector of size -1.
    const int points = std::max(0, rows - 1);
    QVector<double> x(points);
    for (int i = 1; i < rows; ++i)
        x[i - 1] = data->number(i, xAxisCol);
    // Curves start at column 2, which takes colour 0; columns 0 and 1 get no curve.
    for (int c = 2; c < data->numCols(); ++c) {
        const std::size_t k = std::size_t(c - 2);
        QVector<double> y(points);
        for (int i = 1; i < rows; ++i)
            y[i - 1] = data->number(i, c);
        const QString title = data->text(0, c);
        QwtText text(title, QwtText::AutoText);
        text.setColor(Qt::gray);
        auto curve = std::make_shared<QwtPlotCurve>(text);
        curve->attach(this);
        // showCurve finds the table column again by this title. If two columns have the same
        // title, the later one is found.
        _curvesIdx[title] = c;
        curve->setSamples(x, y);
        const QColor colour = curveColour(_colors, k);
        curve->setPen(QPen(colour, 1));
        curve->setStyle(QwtPlotCurve::Lines);
        // The marker shape depends on how the title starts; a title with none of these beginnings
        // gets a plain line.
        QwtSymbol::Style style = QwtSymbol::NoSymbol;
        if (title.startsWith(QLatin1String("Max")))
            style = QwtSymbol::NoSymbol;
        else if (title.startsWith(QLatin1String("Mean")))
            style = QwtSymbol::Cross;
        else if (title.startsWith(QLatin1String("Median")))
            style = QwtSymbol::Triangle;
        else if (title.startsWith(QLatin1String("Min")))
            style = QwtSymbol::Ellipse;
        // The curve takes ownership of the symbol, so there is no delete for it.
        if (style != QwtSymbol::NoSymbol)
            curve->setSymbol(new QwtSymbol(style, QBrush(), QPen(colour), QSize(6, 6)));
        _curves.push_back(curve);
    }
    // The axes must be rescaled first, because setZoomBase(false) takes the current scales without
    // a replot of its own.
    replot();
    if (points >= 1) {
        d_zoomer->setZoomBase(false);
        const QRectF base = d_zoomer->zoomBase();
        // The width is cut to the span of the data, so x values from 1 to 50 give 49. The second
        // setZoomBase then makes this view the one that zooming out returns to.
        d_zoomer->zoom(QRectF(base.left(), base.top(), x[points - 1] - x[0], base.height()));
        d_zoomer->setZoomBase(false);
    }
    d_zoomer->setEnabled(true);
    replot();
}

void Plot::setup()
{
    QwtText title(tr("Kinetic Graph"));
    title.setFont(helvetica(8));
    setTitle(title);
    setFont(helvetica(8));
    setCanvasBackground(QBrush(Qt::black));
    setAxisTitle(QwtPlot::xBottom, QStringLiteral("\n") + (data ? data->text(0, xAxisCol) : QString()));
    setAxisTitle(QwtPlot::yLeft, tr("Statistics values\n\n"));
    _legend->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Must come before insertLegend, which creates the labels; they take the default mode when
    // they are made.
    _legend->setDefaultItemMode(QwtLegendData::Checkable);
    _legend->setFont(helvetica(13));
    insertLegend(_legend, QwtPlot::BottomLegend);
    // New curves are visible already, so showCurve returns at once and the count is made here.
    for (const auto& curve : _curves) {
        showCurve(curve.get(), true);
        ++nbCurves;
        if (auto* label = qobject_cast<QwtLegendLabel*>(_legend->legendWidget(itemToInfo(curve.get()))))
            label->setChecked(true);
    }
    QPen major(Qt::gray, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    QPen minor(Qt::darkGray, 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
    _grid->setMajorPen(major);
    _grid->setMinorPen(minor);
    _grid->enableXMin(true);
    _grid->enableYMin(true);
    updateLayout();
    // UniqueConnection keeps a repeated setup from connecting the slot twice, which would handle
    // each click twice.
    connect(_legend, &QwtLegend::checked, this, &Plot::_legendChecked, Qt::UniqueConnection);
}

void Plot::_legendChecked(const QVariant& itemInfo, bool on, int) { showCurve(infoToItem(itemInfo), on); }

void Plot::setEvents()
{
    if (!data)
        return;
    // Each label gets one more line break than the one before, so the third starts two lines down
    // and labels of close events do not overlap in height.
    QString prefix;
    // Labels past three quarters of the last x value go to the left of their line to stay inside
    // the plot: with a last x of 100, an event at 80 is labelled on the left.
    const double limit = 0.75 * data->number(data->numRows() - 1, xAxisCol);
    for (auto it = _events.constBegin(); it != _events.constEnd(); ++it) {
        QString text = it.value();
        if (text.size() > 30)
            text = text.left(30) + QStringLiteral("...");
        QwtText label(prefix + text, QwtText::AutoText);
        label.setFont(QFont(QStringLiteral("Latin")));
        label.setColor(Qt::gray);
        prefix += QLatin1Char('\n');
        auto* marker = new QwtPlotMarker;
        marker->setLabel(label);
        marker->setLinePen(QPen(label.color()));
        marker->setLineStyle(QwtPlotMarker::VLine);
        // The event's key is a table row, turned here into that row's x value.
        marker->setXValue(data->number(it.key(), xAxisCol));
        marker->setLabelAlignment(marker->xValue() < limit ? (Qt::AlignRight | Qt::AlignTop)
                                                           : (Qt::AlignLeft | Qt::AlignTop));
        _eventsMarkers.push_back(marker);
        marker->attach(this);
    }
}

void Plot::clearEvents()
{
    for (QwtPlotMarker* m : _eventsMarkers) {
        m->detach();
        delete m;
    }
    _eventsMarkers.clear();
}

void Plot::clear()
{
    for (const auto& curve : _curves) {
        // The picker must let go of the curve before _curves.clear() may destroy it.
        if (_dataPicker && (_dataPicker->_currentCurve == curve.get() || _dataPicker->_selectedCurve == curve.get())) {
            _dataPicker->release();
            _dataPicker->_currentCurve = nullptr;
            _dataPicker->_selectedCurve = nullptr;
        }
        curve->detach();
        replot();
    }
    _curvesIdx.clear();
    _curves.clear();
    if (data)
        for (int c : hiddenCurves)
            data->showColumn(c);
    hiddenCurves.clear();
    normalized = false;
    nbCurves = 0;
    replot();
}

void Plot::showCurve(QwtPlotItem* item, bool on)
{
    // Leaving early when nothing changes keeps nbCurves and hiddenCurves in step with what is
    // visible.
    if (!item || item->isVisible() == on)
        return;
    item->setVisible(on);
    // An item without a legend label is only shown or hidden; the table and the counts stay as
    // they are.
    if (!qobject_cast<QwtLegendLabel*>(_legend->legendWidget(itemToInfo(item)))) {
        replot();
        return;
    }
    const auto found = _curvesIdx.find(item->title().text());
    const int c = found == _curvesIdx.end() ? -1 : found->second;
    if (on) {
        if (data)
            data->showColumn(c);
        hiddenCurves.removeAll(c);
        ++nbCurves;
    } else {
        if (data)
            data->hideColumn(c);
        hiddenCurves.append(c);
        --nbCurves;
        // A cursor must not stay on a curve that can no longer be seen.
        if (_dataPicker && item == _dataPicker->_currentCurve)
            _dataPicker->release();
    }
    replot();
}

void Plot::showGridChecked(bool on)
{
    if (on)
        _grid->attach(this);
    else
        _grid->detach();
    replot();
}

void Plot::showMarkersChecked(bool on)
{
    // Detached markers stay in the list, so they can be attached again; clearEvents is what
    // deletes them.
    for (QwtPlotMarker* m : _eventsMarkers) {
        if (on)
            m->attach(this);
        else
            m->detach();
    }
    replot();
}

void Plot::showLegendChecked(bool) {}

void Plot::zoomInClicked(bool on)
{
    if (on) {
        d_zoomer->setEnabled(true);
        _dataPicker->setEnabled(false);
        // For this overload 0 means the zoom base, not the current level.
        d_zoomer->zoom(0);
    } else {
        d_zoomer->setEnabled(false);
    }
}

void Plot::cursorClicked(bool on)
{
    if (on) {
        if (_dataPicker->_marker)
            _dataPicker->_marker->detach();
        // A fresh picker starts without the old one's cursor and selection.
        delete _dataPicker;
        _dataPicker = new DataPicker(QwtPlot::xBottom, QwtPlot::yLeft, canvas());
        d_zoomer->setEnabled(false);
        _dataPicker->setEnabled(true);
    } else {
        if (_dataPicker->_marker) {
            _dataPicker->_marker->detach();
            replot();
        }
        _dataPicker->setEnabled(false);
    }
}

double Plot::limitZoom() const { return data && data->text(0, xAxisCol) == QLatin1String("Frame #") ? 2.0 : 0.2; }

// Swaps the curves for copies scaled to 0..1. The copies are appended to _curves behind the
// originals: with three curves, all visible, 0 to 2 are the originals and 3 to 5 the copies.
void Plot::normalize(bool on)
{
    d_zoomer->zoom(d_zoomer->zoomBase());
    const int n = std::min<int>(nbCurves, int(_curves.size()));
    // The copies are made once and reused by later switches, until clear drops them and resets the
    // flag.
    if (on && !normalized) {
        for (int k = 0; k < n; ++k) {
            const QwtPlotCurve* curve = _curves[std::size_t(k)].get();
            const QRectF box = curve->boundingRect();
            // In plot coordinates top is the smallest y and bottom the largest, so the values 10,
            // 20 and 30 become 0, 0.5 and 1.
            const double span = box.bottom() - box.top();
            QVector<QPointF> points;
            for (std::size_t i = 0; i < curve->dataSize(); ++i) {
                const QPointF p = curve->sample(int(i));
                // A constant curve normalises to 0.
                points << QPointF(p.x(), span > 0 ? (p.y() - box.top()) / span : 0.0);
            }
            auto copy = std::make_shared<QwtPlotCurve>(curve->title());
            copy->setPen(curve->pen());
            copy->setSamples(points);
            _curves.push_back(copy);
        }
        normalized = true;
    }
    if (on) {
        d_zoomer->zoom(d_zoomer->zoomBase());
        for (int k = 0; k < int(_curves.size()); ++k) {
            if (k < n)
                _curves[std::size_t(k)]->detach();
            else
                _curves[std::size_t(k)]->attach(this);
            replot();
        }
    } else {
        for (int k = 0; k < int(_curves.size()); ++k) {
            if (k < n)
                _curves[std::size_t(k)]->attach(this);
            else
                _curves[std::size_t(k)]->detach();
            replot();
        }
    }
}

void Plot::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        d_zoomer->zoom(d_zoomer->zoomBase());
    replot();
}

void Plot::mouseMoveEvent(QMouseEvent* event) { event->ignore(); }

// Zooms by 5 % a step, and only while the picker is off, so the view stays put under a cursor.
void Plot::wheelEvent(QWheelEvent* event)
{
    if (_dataPicker->isEnabled()) {
        event->ignore();
        replot();
        return;
    }
    const QRectF r = d_zoomer->zoomRect();
    const double x = r.left(), y = r.top(), w = r.width(), h = r.height();
    const QPointF pos = event->position();
    // The mouse position as a fraction of the canvas width, with the space beside the canvas
    // counted as lying on its left.
    const float fx = std::abs(float((pos.x() - (width() - canvas()->width())) / canvas()->width()));
    const float fy = std::abs(float(pos.y() / canvas()->height()));
    double nx, ny, nw, nh;
    if (event->angleDelta().y() > 0) {
        nw = double(float(0.95 * w));
        nh = double(float(0.95 * h));
        // Zooming in keeps the edge nearer to the mouse. With x = 0 and w = 100, the right half
        // gives nx = 5 and nw = 95, so the right edge stays at 100. In y the upper half keeps the
        // largest values, as the axis grows upwards.
        nx = fx < 0.5f ? x : x + w - nw;
        ny = fy < 0.5f ? y + h - nh : y;
        const QSizeF minimum = d_zoomer->minZoomSize();
        const bool narrow = nw < minimum.width();
        const bool low = nh < minimum.height();
        if (narrow && low)
            return;
        // A side that would fall below the minimum keeps its old range while the other still
        // shrinks.
        if (narrow) {
            nx = x;
            nw = w;
        }
        if (low) {
            ny = y;
            nh = h;
        }
    } else {
        nw = double(float(1.05 * w));
        nh = double(float(1.05 * h));
        // Zooming out grows around the centre: x = 0 and w = 100 become -2.5 and 105.
        nx = x + w / 2 - nw / 2;
        ny = y + h / 2 - nh / 2;
    }
    d_zoomer->zoom(QRectF(nx, ny, nw, nh));
    replot();
}

void Plot::_moveCursor(int step)
{
    // Without a cursor, or at the ends of its curve, nothing moves.
    if (!_dataPicker->_marker || !_dataPicker->_marker->plot())
        return;
    // _selectedCurve and _selectedPoint are read just below, so this call has to come first.
    _dataPicker->_closestPointX(_dataPicker->pixelOf(_dataPicker->_marker->value()));
    QwtPlotCurve* curve = _dataPicker->_selectedCurve;
    if (!curve || !curve->isVisible())
        return;
    const int index = _dataPicker->_selectedPoint + step;
    if (index < 0 || index >= int(curve->dataSize()))
        return;
    const QPoint at = _dataPicker->pixelOf(curve->sample(index));
    // The step is played as a click on the neighbouring sample, so the keys move the cursor
    // through the picker's own mouse handling.
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    _dataPicker->widgetMousePressEvent(&press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    _dataPicker->widgetMouseReleaseEvent(&release);
}

void Plot::keyPressEvent(QKeyEvent* event)
{
    const bool zooming = d_zoomer->isEnabled();
    const bool picking = _dataPicker->isEnabled();
    if (event->key() == Qt::Key_Tab) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    if (!zooming && !picking)
        return;
    ScrollBar* h = d_zoomer->horizontalScrollBar();
    ScrollBar* v = d_zoomer->verticalScrollBar();
    switch (event->key()) {
    // Left and Right serve whichever tool is on: they scroll the zoomed view or move the cursor by
    // one sample. Either scroll bar may be null, hence the tests.
    case Qt::Key_Left:
        if (zooming && h)
            h->triggerAction(QAbstractSlider::SliderSingleStepSub);
        if (picking)
            _moveCursor(-1);
        break;
    case Qt::Key_Right:
        if (zooming && h)
            h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        if (picking)
            _moveCursor(1);
        break;
    // Up and Down only scroll, since the cursor moves along the samples of one curve.
    case Qt::Key_Up:
        if (zooming && v)
            v->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
    case Qt::Key_Down:
        if (zooming && v)
            v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
    default: break;
    }
}
