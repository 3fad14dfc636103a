/*
 * Builds the widget trees of the ROI statistics window and of the kinetic plot window. Each
 * setupUi creates the widgets under the given window, arranges them in nested layouts, calls
 * retranslateUi for the visible texts and finally connects slots by name. Qt's parent ownership
 * deletes the widgets together with the window, so nothing is deleted here. Small helpers keep
 * fonts, tips, spin boxes and tool buttons uniform. Behaviour is added from outside:
 * WPlotRegionStat, for one, sets icons, connects handlers and adjusts ranges once setupUi has
 * returned.
 */
#include "uiforms.h"

#include "plot.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The first argument is the translation context and has to match the one in the translation files;
// a text without an entry comes back unchanged. The two forms use separate contexts, so a word
// they share, such as "Graph", can be translated differently in each.
QString trStats(const char* text) { return QCoreApplication::translate("WRegionStatsBase", text); }
QString trPlot(const char* text) { return QCoreApplication::translate("WPlotRegionStatBase", text); }

// Works on a copy of the widget's own font, so family and style are kept and just the point size
// changes. The widget is not altered until a caller passes the result to setFont.
QFont sized(QWidget* w, int points)
{
    QFont f = w->font();
    f.setPointSize(points);
    return f;
}

// Uses one text for both kinds of help. Where the two differ in capitals, as on the Save, Load and
// Graph buttons, retranslateUi sets them one by one instead.
void setTips(QWidget* w, const QString& text)
{
    w->setToolTip(text);
    w->setWhatsThis(text);
}

// Makes one of the four zoom limit fields. The range 0 to 99 and the width of 60 are starting
// values: WPlotRegionStat::updateCustomZoom later takes the range from the data and widens the
// field when the numbers need more room.
QSpinBox* rangeBox(QWidget* parent, const char* name, const QFont& font)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setFont(font);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    box->setFixedSize(60, 25);
    box->setFocusPolicy(Qt::NoFocus);
    box->setRange(0, 99);
    box->setValue(0);
    return box;
}

// Leaves icon, grid cell and checkable state to the caller, because just the cursor and zoom
// buttons toggle while refresh and print are plain clicks.
QToolButton* toolButton(QGroupBox* group, const char* name, const QFont& font)
{
    auto* b = new QToolButton(group);
    b->setObjectName(QString::fromLatin1(name));
    b->setFont(font);
    b->setMinimumSize(30, 30);
    return b;
}

} // namespace

