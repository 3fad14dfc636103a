/*
 * Declares the widget that joins QWidget with a Ui form class, for one plug-in and one ROI manager
 * passed in at construction. Its menus, colour picker and popup are reached from outside through
 * plain accessors, which return null until those members have been set. QWidget has to stay first
 * in the base list, since Qt's meta-object compiler needs the QObject side there.
 */
#ifndef QV_WREGIONSTATS_H
#define QV_WREGIONSTATS_H

#include "uiforms.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

class QMenu;
class QTreeWidgetItem;
class QtColorPicker;

namespace qv {

class ColorStack;
class NicedTimer;
class PlugRegionStats;
class RoiBase;
class RoiManager;
class WPlotRegionStat;
class WPopupConfig;

// The ROI statistics tool window: one row per ROI of the manager (rank, colour, attached
// statistics), the statistics assignment, ROI file save and load, and the graph launch.
// Row k always stands for the k-th ROI of the manager. GUI thread only.
class WRegionStats : public QWidget, public Ui::WRegionStatsBase
{
    Q_OBJECT
public:
    WRegionStats(PlugRegionStats* plug, RoiManager* rm, QWidget* parent = nullptr,
                 Qt::WindowFlags fl = Qt::WindowFlags());
    ~WRegionStats() override;

    // QWidget::hide() is not virtual, so a call through a QWidget pointer reaches Qt's own
    // version, not this one.
    void hide();
    void setGraphNotSynchronized();
    bool areStatsSelected() const;
    WPlotRegionStat* plotWindow() const;
    WPopupConfig* popupConfig() const { return _popupConfig; }
    QMenu* configMenu() const { return _popConfig; }
    QMenu* colourMenu() const { return _popColourProbe; }
    QtColorPicker* colourPicker() const { return _colourProbe; }
    int freeColourCount() const;

public slots:
    void updateROI();
    void importData();
    void exportData();
    void applyStatOp();
    void updateSelectionActions();
    void actionSelected(const QString& string);
    void selectAll();
    void setSelectionColor(const QColor& col);
    int getMaxNbRois() const { return _nbMaxRois; }
    void displayColorPicker(QTreeWidgetItem* item, const QPoint& pos, int col);
    bool launchGraph();
    void headerClicked(int section);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void _timeoutImportStats();
    void _timeoutSelectColor();
    void _timeOutBuildGraph();
    void _contextMenu(const QPoint& pos);

private:
    QList<QTreeWidgetItem*> _getSelectedItems() const;
    RoiBase* _getRoiFromItem(QTreeWidgetItem* item) const;
    void _initColorPicker(QtColorPicker* picker, const QColor& colour);
    void _initStats();
    void _displayWarning(const QString& message);
    static QString _toDisplayableString(QStringList names);

    // These four pointers have no default value, so the constructor has to set them before
    // anything reads them.
    ColorStack* _colorStack;
    NicedTimer* _timer;
    RoiManager* _roiMan;
    PlugRegionStats* _plugin;
    // Guarded pointer: it turns null by itself when the plot window is destroyed, so test it
    // before use.
    QPointer<WPlotRegionStat> _wplot;
    int _nbMaxRois = 0;
    QtColorPicker* _colourProbe = nullptr;
    QMenu* _popConfig = nullptr;
    QMenu* _popColourProbe = nullptr;
    WPopupConfig* _popupConfig = nullptr;
};

} // namespace qv

#endif
