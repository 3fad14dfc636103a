#ifndef QV_SEGMENT_H
#define QV_SEGMENT_H

#include <libaddonapi/roi.h>

#include <QColor>
#include <cstdint>
#include <vector>

namespace qv {

class PlugSegmentTool;

struct Vect2f
{
    float x = 0.0f;
    float y = 0.0f;
};

// One measured segment: two draggable ends (handle 0 and 1) in world coordinates and its
// length in micrometres rounded to one decimal. Owned by the segment plug-in through
// shared pointers; never copied. GUI thread only.
class Segment
{
public:
    Segment(PlugSegmentTool* owner, int id);
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    void setColor(const QColor& col);
    void setId(int id) { _id = id; }
    void addHandle(float x, float y);
    void moveHandle(float x, float y);
    void translate(float dx, float dy);
    bool grabHandle(int n);
    // Selects the first end within handleSize on both axes (strict); false when none.
    bool grabHandle(float x, float y, float handleSize);
    // Ends not yet placed read as 0.
    void getEnds(float& x1, float& y1, float& x2, float& y2) const;
    void updateShapePoints();
    void _updateShape() { updateShapePoints(); }
    // Needs both ends and the owner's field of view; 0 otherwise.
    void computeLength();
    void redraw();

    int _id;
    std::uint32_t _nbUserHandles = 0;
    std::uint32_t _nbAutoHandles = 0;
    std::uint32_t _nbShapePoints = 0;
    std::vector<Vect2f> _shapePoints;
    HandleEngine _hEngine;
    QColor _col;
    float _r = 0.0f, _g = 0.0f, _b = 0.0f;
    float _length = 0.0f;
    PlugSegmentTool* _segMan;
};

} // namespace qv

#endif
