/*
 * Accumulates scattered points, one point set per frame, into two images of identical geometry,
 * one summing the values and one counting the points, and builds a mosaic by smoothing both and
 * dividing. init sizes the canvas and adds all frames; addFrame and removeFrame then edit the sums
 * in place, and addFrame enlarges the canvas for a point that falls outside. Pixel offsets cached
 * while adding let removeFrame skip the coordinate conversion until an enlargement makes them
 * stale. A frame must be removed with the same points and values it was added with, or the sums
 * drift.
 */
#include <libtilemerge/zrvpartialfreeformmosaicbuilder.h>

#include <libbasics/baseexception.h>
#include <libbasics/mathutil.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libjournal/logthrow.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace qv {

namespace {

// The logger is looked up on the first call, not during static initialisation, where the order
// between source files is not fixed.
Logger* partialFreeFormBuilderLogger()
{
    static Logger* const log = Logger::logger("mosaicing.mosaicmaker");
    return log;
}

// Offset of a point that was not added (non-finite position).
const std::uint32_t kNoOffset = std::numeric_limits<std::uint32_t>::max();

} // namespace

// Both images start without a pixel buffer, hence the pointer tests in removeAllFrames,
// computeTightBounds and _enlargeMosaic.
template <class TValue, class TCoordRep, class TImagePixel>
PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::PartialFreeFormMosaicBuilder()
    : _margin(20), _sigma(1.0), _userThreshold(false), _threshold(defaultThreshold()), _outsideValue(0.0f),
      _weightImg(ImageType::New()), _valueImg(ImageType::New()), _extractFilter(ExtractFilterType::New())
{}

// A snapshot of the geometry and raw buffer pointers, taken once so that loops over points avoid
// ITK calls. It goes stale as soon as _enlargeMosaic replaces the images.
template <class TValue, class TCoordRep, class TImagePixel>
PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::Grid::Grid(ImageType* valueImg, ImageType* weightImg)
{
    const auto& o = valueImg->GetOrigin();
    const auto& s = valueImg->GetSpacing();
    const auto& size = weightImg->GetLargestPossibleRegion().GetSize();
    origin[0] = o[0], origin[1] = o[1];
    spacing[0] = s[0], spacing[1] = s[1];
    width = std::int64_t(size[0]);
    height = std::int64_t(size[1]);
    value = valueImg->GetBufferPointer();
    weight = weightImg->GetBufferPointer();
}

// Rounds a position to the nearest pixel, halves going up. With origin -20 and spacing 0.5, a
// coordinate of -9.8 gives 20.4 and so pixel 20. The result may lie outside the canvas, even below
// zero, so callers must test it against width and height.
template <class TValue, class TCoordRep, class TImagePixel>
bool PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::Grid::pixel(
    const typename PointSetType::PointType& p, std::int64_t& x, std::int64_t& y) const
{
    const double fx = std::floor((p[0] - origin[0]) / spacing[0] + 0.5);
    const double fy = std::floor((p[1] - origin[1]) / spacing[1] + 0.5);
    // Beyond +-2^62 no canvas could hold the point anyway.
    const double limit = 4.6e18;
    // Written as a negated test so that NaN, for which each comparison is false, is refused as
    // well. It must precede the casts, since converting an out-of-range double to an integer is
    // undefined.
    if (!(std::abs(fx) < limit && std::abs(fy) < limit))
        return false;
    x = std::int64_t(fx);
    y = std::int64_t(fy);
    return true;
}

// Guards the unchecked indexing in addFrame and removeFrame: the frame needs a row in _offsets,
// its points must fit that row, and each point needs a value. Surplus values are accepted and
// ignored. The row length is the point count of frame 0, so if that frame has 100 points, one with
// 80 passes and one with 101 is refused.
template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::_checkFrame(std::uint32_t frameId,
                                                                               const PointSetType* pset) const
{
    if (!pset)
        QV_THROW(RecoverableException, partialFreeFormBuilderLogger(), IMPROCESS, QStringLiteral("MOSMAKER"),
                 QStringLiteral("Frame %1 has no point set.").arg(frameId), QString());
    if (frameId >= _offsets.size1())
        QV_THROW(RecoverableException, partialFreeFormBuilderLogger(), IMPROCESS, QStringLiteral("MOSMAKER"),
                 QStringLiteral("Frame %1 is not one of the %2 frames of the mosaic builder.")
                     .arg(frameId)
                     .arg(_offsets.size1()),
                 QString());
    const std::size_t points = pset->GetNumberOfPoints();
    const std::size_t values = pset->GetPointData() ? pset->GetPointData()->Size() : 0;
    if (points > _offsets.size2() || values < points)
        QV_THROW(RecoverableException, partialFreeFormBuilderLogger(), IMPROCESS, QStringLiteral("MOSMAKER"),
                 QStringLiteral("Frame %1 has %2 points and %3 values; the mosaic builder holds %4 points per frame.")
                     .arg(frameId)
                     .arg(points)
                     .arg(values)
                     .arg(_offsets.size2()),
                 QString());
}