// Lays the window out as a grid of two columns: list, limit label, caption and assignment row are
// stacked in column 0, and the buttons fill column 1. Run it once per window and before a member
// is used, since the pointers are null until then.
void Ui_WRegionStatsBase::setupUi(QWidget* window)
{
    // A name chosen by the caller is kept; the default is for a window that has none.
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("WRegionStatsBase"));
    window->resize(387, 196);
    window->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    window->setMaximumSize(32767, 32767);
    window->setBaseSize(0, 0);
    // The window takes the 12 point font first, so the later sized(window, 11) for the list starts
    // from the same family and differs in size alone.
    const QFont font = sized(window, 12);
    window->setFont(font);
    window->setFocusPolicy(Qt::ClickFocus);

    gridLayout = new QGridLayout(window);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));

    roiList = new QTreeWidget(window);
    roiList->setObjectName(QStringLiteral("roiList"));
    roiList->setColumnCount(3);
    roiList->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    roiList->setMinimumSize(0, 50);
    roiList->setFont(sized(window, 11));
    roiList->setFocusPolicy(Qt::NoFocus);
    roiList->setAcceptDrops(true);
    roiList->setFrameShape(QFrame::StyledPanel);
    roiList->setFrameShadow(QFrame::Sunken);
    // Several rows can be selected together, which lets the assignment row below act on a group of
    // ROIs in one step.
    roiList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    roiList->setAllColumnsShowFocus(true);
    roiList->setRootIsDecorated(false);
    // Rows stay in insertion order, so a click on a header cannot reorder them.
    roiList->setSortingEnabled(false);
    roiList->header()->setStretchLastSection(true);
    // Has to follow setSortingEnabled(false), which in a tree view also switches header clicks
    // off. QHeaderView emits sectionClicked for clickable sections only, and a click on the
    // statistics header, column 2, is what opens the chooser of default statistics.
    roiList->header()->setSectionsClickable(true);
    gridLayout->addWidget(roiList, 0, 0);

    vboxLayout = new QVBoxLayout();
    vboxLayout->setSpacing(6);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    selectAllBut = new QPushButton(window);
    selectAllBut->setObjectName(QStringLiteral("selectAllBut"));
    selectAllBut->setFont(font);
    selectAllBut->setEnabled(true);
    selectAllBut->setDefault(false);
    vboxLayout->addWidget(selectAllBut);
    // This spacer and the one below share the spare height, which keeps "Select all" at the top,
    // "Graph" at the bottom and the file buttons in between.
    spacerItem = new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
    vboxLayout->addItem(spacerItem);
    exportBut = new QPushButton(window);
    exportBut->setObjectName(QStringLiteral("exportBut"));
    exportBut->setFont(font);
    vboxLayout->addWidget(exportBut);
    importBut = new QPushButton(window);
    importBut->setObjectName(QStringLiteral("importBut"));
    importBut->setFont(font);
    vboxLayout->addWidget(importBut);
    spacerItem1 = new QSpacerItem(20, 16, QSizePolicy::Minimum, QSizePolicy::Expanding);
    vboxLayout->addItem(spacerItem1);
    graphBut = new QPushButton(window);
    graphBut->setObjectName(QStringLiteral("graphBut"));
    graphBut->setFont(font);
    vboxLayout->addWidget(graphBut);
    // Spans the four rows of column 0, so the buttons use the full height beside the list and the
    // controls under it.
    gridLayout->addLayout(vboxLayout, 0, 1, 4, 1);

    hboxLayout = new QHBoxLayout();
    hboxLayout->setSpacing(6);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));
    // Nothing here hides the label; its visibility follows the number of ROIs at run time. The
    // tests expect it hidden with 11 ROIs and visible with 12.
    maxLabel = new QLabel(window);
    maxLabel->setObjectName(QStringLiteral("maxLabel"));
    maxLabel->setFont(font);
    maxLabel->setMinimumSize(100, 0);
    maxLabel->setWordWrap(false);
    hboxLayout->addWidget(maxLabel);
    spacerItem2 = new QSpacerItem(100, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout->addItem(spacerItem2);
    gridLayout->addLayout(hboxLayout, 1, 0);

    textLabel1 = new QLabel(window);
    textLabel1->setObjectName(QStringLiteral("textLabel1"));
    textLabel1->setFont(font);
    textLabel1->setWordWrap(false);
    gridLayout->addWidget(textLabel1, 2, 0);

    hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setSpacing(12);
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    actionsCBox = new QComboBox(window);
    actionsCBox->setObjectName(QStringLiteral("actionsCBox"));
    actionsCBox->setFont(font);
    // The two combo boxes and the operator button start disabled because no row is selected yet;
    // the tests expect a selection to enable them.
    actionsCBox->setEnabled(false);
    actionsCBox->setMinimumSize(90, 0);
    hboxLayout1->addWidget(actionsCBox);
    statsCBox = new QComboBox(window);
    statsCBox->setObjectName(QStringLiteral("statsCBox"));
    statsCBox->setFont(font);
    statsCBox->setEnabled(false);
    statsCBox->setMinimumSize(90, 0);
    hboxLayout1->addWidget(statsCBox);
    statOperatorBut = new QPushButton(window);
    statOperatorBut->setObjectName(QStringLiteral("statOperatorBut"));
    statOperatorBut->setFont(font);
    statOperatorBut->setEnabled(false);
    // The fixed policy and the 25 pixel cap keep the button a small square, enough for its single
    // "+" or "-".
    statOperatorBut->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    statOperatorBut->setMaximumSize(25, 25);
    statOperatorBut->setDefault(false);
    hboxLayout1->addWidget(statOperatorBut);
    // Takes the remaining width, so the boxes and the button stay together on the left.
    spacerItem3 = new QSpacerItem(16, 27, QSizePolicy::Expanding, QSizePolicy::Minimum);
    hboxLayout1->addItem(spacerItem3);
    gridLayout->addLayout(hboxLayout1, 3, 0);

    // The texts come last because retranslateUi dereferences widgets created throughout this
    // method.
    retranslateUi(window);
    // Finds widgets by object name and connects them to slots of the window named in the
    // on_object_signal pattern, so the names above must be set before this call.
    QMetaObject::connectSlotsByName(window);
}

