#ifndef LIBTILEMERGE_WARPFIELDDERIVATIVES_H
#define LIBTILEMERGE_WARPFIELDDERIVATIVES_H

// Central differences of a displacement field and their per-dimension weights, shared by the
// Jacobian determinant filter and the harmonic energy calculator.

namespace qvitk {
namespace warpfield {

// Copies data[0..D) into weights, in dimension order; true when some weight changed (a NaN
// always counts as a change).
template <unsigned int D>
bool storeWeights(double (&weights)[D], const double* data)
{
    bool changed = false;
    for (unsigned int d = 0; d < D; ++d) {
        if (weights[d] != data[d]) {
            weights[d] = data[d];
            changed = true;
        }
    }
    return changed;
}

// weights[d] = 1 / spacing[d] in dimension order, up to the first spacing that is not positive
// (NaN included): its dimension is returned, the weights before it already replaced; -1 when
// every spacing is positive.
template <unsigned int D, class TSpacing>
int weightsFromSpacing(double (&weights)[D], const TSpacing& spacing)
{
    for (unsigned int d = 0; d < D; ++d) {
        if (!(spacing[d] > 0.0))
            return static_cast<int>(d);
        weights[d] = 1.0 / static_cast<double>(spacing[d]);
    }
    return -1;
}

// The differences read the neighbours at +-1: a radius of 0 along some dimension cannot hold them.
template <unsigned int D, class TRadius>
bool radiusHoldsNeighbours(const TRadius& radius)
{
    for (unsigned int d = 0; d < D; ++d) {
        if (radius[d] < 1)
            return false;
    }
    return true;
}

// J[i][j] = 0.5 * weights[i] * (u_j(next along i) - u_j(previous along i)), at the iterator's
// centre: row i holds the derivatives along dimension i.
template <unsigned int D, class TIterator>
void centralDifferences(const TIterator& it, const double (&weights)[D], double (&J)[D][D])
{
    for (unsigned int i = 0; i < D; ++i) {
        const auto next = it.GetNext(i);
        const auto prev = it.GetPrevious(i);
        const double weight = 0.5 * weights[i];
        for (unsigned int j = 0; j < D; ++j)
            J[i][j] = weight * (static_cast<double>(next[j]) - static_cast<double>(prev[j]));
    }
}

} // namespace warpfield
} // namespace qvitk

#endif
