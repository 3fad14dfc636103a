#include <libaddonapi/wpluginpanel.h>

#include <libbasics/baseexception.h>
#include <libjournal/logger.h>
#include <libutilkit/qvapplication.h>

#include <QAction>
#include <QLayout>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace qv {

namespace {

const char* const kOwnerProperty = "qv_plugin_owner";

Logger* panelLogger() { return Logger::logger("addonapi.pluginpanel"); }

// A plug-in widget, present while its action is visible (as in a tool bar, whether or not
// the window is shown yet).
class PanelItem : public QWidgetItem
{
public:
    PanelItem(QWidget* widget, QAction* action) : QWidgetItem(widget), _action(action) {}
    bool isEmpty() const override { return !_action || !_action->isVisible(); }

private:
    QPointer<QAction> _action;
};

// Rows of widgets, left to right, a new row where the next widget would not fit. The tool
// bar lays its items out from their size hints alone: the hint is as narrow as the widest
// widget (so the bar never moves the rows into its extension) and as high as the rows at
// the width last given; a new width that changes that height asks the bar again.
class PanelRowsLayout : public QLayout
{
public:
    explicit PanelRowsLayout(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }
    ~PanelRowsLayout() override
    {
        for (QLayoutItem* item : _items)
            delete item;
    }

    void addPanelWidget(QWidget* widget, QAction* action)
    {
        addChildWidget(widget);
        addItem(new PanelItem(widget, action));
    }
    void addItem(QLayoutItem* item) override
    {
        _items.push_back(item);
        invalidate();
    }
    int count() const override { return int(_items.size()); }
    QLayoutItem* itemAt(int index) const override
    {
        return index >= 0 && index < count() ? _items[std::size_t(index)] : nullptr;
    }
    QLayoutItem* takeAt(int index) override
    {
        if (index < 0 || index >= count())
            return nullptr;
        QLayoutItem* item = _items[std::size_t(index)];
        _items.erase(_items.begin() + index);
        invalidate();
        return item;
    }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    // No height-for-width: the size hint carries the height, which is all the bar reads.
    bool hasHeightForWidth() const override { return false; }
    QSize minimumSize() const override { return sizeHint(); }
    QSize sizeHint() const override
    {
        const int width = _width > 0 ? _width : oneRowWidth();
        _hintHeight = _heightFor(std::max(width, _widest()));
        return QSize(_widest(), _hintHeight);
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        _arrange(rect, true);
        _width = rect.width();
        if (_heightFor(_width) != _hintHeight && parentWidget())
            parentWidget()->updateGeometry();
    }
    int oneRowWidth() const
    {
        int width = 0;
        for (QLayoutItem* item : _items)
            if (!item->isEmpty())
                width += (width > 0 ? spacing() : 0) + item->sizeHint().width();
        return width;
    }

private:
    int _heightFor(int width) const { return _arrange(QRect(0, 0, width, 0), false); }
    int _widest() const
    {
        int widest = 0;
        for (QLayoutItem* item : _items)
            if (!item->isEmpty())
                widest = std::max(widest, item->sizeHint().width());
        return widest;
    }
    // The height the rows take in rect's width; apply: places the widgets, each centred
    // in its row's height.
    int _arrange(const QRect& rect, bool apply) const
    {
        std::vector<std::pair<QLayoutItem*, QRect>> row;
        int x = rect.x(), y = rect.y(), rowHeight = 0;
        auto closeRow = [&]() {
            if (apply)
                for (const auto& placed : row)
                    placed.first->setGeometry(
                        placed.second.translated(0, y + (rowHeight - placed.second.height()) / 2));
            row.clear();
        };
        for (QLayoutItem* item : _items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            if (!row.empty() && x + hint.width() > rect.x() + rect.width()) {
                closeRow();
                y += rowHeight + spacing();
                x = rect.x();
                rowHeight = 0;
            }
            row.emplace_back(item, QRect(QPoint(x, 0), hint));
            x += hint.width() + spacing();
            rowHeight = std::max(rowHeight, hint.height());
        }
        closeRow();
        return y + rowHeight - rect.y();
    }

    std::vector<QLayoutItem*> _items;
    int _width = 0;               // last width given, 0 before the first
    mutable int _hintHeight = -1; // height of the last size hint
};

// The tool bar's separator, as a widget of the rows.
class PanelSeparator : public QWidget
{
public:
    explicit PanelSeparator(int height) : _height(height) {}
    QSize sizeHint() const override
    {
        return QSize(style()->pixelMetric(QStyle::PM_ToolBarSeparatorExtent, nullptr, this), _height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOption option;
        option.initFrom(this);
        option.state |= QStyle::State_Horizontal;
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &option, &painter, this);
    }

private:
    int _height;
};

} // namespace

