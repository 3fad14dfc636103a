/*
 * Lets the user draw several straight segments on the image, drag their ends and export them as a
 * table with an optional picture. _state decides what a left press does: DRAWING starts a segment,
 * RESIZING grabs a handle of an existing one, and otherwise the press is ignored. The segment
 * being drawn lives in _segmentDrawn and is handed to the list on release. The tool window shows
 * the segments as rows and is told about each step; the two sides refer to a segment by its id,
 * which is its position in _segList plus one.
 */
#include "plugsegmenttool.h"
#include "pluginguisegmenttool.h"
#include "wsegmenttool.h"

#include <libaddonapi/glguards.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/safeimagesave.h>
#include <libcontrols/savefiledialog.h>
#include <libutilkit/datatableswriter.h>
#include <libutilkit/stringmanip.h>
#include <libutilkit/wsetexportdelims.h>

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

namespace qv {

// These texts are both the filters offered in the save dialog and the values that
// _setDelimsFromFileDef compares with the user's choice, so they must match exactly.
const QString CSV_US = QStringLiteral("CSV (delimiter : comma) (*.csv)");
const QString CSV_FR = QStringLiteral("CSV (delimiter : semi-colons) (*.csv)");
const QString TEXT = QStringLiteral("TEXT (delimiter : customizable) (*.txt)");

PlugSegmentTool::PlugSegmentTool(PluginInterface* host) : PluginTmpl(host), _store(std::string("segmenttool"))
{
    // First the field delimiter, then the decimal mark: the values 1.5 and 2 are meant to read
    // 1.5,2 here and 1,5;2 in the entry below. TEXT has no entry because its delimiters are asked
    // for.
    _delimsMap[CSV_US] = {',', '.'};
    _delimsMap[CSV_FR] = {';', ','};
}

PlugSegmentTool::~PlugSegmentTool()
{
    // The window belongs to the widget tree but calls back into this plug-in.
    delete _wSegmentTool.data();
}

void PlugSegmentTool::getBelongedExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugSegmentTool::getRequiredExclusionList(std::list<QString>& groups) { groups = {QStringLiteral("roi")}; }

void PlugSegmentTool::init() {}

void PlugSegmentTool::_setTypedPlugin()
{
    if (_gui)
        _gui->setPlugin(this);
}

WSegmentTool* PlugSegmentTool::window() const { return _wSegmentTool.data(); }

bool PlugSegmentTool::getFov(float& w, float& h) { return _parent->getFov(w, h); }

float PlugSegmentTool::imageWorldWidth() { return _parent->imageWorldWidth(); }

float PlugSegmentTool::imageWorldHeight() { return _parent->imageWorldHeight(); }

void PlugSegmentTool::renderText(float x, float y, const QString& text) { _parent->renderText(x, y, 0, text, QFont()); }

void PlugSegmentTool::closeMovie() { activate(false); }

void PlugSegmentTool::activateImpl(bool on)
{
    if (on) {
        if (_parent->getEnvironment() == QLatin1String("acquisition")) {
            DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                               tr("You cannot use this plugin on the acquisition viewer."),
                                               QMessageBox::Ok, QMessageBox::Ok);
            // The return matters: without it the window would open and the callbacks would be
            // registered after the switch off.
            activate(false);
            return;
        }
        // Lengths in micrometres need the field of view.
        float w = 0.0f, h = 0.0f;
        if (!_parent->getFov(w, h)) {
            DialogService::instance()->warning(QApplication::activeWindow(), tr("Warning!"),
                                               tr("Scale information not available."), QMessageBox::Ok,
                                               QMessageBox::Ok);
            activate(false);
            return;
        }
        // Created at the first activation and reused afterwards, so the title keeps the movie name
        // from that moment.
        if (!_wSegmentTool) {
            _wSegmentTool = new WSegmentTool(QApplication::activeWindow(), this, Qt::Tool);
            addFloatWindow(_wSegmentTool);
            _wSegmentTool->setWindowTitle(QStringLiteral("Collect Multiple Dimensions [") +
                                          _parent->getMovieFileName(true) + QStringLiteral("]"));
        }
        _wSegmentTool->show();
        _wSegmentTool->setFocus(Qt::OtherFocusReason);
        for (PlugCallbackType t : {PCB_REDRAW, PCB_CLOSEMOVIE, PCB_IMGMOUSEPRESSLEFT})
            registerCallback(t, false);
    } else {
        for (PlugCallbackType t : {PCB_REDRAW, PCB_CLOSEMOVIE, PCB_IMGMOUSEPRESSLEFT})
            removeCallback(t);
        // Hidden, not deleted: the window and the segments are still there at the next activation.
        if (_wSegmentTool)
            _wSegmentTool->hide();
    }
    if (_gui)
        _gui->updateGuiState();
    _parent->requireRedrawImage();
}

