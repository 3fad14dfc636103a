#ifndef QV_LIBGEOMETRY_DELAUNAYCORE_H
#define QV_LIBGEOMETRY_DELAUNAYCORE_H

// Private to libgeometry: the one triangulation behind triangulate() and qv::Delaunay.

#include <vector>

namespace qv {
namespace detail {

struct DelaunayMesh
{
    std::vector<int> triangles;      // three point indices per triangle, counter-clockwise
    std::vector<int> neighbors;      // per side opposite corner i: triangle index or -1 (hull)
    std::vector<int> representative; // per point: the first point index at its place
};

// Triangulates n points given as x, y pairs. Throws qv::ProcessingException (logged)
// on a non-finite coordinate.
void delaunayMesh(const double* xy, int n, bool withNeighbors, DelaunayMesh& mesh);

} // namespace detail
} // namespace qv

#endif
