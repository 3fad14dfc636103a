/*
 * Turns a QSlider into one with two handles that mark a span. The two values live here, and every
 * change goes through _setValues(), whose callers pass values already inside the range with lower
 * not above upper. QSlider supplies the range, the step and the style option; its own single
 * position is replaced in each option so that the style can place, measure and draw either handle.
 * A mouse press chooses the handle, moves drag it by the point where it was grabbed, and the
 * release lets it go.
 */
#include <libqxtbuild/qxtspanslider.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStylePainter>
#include <cstdlib>

QxtSpanSlider::QxtSpanSlider(QWidget* parent) : QxtSpanSlider(Qt::Horizontal, parent) {}

QxtSpanSlider::QxtSpanSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    connect(this, &QSlider::rangeChanged, this, &QxtSpanSlider::_rangeChanged);
    _lower = _upper = minimum();
}

void QxtSpanSlider::setLowerValue(int lower)
{
    lower = qBound(minimum(), lower, maximum());
    // A lower value above the upper one pushes it along: with span 20 to 40, setting 60 gives 60
    // to 60.
    _setValues(lower, qMax(lower, _upper));
}

void QxtSpanSlider::setUpperValue(int upper)
{
    upper = qBound(minimum(), upper, maximum());
    // The mirror case: with span 20 to 40, setting 10 gives 10 to 10.
    _setValues(qMin(_lower, upper), upper);
}

void QxtSpanSlider::setSpan(int lower, int upper)
{
    // The arguments may come in either order: (70, 30) becomes 30 to 70.
    _setValues(qBound(minimum(), qMin(lower, upper), maximum()), qBound(minimum(), qMax(lower, upper), maximum()));
}

void QxtSpanSlider::_setValues(int lower, int upper)
{
    // Both comparisons are made before the members are overwritten, as they decide which signals
    // follow.
    const bool lowerChanged = lower != _lower;
    const bool upperChanged = upper != _upper;
    _lower = lower;
    _upper = upper;
    if (lowerChanged || upperChanged)
        update();
    // Both values are in place before either signal: a receiver reads a consistent span.
    if (lowerChanged)
        emit lowerValueChanged(_lower);
    // Sends the member, not the argument, so if a receiver of the first signal changed the span,
    // this one carries the value then in force.
    if (upperChanged)
        emit upperValueChanged(_upper);
}

// Clamping both to the same bounds keeps their order: 20 to 80 in a new range of 0 to 50 becomes
// 20 to 50.
void QxtSpanSlider::_rangeChanged(int min, int max) { _setValues(qBound(min, _lower, max), qBound(min, _upper, max)); }

void QxtSpanSlider::keyPressEvent(QKeyEvent* event)
{
    const int step = singleStep();
    // Left and Right move the lower handle, Down and Up the upper one, whatever the orientation.
    // Other keys are ignored and so pass on to the parent widget.
    switch (event->key()) {
    case Qt::Key_Left: setLowerValue(_lower - step); break;
    case Qt::Key_Right: setLowerValue(_lower + step); break;
    case Qt::Key_Down: setUpperValue(_upper - step); break;
    case Qt::Key_Up: setUpperValue(_upper + step); break;
    default: event->ignore(); return;
    }
    event->accept();
}

void QxtSpanSlider::_initStyleOption(QStyleOptionSlider& option, int position) const
{
    initStyleOption(&option);
    option.sliderPosition = position;
    option.sliderValue = position;
}