// Prepares a segment without handles and switches to drawing. It replaces an unfinished one and
// stays out of _segList until the mouse is released.
void PlugSegmentTool::initSegment(int id, const QColor& col)
{
    _segmentDrawn = std::make_shared<Segment>(this, id);
    _segmentDrawn->setColor(col);
    _state = DRAWING;
    registerCallback(PCB_IMGMOUSEPRESSLEFT, false);
}

// Maps an id, counted from 1, to its segment. With three segments, id 3 gives index 2 and id 4
// gives null; ids below 1 are raised to 1 and give the first segment. The list keeps ownership, so
// the pointer must not be held past a removal.
Segment* PlugSegmentTool::_at(int id) const
{
    if (_segList.empty() || id > int(_segList.size()))
        return nullptr;
    return _segList[std::size_t(std::max(id, 1) - 1)].get();
}

Segment* PlugSegmentTool::getSegment(int id) const { return _at(id); }

void PlugSegmentTool::setSegmentColor(int id, const QColor& col)
{
    if (Segment* s = _at(id)) {
        s->setColor(col);
        _parent->requireRedrawImage();
    }
}

// Gives back the colour of the removed segment, or an invalid QColor if the id is out of range.
// Unlike _at, it does not raise low ids to 1, so a wrong id removes nothing.
QColor PlugSegmentTool::removeSegment(int id)
{
    if (id < 1 || id > int(_segList.size()))
        return QColor();
    // Copied now, because erasing may destroy the segment.
    const QColor col = _segList[std::size_t(id - 1)]->_col;
    // _segmentMoved does not own its segment and would be left dangling by the erase.
    if (_segmentMoved == _segList[std::size_t(id - 1)].get())
        _segmentMoved = nullptr;
    _segList.erase(_segList.begin() + (id - 1));
    // Keeps each id equal to position plus one: removing 2 from 1, 2, 3, 4 turns 3 and 4 into 2
    // and 3.
    for (std::size_t i = std::size_t(id - 1); i < _segList.size(); ++i)
        _segList[i]->setId(int(i) + 1);
    _parent->requireRedrawImage();
    return col;
}

// Finds the first segment in list order with a handle near the point, or null. The reach is three
// screen pixels converted to world units, so grabbing feels the same at any zoom.
Segment* PlugSegmentTool::getSegmentGrabbedHandle(float x, float y) const
{
    float x0 = 0.0f, y0 = 0.0f, rx = 0.0f, ry = 0.0f;
    _parent->screenToWorld(0, 0, x0, y0);
    _parent->screenToWorld(3, 3, rx, ry);
    // Subtracting the converted origin removes the view's offset and leaves a plain length. At 0.5
    // world units per pixel the reach is 1.5; if the axes differ, the larger one counts.
    const float tol = std::max(std::fabs(rx - x0), std::fabs(ry - y0));
    for (const auto& s : _segList)
        if (s->grabHandle(x, y, tol))
            return s.get();
    return nullptr;
}

void PlugSegmentTool::_clamp(float& x, float& y)
{
    x = std::max(0.0f, std::min(x, imageWorldWidth()));
    y = std::max(0.0f, std::min(y, imageWorldHeight()));
}

