/*
 * Draws the histogram as blue bars over a grid, with an intensity axis, a count axis and a strip
 * of the palette's colours. setData copies the bins, builds the colour table and requests a
 * repaint; paintEvent later draws from those members together with the value range, black level
 * and maximum count. Ticks and labels of the intensity axis take their spacing from one shared
 * function, so they stay aligned at any width.
 */
#include "whistoprobe.h"

#include <libbasics/paldatagenerator.h>

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace qv {

WHistoProbe::WHistoProbe(QWidget* parent) : QLabel(parent, Qt::WindowFlags()) {}

WHistoProbe::~WHistoProbe() = default;

void WHistoProbe::setData(const QvPalette& pal, std::valarray<double>& values)
{
    QvPalette paltmp(pal);
    _plook.clear();
    if (paltmp._nodes.size() >= 2 && paltmp._cropMaxInt != paltmp._cropMinInt) {
        const long double f = paltmp._nodes.front()._val;
        const long double l = paltmp._nodes.back()._val;
        // Equal end nodes would divide by zero below; the table then stays empty and no colour
        // strip is drawn.
        if (f != l) {
            // A crop that puts the first node on entry 0 and the last on entry 255.
            const int cropMin = int(std::floor(255.0L * f / (f - l) + 0.5L));
            // Nodes at 0.25 and 0.75 give a crop of -127 to 383. On that linear scale 0.25 lands
            // on 0.5 and 0.75 on 255.5, the two ends of the table.
            const int cropMax = int(std::floor((f - 1.0L) * 255.0L / (f - l) + 0.5L));
            paltmp._cropMinInt = cropMin;
            paltmp._cropMaxInt = std::max(cropMin, cropMax);
            PalDataGenerator<LerpRGB<IdxUnsigned8>>()(QvPalette(paltmp), _plook, MakeMinValueBlack, 0);
        }
    }
    _values.resize(values.size());
    _values = values;
    update();
}

namespace {

// The tick spacing of the intensity axis, as paintEvent computes it.
float intensityTicSpace(int width, int margin, std::size_t nbins)
{
    const float plotWidth = nbins ? float(width - 2 * margin) / float(nbins) * float(nbins) : float(width - 2 * margin);
    return (plotWidth - 40.0f) * 0.125f;
}

} // namespace

// Computes all nine labels, then thins them out. From 100 to 900 with a black level of 100 they
// read 0.0, 100.0 and so on up to 800.0.
std::vector<WHistoProbe::AxisLabel> WHistoProbe::intensityLabels() const
{
    const int m = _margin;
    const float ticSpace = intensityTicSpace(width(), m, _values.size());
    const float rangeTicSpace = float((_vmax - _vmin) * 0.125);
    const float base = float(_vmin - _blackLevel);
    const QFontMetrics metrics = fontMetrics();
    const int baseline = height() - m - _palHeight - 5;
    std::vector<AxisLabel> all;
    for (int i = 0; i <= 8; ++i) {
        const float v = base + float(i) * rangeTicSpace;
        AxisLabel label;
        label.text = QStringLiteral("%1").arg(double(v), 0, 'f', 1);
        const int w = metrics.horizontalAdvance(label.text);
        const int tick = int(float(m + 40) + float(i) * ticSpace + 0.5f);
        // Centred on the tick, but pushed inwards so that the end labels are not cut off at the
        // widget's border.
        const int left = std::max(0, std::min(tick - w / 2, width() - w));
        label.box = QRect(left, baseline - metrics.ascent(), w, metrics.height());
        all.push_back(label);
    }
    // Neighbours shown are one space apart at least.
    const int gap = metrics.horizontalAdvance(QLatin1Char(' '));
    const auto apart = [&](int step) {
        for (int i = step; i <= 8; i += step)
            if (all[std::size_t(i)].box.left() - gap <= all[std::size_t(i - step)].box.right())
                return false;
        return true;
    };
    // Steps of 1, 2, 4 and 8 all divide 8, so the first and last labels survive the thinning: 9,
    // 5, 3 or 2 labels are left. Step 8 is taken without a test.
    int step = 1;
    while (step < 8 && !apart(step))
        step *= 2;
    std::vector<AxisLabel> shown;
    for (int i = 0; i <= 8; i += step)
        shown.push_back(all[std::size_t(i)]);
    return shown;
}

void WHistoProbe::paintEvent(QPaintEvent*)
{
    const int W = width();
    const int H = height();
    const int m = _margin;
    const int pH = _palHeight;
    const std::size_t nbins = _values.size();
    const int xpal1 = m;
    (void)xpal1;
    // Top of the colour strip. The bars stand 20 pixels above it, which leaves room for the ticks
    // and labels.
    const int ypal1 = H - m - pH;
    const float ws = nbins ? float(W - 40 - 2 * m) / float(nbins) : 0.0f;
    const float barScale = float(H - 3 * m - pH);
    const float plotWidth = nbins ? float(W - 2 * m) / float(nbins) * float(nbins) : float(W - 2 * m);
    const float ticSpace = intensityTicSpace(W, m, nbins);
    // Small counts get one tick for each count, so labels do not repeat: a maximum of 3 gives 0 to
    // 3, one of 250 gives 0, 25 and so on to 250.
    const std::uint32_t nticsY = std::min<std::uint32_t>(10, _countMax);
    const float ticSpaceY = nticsY ? (barScale - 20.0f) / float(nticsY) : 0.0f;
    const float rangeTicSpaceY = nticsY ? float(_countMax) / float(nticsY) : 0.0f;
    const float ws_pcb = float(W - 40 - 2 * m) / 256.0f;
    const float w_pcb = float(W - 2 * m) / 256.0f;

    QPainter p(this);
    const QPen black(QColor(0, 0, 0, 255));
    const QPen grey(QColor(180, 180, 180, 255));
    p.setPen(black);
    p.setBrush(Qt::NoBrush);

    auto x = [&](int i) { return int(float(m + 40) + float(i) * ticSpace + 0.5f); };
    for (int i = 0; i <= 8; ++i)
        p.drawLine(x(i), ypal1 - 22, x(i), ypal1 - 17);
    p.setPen(grey);
    for (int i = 1; i <= 7; ++i)
        p.drawLine(x(i), 2 * m, x(i), ypal1 - 20);
    p.setPen(black);
    for (const AxisLabel& label : intensityLabels())
        p.drawText(QPoint(label.box.left(), ypal1 - 5), label.text);

    // Without counts the count axis has no spacing.
    if (nticsY > 0) {
        auto y = [&](std::uint32_t i) { return int(float(ypal1 - 20) - float(i) * ticSpaceY + 0.5f); };
        for (std::uint32_t i = 0; i <= nticsY; ++i)
            p.drawLine(m + 35, y(i), m + 40, y(i));
        p.setPen(grey);
        for (std::uint32_t i = 0; i <= nticsY; ++i)
            p.drawLine(m + 40, y(i), int(float(m) + plotWidth), y(i));
        p.setPen(black);
        for (std::uint32_t i = 0; i <= nticsY; ++i)
            p.drawText(QPoint(m, int(float(ypal1 - 20) - float(i) * ticSpaceY + 3.5f)),
                       QStringLiteral("%1").arg(unsigned(float(i) * rangeTicSpaceY + 0.5f)));
    }

    p.setPen(black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(m + 40, 2 * m, int(plotWidth) - 40, int(barScale - 20.0f));

    // The table holds three values per entry; setData leaves it empty when the palette has no
    // usable range.
    if (_plook.size() >= 256 * 3) {
        for (int i = 0; i < 255; ++i) {
            const QColor c(_plook[3 * i], _plook[3 * i + 1], _plook[3 * i + 2], 255);
            p.setPen(c);
            p.setBrush(QBrush(c, Qt::SolidPattern));
            p.drawRect(int(float(i) * ws_pcb) + m + 40, ypal1, int(w_pcb) + 1, pH);
        }
    }

    // Axes, frame and strip are drawn even without bins; only the bars need them.
    if (nbins == 0)
        return;
    const QColor blue(0, 0, 255, 255);
    p.setPen(blue);
    p.setBrush(QBrush(blue, Qt::SolidPattern));
    // A value of 1.0 fills the height of the frame. Left edges are truncated to whole pixels, so
    // the extra pixel of width closes the gaps between bars.
    for (std::size_t i = 0; i < nbins; ++i) {
        const int barHeight0 = int(float(_values[i]) * (barScale - 20.0f));
        p.drawRect(int(float(i) * ws) + m + 40, ypal1 - 20 - barHeight0, int(ws + 1.0f), barHeight0 - 1);
    }
}

} // namespace qv
