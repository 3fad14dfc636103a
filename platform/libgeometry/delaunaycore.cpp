#include "delaunaycore.h"

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace qv {
namespace detail {

namespace {

Logger* logger()
{
    static Logger* const log = Logger::logger("geometry.delaunay");
    return log;
}

// Twice the signed area of (a, b, c), exact for the snapped coordinates (|v| < 2^31).
int orientation(std::int64_t ax, std::int64_t ay, std::int64_t bx, std::int64_t by, std::int64_t cx, std::int64_t cy)
{
    const __int128 d = static_cast<__int128>(bx - ax) * (cy - ay) - static_cast<__int128>(by - ay) * (cx - ax);
    return d > 0 ? 1 : (d < 0 ? -1 : 0);
}

// Neighbours by matching each side with the side of the other triangle that shares it:
// sides are bucketed by their smaller corner, and buckets are a few entries long.
void findNeighbors(int nbPoints, DelaunayMesh& mesh)
{
    const std::vector<int>& tri = mesh.triangles;
    const std::size_t nbSides = tri.size();
    mesh.neighbors.assign(nbSides, -1);
    std::vector<int> start(static_cast<std::size_t>(nbPoints) + 1, 0);
    auto sideEnds = [&tri](std::size_t side) {
        const std::size_t t = side / 3, i = side % 3;
        const int a = tri[3 * t + (i + 1) % 3], b = tri[3 * t + (i + 2) % 3];
        return std::make_pair(std::min(a, b), std::max(a, b));
    };
    for (std::size_t s = 0; s < nbSides; ++s)
        ++start[sideEnds(s).first + 1];
    for (int p = 0; p < nbPoints; ++p)
        start[p + 1] += start[p];
    std::vector<int> fill(start.begin(), start.end() - 1);
    std::vector<std::pair<int, int>> bucket(nbSides); // (larger corner, side)
    for (std::size_t s = 0; s < nbSides; ++s) {
        const auto ends = sideEnds(s);
        bucket[fill[ends.first]++] = std::make_pair(ends.second, static_cast<int>(s));
    }
    for (int p = 0; p < nbPoints; ++p) {
        for (int i = start[p]; i < start[p + 1]; ++i) {
            for (int j = i + 1; j < start[p + 1]; ++j) {
                if (bucket[i].first != bucket[j].first)
                    continue;
                const int si = bucket[i].second, sj = bucket[j].second;
                mesh.neighbors[si] = sj / 3;
                mesh.neighbors[sj] = si / 3;
            }
        }
    }
}

} // namespace

void delaunayMesh(const double* xy, int n, bool withNeighbors, DelaunayMesh& mesh)
{
    mesh.triangles.clear();
    mesh.neighbors.clear();
    mesh.representative.resize(n > 0 ? n : 0);
    if (n <= 0)
        return;

    double minX = xy[0], maxX = xy[0], minY = xy[1], maxY = xy[1];
    for (int i = 0; i < n; ++i) {
        const double x = xy[2 * i], y = xy[2 * i + 1];
        if (!std::isfinite(x) || !std::isfinite(y))
            QV_THROW(ProcessingException, logger(), IMPROCESS, QStringLiteral("DELAUNAY_NONFINITE"),
                     QStringLiteral("Delaunay triangulation: point %1 has a non-finite coordinate.").arg(i), QString());
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }

    // Snap to a grid of 2^30 steps per half-extent. The centre is a whole number and the
    // step a power of two, so integer (pixel) coordinates map exactly and co-circular
    // points stay co-circular.
    const double cx = std::floor(0.5 * (minX + maxX)), cy = std::floor(0.5 * (minY + maxY));
    const double halfExtent = std::max(std::max(maxX - cx, cx - minX), std::max(maxY - cy, cy - minY));
    int exponent = 0;
    if (halfExtent > 0)
        std::frexp(halfExtent, &exponent); // halfExtent < 2^exponent
    const int shift = 30 - exponent;
    std::vector<std::int32_t> ix(n), iy(n);
    std::vector<std::pair<std::uint64_t, int>> keys(n);
    for (int i = 0; i < n; ++i) {
        ix[i] = static_cast<std::int32_t>(std::llround(std::ldexp(xy[2 * i] - cx, shift)));
        iy[i] = static_cast<std::int32_t>(std::llround(std::ldexp(xy[2 * i + 1] - cy, shift)));
        const std::uint64_t kx = static_cast<std::uint32_t>(ix[i]) ^ 0x80000000u;
        const std::uint64_t ky = static_cast<std::uint32_t>(iy[i]) ^ 0x80000000u;
        keys[i] = std::make_pair((kx << 32) | ky, i);
    }
    std::sort(keys.begin(), keys.end());
    for (int k = 0; k < n; ++k) {
        const bool first = k == 0 || keys[k].first != keys[k - 1].first;
        mesh.representative[keys[k].second] = first ? keys[k].second : mesh.representative[keys[k - 1].second];
    }

    boost::polygon::voronoi_builder<int> builder;
    std::vector<int> siteToPoint;
    siteToPoint.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (mesh.representative[i] != i)
            continue;
        builder.insert_point(ix[i], iy[i]);
        siteToPoint.push_back(i);
    }
    boost::polygon::voronoi_diagram<double> diagram;
    builder.construct(&diagram);

    // Each Voronoi vertex is the centre of an empty circle through three or more sites:
    // its dual is a Delaunay triangle, or a co-circular polygon split by a fan.
    mesh.triangles.reserve(2 * siteToPoint.size() * 3);
    std::vector<int> polygon;
    for (const auto& vertex : diagram.vertices()) {
        polygon.clear();
        const auto* first = vertex.incident_edge();
        const auto* edge = first;
        do {
            polygon.push_back(siteToPoint[edge->cell()->source_index()]);
            edge = edge->rot_next();
        } while (edge != first);
        for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
            int a = polygon[0], b = polygon[k], c = polygon[k + 1];
            const int o = orientation(ix[a], iy[a], ix[b], iy[b], ix[c], iy[c]);
            if (o == 0)
                continue;
            if (o < 0)
                std::swap(b, c);
            mesh.triangles.push_back(a);
            mesh.triangles.push_back(b);
            mesh.triangles.push_back(c);
        }
    }
    if (withNeighbors)
        findNeighbors(n, mesh);
}

} // namespace detail
} // namespace qv