void PlugSegmentTool::imageMousePressLeft()
{
    if (_parent->getRenderEngineDescriptor().type == RE_IMAGE_HEIGHTFIELD)
        return;
    const float x = _parent->getImageMouseX();
    const float y = _parent->getImageMouseY();
    if (_state == DRAWING) {
        // A new segment must start inside the image, borders included; a drag that leaves it later
        // is clamped instead.
        if (x < 0.0f || x > imageWorldWidth() || y < 0.0f || y > imageWorldHeight())
            return;
        // Cleared first, so that the test after the window's call shows whether a new segment was
        // set up through initSegment. If not, the press has no effect.
        _segmentDrawn.reset();
        if (_wSegmentTool)
            _wSegmentTool->addSegmentInitialize();
        if (!_segmentDrawn)
            return;
        // Both ends start at the press point, so the segment has no length until imageMouseMove
        // moves a handle.
        _segmentDrawn->addHandle(x, y);
        _segmentDrawn->addHandle(x, y);
    } else if (_state == RESIZING) {
        // A press away from the handles ends here, before the drag callbacks are registered.
        _segmentMoved = getSegmentGrabbedHandle(x, y);
        if (!_segmentMoved)
            return;
        // Makes the window's selected row follow the segment grabbed in the image.
        if (_wSegmentTool)
            _wSegmentTool->selectItemFromId(_segmentMoved->_id);
        _xorg = x;
        _yorg = y;
    } else {
        return;
    }
    // Reached only with a segment being drawn or held, so a press that starts no drag does not ask
    // for move events.
    registerCallback(PCB_IMGMOUSEMOVE, false);
    registerCallback(PCB_IMGMOUSERELEASELEFT, false);
    _parent->requireRedrawImage();
}

void PlugSegmentTool::imageMouseMove()
{
    float x = _parent->getImageMouseX();
    float y = _parent->getImageMouseY();
    // Keeps the dragged end on the image even when the pointer leaves it.
    _clamp(x, y);
    // Stays null when the current state has no segment in hand, and the move is then ignored.
    Segment* s = nullptr;
    if (_state == DRAWING && _segmentDrawn)
        s = _segmentDrawn.get();
    else if (_state == RESIZING && _segmentMoved)
        s = _segmentMoved;
    if (!s)
        return;
    // Comes before the window update, which reads the length after the move.
    s->moveHandle(x, y);
    if (_wSegmentTool)
        _wSegmentTool->updateItemLength(s->_id, s->_length);
    _parent->requireRedrawImage();
}

void PlugSegmentTool::imageMouseReleaseLeft()
{
    if (_state == DRAWING && _segmentDrawn) {
        addSegment(_segmentDrawn);
        // Keeps the segment alive for the window call below. _segmentDrawn is emptied before that
        // call, so a segment the window might prepare in it would not be wiped.
        const std::shared_ptr<Segment> s = _segmentDrawn;
        _segmentDrawn.reset();
        if (_wSegmentTool)
            _wSegmentTool->addSegmentFinalize(s->_id, s->_length);
        removeCallback(PCB_IMGMOUSEMOVE);
        removeCallback(PCB_IMGMOUSERELEASELEFT);
        _parent->requireRedrawImage();
    } else if (_state == RESIZING) {
        // Just lets go of the segment; it never left _segList while being dragged.
        _segmentMoved = nullptr;
        _parent->requireRedrawImage();
    }
}

// Makes the delimiters current and also saves them, so the next TEXT export can offer them again.
void PlugSegmentTool::store(char dataDelim, char decDelim)
{
    _dataDelim = dataDelim;
    _decimalDelim = decDelim;
    _store.attributeChunk().set(QStringLiteral("data"), dataDelim);
    _store.attributeChunk().set(QStringLiteral("decimal"), decDelim);
    _store.save();
}

// Sets both delimiters from the chosen filter. The result is false only when the user cancels the
// delimiter dialog, which ends the export before a file is opened.
bool PlugSegmentTool::_setDelimsFromFileDef(const QString& fileDef)
{
    const auto it = _delimsMap.find(fileDef);
    if (it != _delimsMap.end()) {
        _dataDelim = it->second.first;
        _decimalDelim = it->second.second;
        return true;
    }
    if (fileDef == TEXT) {
        // The saved pair is read first so that the dialog opens with the last choice.
        _store.attributeChunk().get(QStringLiteral("data"), _dataDelim);
        _store.attributeChunk().get(QStringLiteral("decimal"), _decimalDelim);
        WSetExportDelims dlg(_wSegmentTool, true);
        dlg.setWindowFlags(Qt::Tool);
        dlg.setCurrentDelims(_dataDelim, _decimalDelim);
        if (!dlg.run(_dataDelim, _decimalDelim))
            return false;
        store(_dataDelim, _decimalDelim);
        return true;
    }
    // An unknown filter text gets the same pair as CSV_FR.
    _dataDelim = ';';
    _decimalDelim = ',';
    return true;
}

