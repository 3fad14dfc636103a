#ifndef QV_WPOPUPCONFIG_H
#define QV_WPOPUPCONFIG_H

#include <QGroupBox>

class QButtonGroup;
class QSignalMapper;

namespace qv {

class PlugRegionStats;

// "Default statistics": one check box per offered statistic (button ids 0, 1, ... in the
// offered order); each click toggles the name in the plug-in's default list and stores it.
class WPopupConfig : public QGroupBox
{
    Q_OBJECT
public:
    WPopupConfig(QWidget* parent, PlugRegionStats* plug);

    QButtonGroup* buttons() const { return _buttons; }

public slots:
    void switchStat(int id);

private:
    QSignalMapper* cboxMapper;
    PlugRegionStats* _plugin;
    QButtonGroup* _buttons;
};

} // namespace qv

#endif
