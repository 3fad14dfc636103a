#ifndef QV_LIBFIBREGAIN_TRIANGULATION_H
#define QV_LIBFIBREGAIN_TRIANGULATION_H

#include <boost/array.hpp>
#include <boost/gil/point.hpp>
#include <boost/range/begin.hpp>
#include <boost/range/end.hpp>
#include <boost/range/iterator_range.hpp>

#include <cstddef>
#include <utility>
#include <vector>

namespace qv {

// Delaunay graph of the fibre centres. Every per-fibre vector of the estimator is indexed
// by point index, every per-edge vector by edge index.
struct Triangulation
{
    // Point indices, in the order the geometry library returns them.
    std::vector<boost::array<int, 3>> triangles;
    // Every triangle side once, as (smaller, larger) index, sorted ascending.
    std::vector<std::pair<int, int>> edges;
    // Fibre centres in input order.
    std::vector<boost::gil::point2<double>> points;
    // One per point: on the border of the triangulation (after any widening).
    std::vector<bool> boundaryPointsMarkers;
};

// Fills an empty tri from fibre centres given as x0, y0, x1, y1, ... (an odd last value is
// ignored). Raises qv::ExRice when there are fewer than three centres or the centres give
// no triangle (all collinear or coinciding): the neighbour graph would be empty. Failures
// of the geometry library propagate unchanged.
void buildDelaunayTriangulationFromPointList(const boost::iterator_range<const float*>& fiberCenters,
                                             Triangulation& tri);

// Widens the border by erodeRadius edges: every point within erodeRadius edges of a
// border point becomes a border point. Nothing for erodeRadius <= 0.
void erodeTriangulationBorder(Triangulation& tri, int erodeRadius);

namespace detail {
std::vector<unsigned long> connectedComponentsSortedByDecreasingSize(unsigned long numVertices,
                                                                     const std::vector<std::pair<int, int>>& edges,
                                                                     std::vector<int>& componentMap);
} // namespace detail

// Labels the connected components of the graph (numVertices vertices, edges given as
// (int, int) pairs with indices below numVertices) by decreasing size: label 0 is a
// largest component. componentMap receives numVertices labels. Returns the size of each
// label. Components of equal size come in no fixed order.
template <class EdgeSequence, class ComponentMap>
std::vector<unsigned long> connectedComponentsSortedByDecreasingSize(unsigned long numVertices,
                                                                     const EdgeSequence& edges,
                                                                     ComponentMap&& componentMap)
{
    std::vector<std::pair<int, int>> edgeList;
    for (auto it = boost::begin(edges); it != boost::end(edges); ++it)
        edgeList.push_back(std::pair<int, int>(*it));
    std::vector<int> labels;
    std::vector<unsigned long> sizes = detail::connectedComponentsSortedByDecreasingSize(numVertices, edgeList, labels);
    for (unsigned long v = 0; v < numVertices; ++v)
        componentMap[v] = labels[v];
    return sizes;
}

// Gives every NaN entry of values that is linked through edges to a number the value of
// the nearest such entry (fewest edges; ties go to the entry reached first by a
// breadth-first walk that visits edges in their order). Numbers never change; NaN entries
// with no path to a number stay NaN. Edge indices must lie below values.size().
void replaceNanWithNearestNonNanValue(std::vector<float>& values, const std::vector<std::pair<int, int>>& edges);

// Reorders input so that input[i] holds the former input[permutation[i]]. permutation
// must be a permutation of 0 ... size − 1 of input's size; it is consumed (entries of
// visited cycles are set to 0).
template <class Input, class Permutation>
void applyPermutation(Input& input, Permutation& permutation)
{
    using std::swap;
    for (std::size_t i = 0; i < input.size(); ++i) {
        std::size_t p = permutation[i];
        if (p == i || p == 0)
            continue;
        std::size_t k = i;
        do {
            swap(input[k], input[p]);
            const std::size_t q = permutation[p];
            permutation[p] = 0;
            k = p;
            p = q;
        } while (p != i);
    }
}

} // namespace qv

#endif