// Asks for the target file and, through the chosen filter, also sets the delimiters that
// exportSegments hands to the writer. False means that one of the two dialogs was cancelled.
bool PlugSegmentTool::_chooseFile(QString& fileName, QString& fileDef)
{
    unsigned frame = 0;
    _parent->getCurrNumFrame(frame);
    QString def = _parent->getMovieFileName(false);
    def.remove(QRegularExpression(QStringLiteral("\\.zrv"), QRegularExpression::CaseInsensitiveOption));
    // Frames are counted from 0 but shown from 1: cell.zrv at frame 0 suggests
    // cell_frame1_segments.csv.
    def += QStringLiteral("_frame") + QString::number(frame + 1) + QStringLiteral("_segments.csv");
    const QString filters = QStringList {CSV_FR, CSV_US, TEXT}.join(QStringLiteral(";;"));
    SaveFileDialog dialog(_wSegmentTool, QStringLiteral("Save"), def, filters, QStringLiteral("CSV"),
                          QFileDialog::AnyFile, QFileDialog::AcceptSave);
    QString ext;
    if (!dialog.run(fileName, ext, fileDef))
        return false;
    return _setDelimsFromFileDef(fileDef);
}

// Writes one row per list entry and, if asked, a picture of the viewer beside the table. A failed
// table ends the export with a warning; a failed picture is reported but leaves the table in
// place.
void PlugSegmentTool::exportSegments(bool snapshot)
{
    if (!_wSegmentTool)
        return;
    QString fileName, fileDef;
    if (!_chooseFile(fileName, fileDef))
        return;
    QWidget* win = _wSegmentTool;
    QTreeWidget* list = _wSegmentTool->segmentList;
    DataTablesWriter writer(_dataDelim, _decimalDelim);
    bool ok = writer.open(fileName);
    if (ok) {
        // Columns 0 and 2 of the window's list are exported and column 1 is left out; the end
        // coordinates are added from the segments themselves.
        ok = writer.writeRow({list->headerItem()->text(0), list->headerItem()->text(2), QStringLiteral("End 1(x)"),
                              QStringLiteral("End 1(y)"), QStringLiteral("End 2(x)"), QStringLiteral("End 2(y)")});
        for (int i = 0; ok && i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
            // Column 0 holds the id. If it finds no segment, the four coordinates stay 0.
            if (const Segment* s = getSegment(item->text(0).toInt()))
                s->getEnds(x1, y1, x2, y2);
            QStringList row {item->text(0), item->text(2)};
            for (float v : {x1, y1, x2, y2})
                row << QStringLiteral("%1").arg(double(v), 0, 'f', 3);
            ok = writer.writeRow(row);
        }
        // close() stands on the left so that it runs even after a failed row; the other way round,
        // a false ok would skip it.
        ok = writer.close() && ok;
    }
    if (!ok) {
        DialogService::instance()->warning(win, tr("Error"), tr("Cannot open the file for writing."), QMessageBox::Ok);
        return;
    }
    _parent->notifyFileSystemModification(fileName);
    bool pictureSaved = false;
    if (snapshot) {
        // Swaps the last three characters and keeps the dot, so a.csv becomes a.png. This counts
        // on an extension of three letters.
        const QString picture = fileName.left(fileName.size() - 3) + QStringLiteral("png");
        const QImage image = _parent->grabViewerImage(0);
        pictureSaved = saveImageSafely(image, picture, "PNG");
        if (pictureSaved)
            _parent->notifyFileSystemModification(picture);
        else
            DialogService::instance()->warning(win, QString(),
                                               QStringLiteral("Snapshot %1 saving failed.")
                                                   .arg(StringManip::formatPath(QFileInfo(picture).fileName(), false)),
                                               QMessageBox::Ok);
    }
    // Says "Files" only if the picture was saved too; otherwise it names the table alone.
    DialogService::instance()->information(
        win, QString(),
        QStringLiteral("%1 successfully saved.")
            .arg(pictureSaved ? QStringLiteral("Files")
                              : StringManip::formatPath(QFileInfo(fileName).fileName(), false)),
        QMessageBox::Ok);
    _parent->notifyFileSystemModification(fileName);
    win->setFocus(Qt::OtherFocusReason);
}

void PlugSegmentTool::redraw()
{
    // The guards are named objects so that they last to the end of the method and cover all the
    // drawing below; unnamed ones would be gone at once.
    const PointAntialiasingGuard points;
    const LineAntialiasingGuard lines;
    // The segment being drawn is not in _segList yet, so the loop below would miss it.
    if (_state == DRAWING && _segmentDrawn)
        _segmentDrawn->redraw();
    for (const auto& s : _segList)
        s->redraw();
}

} // namespace qv
