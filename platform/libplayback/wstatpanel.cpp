#include <libplayback/wstatpanel.h>

#include <libaddonapi/statprovider.h>

#include <QHeaderView>
#include <QTreeWidget>

#include <iterator>
#include <list>

namespace qv {

namespace {

void setTextIfChanged(QTreeWidgetItem* item, int column, const QString& text)
{
    if (item->text(column) != text)
        item->setText(column, text);
}

} // namespace

WStatPanel::WStatPanel(ProviderSource readyProviders, QWidget* parent)
    : QDockWidget(QStringLiteral("Statistics"), parent), _readyProviders(std::move(readyProviders))
{
    setObjectName(QStringLiteral("statisticsPanel"));
    _list = new QTreeWidget;
    _list->setObjectName(QStringLiteral("statisticsList"));
    _list->setColumnCount(2);
    _list->setHeaderLabels({QStringLiteral("Statistic"), QStringLiteral("Value")});
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setUniformRowHeights(true);
    _list->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    _list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setWidget(_list);
    _timer.setSingleShot(true);
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, [this]() { refresh(); });
}

WStatPanel::~WStatPanel() = default;

void WStatPanel::scheduleRefresh()
{
    if (!_timer.isActive())
        _timer.start();
}

void WStatPanel::refresh()
{
    _timer.stop();
    const std::vector<StatProvider*> providers = _readyProviders ? _readyProviders() : std::vector<StatProvider*>();
    QSet<QString> labels;
    for (const StatProvider* p : providers)
        labels.insert(p->statLabel());
    if (providers.empty()) {
        hide();
    } else {
        bool newcomer = false;
        for (const QString& label : labels)
            newcomer = newcomer || !_shownLabels.contains(label);
        if (newcomer)
            show();
    }
    _shownLabels = labels;

    int row = 0;
    for (StatProvider* p : providers) {
        std::list<QString> fields;
        std::list<QString> values;
        p->getFieldDescription(fields);
        p->getStats(values);
        QTreeWidgetItem* top = _list->topLevelItem(row);
        if (!top) {
            top = new QTreeWidgetItem(_list);
            top->setFirstColumnSpanned(true);
        }
        setTextIfChanged(top, 0, p->statLabel());
        int child = 0;
        auto value = values.begin();
        for (const QString& field : fields) {
            QTreeWidgetItem* item = top->child(child);
            if (!item) {
                item = new QTreeWidgetItem(top);
                item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
            }
            setTextIfChanged(item, 0, field);
            // A provider that gives fewer values than names leaves the rest blank.
            setTextIfChanged(item, 1, value != values.end() ? *value : QString());
            if (value != values.end())
                ++value;
            ++child;
        }
        while (top->childCount() > child)
            delete top->takeChild(top->childCount() - 1);
        top->setExpanded(true);
        ++row;
    }
    while (_list->topLevelItemCount() > row)
        delete _list->takeTopLevelItem(_list->topLevelItemCount() - 1);
}

} // namespace qv
