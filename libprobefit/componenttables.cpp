/*
 * Counts, ranks, renumbers and links the labelled regions of an image through tables indexed
 * directly by pixel value. Renumbering chains three steps: count the pixels per label, turn the
 * counts into ranks, then use the ranks as a lookup table over the image. The border and neighbour
 * passes read the pixel buffer directly instead. Nothing is kept between calls.
 */
#include <libprobefit/componenttables.h>

#include <libprobefit/applyfunctortoimage.h>
#include <libprobefit/pixelfunctors.h>

#include <itkImageRegionConstIterator.h>
#include <itkMinimumMaximumImageCalculator.h>

#include <algorithm>
#include <new>

namespace qv {

namespace {

// A non-zero maxLabel is returned unchecked, which saves a scan of the image; since it sizes the
// tables, a value below the real maximum would make later writes land past their end.
LabelPixelType largestLabel(const CompoImageType* img, LabelPixelType maxLabel)
{
    if (maxLabel != 0)
        return maxLabel;
    auto calculator = itk::MinimumMaximumImageCalculator<CompoImageType>::New();
    calculator->SetImage(img);
    calculator->SetRegion(img->GetLargestPossibleRegion());
    calculator->ComputeMaximum();
    return calculator->GetMaximum();
}

} // namespace

int sizeCompo(const CompoImageType* img, std::vector<std::uint32_t>& sizes, LabelPixelType maxLabel)
{
    const LabelPixelType top = largestLabel(img, maxLabel);
    sizes.assign(static_cast<std::size_t>(top) + 1, 0);
    itk::ImageRegionConstIterator<CompoImageType> it(img, img->GetLargestPossibleRegion());
    for (it.GoToBegin(); !it.IsAtEnd(); ++it)
        ++sizes[it.Get()];
    return 1;
}

int sortCompoTable(const std::vector<std::uint32_t>& sizes, std::vector<std::uint32_t>& order)
{
    try {
        std::vector<sortElt> elts(sizes.size());
        for (std::size_t l = 0; l < sizes.size(); ++l)
            elts[l] = sortElt {static_cast<std::int32_t>(sizes[l]), static_cast<std::uint32_t>(l)};
        // The comparison looks at sizes only, so stability is what keeps equal sizes in label
        // order. Sizes {40, 5, 90, 5} sort to labels 2, 0, 1, 3, and the loop below inverts that
        // to order = {1, 2, 0, 3}.
        std::stable_sort(elts.begin(), elts.end(), cmpSortEltDec);
        order.resize(sizes.size());
        for (std::size_t i = 0; i < elts.size(); ++i)
            order[elts[i].l] = static_cast<std::uint32_t>(i);
    } catch (const std::bad_alloc&) {
        order.clear();
        return 0;
    }
    return 1;
}

int reorderCompo(CompoImageType* img, LabelPixelType maxLabel)
{
    std::vector<std::uint32_t> sizes;
    sizeCompo(img, sizes, maxLabel);
    Functor::Lut<LabelPixelType, LabelPixelType> lut;
    sortCompoTable(sizes, lut._lut);
    // The table is indexed by old label and holds the new one. Labels without pixels rank last, so
    // gaps in the numbering close up.
    ApplyFunctorToImage(img, lut);
    return 1;
}

int glueBorderCompo(CompoImageType* img, LabelPixelType value, LabelPixelType maxLabel)
{
    const LabelPixelType top = largestLabel(img, maxLabel);
    std::vector<char> flagged(static_cast<std::size_t>(top) + 1, 0);
    const std::size_t w = img->GetBufferedRegion().GetSize(0);
    const std::size_t h = img->GetBufferedRegion().GetSize(1);
    if (w == 0 || h == 0)
        return 0;
    LabelPixelType* px = img->GetBufferPointer();
    auto flagRow = [&](std::size_t y) {
        for (std::size_t x = 0; x < w; ++x)
            flagged[px[y * w + x]] = 1;
    };
    flagRow(0);
    // A single row has no second or next-to-last one, and h - 2 would wrap. With two or three rows
    // some are flagged twice, harmlessly.
    if (h > 1) {
        flagRow(1);
        flagRow(h - 2);
        flagRow(h - 1);
    }
    const std::size_t columns[4] = {0, std::min<std::size_t>(1, w - 1), w >= 2 ? w - 2 : 0, w - 1};
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x : columns)
            flagged[px[y * w + x]] = 1;
    // Rewriting waits until all flags are set, because a region must change everywhere, not just
    // in the band. Background that reaches the band is replaced too.
    for (std::size_t i = 0, n = w * h; i < n; ++i)
        if (flagged[px[i]])
            px[i] = value;
    return 0;
}

int neighborhood(const CompoImageType* img, std::vector<std::set<std::uint32_t>>& neigh, LabelPixelType maxLabel)
{
    const LabelPixelType top = largestLabel(img, maxLabel);
    neigh.clear();
    neigh.resize(static_cast<std::size_t>(top) + 1);
    const long w = static_cast<long>(img->GetBufferedRegion().GetSize(0));
    const long h = static_cast<long>(img->GetBufferedRegion().GetSize(1));
    const LabelPixelType* px = img->GetBufferPointer();
    // Recording both directions here lets the scan visit each pixel pair once: right, down-left,
    // down and down-right suffice, the other four neighbours being met from the earlier pixel.
    auto link = [&](LabelPixelType a, LabelPixelType b) {
        if (a == 0 || b == 0 || a == b)
            return;
        neigh[a].insert(b);
        neigh[b].insert(a);
    };
    for (long y = 0; y < h; ++y) {
        const LabelPixelType* row = px + y * w;
        const LabelPixelType* below = y + 1 < h ? row + w : nullptr;
        for (long x = 0; x < w; ++x) {
            const LabelPixelType a = row[x];
            if (x + 1 < w)
                link(a, row[x + 1]);
            if (below) {
                if (x > 0)
                    link(a, below[x - 1]);
                link(a, below[x]);
                if (x + 1 < w)
                    link(a, below[x + 1]);
            }
        }
    }
    return 1;
}

} // namespace qv
