/*
 * Declares the two forms as classes made of widget pointers and two methods. The pointers are null
 * until setupUi has run; from then on the widgets belong to the window passed in and are deleted
 * with it, not with the form object. Qt types are merely forward declared, so a source file that
 * works with a widget includes that widget's header itself.
 */
#ifndef QV_REGIONSTATS_UIFORMS_H
#define QV_REGIONSTATS_UIFORMS_H

// The two forms of the ROI statistics windows: widgets, sizes, layouts and texts only.
// Former list views are QTreeWidgets; button groups are QGroupBoxes, with a QButtonGroup
// where the buttons are exclusive.

class Plot;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpacerItem;
class QSpinBox;
class QToolButton;
class QTreeWidget;
class QVBoxLayout;
class QWidget;

class Ui_WRegionStatsBase
{
public:
    QGridLayout* gridLayout = nullptr;
    QTreeWidget* roiList = nullptr;
    QVBoxLayout* vboxLayout = nullptr;
    QPushButton* selectAllBut = nullptr;
    QSpacerItem* spacerItem = nullptr;
    QPushButton* exportBut = nullptr;
    QPushButton* importBut = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    QPushButton* graphBut = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QLabel* maxLabel = nullptr;
    QSpacerItem* spacerItem2 = nullptr;
    QLabel* textLabel1 = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QComboBox* actionsCBox = nullptr;
    QComboBox* statsCBox = nullptr;
    QPushButton* statOperatorBut = nullptr;
    QSpacerItem* spacerItem3 = nullptr;

    // Calls retranslateUi itself. A second call would build a second set of widgets and overwrite
    // the pointers to the first.
    void setupUi(QWidget* window);
    // Needs a finished setupUi, because it dereferences the pointers above. It also refills both
    // combo boxes from scratch.
    void retranslateUi(QWidget* window);
};

class Ui_WPlotRegionStatBase
{
public:
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* hboxLayout = nullptr;
    QGroupBox* buttonGroup4 = nullptr;
    QGridLayout* gridLayout1 = nullptr;
    QSpacerItem* spacerItem = nullptr;
    QToolButton* _refresh = nullptr;
    QToolButton* _print = nullptr;
    QToolButton* _cursor = nullptr;
    QSpacerItem* spacerItem1 = nullptr;
    QSpacerItem* spacerItem2 = nullptr;
    QToolButton* _zoomIn = nullptr;
    QGroupBox* groupBox3 = nullptr;
    QGridLayout* gridLayout2 = nullptr;
    QGridLayout* gridLayout3 = nullptr;
    QLabel* textLabel3 = nullptr;
    QSpinBox* _right = nullptr;
    QSpinBox* _left = nullptr;
    QPushButton* _customZoom = nullptr;
    QGridLayout* gridLayout4 = nullptr;
    QSpinBox* _rightY = nullptr;
    QLabel* textLabel3_2 = nullptr;
    QSpinBox* _leftY = nullptr;
    QHBoxLayout* hboxLayout1 = nullptr;
    QGroupBox* groupBox1 = nullptr;
    QVBoxLayout* vboxLayout = nullptr;
    QCheckBox* _showGrid = nullptr;
    QCheckBox* _showMarkers = nullptr;
    QGroupBox* _xAxis = nullptr;
    // Not a visible widget: it makes _relTime and _frames exclusive, while _xAxis is the frame
    // drawn around them.
    QButtonGroup* _xAxisButtons = nullptr;
    QGridLayout* gridLayout5 = nullptr;
    QRadioButton* _relTime = nullptr;
    QRadioButton* _frames = nullptr;
    QSpacerItem* spacerItem3 = nullptr;
    QGroupBox* buttonGroup1 = nullptr;
    QGridLayout* gridLayout6 = nullptr;
    QSpacerItem* spacerItem4 = nullptr;
    QPushButton* _saveStats = nullptr;
    QPushButton* _saveGraph = nullptr;
    Plot* _plot = nullptr;

    void setupUi(QWidget* window);
    void retranslateUi(QWidget* window);
};

namespace Ui {
// Adds nothing to its base; it offers the form under the Ui:: name customary for Qt forms.
class WRegionStatsBase : public Ui_WRegionStatsBase
{};
class WPlotRegionStatBase : public Ui_WPlotRegionStatBase
{};
} // namespace Ui

#endif
