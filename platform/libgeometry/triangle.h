#ifndef QV_LIBGEOMETRY_TRIANGLE_H
#define QV_LIBGEOMETRY_TRIANGLE_H

// Delaunay triangulation with the calling convention of the Triangle mesh generator:
// the caller fills `in` (pointlist as x, y doubles allocated with malloc, numberofpoints),
// sets every list of `out` to null, calls triangulate and releases every list of both
// records with free.
//
// Switches understood: z (indices from 0, else from 1), n (neighbour list), and N, B, Q,
// which are always in force here (no output points, no boundary markers, no console
// output). Any other letter is refused.
//
// Output: numberoftriangles T, trianglelist of 3T point indices, counter-clockwise;
// with n, neighborlist of 3T entries, entry 3t + i being the triangle opposite corner i
// of triangle t, or -1 where that side lies on the convex hull. The triangles cover the
// convex hull and are Delaunay: no point lies strictly inside a circumcircle. Points that
// coincide keep only their first index; collinear input gives no triangle; four or more
// points on one empty circle are split into triangles by a fan. Coordinates are snapped
// to a power-of-two grid of about 2^30 steps across the extent of the points, so points
// closer than extent / 2^30 count as coinciding; integer coordinates stay exact.
//
// Failures (null records, unknown switches, a non-finite coordinate) are logged and
// thrown as qv::ProcessingException; `out` is then left untouched.

typedef double REAL;

struct triangulateio
{
    REAL* pointlist;
    REAL* pointattributelist;
    int* pointmarkerlist;
    int numberofpoints;
    int numberofpointattributes;

    int* trianglelist;
    REAL* triangleattributelist;
    REAL* trianglearealist;
    int* neighborlist;
    int numberoftriangles;
    int numberofcorners;
    int numberoftriangleattributes;

    int* segmentlist;
    int* segmentmarkerlist;
    int numberofsegments;

    REAL* holelist;
    int numberofholes;

    REAL* regionlist;
    int numberofregions;

    int* edgelist;
    int* edgemarkerlist;
    REAL* normlist;
    int numberofedges;
};

// `vorout` is not used (no Voronoi output); pass null.
void triangulate(const char* switches, triangulateio* in, triangulateio* out, triangulateio* vorout);

#endif
