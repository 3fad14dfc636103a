#ifndef QV_GLGUARDS_H
#define QV_GLGUARDS_H

namespace qv {

// Smooth lines (respectively points) with alpha blending for the guard's scope, for
// overlays drawn in a PCB_REDRAW hook; the previous enable states come back at the end.
// The OpenGL context of the redraw must be current.
class LineAntialiasingGuard
{
public:
    LineAntialiasingGuard();
    ~LineAntialiasingGuard();
    LineAntialiasingGuard(const LineAntialiasingGuard&) = delete;
    LineAntialiasingGuard& operator=(const LineAntialiasingGuard&) = delete;

private:
    bool _smooth;
    bool _blend;
};

class PointAntialiasingGuard
{
public:
    PointAntialiasingGuard();
    ~PointAntialiasingGuard();
    PointAntialiasingGuard(const PointAntialiasingGuard&) = delete;
    PointAntialiasingGuard& operator=(const PointAntialiasingGuard&) = delete;

private:
    bool _smooth;
    bool _blend;
};

} // namespace qv

#endif