template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::init(std::uint32_t nbFrame, const GeneratorType& gen,
                                                                        const SpacingType& spacing, std::int32_t margin)
{
    _margin = std::uint32_t(margin);
    if (nbFrame == 0)
        return;
    // The sets are collected first because two passes need them, one for the bounds and one for
    // adding. gen is thus called once per frame, and the smart pointers keep the sets alive in
    // between.
    std::vector<PointSetPointer> sets;
    sets.reserve(nbFrame);
    for (std::uint32_t j = 0; j < nbFrame; ++j) {
        sets.push_back(gen(j));
        if (!sets.back())
            QV_THROW(RecoverableException, partialFreeFormBuilderLogger(), IMPROCESS, QStringLiteral("MOSMAKER"),
                     QStringLiteral("Frame %1 has no point set.").arg(j), QString());
    }

    _offsets.resize(nbFrame, sets[0]->GetNumberOfPoints(), true);
    _offsetAvailability.assign(nbFrame, false); // a new canvas: no cached offset holds

    // ITK 5 point sets keep no bounding box: bounds of the finite points.
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const PointSetPointer& s : sets) {
        if (s->GetNumberOfPoints() == 0)
            continue;
        for (const auto& p : s->GetPoints()->CastToSTLConstContainer())
            if (std::isfinite(p[0]) && std::isfinite(p[1]))
                for (int a = 0; a < 2; ++a) {
                    lo[a] = std::min(lo[a], double(p[a]));
                    hi[a] = std::max(hi[a], double(p[a]));
                }
    }
    if (lo[0] > hi[0]) // no point at all: a canvas of the margins around the origin
        lo[0] = hi[0] = lo[1] = hi[1] = 0.0;

    typename ImageType::PointType origin;
    SizeType size;
    // The margin is counted in pixels. For points from 0 to 100 with spacing 0.5 and margin 20,
    // the origin is -10 and the size 240, so the lowest point lands on pixel 20 and the highest on
    // pixel 220.
    for (int a = 0; a < 2; ++a) {
        origin[a] = lo[a] - double(margin) * spacing[a];
        size[a] = typename SizeType::SizeValueType(std::ceil((hi[a] - lo[a]) / spacing[a] + 2.0 * margin));
    }
    RegionType region;
    region.SetSize(size);
    // Both images get the same region, spacing and origin, which is what lets one offset address
    // both buffers. Allocate leaves the pixels undefined here, so they are zeroed before anything
    // is summed.
    for (ImageType* img : {_valueImg.GetPointer(), _weightImg.GetPointer()}) {
        img->SetRegions(region);
        img->SetSpacing(spacing);
        img->SetOrigin(origin);
        img->Allocate();
        img->FillBuffer(0);
    }
    for (std::uint32_t j = 0; j < nbFrame; ++j)
        addFrame(j, sets[j]);
}

