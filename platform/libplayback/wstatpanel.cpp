/*
 * Mirrors the ready providers into a two-column tree and sizes, shows or hides the dock to match.
 * refresh() does the work in a fixed order: it updates the rows in place, compares the provider
 * labels with those of the previous refresh, then fits the list and changes visibility.
 * scheduleRefresh() only arms a timer that leads to the same refresh(). The list's minimum size
 * serves as the record of the room already claimed, which _fitContents() compares with what
 * _contentSize() measures.
 */
#include <libplayback/wstatpanel.h>

#include <libaddonapi/statprovider.h>

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>

#include <algorithm>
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
    // Values right-aligned at the list's edge; a stretched last section does not shrink
    // back when the list narrows, a Stretch section does.
    _list->header()->setStretchLastSection(false);
    _list->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    _list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setWidget(_list);
    // Single shot with interval 0: it fires once, when control is back in the event loop.
    _timer.setSingleShot(true);
    _timer.setInterval(0);
    connect(&_timer, &QTimer::timeout, this, [this]() { refresh(); });
}

WStatPanel::~WStatPanel() = default;

void WStatPanel::scheduleRefresh()
{
    // Requests made while the timer is pending are covered by the refresh already on its way.
    if (!_timer.isActive())
        _timer.start();
}

void WStatPanel::refresh()
{
    // A direct call also satisfies a pending request, so that one is dropped.
    _timer.stop();
    // An empty function counts as no providers, which clears the list and hides the panel.
    const std::vector<StatProvider*> providers = _readyProviders ? _readyProviders() : std::vector<StatProvider*>();
    int row = 0;
    for (StatProvider* p : providers) {
        std::list<QString> fields;
        std::list<QString> values;
        p->getFieldDescription(fields);
        p->getStats(values);
        // Rows are matched by position, not by label: an existing item is relabelled, and a new
        // one is made only past the end.
        QTreeWidgetItem* top = _list->topLevelItem(row);
        if (!top) {
            top = new QTreeWidgetItem(_list);
            // Spanning is a property of the view, so the item must already be in the tree, as its
            // constructor argument ensures.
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
        // takeChild() hands over ownership, so the surplus item must be deleted here.
        while (top->childCount() > child)
            delete top->takeChild(top->childCount() - 1);
        // Done once the children exist. It also reopens an entry the user collapsed, at every
        // refresh.
        top->setExpanded(true);
        ++row;
    }
    while (_list->topLevelItemCount() > row)
        delete _list->takeTopLevelItem(_list->topLevelItemCount() - 1);

    // Shown or hidden once the rows are there, so that the window makes room for them first.
    QSet<QString> labels;
    for (const StatProvider* p : providers)
        labels.insert(p->statLabel());
    // A newcomer is a label absent from the previous refresh: {A} then {A, B} has one, {A, B} then
    // {A} has none. The set is replaced even while the panel is hidden, so a provider that leaves
    // and returns counts as new again.
    bool newcomer = false;
    for (const QString& label : labels)
        newcomer = newcomer || !_shownLabels.contains(label);
    _shownLabels = labels;
    if (providers.empty()) {
        if (!isHidden()) {
            _fitContents(false);
            hide();
        }
    } else if (newcomer && isHidden()) {
        _fitContents(true);
        show();
    } else if (!isHidden()) {
        _fitContents(true);
    }
}

QSize WStatPanel::_contentSize() const
{
    const QHeaderView* header = _list->header();
    // Provider labels span both columns, so the column hints leave them out: their width
    // comes from the delegate, as they are drawn.
    QStyleOptionViewItem option;
    option.initFrom(_list);
    option.font = _list->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = _list->textElideMode();
    int labels = 0;
    int rows = 0;
    for (int i = 0; i < _list->topLevelItemCount(); ++i) {
        const QModelIndex label = _list->model()->index(i, 0);
        labels = std::max(labels, _list->itemDelegate(label)->sizeHint(option, label).width());
        const QTreeWidgetItem* top = _list->topLevelItem(i);
        // Two open entries with 3 and 2 fields give 4 + 3 = 7 rows.
        rows += 1 + (top->isExpanded() ? top->childCount() : 0);
    }
    const int indent = _list->rootIsDecorated() ? _list->indentation() : 0;
    // QTreeView makes sizeHintForColumn() protected, while the base class has it public, hence the
    // base pointer.
    const QAbstractItemView* view = _list;
    const int names = std::max({header->minimumSectionSize(), header->sectionSizeHint(0), view->sizeHintForColumn(0)});
    const int values = std::max({header->minimumSectionSize(), header->sectionSizeHint(1), view->sizeHintForColumn(1)});
    const int frame = 2 * _list->frameWidth();
    // One row's height stands for all because the list uses uniform row heights.
    const int rowHeight = rows > 0 ? view->sizeHintForRow(0) : 0;
    // The width fits the wider of label and columns: with indent 20, label 200, names 90 and
    // values 60, it is 220 plus the frame.
    return QSize(frame + std::max(indent + labels, names + values),
                 frame + (header->isHidden() ? 0 : header->sizeHint().height()) + rows * rowHeight);
}

void WStatPanel::_fitContents(bool shown)
{
    if (!shown) {
        // Gives the claimed room back, so that the window can shrink once the panel is gone.
        _list->setMinimumSize(0, 0);
        emit roomChanging(false);
        return;
    }
    QSize need = _contentSize();
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int tallest = screen ? screen->availableGeometry().height() / 2 : need.height();
    if (need.height() > tallest) {
        need.setHeight(tallest);
        // A capped list scrolls, and the scroll bar takes its width from the columns, so that
        // width is added.
        need.rwidth() += _list->verticalScrollBar()->sizeHint().width();
    }
    // While shown, each dimension only grows: a minimum of 200 x 150 and a need of 180 x 170 give
    // 200 x 170. While hidden, the old minimum is disregarded and the need is taken as it is.
    const QSize grown = need.expandedTo(isHidden() ? QSize() : _list->minimumSize());
    if (grown == _list->minimumSize() && !isHidden())
        return;
    // Set before the signal, because receivers read the new room from the size hint.
    _list->setMinimumSize(grown);
    emit roomChanging(true);
}

} // namespace qv