// Can be run again after a language change, but it also resets state: the title, the combo box
// entries and the "+" sign return to their initial values.
void Ui_WRegionStatsBase::retranslateUi(QWidget* window)
{
    window->setWindowTitle(trStats("ROI Statistics Manager"));
    // The order fixes the column numbers other code uses: 0 for the ROI number, 1 for the colour,
    // 2 for the statistics.
    roiList->setHeaderLabels({trStats("Roi #"), trStats("Color"), trStats("Statistics")});
    setTips(roiList, trStats("Press [Shift] or [Command] while clicking on items for multiple selection"));
    selectAllBut->setText(trStats("Select all"));
    setTips(selectAllBut, trStats("Select all ROI"));
    exportBut->setText(trStats("Save"));
    exportBut->setToolTip(trStats("Save ROI to a file"));
    exportBut->setWhatsThis(trStats("Save ROI to a File"));
    importBut->setText(trStats("Load"));
    importBut->setToolTip(trStats("Load ROI from file"));
    importBut->setWhatsThis(trStats("Load ROI from File"));
    graphBut->setText(trStats("Graph"));
    graphBut->setToolTip(trStats("Create or recall kinetic plot"));
    graphBut->setWhatsThis(trStats("Create or Recall Kinetic Plot"));
    // The 12 is part of the text and not derived from the limit in the code, so it has to be kept
    // equal to getMaxNbRois(), which the tests expect to be 12.
    maxLabel->setText(trStats("<qt><font color=\"#ff0000\" size=\"-1\">Max # of rois is 12</font></qt>"));
    textLabel1->setText(trStats("Assign statistics to selected regions:"));
    // Without the clear, a second run would append both entries again. Index 0 is "Add", which
    // matches the "+" set below, and index 1 is "Remove".
    actionsCBox->clear();
    actionsCBox->addItem(trStats("Add"));
    actionsCBox->addItem(trStats("Remove"));
    setTips(actionsCBox, trStats("Choose to add or remove statistics to selected ROI"));
    // Leaves "All stats" alone at index 0. The names of single statistics are not added by this
    // form, so they must be appended again after each run of this method.
    statsCBox->clear();
    statsCBox->addItem(trStats("All stats"));
    setTips(statsCBox, trStats("Choose statistics to be added or removed to selected ROI"));
    statOperatorBut->setText(trStats("+"));
    setTips(statOperatorBut, trStats("Apply Changes to Selected ROI"));
}