// Adds each point's value to its pixel and one to that pixel's count. Nothing records that a frame
// is already in, so adding it twice counts it twice. Points with an unusable position are skipped
// and marked, and the rest of the frame still goes in.
template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::addFrame(std::uint32_t frameId,
                                                                            const PointSetType* pset)
{
    _checkFrame(frameId, pset);
    if (pset->GetNumberOfPoints() == 0) {
        // An empty frame has no offsets that could be stale, and removeFrame returns before it
        // looks at them.
        _offsetAvailability[frameId] = true;
        return;
    }
    const auto& points = pset->GetPoints()->CastToSTLConstContainer();
    const auto& values = pset->GetPointData()->CastToSTLConstContainer();
    bool enlarged = false;
    Grid grid(_valueImg, _weightImg);
    for (std::size_t k = 0; k < points.size(); ++k) {
        std::int64_t x, y;
        if (!grid.pixel(points[k], x, y)) {
            _offsets(frameId, k) = kNoOffset;
            continue;
        }
        const bool inside = x >= 0 && x < grid.width && y >= 0 && y < grid.height;
        if (!inside) {
            SizeType lower, upper;
            // The margin is made signed so that m - x works for negative x. With margin 20 and
            // width 100, x = -5 pads 25 columns on the left and the point moves to 20, while x =
            // 103 pads 24 on the right and leaves 20 free columns beyond it. This slack keeps
            // neighbouring points from each forcing another copy of the canvas.
            const std::int64_t m = _margin;
            lower[0] = x < 0 ? m - x : 0;
            lower[1] = y < 0 ? m - y : 0;
            upper[0] = x >= grid.width ? x - grid.width + 1 + m : 0;
            upper[1] = y >= grid.height ? y - grid.height + 1 + m : 0;
            _enlargeMosaic(lower, upper);
            // The old grid points into replaced buffers, and padding on the low side has moved the
            // origin, so both the grid and the point's pixel are computed again.
            grid = Grid(_valueImg, _weightImg);
            grid.pixel(points[k], x, y);
            enlarged = true;
        }
        const std::int64_t offset = x + grid.width * y;
        // A point that forced an enlargement gets no offset. Its slot is not read, because the
        // whole frame is then marked as uncached below.
        if (inside)
            _offsets(frameId, k) = std::uint32_t(offset);
        grid.value[offset] += values[k];
        grid.weight[offset] += 1.0f;
    }
    // Writes through raw pointers go unnoticed by ITK. Modified advances the time stamp, so that a
    // filter fed with these images runs again.
    _valueImg->Modified();
    _weightImg->Modified();
    // Set after the loop because an enlargement halfway through leaves the earlier offsets of this
    // very frame pointing into the old layout.
    _offsetAvailability[frameId] = !enlarged;
}

// Undoes addFrame, either through the cached offsets or, if the canvas has grown since, from the
// positions. It does not check that the frame was added; removing one that is not in would drive
// counts below their true number.
template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::removeFrame(std::uint32_t frameId,
                                                                               const PointSetType* pset)
{
    _checkFrame(frameId, pset);
    if (pset->GetNumberOfPoints() == 0)
        return;
    const auto& points = pset->GetPoints()->CastToSTLConstContainer();
    const auto& values = pset->GetPointData()->CastToSTLConstContainer();
    TImagePixel* value = _valueImg->GetBufferPointer();
    TImagePixel* weight = _weightImg->GetBufferPointer();
    if (_offsetAvailability[frameId]) {
        for (std::size_t k = 0; k < points.size(); ++k) {
            const std::uint32_t offset = _offsets(frameId, k);
            if (offset == kNoOffset)
                continue;
            // The count goes down first because the test below reads the new one. Counts are whole
            // numbers, so 0.5 separates an emptied pixel from one that still holds a point: 1
            // becomes 0 and the value is cleared, 2 becomes 1 and the value is subtracted.
            weight[offset] -= 1.0f;
            // Clears the rounding residue of the value sums.
            if (weight[offset] < 0.5f)
                value[offset] = 0.0f;
            else
                value[offset] -= values[k];
        }
    } else {
        // The stored offsets predate the current canvas, so each position is converted again. One
        // grid serves the whole loop, since nothing here replaces the images.
        const Grid grid(_valueImg, _weightImg);
        for (std::size_t k = 0; k < points.size(); ++k) {
            std::int64_t x, y;
            if (!grid.pixel(points[k], x, y) || x < 0 || x >= grid.width || y < 0 || y >= grid.height)
                continue;
            value[x + grid.width * y] -= values[k];
            weight[x + grid.width * y] -= 1.0f;
        }
    }
    _valueImg->Modified();
    _weightImg->Modified();
}

// Empties the sums but keeps the canvas size, the origin and the cached offsets, which stay usable
// because the layout does not change.
template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::removeAllFrames()
{
    if (_valueImg->GetBufferPointer())
        _valueImg->FillBuffer(0);
    if (_weightImg->GetBufferPointer())
        _weightImg->FillBuffer(0);
}

