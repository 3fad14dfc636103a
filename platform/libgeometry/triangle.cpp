/*
 * Parses the switch string, hands the points to the Delaunay code and copies the result from
 * vectors into malloc'ed arrays, because callers release the lists with free. Checks and
 * allocations all come before the first write to the output record, so an exception leaves that
 * record as it was. List pointers of the output other than the triangle and neighbour lists are
 * not written.
 */
#include <libgeometry/triangle.h>

#include "delaunaycore.h"

#include <libbasics/processingexception.h>
#include <libjournal/logthrow.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

qv::Logger* triangleLogger()
{
    static qv::Logger* const log = qv::Logger::logger("geometry.triangle");
    return log;
}

[[noreturn]] void refuse(const QString& message)
{
    QV_THROW(qv::ProcessingException, triangleLogger(), qv::IMPROCESS, QStringLiteral("TRIANGULATE_ARGS"), message, QString());
}

// Negative entries skip the shift so that the hull marker survives: with offset 1, {0, 4, -1}
// becomes {1, 5, -1}. An empty vector gives null without allocating.
int* mallocCopy(const std::vector<int>& values, int offset)
{
    if (values.empty())
        return nullptr;
    int* list = static_cast<int*>(std::malloc(values.size() * sizeof(int)));
    if (!list)
        throw std::bad_alloc();
    for (std::size_t i = 0; i < values.size(); ++i)
        list[i] = values[i] < 0 ? values[i] : values[i] + offset;
    return list;
}

} // namespace

void triangulate(const char* switches, triangulateio* in, triangulateio* out, triangulateio* /*vorout*/)
{
    if (!switches || !in || !out)
        refuse(QStringLiteral("triangulate: null switches or record."));
    bool zeroBased = false, withNeighbors = false;
    for (const char* s = switches; *s; ++s) {
        switch (*s) {
        case 'z': zeroBased = true; break;
        case 'n': withNeighbors = true; break;
        case 'N':
        case 'B':
        case 'Q': break;
        default:
            refuse(QStringLiteral("triangulate: unsupported switch '%1' in \"%2\".")
                       .arg(QLatin1Char(*s))
                       .arg(QString::fromLatin1(switches)));
        }
    }
    // Zero points with a null list is accepted.
    if (in->numberofpoints < 0 || (in->numberofpoints > 0 && !in->pointlist))
        refuse(QStringLiteral("triangulate: %1 points without a point list.").arg(in->numberofpoints));

    qv::detail::DelaunayMesh mesh;
    qv::detail::delaunayMesh(in->pointlist, in->numberofpoints, withNeighbors, mesh);

    const int offset = zeroBased ? 0 : 1;
    int* triangles = mallocCopy(mesh.triangles, offset);
    int* neighbors = nullptr;
    if (withNeighbors) {
        try {
            neighbors = mallocCopy(mesh.neighbors, offset);
        } catch (...) {
            // The triangle block is a raw pointer that nothing owns yet, so it would leak if the
            // second copy threw.
            std::free(triangles);
            throw;
        }
    }
    out->numberofpoints = in->numberofpoints;
    out->numberofpointattributes = 0;
    out->trianglelist = triangles;
    out->neighborlist = neighbors;
    // Three corner indices per triangle: 6 entries make 2 triangles.
    out->numberoftriangles = static_cast<int>(mesh.triangles.size() / 3);
    out->numberofcorners = 3;
    out->numberoftriangleattributes = 0;
    out->numberofsegments = 0;
    out->numberofholes = 0;
    out->numberofregions = 0;
    out->numberofedges = 0;
}
