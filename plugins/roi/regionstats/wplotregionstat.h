#ifndef QV_WPLOTREGIONSTAT_H
#define QV_WPLOTREGIONSTAT_H

#include "uiforms.h"

#include <QColor>
#include <QMap>
#include <QWidget>
#include <vector>

namespace qv {

class PlugRegionStats;
class RoiManager;
class StatsTable;
class WRegionStats;

// The kinetic graph window: the plot with its tools (refresh, print, cursor, zoom),
// custom zoom, grid and event flags, the x-axis choice, and the exports of the graph
// (PNG, PDF) and of its table (CSV, text). Closing only hides it. GUI thread only.
class WPlotRegionStat : public QWidget, public Ui::WPlotRegionStatBase
{
    Q_OBJECT
public:
    WPlotRegionStat(PlugRegionStats* plug, RoiManager* rm, QWidget* parent, Qt::WindowFlags fl);
    ~WPlotRegionStat() override;

    void initXaxisOptions(bool timeavailable);
    bool hasGraph() const { return _hasGraph; }
    void setColors(std::vector<QColor> col);
    void setRoiIndexes(QMap<int, int> idx);
    void setData(StatsTable* t);
    void setup();
    void setGraphComputed();
    void bringInFront();
    void setGraphNotSynchronized();
    void updateCustomZoom();
    bool isRefreshPending() const { return toRefresh; }

    // Runs the statistics save dialog; on true the path, the filter and both separators are set.
    bool setExportFormat(char& dataDelim, char& decimalDelim);
    bool exportStats();

public slots:
    void _saveStatsClicked();
    void _zoomInClicked(bool on);
    void _saveGraphClicked();
    void _showGridChecked(bool checked);
    void _showMarkersChecked(bool checked);
    void _refreshClicked();
    void _cursorClicked(bool on);
    void _printClicked();
    void _relTimeChecked();
    void _framesChecked();
    void _customZoomClicked();

protected:
    void closeEvent(QCloseEvent* ce) override;

private:
    QString _proposedName(const QString& extension) const;
    void _firstLastX(double& first, double& last) const;

    bool toRefresh = false;
    PlugRegionStats* _plugin;
    RoiManager* _roiMan;
    WRegionStats* _wRegionStats;
    QString _fileDef;
    bool _hasGraph = false;
    QString _statsFileName;
};

} // namespace qv

#endif
