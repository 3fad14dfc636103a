/*
 * Gives palettes value semantics and implements node rescaling and comparison. The transfer
 * function is held by a unique_ptr, so copying clones it while moving hands it over; comparison
 * goes through the object itself, not its address.
 */
#include <libbasics/qvpalette.h>

#include <cmath>
#include <utility>

namespace qv {

namespace {

bool transfosEqual(const FTransfoBase* a, const FTransfoBase* b)
{
    if (!a || !b)
        return a == b;
    // The type test must come first: FId::doCompare returns true for any argument, so an identity
    // would otherwise equal a gamma curve.
    return a->type() == b->type() && a->doCompare(*b);
}

// A NaN difference fails the test, so NaN values, and even two equal infinities, count as not
// close.
bool within(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

bool colorsClose(const PalColor& a, const PalColor& b, float tolerance)
{
    return within(a._r, b._r, tolerance) && within(a._g, b._g, tolerance) && within(a._b, b._b, tolerance);
}

} // namespace

FTransfoBase::~FTransfoBase() = default;

QvPalette::QvPalette()
    : _cropMinInt(0), _cropMaxInt(32767), _highSignalCol(1.f, 0.f, 0.f), _lowSignalCol(0.f, 0.f, 1.f),
      _saturationSignal(false)
{}

QvPalette::QvPalette(const QvPalette& other)
    : _cropMinInt(other._cropMinInt), _cropMaxInt(other._cropMaxInt), _name(other._name),
      _highSignalCol(other._highSignalCol), _lowSignalCol(other._lowSignalCol),
      _saturationSignal(other._saturationSignal), _nodes(other._nodes),
      _transfo(other._transfo ? other._transfo->clone() : nullptr)
{}

QvPalette::QvPalette(QvPalette&& other) noexcept = default;

QvPalette& QvPalette::operator=(const QvPalette& other)
{
    if (this != &other) {
        // Cloning may throw; working on a copy first leaves this palette unchanged in that case.
        QvPalette copy(other);
        *this = std::move(copy);
    }
    return *this;
}

QvPalette& QvPalette::operator=(QvPalette&& other) noexcept = default;

QvPalette::~QvPalette() = default;

void QvPalette::initDefault()
{
    *this = QvPalette();
    _nodes.emplace_back(0.f, PalColor(0.f, 0.f, 0.f));
    _nodes.emplace_back(1.f, PalColor(1.f, 1.f, 1.f));
}

void QvPalette::adjustNodeValues(float first, float last)
{
    if (_nodes.empty())
        return;
    const std::size_t n = _nodes.size();
    if (n == 1) {
        _nodes.front()._val = first;
        return;
    }
    const double oldFirst = _nodes.front()._val;
    const double oldSpan = double(_nodes.back()._val) - oldFirst;
    const double newSpan = double(last) - double(first);
    // A zero, infinite or NaN old span gives no usable fraction, so spacing by index takes over.
    const bool proportional = oldSpan != 0.0 && std::isfinite(oldSpan);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Nodes 0, 0.25, 1 moved to 0.2 and 0.6: t = 0.25 puts the middle one at 0.3. Had all
        // three been at 0.5, t = 1/2 would put it at 0.4.
        const double t = proportional ? (_nodes[i]._val - oldFirst) / oldSpan : double(i) / double(n - 1);
        _nodes[i]._val = static_cast<float>(first + t * newSpan);
    }
    // The ends are assigned directly, so they hold the requested values without rounding error.
    _nodes.front()._val = first;
    _nodes.back()._val = last;
}

void QvPalette::setTransfo(FTransfoBase* transfo)
{
    // Passing the pointer already held must do nothing: reset() would delete the object and keep
    // its dangling address.
    if (transfo != _transfo.get())
        _transfo.reset(transfo);
}

bool QvPalette::operator==(const QvPalette& other) const
{
    return _cropMinInt == other._cropMinInt && _cropMaxInt == other._cropMaxInt && _name == other._name &&
           _highSignalCol == other._highSignalCol && _lowSignalCol == other._lowSignalCol &&
           _saturationSignal == other._saturationSignal && _nodes == other._nodes &&
           transfosEqual(_transfo.get(), other._transfo.get());
}

bool QvPalette::isCloseTo(const QvPalette& other, float tolerance) const
{
    if (_cropMinInt != other._cropMinInt || _cropMaxInt != other._cropMaxInt || _name != other._name ||
        _saturationSignal != other._saturationSignal || _nodes.size() != other._nodes.size() ||
        !colorsClose(_highSignalCol, other._highSignalCol, tolerance) ||
        !colorsClose(_lowSignalCol, other._lowSignalCol, tolerance) ||
        !transfosEqual(_transfo.get(), other._transfo.get()))
        return false;
    // Node counts are known to be equal here, so one index is valid in both lists.
    for (std::size_t i = 0; i < _nodes.size(); ++i) {
        if (!within(_nodes[i]._val, other._nodes[i]._val, tolerance) ||
            !colorsClose(_nodes[i]._col, other._nodes[i]._col, tolerance))
            return false;
    }
    return true;
}

} // namespace qv
