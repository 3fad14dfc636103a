/*
 * Builds the table window and keeps its rows, the plug-in's segments and the pool of free colours
 * in step. addSegmentInitialize opens a row, takes a colour and locks the list; addSegmentFinalize
 * has to follow to unlock it and show the length. Rows and segments are matched only by the number
 * in column 0, so a removal renumbers the rows after it. The radio buttons set the plug-in's mouse
 * mode, and a colour goes back to the pool once no segment uses it.
 */
#include "wsegmenttool.h"
#include "pluginguisegmenttool.h"

#include <libqtaddons/qtcolorpicker.h>
#include <libutilkit/colorstack.h>
#include <libutilkit/nicedtimer.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

// The message shown by addSegmentFinalize spells this limit out as text, so the two have to be
// changed together.
const int kMaxSegments = 12;

QPixmap swatch(const QColor& c)
{
    QPixmap pix(16, 16);
    pix.fill(c);
    return pix;
}

// Looks the text up under the context WSegmentToolBase, not under the class name; translations
// filed under another context are not found.
QString formTr(const char* text) { return QCoreApplication::translate("WSegmentToolBase", text); }

} // namespace

WSegmentTool::WSegmentTool(QWidget* parent, PlugSegmentTool* plug, Qt::WindowFlags fl)
    : QWidget(parent, fl), _plugin(plug)
{
    setObjectName(QStringLiteral("WSegmentTool"));
    setWindowTitle(formTr("Multiple segments"));
    resize(256, 300);
    QFont big = font();
    big.setPointSize(12);
    auto* vbox = new QVBoxLayout(this);
    vbox->setSpacing(2);
    vbox->setContentsMargins(11, 11, 11, 11);

    segmentList = new QTreeWidget(this);
    segmentList->setObjectName(QStringLiteral("segmentList"));
    segmentList->setRootIsDecorated(false);
    segmentList->setSelectionMode(QAbstractItemView::SingleSelection);
    segmentList->setSortingEnabled(false);
    segmentList->setToolTip(formTr("Click the \"Color\" header to set the color mode"));
    QFont small = font();
    small.setPointSize(11);
    segmentList->setFont(small);
    segmentList->setHeaderLabels({formTr("Id"), formTr("Color"), QStringLiteral("Length (%1m)").arg(QChar(0x00B5))});
    segmentList->headerItem()->setTextAlignment(0, Qt::AlignHCenter);
    segmentList->headerItem()->setTextAlignment(1, Qt::AlignHCenter);
    // The number and the swatch are as wide as their titles or contents, the length takes the
    // rest; the list is never narrower than the three titles beside a vertical scroll bar, so
    // that the length's unit shows however narrow the window is made.
    QHeaderView* header = segmentList->header();
    int titles = 0;
    for (int c = 0; c < 3; ++c) {
        header->setSectionResizeMode(c, QHeaderView::ResizeToContents);
        // A section is not made narrower than the header's minimum, so the larger of the two sizes
        // is counted.
        titles += std::max(header->sectionSizeHint(c), header->minimumSectionSize());
    }
    segmentList->setMinimumWidth(titles + 2 * segmentList->frameWidth() +
                                 segmentList->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, segmentList));
    // Mouse presses on rows are delivered to the viewport, not to the tree widget itself, so the
    // filter has to sit there.
    segmentList->viewport()->installEventFilter(this);
    vbox->addWidget(segmentList);

    auto* row = new QHBoxLayout;
    maxLabel = new QLabel(this);
    maxLabel->setObjectName(QStringLiteral("maxLabel"));
    maxLabel->setMinimumWidth(130);
    maxLabel->setWordWrap(false);
    row->addWidget(maxLabel);
    row->addStretch();
    removeBut = new QPushButton(formTr("Remove"), this);
    removeBut->setObjectName(QStringLiteral("removeBut"));
    removeBut->setToolTip(formTr("Remove selected measurements"));
    removeBut->setWhatsThis(formTr("Remove selected measurements"));
    removeBut->setEnabled(false);
    removeBut->setFont(big);
    row->addWidget(removeBut);
    vbox->addLayout(row);
    vbox->addStretch();

    mouseGroup = new QGroupBox(formTr("Mouse mode"), this);
    mouseGroup->setObjectName(QStringLiteral("mouseGroup"));
    mouseGroup->setFont(big);
    auto* modes = new QHBoxLayout(mouseGroup);
    modes->setSpacing(6);
    modes->setContentsMargins(11, 11, 11, 11);
    drawRadio = new QRadioButton(formTr("Draw"), mouseGroup);
    drawRadio->setObjectName(QStringLiteral("drawRadio"));
    drawRadio->setToolTip(formTr("Click on viewer to draw a segment"));
    drawRadio->setChecked(true);
    editRadio = new QRadioButton(formTr("Edit"), mouseGroup);
    editRadio->setObjectName(QStringLiteral("editRadio"));
    editRadio->setToolTip(formTr("Click on a segment handle and drag it"));
    editRadio->setEnabled(false);
    auto* exclusive = new QButtonGroup(mouseGroup);
    exclusive->addButton(drawRadio);
    exclusive->addButton(editRadio);
    modes->addWidget(drawRadio);
    modes->addStretch();
    modes->addWidget(editRadio);
    modes->addStretch();
    vbox->addWidget(mouseGroup);
    vbox->addStretch();

    exportGroup = new QGroupBox(formTr("Export table"), this);
    exportGroup->setObjectName(QStringLiteral("exportGroup"));
    exportGroup->setFont(big);
    auto* exportRow = new QHBoxLayout(exportGroup);
    exportRow->setContentsMargins(5, 5, 5, 5);
    screenBox = new QCheckBox(formTr("Include snapshot"), exportGroup);
    screenBox->setObjectName(QStringLiteral("screenBox"));
    screenBox->setToolTip(formTr("Include a snapshot of the viewer in the export"));
    screenBox->setWhatsThis(formTr("Include a snapshot of the viewer in the export"));
    screenBox->setEnabled(false);
    exportBut = new QPushButton(formTr("Export"), exportGroup);
    exportBut->setObjectName(QStringLiteral("exportBut"));
    exportBut->setToolTip(formTr("Export all dimensions in one file"));
    exportBut->setEnabled(false);
    exportBut->setMinimumWidth(80);
    exportRow->addWidget(screenBox);
    exportRow->addWidget(exportBut);
    vbox->addWidget(exportGroup);

    _colorStack = new ColorStack;
    _colorStack->init();
    // The draw button was checked before its signal is connected below, so switchMouseMode does
    // not run and the plug-in has to be told the starting mode here.
    _plugin->setDrawMode(PlugSegmentTool::DRAWING);
    _timer = new NicedTimer(this);
    _popColourProbe = new QMenu(segmentList);
    _popColourProbe->setObjectName(QStringLiteral("segmentColourPopup"));
    auto* popLayout = new QHBoxLayout(_popColourProbe);
    popLayout->setContentsMargins(2, 2, 2, 2);
    popLayout->setSpacing(8);

    connect(drawRadio, &QRadioButton::toggled, this, &WSegmentTool::switchMouseMode);
    connect(removeBut, &QPushButton::clicked, this, &WSegmentTool::removeSelectedSegment);
    connect(exportBut, &QPushButton::clicked, this, &WSegmentTool::exportClicked);
}

