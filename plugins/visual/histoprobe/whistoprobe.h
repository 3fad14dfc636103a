#ifndef QV_WHISTOPROBE_H
#define QV_WHISTOPROBE_H

#include <QLabel>
#include <QRect>
#include <QString>
#include <cstdint>
#include <valarray>
#include <vector>

namespace qv {

class QvPalette;

// Draws a histogram as blue bars over an intensity axis and a count axis, with a grey
// grid and, under the axis, the palette's colours from its first to its last node.
class WHistoProbe : public QLabel
{
    Q_OBJECT
public:
    explicit WHistoProbe(QWidget* parent);
    ~WHistoProbe() override;

    // values: bin counts over the largest count (0..1). A palette without two distinct
    // end nodes or with an empty crop range gives an empty palette bar. Schedules a repaint.
    void setData(const QvPalette& pal, std::valarray<double>& values);

    const std::vector<unsigned char>& paletteTable() const { return _plook; }

    struct AxisLabel
    {
        QString text;
        QRect box; // where the text is drawn, in the widget's font
    };
    // The intensity axis's labels as painted at the widget's size: each centred on its tick
    // and kept inside the widget; when the labels are wider than the tick spacing only every
    // second (fourth, eighth) one is shown, both ends always, so that none covers another.
    std::vector<AxisLabel> intensityLabels() const;

    int _blackLevel = 0;
    int _margin = 10;
    int _palHeight = 20;
    std::vector<unsigned char> _plook; // 256 x (r, g, b)
    std::valarray<double> _values;
    std::uint32_t _countMax = 0;
    double _vmin = 0.0;
    double _vmax = 0.0;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace qv

#endif