// Replaces both images by larger, zero-padded ones and moves the origin back by the low-side
// padding, so that existing pixels keep their physical position. Padding a canvas 100 wide by 25
// columns on the left makes it 125 wide, and old row r then starts at offset r * 125 + 25. Raw
// pointers taken from the images before the call must not be used afterwards.
template <class TValue, class TCoordRep, class TImagePixel>
void PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::_enlargeMosaic(const SizeType& lowerBoundPadding,
                                                                                  const SizeType& upperBoundPadding)
{
    // Size and origin are read before the loop, whose first pass already replaces _valueImg.
    const SizeType oldSize = _valueImg->GetLargestPossibleRegion().GetSize();
    SizeType size;
    for (int a = 0; a < 2; ++a)
        size[a] = oldSize[a] + lowerBoundPadding[a] + upperBoundPadding[a];
    RegionType region;
    region.SetSize(size);
    typename ImageType::PointType origin = _valueImg->GetOrigin();
    for (int a = 0; a < 2; ++a)
        origin[a] -= double(lowerBoundPadding[a]) * _valueImg->GetSpacing()[a];
    for (typename ImageType::Pointer* img : {&_valueImg, &_weightImg}) {
        // Zero padding on both sides: the old rows copied into a new buffer.
        typename ImageType::Pointer padded = ImageType::New();
        padded->SetRegions(region);
        padded->SetSpacing((*img)->GetSpacing());
        padded->SetOrigin(origin);
        padded->Allocate();
        padded->FillBuffer(0);
        const TImagePixel* src = (*img)->GetBufferPointer();
        TImagePixel* dst = padded->GetBufferPointer();
        if (src)
            for (std::size_t row = 0; row < oldSize[1]; ++row)
                std::copy(src + row * oldSize[0], src + (row + 1) * oldSize[0],
                          dst + (row + lowerBoundPadding[1]) * size[0] + lowerBoundPadding[0]);
        *img = padded;
    }
    // An offset is x + width * y, so a wider canvas shifts all rows but the first, and padding on
    // the low side shifts those as well. The cache is therefore dropped for all frames at once.
    std::fill(_offsetAvailability.begin(), _offsetAvailability.end(), false);
}

// Looks at the counts and not at the values, since the values summed in an occupied pixel may well
// cancel to zero.
template <class TValue, class TCoordRep, class TImagePixel>
typename PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::RegionType PartialFreeFormMosaicBuilder<
    TValue, TCoordRep, TImagePixel>::computeTightBounds() const
{
    const SizeType size = _weightImg->GetLargestPossibleRegion().GetSize();
    const TImagePixel* weight = _weightImg->GetBufferPointer();
    std::int64_t minx = std::int64_t(size[0]), miny = std::int64_t(size[1]), maxx = -1, maxy = -1;
    if (weight)
        for (std::size_t y = 0; y < size[1]; ++y)
            for (std::size_t x = 0; x < size[0]; ++x)
                if (weight[y * size[0] + x] != 0) { // NaN counts as occupied
                    minx = std::min<std::int64_t>(minx, x);
                    maxx = std::max<std::int64_t>(maxx, x);
                    miny = std::min<std::int64_t>(miny, y);
                    maxy = std::max<std::int64_t>(maxy, y);
                }
    RegionType bounds;
    typename RegionType::IndexType index;
    index[0] = minx;
    index[1] = miny;
    SizeType span;
    // On a canvas without points the maxima are still -1 and the minima equal the size, so a width
    // of 100 would give -101. The clamp turns this into an empty region instead of a huge unsigned
    // size.
    span[0] = typename SizeType::SizeValueType(std::max<std::int64_t>(0, maxx - minx));
    span[1] = typename SizeType::SizeValueType(std::max<std::int64_t>(0, maxy - miny));
    bounds.SetIndex(index);
    bounds.SetSize(span);
    return bounds;
}