WSegmentTool::~WSegmentTool()
{
    delete _timer;
    delete _colorStack;
}

// Sees presses before the list does. Returning true swallows the press, so the list does not
// change its selection; otherwise the list handles it after this method returns.
bool WSegmentTool::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == segmentList->viewport() && event->type() == QEvent::MouseButtonPress) {
        // While a segment is drawn the list ignores the mouse.
        if (_drawing)
            return true;
        auto* me = static_cast<QMouseEvent*>(event);
        QTreeWidgetItem* item = segmentList->itemAt(me->pos());
        if (me->button() == Qt::RightButton) {
            displayColorPicker(item, segmentList->viewport()->mapToGlobal(me->pos()), segmentList->columnAt(me->x()));
            return true;
        }
        // Disabled rows must not become the selection, nor enable the remove button.
        if (item && item->isDisabled())
            return true;
        const bool handled = QWidget::eventFilter(watched, event);
        // The list has not yet processed the press, so the clicked item is passed on instead of
        // the selection. A press below the last row gives null and disables the remove button.
        currentSegmentChanged(item);
        return handled;
    }
    return QWidget::eventFilter(watched, event);
}

// Searches by the text of column 0, so it finds the right row only while the numbers there are up
// to date; null when no row has that number.
QTreeWidgetItem* WSegmentTool::_itemFromId(int id) const
{
    const QString text = QString::number(id);
    for (int i = 0; i < segmentList->topLevelItemCount(); ++i)
        if (segmentList->topLevelItem(i)->text(0) == text)
            return segmentList->topLevelItem(i);
    return nullptr;
}

