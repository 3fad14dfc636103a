/*
 * Builds the neighbour graph of the fibre centres and runs graph algorithms on it. The Delaunay
 * step fills triangles, edges, points and border flags; widening the border then works on those
 * edges and flags, so it has to come after. Component labelling and NaN filling need only an edge
 * list and build a temporary Boost graph from it on each call. Point indices tie everything
 * together: an edge, a flag and a per-fibre value with the same index refer to the same fibre.
 */
#include <libfibregain/triangulation.h>

#include <libfibregain/exrice.h>
#include <libgeometry/delaunay.h>
#include <libjournal/logthrow.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>
#include <boost/graph/connected_components.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qv {

namespace {

Logger* triangulationLogger()
{
    static Logger* const log = Logger::logger("rice.triangulation");
    return log;
}

typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS> Graph;

} // namespace

namespace detail {

// Copies the value of the vertex a tree edge starts from; the virtual source (the last
// vertex) passes nothing, its neighbours keep their own values.
class bfs_nan_visitor : public boost::default_bfs_visitor
{
public:
    // Boost passes visitors by value; holding a pointer lets each copy write to the same vector.
    bfs_nan_visitor(std::vector<float>& values) : m_values(&values) {}

    template <class Edge, class G>
    void tree_edge(Edge e, const G& g) const
    {
        // Breadth-first search hands over edges as seen from the vertex being examined, so the
        // source is the one reached earlier and its value is already final.
        const std::size_t u = boost::source(e, g);
        const std::size_t v = boost::target(e, g);
        if (u < m_values->size())
            (*m_values)[v] = (*m_values)[u];
    }

private:
    std::vector<float>* m_values;
};

std::vector<unsigned long> connectedComponentsSortedByDecreasingSize(unsigned long numVertices,
                                                                     const std::vector<std::pair<int, int>>& edges,
                                                                     std::vector<int>& componentMap)
{
    // Edge indices must lie below numVertices: add_edge enlarges a vecS graph for larger ones, and
    // componentMap would then be too short for the labels.
    Graph g(numVertices);
    for (const auto& e : edges)
        boost::add_edge(e.first, e.second, g);
    componentMap.assign(numVertices, 0);
    const int ncomp = numVertices == 0 ? 0 : boost::connected_components(g, componentMap.data());

    std::vector<unsigned long> compSize(ncomp, 0);
    for (int label : componentMap)
        ++compSize[label];

    // compIdx lists the old labels by rank, and lut is its inverse, from old label to rank. Sizes
    // {1, 4, 2} give compIdx {1, 2, 0}, lut {2, 0, 1} and returned sizes {4, 2, 1}.
    std::vector<unsigned long> compIdx(ncomp);
    std::iota(compIdx.begin(), compIdx.end(), 0ul);
    std::sort(compIdx.begin(), compIdx.end(),
              [&](unsigned long a, unsigned long b) { return compSize[a] > compSize[b]; });
    std::vector<int> lut(ncomp);
    for (int r = 0; r < ncomp; ++r)
        lut[compIdx[r]] = r;
    for (int& label : componentMap)
        label = lut[label];
    // Comes last because it overwrites compIdx, which the building of lut still needs.
    applyPermutation(compSize, compIdx);
    return compSize;
}

} // namespace detail