QRect QxtSpanSlider::_handleRect(int position) const
{
    QStyleOptionSlider option;
    _initStyleOption(option, position);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

// Expects the point where a handle would start, not where the mouse is; callers subtract the
// distance into the handle first.
int QxtSpanSlider::_pixelToValue(const QPoint& pos) const
{
    QStyleOptionSlider option;
    _initStyleOption(option, _lower);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    int start, span, at;
    if (orientation() == Qt::Horizontal) {
        start = groove.x();
        // A handle's start can travel the groove's length less its own. With a groove of 210 at 0,
        // a handle of 10 and the range 0 to 100, a start at 100 of 200 gives 50.
        span = groove.width() - handle.width();
        at = pos.x() - start;
    } else {
        start = groove.y();
        span = groove.height() - handle.height();
        at = pos.y() - start;
    }
    // upsideDown lets the style's direction count, as on a vertical slider whose maximum is at the
    // top. The span is kept at 1 or more for a slider no longer than its handle.
    return QStyle::sliderValueFromPosition(minimum(), maximum(), at, qMax(span, 1), option.upsideDown);
}

int QxtSpanSlider::_pick(const QPoint& pos) const
{
    // The upper handle is drawn last, on top: it wins where both overlap, unless it sits at
    // the end of the range and could then never let the lower one out.
    const bool onLower = _handleRect(_lower).contains(pos);
    const bool onUpper = _handleRect(_upper).contains(pos);
    if (onLower && onUpper)
        return _upper == maximum() ? LowerHandle : UpperHandle;
    if (onUpper)
        return UpperHandle;
    if (onLower)
        return LowerHandle;
    return NoHandle;
}

void QxtSpanSlider::mousePressEvent(QMouseEvent* event)
{
    // A range of one value leaves nothing to drag.
    if (event->button() != Qt::LeftButton || minimum() == maximum()) {
        event->ignore();
        return;
    }
    _pressed = static_cast<Handle>(_pick(event->pos()));
    const bool horizontal = orientation() == Qt::Horizontal;
    if (_pressed == NoHandle) {
        // A press beside the handles takes the nearer one to the pressed value.
        const int value = _pixelToValue(event->pos() - (horizontal ? QPoint(_handleRect(_lower).width() / 2, 0)
                                                                   : QPoint(0, _handleRect(_lower).height() / 2)));
        // A tie goes to the lower handle: 40 in a span of 20 to 60 moves the lower. The second
        // condition matters when both handles share a value: at 50 and 50, a press at 70 is
        // equally far from both and must move the upper one.
        _pressed =
            (std::abs(value - _lower) <= std::abs(value - _upper) && value <= _upper) ? LowerHandle : UpperHandle;
        if (_pressed == LowerHandle)
            setLowerValue(value);
        else
            setUpperValue(value);
    }
    // Measured after any jump above, so the offset refers to the handle's new place. Later moves
    // subtract it, which keeps the handle from leaping to the pointer.
    const QRect handle = _handleRect(_pressed == LowerHandle ? _lower : _upper);
    _pressOffset = horizontal ? event->pos().x() - handle.x() : event->pos().y() - handle.y();
    setSliderDown(true);
    event->accept();
    update();
}

void QxtSpanSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (_pressed == NoHandle) {
        event->ignore();
        return;
    }
    const QPoint start = orientation() == Qt::Horizontal ? QPoint(event->pos().x() - _pressOffset, event->pos().y())
                                                         : QPoint(event->pos().x(), event->pos().y() - _pressOffset);
    const int value = _pixelToValue(start);
    // The pressed handle stays the same throughout a drag; pulled past the other, it pushes that
    // one along instead of swapping roles.
    if (_pressed == LowerHandle)
        setLowerValue(value);
    else
        setUpperValue(value);
    event->accept();
}

void QxtSpanSlider::mouseReleaseEvent(QMouseEvent* event)
{
    if (_pressed == NoHandle) {
        event->ignore();
        return;
    }
    _pressed = NoHandle;
    setSliderDown(false);
    event->accept();
    update();
}

void QxtSpanSlider::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);

    // Groove and tick marks.
    QStyleOptionSlider option;
    _initStyleOption(option, _lower);
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderTickmarks;
    // With the position at the minimum, a style that colours the groove up to its handle marks
    // nothing; the span is painted separately below.
    option.sliderPosition = minimum();
    painter.drawComplexControl(QStyle::CC_Slider, option);

    // The span between the handles' centres.
    const QRect lower = _handleRect(_lower);
    const QRect upper = _handleRect(_upper);
    // Filled again because the groove pass changed the option's position and subcontrols.
    _initStyleOption(option, _lower);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    QRect spanRect;
    if (orientation() == Qt::Horizontal)
        spanRect = QRect(QPoint(lower.center().x(), groove.center().y() - 2),
                         QPoint(upper.center().x(), groove.center().y() + 1));
    else
        spanRect = QRect(QPoint(groove.center().x() - 2, lower.center().y()),
                         QPoint(groove.center().x() + 1, upper.center().y()));
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(isEnabled() ? QPalette::Highlight : QPalette::Mid));
    // On an upside-down slider the upper handle comes first on screen, so the corners are reversed
    // until normalized.
    painter.drawRect(spanRect.normalized());

    // The handles, the pressed one last.
    for (Handle h :
         {_pressed == LowerHandle ? UpperHandle : LowerHandle, _pressed == LowerHandle ? LowerHandle : UpperHandle}) {
        // Starting afresh for each handle drops the position and any pressed look set for the one
        // before. With no handle pressed, the upper is drawn last, in agreement with _pick().
        _initStyleOption(option, h == LowerHandle ? _lower : _upper);
        option.subControls = QStyle::SC_SliderHandle;
        option.activeSubControls = _pressed == h ? QStyle::SC_SliderHandle : QStyle::SC_None;
        if (_pressed == h)
            option.state |= QStyle::State_Sunken;
        painter.drawComplexControl(QStyle::CC_Slider, option);
    }
}