// Smoothing values and counts alike before dividing gives a weighted mean of nearby points, which
// also fills small gaps: a smoothed value of 3 over a smoothed count of 0.5 yields 6. The region
// is in pixel indices of the current canvas, so one taken before an enlargement on the low side no
// longer names the same place. Points outside the region do not contribute, not even near its
// border.
template <class TValue, class TCoordRep, class TImagePixel>
template <class T>
typename itk::Image<T, 2>::Pointer PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::buildMosaic(
    const RegionType& region)
{
    typedef itk::Image<T, 2> OutputType;
    RegionType requested = region;
    requested.Crop(_valueImg->GetLargestPossibleRegion());
    // An empty request skips the filters and returns an image without pixels, still carrying the
    // spacing and the origin that belong to the requested index.
    if (requested.GetSize()[0] == 0 || requested.GetSize()[1] == 0) {
        typename OutputType::Pointer empty = OutputType::New();
        RegionType placed;
        placed.SetSize(requested.GetSize());
        empty->SetRegions(placed);
        empty->SetSpacing(_valueImg->GetSpacing());
        typename OutputType::PointType origin = _valueImg->GetOrigin();
        for (int a = 0; a < 2; ++a)
            origin[a] += double(requested.GetIndex()[a]) * _valueImg->GetSpacing()[a];
        empty->SetOrigin(origin);
        return empty;
    }
    _extractFilter->SetRegionOfInterest(requested);
    _extractFilter->SetInput(_valueImg);
    _extractFilter->UpdateLargestPossibleRegion();
    typename ImageType::Pointer valuePatch = _extractFilter->GetOutput();
    // The same filter runs twice. Detaching its output keeps the second run from overwriting the
    // value patch with counts.
    valuePatch->DisconnectPipeline();
    _extractFilter->SetInput(_weightImg);
    _extractFilter->UpdateLargestPossibleRegion();
    typename ImageType::Pointer weightPatch = _extractFilter->GetOutput();
    weightPatch->DisconnectPipeline();

    YvVRecursiveFilter<float, float> smoothingFilter;
    smoothingFilter._su = float(_sigma);
    smoothingFilter._sv = float(_sigma);
    smoothingFilter._theta = 0.0f;
    smoothingFilter._initDone = false;
    // Smoothing in place changes just the extracted patches; the running sums must stay unsmoothed
    // for later additions and removals.
    smoothingFilter.filter(valuePatch, valuePatch);
    smoothingFilter.filter(weightPatch, weightPatch);
    return _divide<T>(valuePatch, weightPatch);
}

// Divides where the smoothed count is strictly above the threshold and writes _outsideValue
// elsewhere. A threshold of zero or more thus rules out division by zero, and a NaN count fails
// the comparison and counts as outside. When T is the canvas pixel type, subval itself is
// overwritten and returned, so the caller must not need its old contents.
template <class TValue, class TCoordRep, class TImagePixel>
template <class T>
typename itk::Image<T, 2>::Pointer PartialFreeFormMosaicBuilder<TValue, TCoordRep, TImagePixel>::_divide(
    ImageType* subval, const ImageType* subweight) const
{
    const float threshold = float(_threshold);
    const std::size_t count = subval->GetBufferedRegion().GetNumberOfPixels();
    TImagePixel* value = subval->GetBufferPointer();
    const TImagePixel* weight = subweight->GetBufferPointer();
    // The choice has to be made at compile time, since returning subval would not compile for
    // another pixel type.
    if constexpr (std::is_same<T, TImagePixel>::value) {
        for (std::size_t n = 0; n < count; ++n)
            value[n] = weight[n] > threshold ? value[n] / weight[n] : _outsideValue;
        return typename itk::Image<T, 2>::Pointer(subval);
    } else {
        typedef itk::Image<T, 2> OutputType;
        typename OutputType::Pointer out = OutputType::New();
        out->SetRegions(subval->GetBufferedRegion());
        out->SetSpacing(subval->GetSpacing());
        out->SetOrigin(subval->GetOrigin());
        out->Allocate();
        T* dst = out->GetBufferPointer();
        const T outside = saturatingCast<T>(double(_outsideValue));
        // Saturated rather than wrapped: a quotient beyond the type's range keeps its sign.
        for (std::size_t n = 0; n < count; ++n)
            dst[n] = weight[n] > threshold ? saturatingRound<T>(double(value[n] / weight[n])) : outside;
        return out;
    }
}

// The template bodies live in this source file, so another combination of types has to be
// instantiated here before other code can link to it. Instantiating the class does not cover its
// member templates, which is why buildMosaic and _divide are listed for each output type.
template class PartialFreeFormMosaicBuilder<float, double, float>;
template itk::Image<float, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::buildMosaic<float>(
    const RegionType&);
template itk::Image<short, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::buildMosaic<short>(
    const RegionType&);
template itk::Image<float, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::_divide<float>(
    ImageType*, const ImageType*) const;
template itk::Image<short, 2>::Pointer PartialFreeFormMosaicBuilder<float, double, float>::_divide<short>(
    ImageType*, const ImageType*) const;

} // namespace qv
