/*
 * Builds the check boxes from the plug-in's offered names and routes their clicks through one
 * signal mapper to switchStat, which gets the name back from the button's text.
 */
#include "wpopupconfig.h"

#include "pluginguiregionstats.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QSignalMapper>
#include <QVBoxLayout>

namespace qv {

WPopupConfig::WPopupConfig(QWidget* parent, PlugRegionStats* plug) : QGroupBox(parent)
{
    cboxMapper = new QSignalMapper(this);
    _plugin = plug;
    connect(cboxMapper, &QSignalMapper::mappedInt, this, &WPopupConfig::switchStat);
    setFlat(true);
    setTitle(tr("Default statistics"));
    QFont f = font();
    f.setPointSize(11);
    setFont(f);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(6);
    column->setContentsMargins(11, 11, 11, 11);
    _buttons = new QButtonGroup(this);
    _buttons->setExclusive(false);
    const QStringList defaults = _plugin->getDefaultStats();
    int k = 0;
    for (const QString& name : _plugin->getStatsNames()) {
        auto* box = new QCheckBox(name, this);
        column->addWidget(box);
        _buttons->addButton(box, k);
        box->setChecked(defaults.contains(name));
        // The clicked signal comes from user action and not from setChecked, so ticking a box from
        // code does not flip the stored default.
        connect(box, &QCheckBox::clicked, cboxMapper, qOverload<>(&QSignalMapper::map));
        cboxMapper->setMapping(box, k);
        ++k;
    }
}

void WPopupConfig::switchStat(int id)
{
    QAbstractButton* button = _buttons->button(id);
    // An id with no box, such as 5 when there are 5 boxes (ids 0 to 4), changes and stores
    // nothing.
    if (!button)
        return;
    _plugin->updateDefaultStats(button->text());
    _plugin->store();
}

} // namespace qv
