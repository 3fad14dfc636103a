/*
 * Turns a palette into one colour per integer level of an index type. The first and last node
 * positions are mapped to levels through the crop range, which is narrowed where they pass the
 * type's limits. Without a transfer function, colours are ramped between node levels straight into
 * the result. With one, the levels between the ends are bent to positions and looked up in a finer
 * table built from the same nodes. Levels are 64-bit and Table clips fills and ramps, so far-off
 * positions write nothing out of range.
 */
#include <libbasics/paldatagenerator.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {
namespace detail {

namespace {

// Far outside any table, small enough that differences of two such values stay exact.
constexpr std::int64_t kFar = std::int64_t(1) << 40;

// Half-up rounding onto [-kFar, kFar]; NaN gives -kFar.
std::int64_t roundFar(double v)
{
    // NaN is caught first because saturatingRound would turn it into 0, an ordinary level; -kFar
    // lies below every table used here.
    return std::isnan(v) ? -kFar : std::clamp(saturatingRound<std::int64_t>(v), -kFar, kFar);
}

// Colours indexed by value - minValue; writes outside [minValue, maxValue] are dropped.
class Table
{
public:
    Table(int minValue, int maxValue) : _min(minValue), _max(maxValue), _colours(std::size_t(maxValue - minValue + 1))
    {}

    void fill(std::int64_t from, std::int64_t to, const PalColor& c)
    {
        from = std::max<std::int64_t>(from, _min);
        to = std::min<std::int64_t>(to, _max);
        for (std::int64_t v = from; v <= to; ++v)
            _colours[std::size_t(v - _min)] = c;
    }

    // E(ia + k) = a + k * (b - a) / (ib - ia) for k = 0 .. ib - ia, when ib > ia.
    void ramp(std::int64_t ia, std::int64_t ib, const PalColor& a, const PalColor& b)
    {
        // Two nodes rounded to the same level have no span to divide by. The next ramp starts on
        // that level, so the later node's colour wins there.
        if (ib <= ia)
            return;
        const double span = double(ib - ia);
        // Clips k rather than the ends, so the slope stays that of the full span: with ia = -10,
        // ib = 10 and _min = 0, k starts at 10 and entry 0 gets the halfway colour.
        const std::int64_t kFirst = std::max<std::int64_t>(0, _min - ia);
        const std::int64_t kLast = std::min<std::int64_t>(ib - ia, _max - ia);
        for (std::int64_t k = kFirst; k <= kLast; ++k) {
            const double kd = double(k);
            _colours[std::size_t(ia + k - _min)] = PalColor(float(a._r + kd * (double(b._r) - a._r) / span),
                                                            float(a._g + kd * (double(b._g) - a._g) / span),
                                                            float(a._b + kd * (double(b._b) - a._b) / span));
        }
    }

    PalColor& at(std::int64_t v) { return _colours[std::size_t(v - _min)]; }
    std::vector<PalColor>& colours() { return _colours; }

private:
    std::int64_t _min;
    std::int64_t _max;
    std::vector<PalColor> _colours;
};

constexpr int kFineSize = 65536;

std::int64_t fineIndex(double position)
{
    return std::clamp<std::int64_t>(roundFar(double(kFineSize - 1) * position), 0, kFineSize - 1);
}

} // namespace

std::vector<PalColor> paletteColours(const QvPalette& pal, int minValue, int maxValue)
{
    const PalNodeList& nodes = pal._nodes;
    if (nodes.empty())
        return {};

    const double firstPos = nodes.front()._val;
    const double lastPos = nodes.back()._val;
    double cropMin = pal._cropMinInt;
    double cropMax = pal._cropMaxInt;
    const double d = cropMax - cropMin;
    std::int64_t start = roundFar(cropMin + d * firstPos);
    std::int64_t end = roundFar(cropMin + d * lastPos);
    if (start < minValue) {
        start = minValue;
        cropMin = minValue;
    }
    // Default crop 0 to 32767 on signed 8-bit with nodes at 0 and 1: end is 32767, so cropMax
    // becomes 127 and, on the linear path, a node at 0.5 lands on level 64.
    if (end > maxValue) {
        end = maxValue;
        cropMax = maxValue;
    }

    const PalColor low = pal._saturationSignal ? pal._lowSignalCol : nodes.front()._col;
    const PalColor high = pal._saturationSignal ? pal._highSignalCol : nodes.back()._col;
    Table table(minValue, maxValue);

    if (!pal._transfo) {
        // Node levels use the crop range as narrowed above; the end ramps start from the first
        // and last node levels so that no entry between them and the table's ends is skipped.
        const double dn = cropMax - cropMin;
        auto level = [&](double position) { return roundFar(cropMin + dn * position); };
        const std::int64_t firstLevel = level(firstPos);
        const std::int64_t lastLevel = level(lastPos);
        if (firstLevel > minValue)
            table.fill(minValue, firstLevel, low);
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            table.ramp(level(nodes[i]._val), level(nodes[i + 1]._val), nodes[i]._col, nodes[i + 1]._col);
        // Runs after the ramps, so the entry at lastLevel itself also takes the high colour.
        if (lastLevel < maxValue)
            table.fill(lastLevel, maxValue, high);
        // colours() returns a reference, so without the move the whole vector would be copied.
        return std::move(table.colours());
    }

    const FTransfoBase& f = *pal._transfo;
    std::vector<float> position(std::size_t(maxValue - minValue + 1), 0.f);
    const std::int64_t steps = end - start;
    for (std::int64_t j = 0; j < steps; ++j)
        position[std::size_t(start + j - minValue)] = f(float(j) / float(steps));
    for (std::int64_t v = std::max<std::int64_t>(end, minValue); v <= maxValue; ++v)
        position[std::size_t(v - minValue)] = 1.f;

    Table fine(0, kFineSize - 1);
    // With coincident ends s would divide by zero. The fine table is not read then, because the
    // final loop has no level to visit.
    if (lastPos != firstPos) {
        const double s = double(kFineSize - 1) / (lastPos - firstPos);
        auto fineLevel = [&](double p) { return roundFar((p - firstPos) * s); };
        for (std::size_t i = 0; i + 1 < nodes.size(); ++i)
            fine.ramp(fineLevel(nodes[i]._val), fineLevel(nodes[i + 1]._val), nodes[i]._col, nodes[i + 1]._col);
    }

    table.fill(minValue, start - 1, low);
    table.fill(end, maxValue, high);
    // start was raised to minValue and end lowered to maxValue, so the unchecked at() stays inside
    // the table.
    for (std::int64_t v = start; v < end; ++v)
        table.at(v) = fine.at(fineIndex(position[std::size_t(v - minValue)]));
    return std::move(table.colours());
}

} // namespace detail
} // namespace qv
