#ifndef QV_WOPACITYMAP_H
#define QV_WOPACITYMAP_H

#include "ui_wparamopacitymapbase.h"

#include <QWidget>

namespace qv {

class PlugOpacityMap;

// The opacity map's window: wires the plots and buttons to the plug-in's slots. Closing it
// hides it and ends the plug-in's configuration mode.
class WOpacityMap : public QWidget, public Ui::WParamOpacityMapBase
{
    Q_OBJECT
public:
    WOpacityMap(QWidget* parent, PlugOpacityMap* plugin, Qt::WindowFlags flags);
    ~WOpacityMap() override;

    void setXAxesRange(double min, double max);
    void updateCurveWindow(const QVector<double>& x, const QVector<double>& y);
    int getSelectedButtonId() const;
    // Emits nothing.
    void setSelectedButtonId(int id);

protected slots:
    void closeEvent(QCloseEvent* e) override;

private:
    PlugOpacityMap* _plugin;
};

} // namespace qv

#endif
