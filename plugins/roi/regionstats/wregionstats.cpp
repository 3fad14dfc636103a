/*
 * Shows a row per region of interest with its rank, colour and attached statistics, and lets the
 * user edit these, import, export and start the kinetic graph. updateROI rebuilds the rows from
 * the manager's list; the rank in column 0 leads back to the ROI and to the plug-in's statistics
 * for it, so rows and list must stay in step. launchGraph checks its conditions, has the plug-in
 * collect the table if there is none, and leaves the drawing to _timeOutBuildGraph, scheduled with
 * delay 0. The same timer carries the statistics import and the icon refresh. A colour change
 * marks an existing graph as not synchronized and does not rebuild it.
 */
#include "wregionstats.h"

#include "extensionwidget.h"
#include "pluginguiregionstats.h"
#include "wplotregionstat.h"
#include "wpopupconfig.h"

#include <libaddonapi/roi.h>
#include <libbasics/baseexception.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/savefiledialog.h>
#include <libqtaddons/qtcolorpicker.h>
#include <libutilkit/colorstack.h>
#include <libutilkit/nicedtimer.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <map>

namespace qv {

namespace {

// The title ends with the rank itself, not with a longer number ending in it.
bool titleOfRank(const QString& title, int rank)
{
    const QString number = QString::number(rank);
    if (!title.endsWith(number))
        return false;
    // Index of the character just before the number. For rank 1, "Mean 1" gives 4, a space, and
    // matches; "Mean 11" gives 5, a digit, and does not. A title that is just "1" gives -1, which
    // the next test accepts without reading the string.
    const int before = title.size() - number.size() - 1;
    return before < 0 || !title.at(before).isDigit();
}

QPixmap swatch(const QColor& colour)
{
    QPixmap p(16, 16);
    p.fill(colour);
    return p;
}

} // namespace

WRegionStats::WRegionStats(PlugRegionStats* plug, RoiManager* rm, QWidget* parent, Qt::WindowFlags fl)
    : QWidget(parent, fl), _roiMan(rm), _plugin(plug)
{
    setupUi(this);
    _initStats();
    _colorStack = new ColorStack;
    _colorStack->init();
    // Caps the rows at four fewer than the colours in the freshly initialised stack; with 20
    // colours, 16 ROIs are listed. It has to be read here, before updateROI starts taking colours
    // out.
    _nbMaxRois = _colorStack->size() - 4;
    maxLabel->hide();
    _timer = new NicedTimer(this);

    _popColourProbe = new QMenu(roiList);
    _popColourProbe->setObjectName(QStringLiteral("colourPopup"));
    auto* colourLayout = new QHBoxLayout(_popColourProbe);
    colourLayout->setContentsMargins(2, 2, 2, 2);
    colourLayout->setSpacing(8);

    // Needs the widgets from setupUi, the colour stack and _nbMaxRois, so it cannot move further
    // up.
    updateROI();

    _popConfig = new QMenu(roiList);
    _popConfig->setObjectName(QStringLiteral("configPopup"));
    _popupConfig = new WPopupConfig(_popConfig, _plugin);
    _popConfig->hide();
    auto* configLayout = new QHBoxLayout(_popConfig);
    configLayout->setContentsMargins(2, 2, 2, 2);
    configLayout->setSpacing(8);
    configLayout->addWidget(_popupConfig);

    roiList->setSortingEnabled(false);
    roiList->headerItem()->setTextAlignment(0, Qt::AlignHCenter);
    roiList->headerItem()->setTextAlignment(1, Qt::AlignHCenter);
    roiList->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    roiList->setContextMenuPolicy(Qt::CustomContextMenu);

    connect(graphBut, &QPushButton::clicked, this, &WRegionStats::launchGraph);
    connect(selectAllBut, &QPushButton::clicked, this, &WRegionStats::selectAll);
    connect(exportBut, &QPushButton::clicked, this, &WRegionStats::exportData);
    connect(importBut, &QPushButton::clicked, this, &WRegionStats::importData);
    connect(statOperatorBut, &QPushButton::clicked, this, &WRegionStats::applyStatOp);
    connect(roiList, &QTreeWidget::itemSelectionChanged, this, &WRegionStats::updateSelectionActions);
    connect(actionsCBox, qOverload<int>(&QComboBox::activated), this,
            [this](int i) { actionSelected(actionsCBox->itemText(i)); });
    connect(roiList, &QTreeWidget::customContextMenuRequested, this, &WRegionStats::_contextMenu);
    connect(roiList->header(), &QHeaderView::sectionClicked, this, &WRegionStats::headerClicked);
}

WRegionStats::~WRegionStats()
{
    delete _timer;
    // The stack was created without a parent, so nothing else in this class frees it.
    delete _colorStack;
}

WPlotRegionStat* WRegionStats::plotWindow() const { return _wplot.data(); }

int WRegionStats::freeColourCount() const { return _colorStack->size(); }

// Appends the sorted names after whatever the form already put in the box, and preselects "Mean"
// if it is offered.
void WRegionStats::_initStats()
{
    QStringList names;
    for (const QString& n : _plugin->getStatsNames())
        names << n;
    names.sort();
    for (const QString& n : names) {
        statsCBox->addItem(n);
        if (n == QLatin1String("Mean"))
            statsCBox->setCurrentIndex(statsCBox->count() - 1);
    }
}

// Takes the list by value so that it can sort its own copy: Mean and Max become "Max, Mean". The
// word "None" for an empty list is also what areStatsSelected compares with, so both places must
// change together.
QString WRegionStats::_toDisplayableString(QStringList names)
{
    if (names.isEmpty())
        return QStringLiteral("None");
    names.sort();
    return names.join(QStringLiteral(", "));
}

void WRegionStats::updateROI()
{
    graphBut->setDefault(false);
    graphBut->setAutoDefault(false);
    // Starts from a full stack on each rebuild, then takes out the colours ROIs already have. This
    // pass must finish before the first grabColor below, or a new ROI could be given the colour of
    // one further down the list.
    _colorStack->init();
    roiList->clear();
    if (_roiMan)
        for (RoiBase* roi : _roiMan->_roiList)
            if (roi->hasCustomColor())
                _colorStack->remove(roi->customColor().name());

    QTreeWidgetItem* last = nullptr;
    if (_roiMan && _roiMan->getNbRois() > 0 && _nbMaxRois >= 1) {
        int k = 1;
        for (RoiBase* roi : _roiMan->_roiList) {
            // ROIs beyond the cap get no row, and this method leaves their id, colour and
            // statistics as they were.
            if (k > _nbMaxRois)
                break;
            if (!roi->hasCustomColor())
                roi->setCustomColor(QColor(_colorStack->grabColor()));
            roi->setId(k);
            roi->useCustomColor(true);
            auto* item = new QTreeWidgetItem(roiList);
            item->setText(0, QString::number(k));
            item->setTextAlignment(0, Qt::AlignHCenter);
            item->setIcon(1, QIcon(swatch(roi->customColor())));
            item->setTextAlignment(1, Qt::AlignHCenter);
            item->setText(2, QStringLiteral("None"));
            // The flag makes the defaults a one-time gift: without it, a default statistic the
            // user has removed would come back at the next rebuild.
            if (!roi->_hasDefStats) {
                for (const QString& name : _plugin->getDefaultStats())
                    _plugin->addStatToRoi(k, name);
                roi->_hasDefStats = true;
            }
            item->setText(2, _toDisplayableString(_plugin->getAttachedStatsNames(k)));
            last = item;
            ++k;
        }
    }
    roiList->clearSelection();
    updateSelectionActions();
    if (last)
        roiList->scrollToItem(last);
    const int rows = roiList->topLevelItemCount();
    // Also shown when the number of ROIs exactly equals the cap, since the row count cannot tell
    // that from a longer list.
    maxLabel->setVisible(rows == _nbMaxRois);
    selectAllBut->setEnabled(rows > 0);
    graphBut->setEnabled(rows > 0);
    exportBut->setEnabled(rows > 0);
}

// Replaces the current ROIs with those of a file. The question is asked only if rows exist, and
// nothing is cleared until the file dialog has been accepted, so cancelling at either point leaves
// the ROIs as they are.
void WRegionStats::importData()
{
    if (roiList->topLevelItemCount() > 0 &&
        DialogService::instance()->information(this, tr("ROI Import"),
                                               tr("Importing ROI from a file will replace and\ndelete ROI currently "
                                                  "drawn on-screen.\nDo you want to continue?"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    // Proposes the movie's name up to its first dot, in the same folder: /data/run.v2.avi gives
    // /data/run.roi. If no such file exists, the proposal is emptied.
    const QFileInfo movie(_plugin->fileName());
    QString defaultFileName =
        movie.path() + QLatin1Char('/') + movie.fileName().section(QLatin1Char('.'), 0, 0) + QStringLiteral(".roi");
    if (!QFileInfo::exists(defaultFileName))
        defaultFileName.clear();
    SaveFileDialog dialog(this, tr("Open"), defaultFileName, QStringLiteral("Roi files (*.ROI *.roi)"),
                          QStringLiteral("ROI"), QFileDialog::ExistingFile, QFileDialog::AcceptOpen);
    auto* extension = new ExtensionWidget(&dialog);
    extension->cbox->setText(tr("Load statistics from file"));
    extension->cbox->setChecked(false);
    // In a grid layout the check box gets a new bottom row spanning all columns; with another kind
    // of layout it is simply appended.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(extension, grid->rowCount(), 0, 1, grid->columnCount());
    else if (dialog.layout())
        dialog.layout()->addWidget(extension);
    extension->show();
    QString file, ext, type;
    if (!dialog.run(file, ext, type))
        return;
    // The choice must be read before the widget holding the check box is deleted.
    const bool loadStats = extension->cbox->isChecked();
    delete extension;
    if (_roiMan)
        _roiMan->clear();
    roiList->clear();
    _plugin->importRois(file);
    // Scheduled and not called directly, because updateROI below takes the default state away from
    // the graph button, while _timeoutImportStats gives it back after a successful import.
    if (loadStats)
        _timer->schedule(this, &WRegionStats::_timeoutImportStats, 0);
    updateROI();
    _plugin->redrawImage();
}

void WRegionStats::_timeoutImportStats()
{
    if (_plugin->importStats()) {
        graphBut->setAutoDefault(true);
        graphBut->setDefault(true);
    }
}

void WRegionStats::exportData()
{
    if (roiList->topLevelItemCount() > 0)
        _plugin->exportRoi();
}

void WRegionStats::applyStatOp()
{
    const QString statistic = statsCBox->currentText();
    const bool add = actionsCBox->currentText() == QLatin1String("Add");
    using operatorStats = void (PlugRegionStats::*)(int, const QString&);
    // One member pointer serves both directions, so the loop is written once. A current action
    // other than "Add" means removal.
    const operatorStats op = add ? &PlugRegionStats::addStatToRoi : &PlugRegionStats::removeStatOfRoi;
    for (QTreeWidgetItem* item : _getSelectedItems()) {
        const int k = item->text(0).toInt();
        if (statistic == QLatin1String("All stats")) {
            // Starts at 1 to skip the "All stats" entry itself, which must therefore stay at index
            // 0 of the box.
            for (int i = 1; i < statsCBox->count(); ++i)
                (_plugin->*op)(k, statsCBox->itemText(i));
        } else {
            (_plugin->*op)(k, statistic);
        }
        item->setText(2, _toDisplayableString(_plugin->getAttachedStatsNames(k)));
    }
}

void WRegionStats::updateSelectionActions()
{
    const bool any = !roiList->selectedItems().isEmpty();
    actionsCBox->setEnabled(any);
    statsCBox->setEnabled(any);
    statOperatorBut->setEnabled(any);
}

void WRegionStats::actionSelected(const QString& string)
{
    statOperatorBut->setText(string == QLatin1String("Remove") ? QStringLiteral("-") : QStringLiteral("+"));
}

void WRegionStats::selectAll()
{
    roiList->selectAll();
    updateSelectionActions();
}

// Walks the rows from top to bottom, so the result is in list order and first() is the topmost
// selected row.
QList<QTreeWidgetItem*> WRegionStats::_getSelectedItems() const
{
    QList<QTreeWidgetItem*> out;
    for (int i = 0; i < roiList->topLevelItemCount(); ++i)
        if (roiList->topLevelItem(i)->isSelected())
            out << roiList->topLevelItem(i);
    return out;
}

// Turns the rank in column 0 into a position in the manager's list, counted from 1. Text that is
// not a number reads as 0 and a rank past the end matches nothing; both give null, which callers
// must check.
RoiBase* WRegionStats::_getRoiFromItem(QTreeWidgetItem* item) const
{
    if (!item || !_roiMan)
        return nullptr;
    const int k = item->text(0).toInt();
    int i = 1;
    for (RoiBase* roi : _roiMan->_roiList) {
        if (i == k)
            return roi;
        ++i;
    }
    return nullptr;
}

void WRegionStats::_contextMenu(const QPoint& pos)
{
    QTreeWidgetItem* item = roiList->itemAt(pos);
    // The position comes in viewport coordinates, which suit itemAt and columnAt directly but must
    // be mapped to the screen for the popup.
    displayColorPicker(item, roiList->viewport()->mapToGlobal(pos), roiList->columnAt(pos.x()));
}

void WRegionStats::displayColorPicker(QTreeWidgetItem* item, const QPoint& pos, int col)
{
    // Only the colour column of an existing row opens the picker.
    if (!item || col != 1)
        return;
    RoiBase* roi = _getRoiFromItem(item);
    if (!roi)
        return;
    const QColor colour = roi->customColor();
    // A new picker is built for each request, as the current colour is one of its entries;
    // deleting the old one also takes it out of the popup's layout.
    delete _colourProbe;
    _colourProbe = new QtColorPicker(_popColourProbe, 4, true);
    _initColorPicker(_colourProbe, colour);
    _popColourProbe->layout()->addWidget(_colourProbe);
    connect(_colourProbe, &QtColorPicker::colorChanged, this, &WRegionStats::setSelectionColor);
    _popColourProbe->popup(pos);
}

void WRegionStats::_initColorPicker(QtColorPicker* picker, const QColor& colour)
{
    for (const QString& name : ColorStack::getDefaultColors())
        picker->insertColor(QColor(name), QString());
    picker->insertColor(colour, QString());
    // Preselecting the current colour must not look like a choice by the user, which would run
    // setSelectionColor.
    const QSignalBlocker block(picker);
    picker->setCurrentColor(colour);
}

void WRegionStats::setSelectionColor(const QColor& col)
{
    const QList<QTreeWidgetItem*> selected = _getSelectedItems();
    if (selected.isEmpty())
        return;
    RoiBase* roi = _getRoiFromItem(selected.first());
    if (!roi)
        return;
    const QColor old = roi->customColor();
    roi->setCustomColor(col);
    // Going from red to blue takes blue out of the free colours and puts red back. This holds
    // until the next updateROI, which works the stack out again from the ROIs.
    _colorStack->remove(col.name());
    if (old.isValid())
        _colorStack->add(old.name());
    _plugin->redrawImage();
    if (_wplot)
        _wplot->setGraphNotSynchronized();
    _popColourProbe->hide();
    _timer->schedule(this, &WRegionStats::_timeoutSelectColor, 0);
}

void WRegionStats::_timeoutSelectColor()
{
    // The selection is looked up again, since rows may have been rebuilt or deselected since the
    // call was scheduled; a kept item pointer could dangle.
    const QList<QTreeWidgetItem*> selected = _getSelectedItems();
    if (selected.isEmpty())
        return;
    if (RoiBase* roi = _getRoiFromItem(selected.first()))
        selected.first()->setIcon(1, QIcon(swatch(roi->customColor())));
}

void WRegionStats::headerClicked(int section)
{
    if (section != 2)
        return;
    QHeaderView* header = roiList->header();
    _popConfig->popup(roiList->mapToGlobal(QPoint(header->sectionViewportPosition(2), 0)));
}

bool WRegionStats::areStatsSelected() const
{
    for (int i = 0; i < roiList->topLevelItemCount(); ++i)
        if (roiList->topLevelItem(i)->text(2) != QLatin1String("None"))
            return true;
    return false;
}

void WRegionStats::_displayWarning(const QString& message)
{
    // The text is known only at run time: tr returns a translation if one is loaded for it and
    // otherwise the text unchanged, so exception messages can pass through here too.
    DialogService::instance()->warning(this, tr("Warning!"), tr(message.toUtf8().constData()), QMessageBox::Ok,
                                       QMessageBox::Ok);
}

// Tests the cheap conditions first: rows, attached statistics, then at least two frames. True
// means that the graph has been scheduled, not that it is already drawn.
bool WRegionStats::launchGraph()
{
    if (roiList->topLevelItemCount() == 0) {
        DialogService::instance()->warning(_wplot ? static_cast<QWidget*>(_wplot.data()) : this, tr("Error"),
                                           tr("Cannot display a graph when no ROI are defined."), QMessageBox::Ok);
        return false;
    }
    graphBut->setDefault(false);
    if (!areStatsSelected()) {
        _displayWarning(QStringLiteral("Select some statistics to compute."));
        return false;
    }
    unsigned n = 0;
    _plugin->getTotalNumFrames(n);
    if (n < 2) {
        _displayWarning(QStringLiteral("Cannot display a graph for a sequence with less than two Frames."));
        return false;
    }
    // An existing table is reused as it is; collecting happens only when the plug-in has none.
    if (!_plugin->getStatsTable()) {
        // A movie that cannot be read must not end the program through the event loop.
        try {
            if (!_plugin->collectStats())
                return false;
        } catch (const BaseException& e) {
            _displayWarning(e.msg());
            return false;
        } catch (const std::exception& e) {
            _displayWarning(QString::fromLocal8Bit(e.what()));
            return false;
        }
    }
    if (!_wplot) {
        _wplot = new WPlotRegionStat(_plugin, _roiMan, this, Qt::Tool);
        _plugin->addFloatWindow(_wplot);
    }
    StatsTable* table = _plugin->getStatsTable();
    // The time axis is offered only if column 1 of the table has a title in row 0.
    _wplot->initXaxisOptions(table && !table->text(0, 1).isEmpty());
    _timer->schedule(this, &WRegionStats::_timeOutBuildGraph, 0);
    return true;
}

void WRegionStats::_timeOutBuildGraph()
{
    if (!_wplot)
        return;
    // A window that already has its graph is just raised. Otherwise table columns are matched with
    // ROIs to give each curve its colour.
    if (!_wplot->hasGraph()) {
        std::vector<QColor> colors;
        QMap<int, int> roiIdx;
        StatsTable* table = _plugin->getStatsTable();
        int c = 2;
        int i = 1;
        if (_roiMan && table) {
            for (RoiBase* roi : _roiMan->_roiList) {
                // Relies on columns from 2 on being grouped by ascending rank. Titles "Max 1",
                // "Mean 1", "Mean 2" put columns 2 and 3 under ROI 1 and column 4 under ROI 2, so
                // colors gets three entries, the first for column 2. An ROI without columns is
                // passed over; a title that fits no remaining rank stops the matching there.
                while (c < table->numCols() && titleOfRank(table->text(0, c), i)) {
                    colors.push_back(roi->customColor());
                    roiIdx[c] = i;
                    ++c;
                }
                ++i;
            }
        }
        _wplot->setColors(colors);
        _wplot->setRoiIndexes(roiIdx);
        if (table)
            _wplot->setData(table);
        _wplot->setup();
        _wplot->setGraphComputed();
    }
    _wplot->bringInFront();
}

// QWidget::hide is not virtual, so a call through a QWidget pointer bypasses this method and
// leaves the plot window showing.
void WRegionStats::hide()
{
    if (_wplot)
        _wplot->hide();
    QWidget::hide();
}

void WRegionStats::setGraphNotSynchronized()
{
    if (_wplot)
        _wplot->setGraphNotSynchronized();
}

void WRegionStats::closeEvent(QCloseEvent* event)
{
    // Clears the rows and switches custom colours off without erasing them, so a later updateROI
    // finds each ROI's colour again and turns it back on.
    roiList->clear();
    if (_roiMan)
        for (RoiBase* roi : _roiMan->_roiList)
            roi->useCustomColor(false);
    _plugin->activate(false);
    event->accept();
}

} // namespace qv
