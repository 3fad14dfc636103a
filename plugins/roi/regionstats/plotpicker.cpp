/*
 * Turns mouse input on the plot canvas into a point cursor and a pannable zoom. DataPicker chooses
 * a visible curve from a press, snaps to one of its samples, draws a labelled marker there and
 * feeds its base class synthetic mouse events, so that the cross rubber band sits on the sample
 * and not under the pointer. ScrollZoomer passes its zoom base and zoom rectangle to two ScrollBar
 * objects, which map them to integer ticks; a moved bar reports plot coordinates back, and the
 * zoomer moves its view and sets the bars again. That loop ends because ScrollBar blocks its
 * signals while it is set from code.
 */
#include "plotpicker.h"

#include "plot.h"

#include <qwt_picker_machine.h>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>

#include <QEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>
#include <limits>

// --- DataPicker ----------------------------------------------------------------------------

DataPicker::DataPicker(int xAxis, int yAxis, QWidget* canvas) : QwtPlotPicker(xAxis, yAxis, canvas)
{
    // The drag point machine begins a selection on press, follows moves and ends it on release.
    // The press, move and release handlers below rely on those states when they send synthetic
    // events to the base class.
    setStateMachine(new QwtPickerDragPointMachine);
    setRubberBand(QwtPicker::CrossRubberBand);
    setTrackerMode(QwtPicker::AlwaysOff);
    setRubberBandPen(QPen(QBrush(Qt::darkGray), 2, Qt::SolidLine));
    setEnabled(false);
}

DataPicker::~DataPicker()
{
    if (_marker) {
        _marker->detach();
        delete _marker;
    }
}

int DataPicker::leftEdge() const { return transform(scaleRect()).left(); }

// Maps the corner as a point, because QRect::right() is left + width - 1 and would fall one pixel
// short of the edge.
int DataPicker::rightEdge() const
{
    const QRectF r = scaleRect();
    return transform(QPointF(r.right(), r.top())).x();
}

// Works in two stages: the curve is chosen by pixel distance in both directions, then the sample
// on that curve by horizontal distance alone. With no visible curve that has samples,
// _selectedCurve stays null and _selectedPoint -1, which callers must test.
void DataPicker::_closestPointX(const QPoint& pos)
{
    QwtPlotCurve* best = nullptr;
    int bestIndex = -1;
    double bestDist = std::numeric_limits<double>::max();
    for (QwtPlotItem* item : plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto* curve = static_cast<QwtPlotCurve*>(item);
        if (!curve->isVisible())
            continue;
        double d = std::numeric_limits<double>::max();
        const int index = curve->closestPoint(pos, &d);
        // closestPoint() gives -1 for a curve without samples. The strict comparison lets the
        // first curve in the item list win a tie.
        if (index >= 0 && d < bestDist) {
            bestDist = d;
            best = curve;
            bestIndex = index;
        }
    }
    _selectedCurve = nullptr;
    _selectedPoint = -1;
    // This is the distance to the nearest sample in both directions, not to the sample finally
    // kept. widgetMousePressEvent() uses it to tell a near click from a far one.
    _selectedDist = bestDist;
    if (!best)
        return;
    _selectedCurve = best;
    // _currentCurve keeps its value after the button is released, while _selectedCurve is cleared
    // then.
    _currentCurve = best;
    const int last = int(best->dataSize()) - 1;
    const int mx = pos.x();
    const auto px = [&](int i) { return transform(best->sample(i)).x(); };
    int kept = bestIndex;
    int keptDist = std::abs(px(kept) - mx);
    int i = bestIndex;
    // Walks towards the mouse until it is reached or passed, which assumes that x does not fall as
    // the index rises. With mouse x 100 and samples at pixels 90, 98 and 103, starting at 90, the
    // distances are 10, 2 and 3: the walk stops at 103 and keeps 98.
    if (px(i) < mx) {
        while (i < last && px(i) < mx) {
            ++i;
            if (std::abs(px(i) - mx) < keptDist) {
                kept = i;
                keptDist = std::abs(px(i) - mx);
            }
        }
    } else {
        while (i > 0 && px(i) > mx) {
            --i;
            if (std::abs(px(i) - mx) < keptDist) {
                kept = i;
                keptDist = std::abs(px(i) - mx);
            }
        }
    }
    _selectedPoint = kept;
}

