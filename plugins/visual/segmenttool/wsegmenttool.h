/*
 * Joins the plug-in's list of segments to a table the user can act on. A draw is bracketed by
 * addSegmentInitialize and addSegmentFinalize, between which the list ignores mouse presses; the
 * other slots work on the selected row and pass the change to the plug-in by segment number.
 * Colours in use and colours still free are tracked here, not in the plug-in.
 */
#ifndef QV_WSEGMENTTOOL_H
#define QV_WSEGMENTTOOL_H

#include "plugsegmenttool.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class QtColorPicker;

namespace qv {

class ColorStack;
class NicedTimer;

// The segment table: number, colour swatch and length of each segment; draw and edit
// modes, removal, recolouring (right click in the colour column) and the 12-segment
// limit. Row p shows segment p.
class WSegmentTool : public QWidget
{
    Q_OBJECT
public:
    WSegmentTool(QWidget* parent, PlugSegmentTool* plug, Qt::WindowFlags fl);
    ~WSegmentTool() override;

    void updateItemLength(int id, float length);
    void addSegmentFinalize(int id, float length);
    void selectItemFromId(int id);
    void setActiveItem(QTreeWidgetItem* item);
    void enableItems(bool b);
    Segment* getSelectedSegment() const;

    QTreeWidget* segmentList;
    QLabel* maxLabel;
    QPushButton* removeBut;
    QGroupBox* mouseGroup;
    QRadioButton* drawRadio;
    QRadioButton* editRadio;
    QGroupBox* exportGroup;
    QCheckBox* screenBox;
    QPushButton* exportBut;
    QtColorPicker* colourProbe() const { return _colourProbe; }
    QMenu* colourPopup() const { return _popColourProbe; }
    const QStringList& segmentsColors() const { return _segmentsColors; }
    // Valid for the life of the window, which creates the stack in its constructor and deletes it
    // in its destructor.
    const ColorStack& colorStack() const { return *_colorStack; }

public slots:
    void addSegmentInitialize();
    void removeSelectedSegment();
    void currentSegmentChanged(QTreeWidgetItem* item);
    void displayColorPicker(QTreeWidgetItem* item, QPoint pos, int col);
    void setSelectionColor(QColor col);
    void exportClicked();
    void switchMouseMode(bool b);
    void _timeoutSelectColor();

protected:
    void closeEvent(QCloseEvent* ce) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _initColorPicker(QtColorPicker* picker, const QColor& c) const;
    void _addColorToStack(const QString& colorName);
    QTreeWidgetItem* _itemFromId(int id) const;

    // Used without a null check, already in the constructor, so it must be valid and outlive the
    // window's use.
    PlugSegmentTool* _plugin;
    ColorStack* _colorStack;
    // Colour names in use, one entry per segment; a name appears twice when two segments share it.
    QStringList _segmentsColors;
    QMenu* _popColourProbe;
    // Null until the colour popup is first opened, then replaced at each opening.
    QtColorPicker* _colourProbe = nullptr;
    NicedTimer* _timer;
    // True from addSegmentInitialize to addSegmentFinalize.
    bool _drawing = false;
};

} // namespace qv

#endif
