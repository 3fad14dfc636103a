#ifndef QV_LIBGEOMETRY_DELAUNAY_H
#define QV_LIBGEOMETRY_DELAUNAY_H

#include <boost/array.hpp>

#include <vector>

namespace qv {

// Delaunay triangulation of a point list given as x0, y0, x1, y1, ... (an odd last
// value is ignored). Same rules as triangulate() in triangle.h: counter-clockwise
// triangles of point indices, coinciding points keep the first index, collinear input
// gives no triangle.
class Delaunay
{
public:
    Delaunay();
    ~Delaunay();

    std::vector<boost::array<int, 3>> Compute(const std::vector<double>& coordinates);

    // After Compute, one flag per input point: true for a corner of a convex-hull side
    // and for a point in no triangle (collinear input); a coinciding point takes the
    // flag of the first point at its place.
    std::vector<bool> m_siteisonborder;
};

} // namespace qv

#endif
