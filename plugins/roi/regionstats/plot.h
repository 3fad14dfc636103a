#ifndef QV_PLOT_H
#define QV_PLOT_H

#include <qwt_plot.h>

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <map>
#include <memory>
#include <vector>

class DataPicker;
class QwtLegend;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotItem;
class QwtPlotMarker;
class ScrollZoomer;

namespace qv {
class StatsTable;
}

// The kinetic plot: one curve per statistics column (2..) of its own copy of the table
// against column xAxisCol (0 frame numbers, 1 times), event flags as labelled vertical
// lines, curves shown and hidden through the legend, zoom mode (ScrollZoomer) and cursor
// mode (DataPicker), wheel and key zooming and scrolling. The window reads and writes
// the public fields. GUI thread only.
class Plot : public QwtPlot
{
    Q_OBJECT
public:
    Plot(QWidget* parent, QString name);
    ~Plot() override;

    // Copies the table (the caller keeps its own), then rebuilds the curves.
    void setData(const qv::StatsTable* table);
    void setCurves();
    void setup();
    void setEvents();
    void clearEvents();
    void clear();
    void showGridChecked(bool on);
    void showMarkersChecked(bool on);
    void showLegendChecked(bool on);
    void zoomInClicked(bool on);
    void cursorClicked(bool on);
    // Minimum width of a zoomed view: 2 frames, or 0.2 s on a time axis.
    double limitZoom() const;
    void setNbCurves(int n) { nbCurves = n; }

    QwtLegend* legendWidget() const { return _legend; }
    QwtPlotGrid* grid() const { return _grid; }
    const std::vector<std::shared_ptr<QwtPlotCurve>>& curves() const { return _curves; }
    const std::vector<QwtPlotMarker*>& eventMarkers() const { return _eventsMarkers; }
    bool isNormalized() const { return normalized; }

public slots:
    void showCurve(QwtPlotItem* item, bool on);
    void normalize(bool on);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void _legendChecked(const QVariant& itemInfo, bool on, int index);

private:
    void _moveCursor(int step);

public:
    qv::StatsTable* data = nullptr;
    ScrollZoomer* d_zoomer = nullptr;
    DataPicker* _dataPicker = nullptr;
    QwtPlotGrid* _grid = nullptr;
    QwtLegend* _legend = nullptr;
    QMap<int, QString> _events;
    std::vector<std::shared_ptr<QwtPlotCurve>> _curves;
    int nbCurves = 0;
    std::map<QString, int> _curvesIdx;
    int xAxisCol = 0;
    QList<int> hiddenCurves;
    std::vector<QColor> _colors;
    std::vector<QwtPlotMarker*> _eventsMarkers;
    bool normalized = false;
};

#endif