// Starts a new segment: adds its row, makes it the only enabled one and hands number and colour to
// the plug-in. At the limit it returns before touching anything, so the list is not left locked.
void WSegmentTool::addSegmentInitialize()
{
    if (_plugin->getNbSegments() >= kMaxSegments)
        return;
    // Read before initSegment: with three segments present, the new row and its segment are number
    // 4.
    const int n = _plugin->getNbSegments() + 1;
    auto* item = new QTreeWidgetItem(segmentList, {QString::number(n), QString(), formTr("Please draw a segment")});
    item->setTextAlignment(0, Qt::AlignHCenter);
    setActiveItem(item);
    _drawing = true;
    // Signals stay blocked after this method ends; addSegmentFinalize lifts the block together
    // with the drawing flag.
    segmentList->blockSignals(true);
    QColor c;
    c = QColor(_colorStack->grabColor());
    item->setIcon(1, QIcon(swatch(c)));
    // Recorded as in use, so that _addColorToStack does not offer the colour again while a segment
    // has it.
    _segmentsColors.append(c.name());
    _plugin->initSegment(n, c);
}

// Also enables the row, which was possibly disabled while another one was being drawn. An id
// without a row is ignored.
void WSegmentTool::updateItemLength(int id, float length)
{
    if (QTreeWidgetItem* item = _itemFromId(id)) {
        item->setDisabled(false);
        item->setText(2, QStringLiteral("%1").arg(double(length), 0, 'f', 1));
    }
}

// Ends what addSegmentInitialize began: unblocks the list, enables the rows and writes the length.
// The buttons that need at least one segment become usable here.
void WSegmentTool::addSegmentFinalize(int id, float length)
{
    segmentList->blockSignals(false);
    _drawing = false;
    enableItems(true);
    updateItemLength(id, length);
    for (QWidget* w : std::initializer_list<QWidget*> {drawRadio, editRadio, removeBut, screenBox, exportBut})
        w->setEnabled(true);
    // This comes after the loop above, which would otherwise enable the draw button again. The
    // button stays checked although the mode is now NOTHING; removeSelectedSegment relies on that
    // to resume drawing.
    if (_plugin->getNbSegments() == kMaxSegments) {
        _plugin->setDrawMode(PlugSegmentTool::NOTHING);
        drawRadio->setEnabled(false);
        maxLabel->setText(
            QStringLiteral("<qt><font color=\"#ff0000\" size=\"-1\">Max # of segments is 12</font></qt>"));
    }
}

void WSegmentTool::selectItemFromId(int id)
{
    if (QTreeWidgetItem* item = _itemFromId(id)) {
        segmentList->scrollToItem(item);
        segmentList->setCurrentItem(item);
        item->setSelected(true);
    }
}

// Disables every row before enabling the given one, so during a draw just that row can be used.
void WSegmentTool::setActiveItem(QTreeWidgetItem* item)
{
    enableItems(false);
    item->setDisabled(false);
    segmentList->scrollToItem(item);
    segmentList->setCurrentItem(item);
    item->setSelected(true);
}

void WSegmentTool::enableItems(bool b)
{
    for (int i = 0; i < segmentList->topLevelItemCount(); ++i)
        segmentList->topLevelItem(i)->setDisabled(!b);
}

Segment* WSegmentTool::getSelectedSegment() const
{
    const QList<QTreeWidgetItem*> selected = segmentList->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    bool ok = false;
    const int id = selected.first()->text(0).toInt(&ok);
    // A failed conversion yields 0, which getSegment would answer with the first segment, so ok
    // has to be tested.
    return ok ? _plugin->getSegment(id) : nullptr;
}

void WSegmentTool::currentSegmentChanged(QTreeWidgetItem* item) { removeBut->setEnabled(item != nullptr); }