WPluginPanel::WPluginPanel(QWidget* parent) : QToolBar(parent)
{
    setObjectName(QStringLiteral("pluginPanel"));
    _rows = new QWidget;
    _rows->setObjectName(QStringLiteral("pluginRows"));
    _rows->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* rows = new PanelRowsLayout(_rows);
    rows->setSpacing(style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this));
    QToolBar::addWidget(_rows);
    // A taker outlives the panel (a timer its plug-ins' code started comes due later); its
    // handlers go with it.
    auto takerFor = [panel = QPointer<WPluginPanel>(this)](const QString& owner) {
        return QvApplicationSupport::failureTaker(
            [panel, owner](QEvent::Type, const std::exception* e) {
                if (panel) {
                    if (panel->_onFailure)
                        panel->_onFailure(owner, e);
                    return;
                }
                const auto* b = dynamic_cast<const BaseException*>(e);
                panelLogger()->log(LogLevel::getError(), SOFTWARE, QStringLiteral("PLUGIN_FAILED"),
                                   QStringLiteral("Plug-in %1 failed after its panel closed: %2.")
                                       .arg(owner, b   ? b->catchLogStr(false)
                                                   : e ? QString::fromLocal8Bit(e->what())
                                                       : QStringLiteral("unknown exception")),
                                   QV_LOCATION);
            },
            [panel, owner] { return panel && panel->_ownerStopped && panel->_ownerStopped(owner); });
    };
    QvApplicationSupport::addExceptionRoute(
        this,
        [this, takerFor](QObject* receiver) {
            QString owner;
            return _ownerOf(receiver, owner) ? takerFor(owner) : QvApplicationSupport::ExceptionTaker();
        },
        QvApplicationSupport::keyedSlotOwners(
            [this](const QvApplicationSupport::KeyedVisitor& visit) {
                forEachWidget(visit);
                if (_slotObjects)
                    _slotObjects(visit);
            },
            takerFor));
}

WPluginPanel::~WPluginPanel() { QvApplicationSupport::removeExceptionRoute(this); }

QAction* WPluginPanel::addWidget(QWidget* widget)
{
    auto* action = new QAction(this);
    // Tool buttons take the bar's icon size, as they would directly in the bar.
    if (auto* button = qobject_cast<QToolButton*>(widget))
        button->setIconSize(iconSize());
    static_cast<PanelRowsLayout*>(_rows->layout())->addPanelWidget(widget, action);
    connect(action, &QAction::changed, widget, [action, widget]() { widget->setVisible(action->isVisible()); });
    connect(widget, &QObject::destroyed, action, &QObject::deleteLater);
    widget->setProperty(kOwnerProperty, _owner);
    _widgets.emplace_back(widget, _owner);
    return action;
}

void WPluginPanel::forEachWidget(const SlotObjectVisitor& visit) const
{
    for (const auto& w : _widgets)
        if (w.first)
            visit(w.first.data(), w.second);
}

QAction* WPluginPanel::addSeparator()
{
    auto* separator = new PanelSeparator(iconSize().height());
    auto* action = new QAction(this);
    action->setSeparator(true);
    static_cast<PanelRowsLayout*>(_rows->layout())->addPanelWidget(separator, action);
    connect(action, &QAction::changed, separator,
            [action, separator]() { separator->setVisible(action->isVisible()); });
    return action;
}

int WPluginPanel::oneRowWidth() const
{
    const auto* rows = static_cast<const PanelRowsLayout*>(_rows->layout());
    return sizeHint().width() - _rows->sizeHint().width() + rows->oneRowWidth();
}

bool WPluginPanel::isRightToolBarArea() const
{
    const auto* window = qobject_cast<const QMainWindow*>(parentWidget());
    return window && window->toolBarArea(const_cast<WPluginPanel*>(this)) == Qt::RightToolBarArea;
}

bool WPluginPanel::_ownerOf(const QObject* receiver, QString& owner) const
{
    // The plug-in's widget is the child of the rows that the receiver lies in.
    const QObject* widget = receiver;
    while (widget && widget->parent() != _rows)
        widget = widget->parent();
    if (!widget)
        return false;
    const QVariant property = widget->property(kOwnerProperty);
    if (!property.isValid())
        return false;
    owner = property.toString();
    return true;
}

} // namespace qv