// Replaces the marker with a new one on the selected sample. Needs a valid _selectedCurve and
// _selectedPoint, and leaves _marker non-null, so callers may read its value straight afterwards.
void DataPicker::_showMarker(bool dragging, const QPoint& pressPos)
{
    const QPointF p = _selectedCurve->sample(_selectedPoint);
    const int left = leftEdge();
    // Past three quarters of the scale width the label goes to the left of the point, so that it
    // does not run off the right side. With edges at 50 and 450 the limit is 350: a press at 360
    // puts the label on the left, one at 340 on the right.
    const double limit = left + 0.75 * (rightEdge() - left);
    if (_marker) {
        _marker->detach();
        delete _marker;
    }
    _marker = new QwtPlotMarker;
    _marker->setLineStyle(QwtPlotMarker::NoLine);
    const QString format = dragging ? QStringLiteral("\tx = %1\n\ty= %2") : QStringLiteral(" x = %1\n y= %2");
    QwtText label(format.arg(p.x()).arg(p.y()));
    label.setColor(_selectedCurve->pen().color());
    _marker->setLabel(label);
    _marker->setLabelAlignment(pressPos.x() > limit ? (Qt::AlignLeft | Qt::AlignTop) : (Qt::AlignRight | Qt::AlignTop));
    _marker->setValue(p);
    _marker->attach(plot());
    plot()->replot();
}

void DataPicker::widgetMousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton) {
        e->ignore();
        return;
    }
    // A press on or beyond the scale edges changes neither the selection nor the marker.
    if (!(e->pos().x() > leftEdge() && e->pos().x() < rightEdge()))
        return;
    _closestPointX(e->pos());
    if (!_selectedCurve) {
        e->ignore();
        return;
    }
    // A click 20 pixels or more from the nearest sample is replayed at the pixel of the sample
    // found for it. The replayed press then measures a distance near 0 and takes the path below,
    // so the recursion goes one level deep.
    if (_selectedDist >= 20.0) {
        e->ignore();
        const QPoint at = transform(_selectedCurve->sample(_selectedPoint));
        QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // The chosen point lies on its curve: the second press places the cursor.
        if (at.x() > leftEdge() && at.x() < rightEdge())
            widgetMousePressEvent(&press);
        return;
    }
    _showMarker(false, e->pos());
    const QPoint at = transform(_marker->value());
    // widgetMouseReleaseEvent() does not tell the base class about real releases, so the selection
    // of an earlier press may still be active, and the state machine would then disregard a new
    // press. The synthetic release ends it first; with no active selection it has no effect.
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QwtPlotPicker::widgetMouseReleaseEvent(&release);
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QwtPlotPicker::widgetMousePressEvent(&press);
}