// Removes the selected segment and its row, closes the gap in the numbering and selects a
// neighbour.
void WSegmentTool::removeSelectedSegment()
{
    const QList<QTreeWidgetItem*> selected = segmentList->selectedItems();
    Segment* s = getSelectedSegment();
    if (selected.isEmpty() || !s)
        return;
    // Number and colour are copied first because removeSegment may destroy the segment that s
    // points to.
    const int id = s->_id;
    const QColor c = s->_col;
    _plugin->removeSegment(id);
    // Has to precede _addColorToStack, which refuses colours still listed as in use. One entry is
    // dropped, so a second segment of the same colour keeps it out of the pool.
    _segmentsColors.removeOne(c.name());
    delete selected.first();
    _addColorToStack(c.name());
    // After removing 2 of 4, the rows 1, 3, 4 become 1, 2, 3, matching the plug-in's own
    // renumbering.
    for (int i = 0; i < segmentList->topLevelItemCount(); ++i)
        segmentList->topLevelItem(i)->setText(0, QString::number(i + 1));
    // The row that moved into the freed number is selected; if the last one was removed, the new
    // last row is taken.
    QTreeWidgetItem* next = _itemFromId(id);
    if (!next && segmentList->topLevelItemCount() > 0)
        next = segmentList->topLevelItem(segmentList->topLevelItemCount() - 1);
    segmentList->clearSelection();
    if (next) {
        segmentList->setCurrentItem(next);
        next->setSelected(true);
    }
    // There is room again below the limit, so drawing resumes if its button was still checked.
    drawRadio->setEnabled(true);
    if (drawRadio->isChecked())
        _plugin->setDrawMode(PlugSegmentTool::DRAWING);
    maxLabel->clear();
    if (segmentList->topLevelItemCount() == 0) {
        screenBox->setEnabled(false);
        exportBut->setEnabled(false);
        editRadio->setEnabled(false);
        removeBut->setEnabled(false);
        // Edit mode makes no sense with an empty table; if it was on, checking this button
        // switches the plug-in back to drawing through switchMouseMode.
        drawRadio->setChecked(true);
    }
}

void WSegmentTool::_initColorPicker(QtColorPicker* picker, const QColor& c) const
{
    for (const QString& name : ColorStack::getDefaultColors())
        picker->insertColor(QColor(name), QString());
    // The segment's own colour need not be a default one, so it is inserted to make it selectable.
    picker->insertColor(c, QString());
    // Presetting the colour is no choice by the user, so the picker's signals are held back.
    const QSignalBlocker block(picker);
    picker->setCurrentColor(c);
}

void WSegmentTool::displayColorPicker(QTreeWidgetItem* item, QPoint pos, int col)
{
    if (!item || col != 1)
        return;
    Segment* s = getSelectedSegment();
    if (!s)
        return;
    // The picker is built anew for each popup, so its colours and preset fit the segment. On first
    // use the pointer is null and delete does nothing.
    delete _colourProbe;
    _colourProbe = new QtColorPicker(_popColourProbe, 4, true);
    _initColorPicker(_colourProbe, s->_col);
    _popColourProbe->layout()->addWidget(_colourProbe);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &WSegmentTool::setSelectionColor);
    _popColourProbe->popup(pos);
}

// Recolours the selected segment and swaps the two colours between pool and use list. With two red
// segments, turning one blue leaves red listed once, so red stays out of the pool while blue
// leaves it.
void WSegmentTool::setSelectionColor(QColor col)
{
    Segment* s = getSelectedSegment();
    if (!s)
        return;
    const int id = s->_id;
    // Copied before setSegmentColor, since the old colour is still needed afterwards.
    const QColor old = s->_col;
    _segmentsColors.removeOne(old.name());
    _plugin->setSegmentColor(id, col);
    _addColorToStack(old.name());
    // Removing the new colour after adding the old one keeps it out of the pool even when both are
    // the same.
    _colorStack->remove(col.name());
    _segmentsColors.append(col.name());
    _popColourProbe->hide();
    _timer->schedule(this, &WSegmentTool::_timeoutSelectColor, 0);
}

// Runs from the timer, so selection and segment are looked up again instead of being carried over.
void WSegmentTool::_timeoutSelectColor()
{
    const QList<QTreeWidgetItem*> selected = segmentList->selectedItems();
    Segment* s = getSelectedSegment();
    if (!selected.isEmpty() && s)
        selected.first()->setIcon(1, QIcon(swatch(s->_col)));
}

// Only default colours return to the pool; one mixed by the user is dropped when its last segment
// gives it up.
void WSegmentTool::_addColorToStack(const QString& colorName)
{
    if (ColorStack::getDefaultColors().contains(colorName) && !_segmentsColors.contains(colorName))
        _colorStack->add(colorName);
}

void WSegmentTool::exportClicked() { _plugin->exportSegments(screenBox->isChecked()); }

void WSegmentTool::switchMouseMode(bool b)
{
    _plugin->setDrawMode(b ? PlugSegmentTool::DRAWING : PlugSegmentTool::RESIZING);
}

// Closing the window also switches the plug-in off.
void WSegmentTool::closeEvent(QCloseEvent* ce)
{
    _plugin->activate(false);
    ce->accept();
}

} // namespace qv
