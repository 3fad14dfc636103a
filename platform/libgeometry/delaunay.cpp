#include <libgeometry/delaunay.h>

#include "delaunaycore.h"

namespace qv {

Delaunay::Delaunay() = default;
Delaunay::~Delaunay() = default;

std::vector<boost::array<int, 3>> Delaunay::Compute(const std::vector<double>& coordinates)
{
    const int n = static_cast<int>(coordinates.size() / 2);
    detail::DelaunayMesh mesh;
    detail::delaunayMesh(coordinates.data(), n, true, mesh);

    const std::size_t nbTriangles = mesh.triangles.size() / 3;
    std::vector<boost::array<int, 3>> triangles(nbTriangles);
    std::vector<bool> inTriangle(n, false);
    m_siteisonborder.assign(n, false);
    for (std::size_t t = 0; t < nbTriangles; ++t) {
        for (int i = 0; i < 3; ++i) {
            triangles[t][i] = mesh.triangles[3 * t + i];
            inTriangle[triangles[t][i]] = true;
            if (mesh.neighbors[3 * t + i] < 0) {
                m_siteisonborder[mesh.triangles[3 * t + (i + 1) % 3]] = true;
                m_siteisonborder[mesh.triangles[3 * t + (i + 2) % 3]] = true;
            }
        }
    }
    for (int p = 0; p < n; ++p) {
        const int first = mesh.representative[p];
        if (first != p)
            m_siteisonborder[p] = m_siteisonborder[first];
        else if (!inTriangle[p])
            m_siteisonborder[p] = true;
    }
    return triangles;
}

} // namespace qv
