#ifndef QV_PLUGSEGMENTTOOL_H
#define QV_PLUGSEGMENTTOOL_H

#include "segment.h"

#include <libaddonapi/plugdatastorage.h>
#include <libaddonapi/plugintmpl.h>

#include <QColor>
#include <QPointer>
#include <list>
#include <map>
#include <memory>
#include <vector>

namespace qv {

class PluginGuiSegmentTool;
class WSegmentTool;

// File-type filters of the segment table export.
extern const QString CSV_US;
extern const QString CSV_FR;
extern const QString TEXT;

// Measures up to twelve segments in micrometres: in draw mode each press-drag-release
// lays down a new numbered segment, in edit mode an end of a segment is dragged. The
// segments are listed in a floating table window. Needs the movie's field of view.
class PlugSegmentTool : public PluginTmpl<PluginGuiSegmentTool>
{
    Q_OBJECT
public:
    enum State
    {
        NOTHING = 0,
        DRAWING = 1,
        RESIZING = 2
    };

    explicit PlugSegmentTool(PluginInterface* host);
    ~PlugSegmentTool() override;

    const char* plugName() const override { return "segmenttool"; }
    void getBelongedExclusionList(std::list<QString>& groups) override;
    void getRequiredExclusionList(std::list<QString>& groups) override;
    void init() override;
    void redraw() override;
    void closeMovie() override;
    void imageMouseMove() override;
    void imageMousePressLeft() override;
    void imageMouseReleaseLeft() override;

    // False without scale information (w and h untouched then).
    bool getFov(float& w, float& h);
    float imageWorldWidth();
    float imageWorldHeight();
    void renderText(float x, float y, const QString& text);

    void setDrawMode(State s) { _state = s; }
    State drawMode() const { return _state; }
    void initSegment(int id, const QColor& col);
    void addSegment(const std::shared_ptr<Segment>& segment) { _segList.push_back(segment); }
    int getNbSegments() const { return int(_segList.size()); }
    // The segment numbered id (1 .. count; ids below 1 give the first); null for an id
    // past the end or an empty list.
    Segment* getSegment(int id) const;
    // Ignored for an id that names no segment.
    void setSegmentColor(int id, const QColor& col);
    // Removes segment id and renumbers the following ones; its colour, invalid when id
    // names no segment.
    QColor removeSegment(int id);
    // The segment with an end within three screen pixels of (x, y), that end grabbed.
    Segment* getSegmentGrabbedHandle(float x, float y) const;

    WSegmentTool* window() const;

    // Writes the table (and, with snapshot, a PNG picture of the viewer beside it) to a
    // file the user chooses. Both are written under temporary names and moved into place
    // only when complete.
    void exportSegments(bool snapshot);
    void store(char dataDelim, char decDelim);

    std::shared_ptr<Segment> _segmentDrawn;
    Segment* _segmentMoved = nullptr;
    std::vector<std::shared_ptr<Segment>> _segList;
    State _state = NOTHING;
    QPointer<WSegmentTool> _wSegmentTool;
    float _xorg = 0.0f, _yorg = 0.0f;
    PlugDataStorage _store;
    char _dataDelim = ';';
    char _decimalDelim = ',';
    std::map<QString, std::pair<char, char>> _delimsMap;

protected:
    void _setTypedPlugin() override;
    void activateImpl(bool on) override;

private:
    Segment* _at(int id) const;
    void _clamp(float& x, float& y);
    bool _chooseFile(QString& fileName, QString& fileDef);
    bool _setDelimsFromFileDef(const QString& fileDef);
};

} // namespace qv

#endif