void buildDelaunayTriangulationFromPointList(const boost::iterator_range<const float*>& fiberCenters,
                                             Triangulation& tri)
{
    // Triangles and border flags are replaced further down but edges and points are appended,
    // hence the need for an empty tri. Both ExRice cases are raised before tri is changed.
    const std::vector<double> points(fiberCenters.begin(), fiberCenters.end());
    const std::size_t nbPoints = points.size() / 2;
    if (nbPoints < 3)
        QV_THROW(ExRice, triangulationLogger(), IMPROCESS, QString(),
                 QStringLiteral("Fibre triangulation needs at least 3 fibre centres, got %1.").arg(nbPoints),
                 QString());

    {
        Delaunay delaunay;
        std::vector<boost::array<int, 3>> triangles = delaunay.Compute(points);
        if (triangles.empty())
            QV_THROW(ExRice, triangulationLogger(), IMPROCESS, QString(),
                     QStringLiteral("The %1 fibre centres give no triangle (collinear or coinciding).").arg(nbPoints),
                     QString());
        tri.triangles = std::move(triangles);
        tri.boundaryPointsMarkers = delaunay.m_siteisonborder;
    }

    // A side shared by two triangles arrives twice. Putting the smaller index first makes both
    // copies equal, and sorting makes them adjacent for unique. Triangles {0, 1, 2} and {2, 1, 3}
    // give six sides and five edges.
    tri.edges.reserve(tri.edges.size() + 3 * tri.triangles.size());
    for (const auto& t : tri.triangles) {
        tri.edges.emplace_back(std::min(t[0], t[1]), std::max(t[0], t[1]));
        tri.edges.emplace_back(std::min(t[0], t[2]), std::max(t[0], t[2]));
        tri.edges.emplace_back(std::min(t[1], t[2]), std::max(t[1], t[2]));
    }
    std::sort(tri.edges.begin(), tri.edges.end());
    tri.edges.erase(std::unique(tri.edges.begin(), tri.edges.end()), tri.edges.end());

    tri.points.reserve(tri.points.size() + nbPoints);
    for (std::size_t k = 0; k < nbPoints; ++k)
        tri.points.emplace_back(points[2 * k], points[2 * k + 1]);
}

void erodeTriangulationBorder(Triangulation& tri, int erodeRadius)
{
    std::vector<int> edgeMarkers(tri.edges.size(), 0);
    for (int r = 0; r < erodeRadius; ++r) {
        // Edges are marked in a pass of their own, before any point changes, so the border grows
        // by exactly one edge per round. With edges (0,1), (1,2), (2,3) and only point 0 on the
        // border, one round adds point 1; a single combined pass would run on to point 3.
        for (std::size_t k = 0; k < tri.edges.size(); ++k) {
            const auto& e = tri.edges[k];
            if (tri.boundaryPointsMarkers[e.first] || tri.boundaryPointsMarkers[e.second])
                edgeMarkers[k] = 1;
        }
        for (std::size_t k = 0; k < tri.edges.size(); ++k) {
            if (edgeMarkers[k] == 1) {
                tri.boundaryPointsMarkers[tri.edges[k].first] = true;
                tri.boundaryPointsMarkers[tri.edges[k].second] = true;
            }
        }
    }
}

void replaceNanWithNearestNonNanValue(std::vector<float>& values, const std::vector<std::pair<int, int>>& edges)
{
    const std::size_t n = values.size();
    // The extra vertex n is a virtual source joined to the numbers that border a NaN, so one
    // search spreads from all of them at once.
    Graph g(n + 1);
    for (const auto& e : edges) {
        const bool iNumber = !std::isnan(values[e.first]);
        const bool jNumber = !std::isnan(values[e.second]);
        if (iNumber && jNumber)
            continue;
        // Edges between two numbers are left out since they carry nothing. A number next to
        // several NaN entries is joined to n repeatedly, which is harmless because a vertex is
        // discovered only once.
        boost::add_edge(e.first, e.second, g);
        if (iNumber)
            boost::add_edge(n, e.first, g);
        else if (jNumber)
            boost::add_edge(n, e.second, g);
    }
    // All linked numbers are discovered from n before any NaN entry is examined, so no number is
    // overwritten. With values {5, NaN, NaN} and edges (0,1), (1,2), the walk 3, 0, 1, 2 passes 5
    // to entry 1 and from there to entry 2.
    boost::breadth_first_search(g, boost::vertex(n, g), boost::visitor(detail::bfs_nan_visitor(values)));
}

} // namespace qv