// Puts the plot in row 0 of the grid and one line of control groups in row 1: Tools, Custom Zoom,
// Options, X Axis and, at the right, Export. The controls are created before the plot, but the
// grid cells decide the place, not the order of creation.
void Ui_WPlotRegionStatBase::setupUi(QWidget* window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("WPlotRegionStatBase"));
    window->resize(1100, 700);
    const QFont font = sized(window, 12);
    window->setFont(font);
    // The window itself takes no focus; the plot accepts it on a click instead.
    window->setFocusPolicy(Qt::NoFocus);

    gridLayout = new QGridLayout(window);
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    hboxLayout = new QHBoxLayout();
    hboxLayout->setSpacing(6);
    hboxLayout->setObjectName(QStringLiteral("hboxLayout"));

    buttonGroup4 = new QGroupBox(window);
    buttonGroup4->setObjectName(QStringLiteral("buttonGroup4"));
    buttonGroup4->setFont(font);
    buttonGroup4->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    buttonGroup4->setFlat(false);
    auto* box4 = new QVBoxLayout(buttonGroup4);
    box4->setSpacing(6);
    box4->setContentsMargins(11, 11, 11, 11);
    gridLayout1 = new QGridLayout();
    gridLayout1->setObjectName(QStringLiteral("gridLayout1"));
    box4->addLayout(gridLayout1);
    // Keeps the tool buttons at the top of the group when the box is taller than they need.
    box4->setAlignment(gridLayout1, Qt::AlignTop);
    spacerItem = new QSpacerItem(16, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    // Buttons sit in the even columns 0, 2, 4 and 6 and spacers of fixed width in 1, 3 and 5,
    // which is why the cells can be filled out of order.
    gridLayout1->addItem(spacerItem, 0, 1);
    _refresh = toolButton(buttonGroup4, "_refresh", font);
    // The constructor of WPlotRegionStat replaces this icon and the three below with pictures from
    // the icon directory.
    _refresh->setIcon(QIcon(QStringLiteral("image0")));
    gridLayout1->addWidget(_refresh, 0, 0);
    _print = toolButton(buttonGroup4, "_print", font);
    _print->setIcon(QIcon(QStringLiteral("image1")));
    gridLayout1->addWidget(_print, 0, 2);
    _cursor = toolButton(buttonGroup4, "_cursor", font);
    _cursor->setEnabled(true);
    // Checkable, so that toggled() carries an on or off state. WPlotRegionStat keeps this button
    // and _zoomIn from being on together.
    _cursor->setCheckable(true);
    _cursor->setIcon(QIcon(QStringLiteral("image2")));
    gridLayout1->addWidget(_cursor, 0, 4);
    spacerItem1 = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gridLayout1->addItem(spacerItem1, 0, 3);
    spacerItem2 = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gridLayout1->addItem(spacerItem2, 0, 5);
    _zoomIn = toolButton(buttonGroup4, "_zoomIn", font);
    _zoomIn->setCheckable(true);
    _zoomIn->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _zoomIn->setIcon(QIcon(QStringLiteral("image3")));
    gridLayout1->addWidget(_zoomIn, 0, 6);
    hboxLayout->addWidget(buttonGroup4);

    groupBox3 = new QGroupBox(window);
    groupBox3->setObjectName(QStringLiteral("groupBox3"));
    groupBox3->setFont(font);
    groupBox3->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The width is a starting value that updateCustomZoom may raise when the limit fields grow;
    // the height stays at 130.
    groupBox3->setFixedSize(225, 130);
    groupBox3->setFlat(false);
    gridLayout2 = new QGridLayout(groupBox3);
    gridLayout2->setObjectName(QStringLiteral("gridLayout2"));
    gridLayout2->setHorizontalSpacing(5);
    gridLayout2->setVerticalSpacing(5);
    gridLayout2->setContentsMargins(5, 5, 5, 5);
    gridLayout3 = new QGridLayout();
    gridLayout3->setObjectName(QStringLiteral("gridLayout3"));
    gridLayout3->setHorizontalSpacing(2);
    gridLayout3->setVerticalSpacing(2);
    textLabel3 = new QLabel(groupBox3);
    textLabel3->setObjectName(QStringLiteral("textLabel3"));
    textLabel3->setFont(font);
    textLabel3->setWordWrap(false);
    gridLayout3->addWidget(textLabel3, 0, 0, 1, 2);
    // The upper limit goes to column 1 and the lower one to column 0, although the upper is
    // created first. The caption above spans both.
    _right = rangeBox(groupBox3, "_right", font);
    gridLayout3->addWidget(_right, 1, 1);
    _left = rangeBox(groupBox3, "_left", font);
    gridLayout3->addWidget(_left, 1, 0);
    gridLayout2->addLayout(gridLayout3, 0, 0);
    _customZoom = new QPushButton(groupBox3);
    _customZoom->setObjectName(QStringLiteral("_customZoom"));
    _customZoom->setFont(font);
    _customZoom->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Spans the X and the Y row, since one click applies the four limits together.
    gridLayout2->addWidget(_customZoom, 0, 1, 2, 1);
    gridLayout4 = new QGridLayout();
    gridLayout4->setObjectName(QStringLiteral("gridLayout4"));
    gridLayout4->setHorizontalSpacing(2);
    gridLayout4->setVerticalSpacing(2);
    _rightY = rangeBox(groupBox3, "_rightY", font);
    gridLayout4->addWidget(_rightY, 1, 1);
    textLabel3_2 = new QLabel(groupBox3);
    textLabel3_2->setObjectName(QStringLiteral("textLabel3_2"));
    textLabel3_2->setFont(font);
    textLabel3_2->setWordWrap(false);
    gridLayout4->addWidget(textLabel3_2, 0, 0, 1, 2);
    _leftY = rangeBox(groupBox3, "_leftY", font);
    gridLayout4->addWidget(_leftY, 1, 0);
    gridLayout2->addLayout(gridLayout4, 1, 0);
    hboxLayout->addWidget(groupBox3);

    hboxLayout1 = new QHBoxLayout();
    hboxLayout1->setSpacing(6);
    hboxLayout1->setObjectName(QStringLiteral("hboxLayout1"));
    groupBox1 = new QGroupBox(window);
    groupBox1->setObjectName(QStringLiteral("groupBox1"));
    groupBox1->setFont(font);
    groupBox1->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    groupBox1->setFlat(false);
    vboxLayout = new QVBoxLayout(groupBox1);
    vboxLayout->setSpacing(6);
    vboxLayout->setContentsMargins(11, 11, 11, 11);
    vboxLayout->setObjectName(QStringLiteral("vboxLayout"));
    _showGrid = new QCheckBox(groupBox1);
    _showGrid->setObjectName(QStringLiteral("_showGrid"));
    _showGrid->setFont(font);
    _showGrid->setChecked(false);
    vboxLayout->addWidget(_showGrid);
    _showMarkers = new QCheckBox(groupBox1);
    _showMarkers->setObjectName(QStringLiteral("_showMarkers"));
    _showMarkers->setFont(font);
    // Stays disabled until WPlotRegionStat::setup finds events to flag.
    _showMarkers->setEnabled(false);
    _showMarkers->setChecked(false);
    vboxLayout->addWidget(_showMarkers);
    hboxLayout1->addWidget(groupBox1);

    _xAxis = new QGroupBox(window);
    _xAxis->setObjectName(QStringLiteral("_xAxis"));
    _xAxis->setFont(font);
    _xAxis->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    _xAxis->setFlat(false);
    auto* boxX = new QVBoxLayout(_xAxis);
    boxX->setSpacing(6);
    boxX->setContentsMargins(11, 11, 11, 11);
    gridLayout5 = new QGridLayout();
    gridLayout5->setObjectName(QStringLiteral("gridLayout5"));
    boxX->addLayout(gridLayout5);
    boxX->setAlignment(gridLayout5, Qt::AlignTop);
    _relTime = new QRadioButton(_xAxis);
    _relTime->setObjectName(QStringLiteral("_relTime"));
    _relTime->setFont(font);
    gridLayout5->addWidget(_relTime, 0, 0);
    _frames = new QRadioButton(_xAxis);
    _frames->setObjectName(QStringLiteral("_frames"));
    _frames->setFont(font);
    gridLayout5->addWidget(_frames, 1, 0);
    _xAxisButtons = new QButtonGroup(_xAxis);
    _xAxisButtons->setObjectName(QStringLiteral("_xAxisButtons"));
    // Unchecked at start: exclusivity applies once one of them is checked.
    _xAxisButtons->setExclusive(false);
    _relTime->setChecked(false);
    _frames->setChecked(false);
    // The ids are 0 for time and 1 for frames, the reverse of the plot's xAxisCol, where 1 is time
    // and 0 is frames. Do not pass one where the other is expected.
    _xAxisButtons->addButton(_relTime, 0);
    _xAxisButtons->addButton(_frames, 1);
    _xAxisButtons->setExclusive(true);
    hboxLayout1->addWidget(_xAxis);
    hboxLayout->addLayout(hboxLayout1);

    // Absorbs the spare width and so pushes the Export group to the right edge.
    spacerItem3 = new QSpacerItem(61, 20, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    hboxLayout->addItem(spacerItem3);

    buttonGroup1 = new QGroupBox(window);
    buttonGroup1->setObjectName(QStringLiteral("buttonGroup1"));
    buttonGroup1->setFont(font);
    buttonGroup1->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    buttonGroup1->setFlat(false);
    auto* box1 = new QVBoxLayout(buttonGroup1);
    box1->setSpacing(6);
    box1->setContentsMargins(11, 11, 11, 11);
    gridLayout6 = new QGridLayout();
    gridLayout6->setObjectName(QStringLiteral("gridLayout6"));
    box1->addLayout(gridLayout6);
    box1->setAlignment(gridLayout6, Qt::AlignTop);
    spacerItem4 = new QSpacerItem(20, 20, QSizePolicy::Fixed, QSizePolicy::Minimum);
    gridLayout6->addItem(spacerItem4, 0, 1);
    _saveStats = new QPushButton(buttonGroup1);
    _saveStats->setObjectName(QStringLiteral("_saveStats"));
    _saveStats->setFont(font);
    _saveStats->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _saveStats->setMinimumSize(90, 20);
    gridLayout6->addWidget(_saveStats, 0, 2);
    _saveGraph = new QPushButton(buttonGroup1);
    _saveGraph->setObjectName(QStringLiteral("_saveGraph"));
    _saveGraph->setFont(font);
    _saveGraph->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _saveGraph->setMinimumSize(80, 20);
    gridLayout6->addWidget(_saveGraph, 0, 0);
    hboxLayout->addWidget(buttonGroup1);

    gridLayout->addLayout(hboxLayout, 1, 0);

    // The plot starts without a title, and _printClicked sets no document name while it stays
    // empty.
    _plot = new Plot(window, QString());
    _plot->setObjectName(QStringLiteral("_plot"));
    _plot->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    _plot->setFocusPolicy(Qt::ClickFocus);
    gridLayout->addWidget(_plot, 0, 0);

    retranslateUi(window);
    QMetaObject::connectSlotsByName(window);
}

// The title set here is overwritten by the WPlotRegionStat constructor, which adds the file name;
// a later run would drop that name until it is set again.
void Ui_WPlotRegionStatBase::retranslateUi(QWidget* window)
{
    window->setWindowTitle(trPlot("Kinetic Graph"));
    buttonGroup4->setTitle(trPlot("Tools"));
    // The tool buttons show an icon and no text, so their meaning rests on the tips. Those of
    // refresh and zoom are set by WPlotRegionStat, the other two here.
    _refresh->setText(QString());
    _print->setText(QString());
    setTips(_print, trPlot("Print graph"));
    _cursor->setText(QString());
    setTips(_cursor, trPlot("Display cursor on the graph"));
    _zoomIn->setText(QString());
    groupBox3->setTitle(trPlot("Custom Zoom"));
    textLabel3->setText(trPlot("<font size=\"-1\"><b>X Axis range : </b></font>"));
    _customZoom->setText(trPlot("Apply"));
    textLabel3_2->setText(trPlot("<font size=\"-1\"><b>Y Axis range : </b></font>"));
    groupBox1->setTitle(trPlot("Options"));
    _showGrid->setText(trPlot("Show grid"));
    _showMarkers->setText(trPlot("Show event flags"));
    _xAxis->setTitle(trPlot("X Axis"));
    _relTime->setText(trPlot("Relative Time (Sec)"));
    _frames->setText(trPlot("Frames"));
    buttonGroup1->setTitle(trPlot("Export"));
    _saveStats->setText(trPlot("Statistics"));
    _saveGraph->setText(trPlot("Graph"));
}
