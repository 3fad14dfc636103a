#ifndef QV_LIBPROBEFIT_COMPONENTTABLES_H
#define QV_LIBPROBEFIT_COMPONENTTABLES_H

#include <libimagecore/imagepixeltypes.h>

#include <itkImage.h>

#include <cstdint>
#include <set>
#include <vector>

namespace qv {

// Tables over 2-D label images (0 background). Every table is indexed by label and has
// maxLabel + 1 entries; maxLabel 0 asks for the image's largest value, and a given maxLabel
// must be at least that value.

using CompoImageType = itk::Image<LabelPixelType, 2>;

struct sortElt
{
    std::int32_t s;  // size
    std::uint32_t l; // label
};

// Decreasing size.
inline bool cmpSortEltDec(const sortElt& a, const sortElt& b) { return a.s > b.s; }

// Pixel count of every label over the largest possible region; returns 1.
int sizeCompo(const CompoImageType* img, std::vector<std::uint32_t>& sizes, LabelPixelType maxLabel = 0);

// order[l] = rank of label l by decreasing size, equal sizes in increasing label order.
// Returns 1, or 0 with an empty order table when it cannot be allocated.
int sortCompoTable(const std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& order);

// Renumbers the requested region in place by decreasing region size (the largest region,
// background included, becomes 0); returns 1.
int reorderCompo(CompoImageType* img, LabelPixelType maxLabel = 0);

// Every region reaching the two-pixel border band takes `value`; returns 0. Needs an image
// of at least 2 × 2 pixels, buffered whole.
int glueBorderCompo(CompoImageType* img, LabelPixelType value, LabelPixelType maxLabel = 0);

// neigh[a] holds every non-zero label b ≠ a 8-adjacent to a; neigh[0] stays empty. Returns 1.
// The image must be buffered whole.
int neighborhood(const CompoImageType* img, std::vector<std::set<std::uint32_t>>& neigh, LabelPixelType maxLabel = 0);

} // namespace qv

#endif