// Slides the cursor along the curve taken at the press, even when another curve is nearer. The
// search starts from the current sample, so a small move costs a few steps.
void DataPicker::widgetMouseMoveEvent(QMouseEvent* e)
{
    if (!_selectedCurve || _selectedPoint < 0)
        return;
    const int mx = e->pos().x();
    if (mx < leftEdge() || mx > rightEdge())
        return;
    const int last = int(_selectedCurve->dataSize()) - 1;
    const auto px = [&](int i) { return transform(_selectedCurve->sample(i)).x(); };
    int kept = _selectedPoint;
    int keptDist = std::abs(px(kept) - mx);
    int i = _selectedPoint;
    if (mx < px(i)) {
        while (i > 0 && px(i) > mx) {
            --i;
            if (std::abs(px(i) - mx) < keptDist) {
                kept = i;
                keptDist = std::abs(px(i) - mx);
            }
        }
    } else if (mx > px(i)) {
        // With the current sample at pixel 100, the mouse at 112 and the next samples at 110 and
        // 120, the distances are 12, 2 and 8, so the sample at 110 is kept.
        while (i < last && px(i) < mx) {
            ++i;
            if (std::abs(px(i) - mx) < keptDist) {
                kept = i;
                keptDist = std::abs(px(i) - mx);
            }
        }
    }
    // While the same sample stays nearest, the marker is not rebuilt and the plot is not redrawn.
    if (kept == _selectedPoint)
        return;
    _selectedPoint = kept;
    _showMarker(true, e->pos());
    QMouseEvent move(QEvent::MouseMove, transform(_marker->value()), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QwtPlotPicker::widgetMouseMoveEvent(&move);
}

// Ends the drag, as moves do nothing without a selected curve. The base class is not called, so
// its selection stays active and the cross remains on the sample until the next press or
// release().
void DataPicker::widgetMouseReleaseEvent(QMouseEvent* e)
{
    _selectedCurve = nullptr;
    e->accept();
}

void DataPicker::widgetWheelEvent(QWheelEvent* e) { e->ignore(); }

// Keys are swallowed here, so the base picker's own handling, such as moving the pointer with the
// arrow keys, does not run.
void DataPicker::widgetKeyPressEvent(QKeyEvent*) {}

// Gives the base class the release held back by widgetMouseReleaseEvent(), which removes the
// cross. _marker stays non-null, and the next _showMarker() or the destructor deletes it.
void DataPicker::release()
{
    if (!_marker)
        return;
    QMouseEvent up(QEvent::MouseButtonRelease, transform(_marker->value()), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QwtPlotPicker::widgetMouseReleaseEvent(&up);
    _marker->detach();
    plot()->replot();
}

// --- ScrollBar -------------------------------------------------------------------------------

ScrollBar::ScrollBar(QWidget* parent) : QScrollBar(parent) { init(); }

ScrollBar::ScrollBar(Qt::Orientation o, QWidget* parent) : QScrollBar(o, parent) { init(); }

ScrollBar::ScrollBar(double minBase, double maxBase, Qt::Orientation o, QWidget* parent) : QScrollBar(o, parent)
{
    init();
    setBase(minBase, maxBase);
    moveSlider(minBase, maxBase);
}

void ScrollBar::init()
{
    // Vertical bars start inverted because a QScrollBar's value grows downwards while plot y
    // values usually grow upwards.
    d_inverted = orientation() == Qt::Vertical;
    d_baseTicks = 1000000;
    d_minBase = 0.0;
    d_maxBase = 1.0;
    moveSlider(d_minBase, d_maxBase);
    connect(this, &QAbstractSlider::sliderMoved, this, &ScrollBar::catchSliderMoved);
    connect(this, &QAbstractSlider::valueChanged, this, &ScrollBar::catchValueChanged);
}

void ScrollBar::setInverted(bool inverted)
{
    if (d_inverted != inverted) {
        d_inverted = inverted;
        // The ends are read after the flag has changed, so the handle keeps its place and the
        // range it stands for is mirrored. With base 0 to 100, a handle that stood for 80 to 100
        // now stands for 0 to 20.
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

void ScrollBar::setBase(double min, double max)
{
    if (min != d_minBase || max != d_maxBase) {
        // The ends are those of the current slider, mapped with the new base.
        d_minBase = min;
        d_maxBase = max;
        moveSlider(minSliderValue(), maxSliderValue());
    }
}

// The slider value is the centre of the view in ticks and the page step its width. For base 0 to
// 60 and view 15 to 45 the width is 500000 ticks, the value 500000 and the range 250000 to 750000,
// so the view cannot leave the base at either end. The base must not have zero width, since it is
// a divisor here and in mapToTick().
void ScrollBar::moveSlider(double min, double max)
{
    const double base = d_maxBase - d_minBase;
    const int sliderTicks = int(std::floor((max - min) / base * d_baseTicks + 0.5));
    int position = mapToTick(min + (max - min) / 2);
    if (d_inverted)
        position = d_baseTicks - position;
    // setRange() and setSliderPosition() can change the value. Unblocked, that would reach
    // ScrollZoomer::scrollBarMoved() and move the view that is just being shown. The earlier
    // blocking state is put back afterwards.
    const bool blocked = blockSignals(true);
    setRange(sliderTicks / 2, d_baseTicks - sliderTicks / 2);
    setSingleStep(std::max(1, sliderTicks / 200));
    setPageStep(sliderTicks);
    setSliderPosition(position);
    blockSignals(blocked);
}

// The cast drops the fraction, so a value mapped to a tick and back can be off by up to one tick,
// a millionth of the base.
int ScrollBar::mapToTick(double v) const { return int((v - d_minBase) / (d_maxBase - d_minBase) * d_baseTicks); }

double ScrollBar::mapFromTick(int tick) const { return d_minBase + (d_maxBase - d_minBase) * tick / d_baseTicks; }

// Reverses moveSlider(). Inverted, with base 0 to 100 and a page step of 200000, the value 900000
// becomes centre 100000, and 100000 ticks to each side give the range 0 to 20.
void ScrollBar::sliderRange(int value, double& min, double& max) const
{
    if (d_inverted)
        value = d_baseTicks - value;
    const int visible = pageStep() / 2;
    min = mapFromTick(value - visible);
    max = mapFromTick(value + visible);
}

double ScrollBar::minSliderValue() const
{
    double min, max;
    sliderRange(value(), min, max);
    return min;
}

double ScrollBar::maxSliderValue() const
{
    double min, max;
    sliderRange(value(), min, max);
    return max;
}

// Turns the integer signal of QAbstractSlider into the overload that carries plot coordinates,
// which is the one ScrollZoomer listens to.
void ScrollBar::catchValueChanged(int value)
{
    double min, max;
    sliderRange(value, min, max);
    emit valueChanged(orientation(), min, max);
}

void ScrollBar::catchSliderMoved(int value)
{
    double min, max;
    sliderRange(value, min, max);
    emit sliderMoved(orientation(), min, max);
}

// Asks the style for the thickness rather than reading the geometry, so the result can be used
// before the bar has been laid out, as updateScrollBars() does when it reserves the margin.
int ScrollBar::extent() const
{
    QStyleOptionSlider opt;
    opt.init(this);
    opt.subControls = QStyle::SC_None;
    opt.activeSubControls = QStyle::SC_None;
    opt.orientation = orientation();
    opt.minimum = minimum();
    opt.maximum = maximum();
    opt.sliderPosition = sliderPosition();
    opt.sliderValue = value();
    opt.singleStep = singleStep();
    opt.pageStep = pageStep();
    opt.upsideDown = invertedAppearance();
    if (orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    return style()->pixelMetric(QStyle::PM_ScrollBarExtent, &opt, this);
}

// --- ScrollZoomer ----------------------------------------------------------------------------

ScrollZoomer::ScrollZoomer(QWidget* canvas) : QwtPlotZoomer(canvas, true)
{
    // Without a canvas both data pointers stay null, which updateScrollBars() and the setters test
    // for.
    if (!canvas)
        return;
    d_hScrollData = new ScrollData;
    d_vScrollData = new ScrollData;
    setTrackerMode(QwtPicker::AlwaysOff);
}

// The order matters: deleting a child of the canvas can send ChildRemoved to eventFilter(), which
// compares with the horizontal bar before it looks at the vertical data. Freeing the horizontal
// data first would make that comparison read freed memory.
ScrollZoomer::~ScrollZoomer()
{
    delete d_cornerWidget;
    if (d_vScrollData) {
        delete d_vScrollData->scrollBar;
        delete d_vScrollData;
    }
    if (d_hScrollData) {
        delete d_hScrollData->scrollBar;
        delete d_hScrollData;
    }
}

void ScrollZoomer::rescale()
{
    QwtScaleWidget* xScale = plot()->axisWidget(xAxis());
    QwtScaleWidget* yScale = plot()->axisWidget(yAxis());
    if (zoomRectIndex() <= 0) {
        if (d_inZoom) {
            xScale->setMinBorderDist(0, 0);
            yScale->setMinBorderDist(0, 0);
            d_inZoom = false;
        }
    } else if (!d_inZoom) {
        // On entering a zoom the current label overhang becomes the minimum border. Otherwise the
        // canvas would change size during scrolling, as labels at the ends of the scales come and
        // go. Going back to the zoom base lifts the minimum.
        int start, end;
        xScale->getBorderDistHint(start, end);
        xScale->setMinBorderDist(start, end);
        yScale->getBorderDistHint(start, end);
        yScale->setMinBorderDist(start, end);
        d_inZoom = true;
    }
    QwtPlotZoomer::rescale();
    updateScrollBars();
}

// QwtPlotZoomer enlarges a smaller selection about its centre to this size. The width limit comes
// from the Plot, or is 2 for another kind of plot; the height limit is 2 y units in both cases.
QSizeF ScrollZoomer::minZoomSize() const
{
    const auto* p = dynamic_cast<const Plot*>(plot());
    return QSizeF(p ? p->limitZoom() : 2.0, 2.0);
}

ScrollBar* ScrollZoomer::scrollBar(Qt::Orientation o)
{
    ScrollData* data = o == Qt::Vertical ? d_vScrollData : d_hScrollData;
    if (!data->scrollBar) {
        // Created on first need and explicitly hidden, so that isVisibleTo() is false and
        // updateScrollBars() sees the first showing as a change and reserves the margin.
        data->scrollBar = new ScrollBar(o, canvas());
        data->scrollBar->hide();
        connect(data->scrollBar, qOverload<Qt::Orientation, double, double>(&ScrollBar::valueChanged), this,
                &ScrollZoomer::scrollBarMoved);
    }
    return data->scrollBar;
}

ScrollBar* ScrollZoomer::horizontalScrollBar() const { return d_hScrollData ? d_hScrollData->scrollBar : nullptr; }

ScrollBar* ScrollZoomer::verticalScrollBar() const { return d_vScrollData ? d_vScrollData->scrollBar : nullptr; }

void ScrollZoomer::setHScrollBarMode(Qt::ScrollBarPolicy mode)
{
    if (d_hScrollData && d_hScrollData->mode != mode) {
        d_hScrollData->mode = mode;
        updateScrollBars();
    }
}

void ScrollZoomer::setVScrollBarMode(Qt::ScrollBarPolicy mode)
{
    if (d_vScrollData && d_vScrollData->mode != mode) {
        d_vScrollData->mode = mode;
        updateScrollBars();
    }
}

Qt::ScrollBarPolicy ScrollZoomer::hScrollBarMode() const { return d_hScrollData->mode; }

Qt::ScrollBarPolicy ScrollZoomer::vScrollBarMode() const { return d_vScrollData->mode; }

void ScrollZoomer::setHScrollBarPosition(ScrollBarPosition pos)
{
    if (d_hScrollData && d_hScrollData->position != pos) {
        d_hScrollData->position = pos;
        updateScrollBars();
    }
}

void ScrollZoomer::setVScrollBarPosition(ScrollBarPosition pos)
{
    if (d_vScrollData && d_vScrollData->position != pos) {
        d_vScrollData->position = pos;
        updateScrollBars();
    }
}

ScrollZoomer::ScrollBarPosition ScrollZoomer::hScrollBarPosition() const { return d_hScrollData->position; }

ScrollZoomer::ScrollBarPosition ScrollZoomer::vScrollBarPosition() const { return d_vScrollData->position; }

// Takes ownership: the previous widget is deleted here and the last one in the destructor. After a
// null argument, updateScrollBars() makes a plain widget as soon as both bars are shown.
void ScrollZoomer::setCornerWidget(QWidget* w)
{
    if (w == d_cornerWidget || !canvas())
        return;
    delete d_cornerWidget;
    d_cornerWidget = w;
    if (d_cornerWidget && d_cornerWidget->parent() != canvas())
        d_cornerWidget->setParent(canvas());
    updateScrollBars();
}

bool ScrollZoomer::eventFilter(QObject* object, QEvent* event)
{
    if (object == canvas()) {
        switch (event->type()) {
        case QEvent::Resize: {
            const auto* frame = qobject_cast<const QFrame*>(canvas());
            // The bars lie inside the frame: a canvas of 400 by 300 with a frame width of 2 gives
            // the rectangle 2, 2, 396 by 296.
            const int fw = frame ? frame->frameWidth() : 0;
            QRect rect;
            rect.setSize(static_cast<QResizeEvent*>(event)->size());
            rect.setRect(rect.x() + fw, rect.y() + fw, rect.width() - 2 * fw, rect.height() - 2 * fw);
            layoutScrollBars(rect);
            break;
        }
        case QEvent::ChildRemoved: {
            // Forgets a bar or corner widget that is being destroyed or moved to another parent,
            // so that the pointer is not used or deleted again later.
            const QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child == d_cornerWidget)
                d_cornerWidget = nullptr;
            else if (d_hScrollData && child == d_hScrollData->scrollBar)
                d_hScrollData->scrollBar = nullptr;
            else if (d_vScrollData && child == d_vScrollData->scrollBar)
                d_vScrollData->scrollBar = nullptr;
            break;
        }
        default: break;
        }
    }
    return QwtPlotZoomer::eventFilter(object, event);
}

bool ScrollZoomer::needScrollBar(Qt::Orientation o) const
{
    const ScrollData* data = o == Qt::Horizontal ? d_hScrollData : d_vScrollData;
    if (data->mode == Qt::ScrollBarAlwaysOn)
        return true;
    if (data->mode == Qt::ScrollBarAlwaysOff)
        return false;
    // As needed means that the view leaves out part of the base on at least one side: base 0 to 60
    // with view 10 to 30 needs a bar, view 0 to 60 does not.
    const QRectF base = zoomBase();
    const QRectF rect = zoomRect();
    if (o == Qt::Horizontal)
        return base.left() < rect.left() || base.right() > rect.right();
    return base.top() < rect.top() || base.bottom() > rect.bottom();
}

int ScrollZoomer::oppositeAxis(int axis) const
{
    switch (axis) {
    case QwtPlot::xBottom: return QwtPlot::xTop;
    case QwtPlot::xTop: return QwtPlot::xBottom;
    case QwtPlot::yLeft: return QwtPlot::yRight;
    case QwtPlot::yRight: return QwtPlot::yLeft;
    default: return axis;
    }
}

void ScrollZoomer::updateScrollBars()
{
    if (!canvas() || !d_hScrollData)
        return;
    QwtPlot* p = plot();
    const int xAxisSide = d_hScrollData->position == OppositeToScale ? oppositeAxis(xAxis()) : xAxis();
    const int yAxisSide = d_vScrollData->position == OppositeToScale ? oppositeAxis(yAxis()) : yAxis();
    QwtPlotLayout* layout = p->plotLayout();

    bool showH = needScrollBar(Qt::Horizontal);
    if (showH) {
        ScrollBar* sb = scrollBar(Qt::Horizontal);
        sb->setPalette(p->palette());
        // Direction and base are set before the slider, because both calls reinterpret the old
        // ticks; moveSlider() then puts in the true view.
        sb->setInverted(p->axisScaleEngine(xAxis())->testAttribute(QwtScaleEngine::Inverted));
        sb->setBase(zoomBase().left(), zoomBase().right());
        sb->moveSlider(zoomRect().left(), zoomRect().right());
        // The margin grows only on the change from hidden to shown; otherwise it would grow at
        // each rescale. isVisibleTo() is used because isVisible() is false while the window itself
        // is hidden, which would count the bar as newly shown again.
        if (!sb->isVisibleTo(canvas())) {
            sb->show();
            layout->setCanvasMargin(layout->canvasMargin(xAxisSide) + sb->extent(), xAxisSide);
        }
    } else if (ScrollBar* sb = horizontalScrollBar()) {
        if (sb->isVisibleTo(canvas())) {
            sb->hide();
            layout->setCanvasMargin(layout->canvasMargin(xAxisSide) - sb->extent(), xAxisSide);
        }
    }

    bool showV = needScrollBar(Qt::Vertical);
    if (showV) {
        ScrollBar* sb = scrollBar(Qt::Vertical);
        sb->setPalette(p->palette());
        // The sense is opposite to the horizontal bar: on a normal y axis the low values belong at
        // the lower end, where a vertical bar has its highest value.
        sb->setInverted(!p->axisScaleEngine(yAxis())->testAttribute(QwtScaleEngine::Inverted));
        sb->setBase(zoomBase().top(), zoomBase().bottom());
        sb->moveSlider(zoomRect().top(), zoomRect().bottom());
        if (!sb->isVisibleTo(canvas())) {
            sb->show();
            layout->setCanvasMargin(layout->canvasMargin(yAxisSide) + sb->extent(), yAxisSide);
        }
    } else if (ScrollBar* sb = verticalScrollBar()) {
        if (sb->isVisibleTo(canvas())) {
            sb->hide();
            layout->setCanvasMargin(layout->canvasMargin(yAxisSide) - sb->extent(), yAxisSide);
        }
    }

    if (showH && showV) {
        if (!d_cornerWidget) {
            d_cornerWidget = new QWidget(canvas());
            d_cornerWidget->setAutoFillBackground(true);
            d_cornerWidget->setPalette(p->palette());
        }
        d_cornerWidget->show();
    } else if (d_cornerWidget) {
        d_cornerWidget->hide();
    }
    // Places the bars for the present canvas size. updateLayout() then applies changed margins,
    // and a resize of the canvas that follows from it comes back through eventFilter().
    layoutScrollBars(canvas()->contentsRect());
    p->updateLayout();
    p->replot();
}

void ScrollZoomer::layoutScrollBars(const QRect& rect)
{
    const int hPos = d_hScrollData->position == OppositeToScale ? oppositeAxis(xAxis()) : xAxis();
    const int vPos = d_vScrollData->position == OppositeToScale ? oppositeAxis(yAxis()) : yAxis();
    ScrollBar* hBar = horizontalScrollBar();
    ScrollBar* vBar = verticalScrollBar();
    const int hdim = hBar ? hBar->extent() : 0;
    const int vdim = vBar ? vBar->extent() : 0;
    const bool hShown = hBar && hBar->isVisibleTo(canvas());
    const bool vShown = vBar && vBar->isVisibleTo(canvas());
    if (hShown) {
        int x = rect.x();
        // QRect::bottom() is the last row inside, hence the + 1: with bottom 297 and a height of
        // 16 the bar starts at 282 and covers rows 282 to 297.
        const int y = hPos == QwtPlot::xTop ? rect.top() : rect.bottom() - hdim + 1;
        int w = rect.width();
        // When both bars are shown, each gives up the thickness of the other, and the corner
        // widget fills the square left between them.
        if (vShown) {
            w -= vdim;
            if (vPos == QwtPlot::yLeft)
                x += vdim;
        }
        hBar->setGeometry(x, y, w, hdim);
    }
    if (vShown) {
        const int x = vPos == QwtPlot::yLeft ? rect.left() : rect.right() - vdim + 1;
        int y = rect.y();
        int h = rect.height();
        if (hShown) {
            h -= hdim;
            if (hPos == QwtPlot::xTop)
                y += hdim;
        }
        vBar->setGeometry(x, y, vdim, h);
    }
    if (hShown && vShown && d_cornerWidget)
        d_cornerWidget->setGeometry(vBar->geometry().x(), hBar->geometry().y(), vdim, hdim);
}

// Uses the lower end alone and keeps the size of the zoom rectangle, so that tick rounding cannot
// slowly change the zoom while panning. moveTo() holds the view within the zoom base and, if it
// moved, calls rescale(), which sets the bars again.
void ScrollZoomer::scrollBarMoved(Qt::Orientation o, double min, double)
{
    QRectF rect = zoomRect();
    if (o == Qt::Horizontal)
        rect.moveLeft(min);
    else
        rect.moveTop(min);
    // Moves the current view (and tells through zoomed()).
    moveTo(rect.topLeft());
}
