/*
 * Measures the frames of a movie, scores the translations between pairs of frames, and paints runs
 * of frames into mosaics. ComputeGlobalMovieProperties has to run first: it fills
 * m_GlobalMovieProps with the frame size, fiber positions and optional mask that the later steps
 * read. ComputeFramesProperties then flags dim or flat frames, and ComputeLinkInfoFromReg writes
 * the errors that IsLinkPairValid judges. The scene methods share _frameRegion, which turns a
 * cumulative translation into a pixel position inside the scene's bounding box. Methods that load
 * pixels need the reader m_ird to be open still.
 */
#ifndef LIBTILEMERGE_ZRVSCENEFINDERBASE_HXX
#define LIBTILEMERGE_ZRVSCENEFINDERBASE_HXX

#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>
#include <libtilemerge/zrvscenefinderbase.h>

#include <libtilemerge/zrvmoviepixtype.h>

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>
#include <libbasics/mathutil.h>
#include <libbasics/threadlocale.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libsettings/configmgr.h>
#include <libutilkit/progressreporter.h>

#include <itkPointSet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>

namespace qv {

namespace scenefinderbase_detail {

inline const Logger* logger()
{
    // A function-local static is looked up once, on first use, and its initialisation is
    // thread-safe.
    static const Logger* const s_logger = Logger::logger("mosaicing.scenefinderbase");
    return s_logger;
}

// Largest finite float: the value of an error that cannot be computed.
constexpr double kNoError = static_cast<double>(std::numeric_limits<float>::max());

// Value at rank n/2 (the upper median for even n); reorders v. v must not be empty.
inline double upperMedian(std::vector<double>& v)
{
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    // A full sort is not needed: nth_element only puts the right value at mid. For {4, 1, 3, 2},
    // mid is rank 2 and the result is 3.
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// Median of values and the upper median of (median - m) over the values m at or below it.
inline void lowerSpread(const std::vector<double>& values, double& median, double& spread)
{
    // Works on a copy because upperMedian reorders its argument, while callers keep their values
    // in frame order.
    std::vector<double> work(values);
    median = upperMedian(work);
    work.clear();
    // Values above the median are left out, so bright outliers do not widen the spread. For {10,
    // 12, 13, 14, 20} the median is 13, the distances are 3, 1 and 0, and the spread is 1;
    // replacing 20 by 200 changes nothing.
    for (double m : values)
        if (m <= median)
            work.push_back(median - m);
    spread = upperMedian(work); // never empty: the median itself is at or below it
}

// Sums of one half of the overlap.
struct HalfSums
{
    std::uint64_t n = 0;
    double sumF = 0.0, sumT = 0.0;
    double fBar = 0.0, tBar = 0.0;
    // Squared deviations of each image from this half's own mean, and squared differences between
    // the images. They need fBar and tBar, so they are filled in a second pass.
    double sqF = 0.0, sqT = 0.0, sqDiff = 0.0;
};

// The normalised error is the mean squared difference over the geometric mean of the two
// variances, so it does not depend on a common gain. With n = 4, sqDiff = 8, sqF = 16 and sqT = 4,
// mse is 2, the variances are 4 and 1, and norm is 2 / 2 = 1. A zero variance gives infinity or
// NaN, which IsLinkPairValid rejects.
inline void setErrors(std::uint64_t n, double sqDiff, double sqF, double sqT, double& mse, double& norm)
{
    if (n == 0) {
        mse = norm = kNoError;
        return;
    }
    const double dn = static_cast<double>(n);
    mse = sqDiff / dn;
    norm = mse / std::sqrt((sqT / dn) * (sqF / dn));
}

// Report cells: C-locale text of the numbers, 17 significant digits for doubles.
inline std::string csvCell(double v)
{
    const ThreadLocale cLocale;
    // The longest result has 24 characters (sign, 17 digits, point, e-308), so it fits with its
    // terminator.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
inline std::string csvCell(std::uint32_t v) { return std::to_string(v); }
inline std::string csvCell(std::int32_t v) { return std::to_string(v); }
inline std::string csvCell(bool v) { return v ? "1" : "0"; }

} // namespace scenefinderbase_detail

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::FrameProps::GetHeader()
{
    // Names and order must match the cells of ToStringVect one for one; a new column has to be
    // added in both.
    return {"index", "mean", "median", "mad", "low_signal"};
}

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::FrameProps::ToStringVect() const
{
    using scenefinderbase_detail::csvCell;
    return {csvCell(idx), csvCell(mean), csvCell(median), csvCell(mad), csvCell(lowSignal)};
}

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::LinkProps::GetHeader()
{
    // The uh columns cover the first rows of the overlap and the lh columns the remaining rows, as
    // split in ComputeLinkInfoFromReg. The order must match ToStringVect below.
    return {"from", "to",       "nxcc",   "tx",          "ty",     "cc",
            "mse",  "mseosFsM", "uh_mse", "uh_mseosFsM", "lh_mse", "lh_mseosFsM"};
}

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::LinkProps::ToStringVect() const
{
    using scenefinderbase_detail::csvCell;
    return {csvCell(from),   csvCell(to),          csvCell(nxcc),   csvCell(tx),
            csvCell(ty),     csvCell(cc),          csvCell(mse),    csvCell(mseosFsM),
            csvCell(uh_mse), csvCell(uh_mseosFsM), csvCell(lh_mse), csvCell(lh_mseosFsM)};
}

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::SceneProps::GetHeader()
{
    return {"first", "last", "bboxpixarea", "pixarea"};
}

template <class TReadPixelType>
std::vector<std::string> SceneFinderBase<TReadPixelType>::SceneProps::ToStringVect() const
{
    using scenefinderbase_detail::csvCell;
    // The per-frame translations in cumtrans and the corners in bbox are not exported. The pixarea
    // cell is 0 for a scene that ComputeExtraSceneProperties found too large.
    return {csvCell(first), csvCell(last), csvCell(bboxpixarea), csvCell(pixarea)};
}

// Opens the movie and insists that its pixel type equals the template type, because
// ComputeFramesProperties casts raw frame buffers to TReadPixelType without conversion. If this
// throws, the destructor below does not run; only the members already built are destroyed.
template <class TReadPixelType>
SceneFinderBase<TReadPixelType>::SceneFinderBase(const QString& inputfile)
    : m_ird(), m_UseMask(true), m_UseESM(true), m_UseDownsampleNormXCorr2(true), m_MaskErodRad(2.5),
      m_MaxSceneWidthOrHeight(4096), m_MSEThreshold(0.7), m_BackgroundValue(0), m_Verbose(0)
{
    namespace d = scenefinderbase_detail;
    m_ird.open(inputfile);
    QVImagePixelType type = QV_UNKNOWN;
    // A failed query is turned into the unknown type, so it ends in the same exception as a
    // mismatch.
    if (!m_ird.pixType(type))
        type = QV_UNKNOWN;
    if (type == QV_UNKNOWN || type != MoviePixType<TReadPixelType>::value)
        QV_THROW(BaseException, d::logger(), IMPROCESS, QStringLiteral("SCENEFIND"),
                 QStringLiteral("Template pixtype inconsistent with readerpixtype."), QString());
    // Only this pixel type takes its background from the settings; the others keep 0. The casts
    // keep the low 16 bits of the level and reinterpret them as a pixel, so 0x8000 becomes -32768
    // in a signed 16-bit type.
    if (type == QV_SHORT)
        m_BackgroundValue = static_cast<TReadPixelType>(
            static_cast<std::uint16_t>(static_cast<unsigned int>(ConfigMgr::instance()->ips._value_mask_level)));
}

template <class TReadPixelType>
SceneFinderBase<TReadPixelType>::~SceneFinderBase()
{
    // An exception leaving a destructor would end the program, so a failing close is swallowed
    // here. CloseFiles lets it reach the caller.
    try {
        m_ird.close();
    } catch (...) {}
}

// Releases the movie before the object dies. Nothing in this class reopens it, so steps that read
// frames must be finished by then.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::CloseFiles()
{
    m_ird.close();
}

// Fills the movie properties in the order size, spacing, fibers, mask, each step using the ones
// before. An exception leaves the fields already written in place, so the properties are usable
// only after a normal return.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::ComputeGlobalMovieProperties()
{
    namespace d = scenefinderbase_detail;
    const QString io = QStringLiteral("SCENEFINDIO");
    MovieProps& mp = m_GlobalMovieProps;

    mp.nbFrames = m_ird.nbFrames();
    if (mp.nbFrames == 0)
        QV_THROW(IOFileException, d::logger(), IMPROCESS, io, QStringLiteral("No input frames."), QString());
    int w = 0, h = 0;
    if (!m_ird.width(w) || !m_ird.height(h))
        QV_THROW(IOFileException, d::logger(), IMPROCESS, io, QStringLiteral("Could not retrieve width or height."),
                 QString());
    mp.imWidth = static_cast<std::uint32_t>(w);
    mp.imHeight = static_cast<std::uint32_t>(h);
    mp.numPix = mp.imWidth * mp.imHeight;
    // Default of one unit per pixel, kept on both axes unless both field-of-view attributes are
    // found.
    mp.spacing_x = 1.0;
    mp.spacing_y = 1.0;
    float fovx = 0.0f, fovy = 0.0f;
    if (m_ird.attribute(QStringLiteral("fovx"), fovx) && m_ird.attribute(QStringLiteral("fovy"), fovy)) {
        // Field of view over pixel count: 240 units across 480 pixels give a spacing of 0.5.
        // GetMovieSceneInfo uses it to scale translations.
        mp.spacing_x = static_cast<double>(fovx) / mp.imWidth;
        mp.spacing_y = static_cast<double>(fovy) / mp.imHeight;
    }

    // The same filter goes to each fiber query below, so that the count, offsets, indexes and
    // points describe the same set of fibers.
    const auto filtering = ImageReader::BundleBoundingBoxFiberFiltering;
    // A negative count is raised to 0 first; cast directly, it would become a huge unsigned number
    // and pass the test.
    mp.nbFibers = static_cast<std::uint32_t>(std::max(m_ird.nbFibers(filtering), 0));
    if (mp.nbFibers == 0)
        QV_THROW(IOFileException, d::logger(), IMPROCESS, io, QStringLiteral("No input fibers."), QString());
    std::vector<unsigned int> offsets, indexes;
    m_ird.getFiberOffsets(offsets, filtering);
    if (offsets.empty())
        QV_THROW(IOFileException, d::logger(), IMPROCESS, io, QStringLiteral("Could not retrieve fibers."), QString());
    m_ird.getRasterFiberIndexes(indexes, filtering);
    mp.fibOffsets.assign(offsets.begin(), offsets.end());
    // Two entries per fiber: x at 2k and y at 2k + 1, belonging to the offset at k.
    mp.fibIndexes.assign(indexes.begin(), indexes.end());
    mp.nbFibers = static_cast<std::uint32_t>(mp.fibOffsets.size());

    // Drops the mask of an earlier run. A null maskImage is how the other methods know that there
    // is no mask, so this must precede the early return.
    mp.maskImage = nullptr;
    if (!m_UseMask)
        return;

    typename ImageType::Pointer frame0;
    // Frame 0 is read only for its spacing, origin and size. Giving these to the filter makes the
    // mask match the frames pixel for pixel, which lets later loops index both with one offset.
    _readFrame(frame0, 0, ReaderType::RasterCoordinatesUnitSpacing);
    typedef itk::PointSet<TReadPixelType, 2, typename ReaderType::MeshTraits> PointSetType;
    typedef itk::ErodedMaskPointSetToImageFilter<PointSetType, MaskImageType> MaskFilterType;
    auto points = ReaderType::PointsContainer::New();
    // The points use the same coordinate mode as frame 0; in another mode they would fall on the
    // wrong mask pixels.
    m_ird.getITKPointsContainer(points, ReaderType::RasterCoordinatesUnitSpacing, filtering);
    auto pointSet = PointSetType::New();
    pointSet->SetPoints(points);
    auto filter = MaskFilterType::New();
    filter->SetInput(pointSet);
    filter->SetSpacing(frame0->GetSpacing());
    filter->SetOrigin(frame0->GetOrigin());
    filter->SetSize(frame0->GetLargestPossibleRegion().GetSize());
    filter->SetErosionRadius(m_MaskErodRad);
    // Runs the filter now; its output buffer is read directly below.
    filter->UpdateLargestPossibleRegion();
    typename MaskImageType::Pointer mask = filter->GetOutput();
    mp.maskImage = mask.GetPointer();

    const char* m = mask->GetBufferPointer();
    // Compacts the fiber lists in place. Since kept never exceeds k, no unread entry is
    // overwritten. If fiber 1 of 0, 1, 2 is masked out, fiber 2 moves to slot 1 and its x, y pair
    // from positions 4, 5 to 2, 3.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < mp.fibOffsets.size(); ++k) {
        const std::uint32_t x = mp.fibIndexes[2 * k], y = mp.fibIndexes[2 * k + 1];
        // The range tests come first because the mask lookup would otherwise read outside its
        // buffer.
        if (x >= mp.imWidth || y >= mp.imHeight || m[std::size_t(x) + std::size_t(y) * mp.imWidth] == 0)
            continue;
        mp.fibOffsets[kept] = mp.fibOffsets[k];
        mp.fibIndexes[2 * kept] = x;
        mp.fibIndexes[2 * kept + 1] = y;
        ++kept;
    }
    // Cuts off the stale tail, keeping two indexes per offset.
    mp.fibOffsets.resize(kept);
    mp.fibIndexes.resize(2 * kept);
    mp.nbFibers = static_cast<std::uint32_t>(kept);
    // The frame statistics would select in an empty list.
    if (kept == 0)
        QV_THROW(IOFileException, d::logger(), IMPROCESS, io, QStringLiteral("No input fibers."), QString());
}

// Handles the half-open range from firstIdx up to but not including endIdx. The first loop
// measures each frame; lowSignal is set only afterwards, because its thresholds come from the
// whole range. The reporter may be null; over a non-empty range its steps add up to 0.8 + 0.1 +
// 0.1 = 1.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::ComputeFramesProperties(const unsigned int& firstIdx, const unsigned int& endIdx,
                                                              ProgressReporter* reporter)
{
    namespace d = scenefinderbase_detail;
    m_FramesProps.clear();
    // Guards the unsigned subtraction: with firstIdx 5 and endIdx 3 it would wrap to a huge count.
    const unsigned int K = endIdx > firstIdx ? endIdx - firstIdx : 0;
    const std::size_t N = m_GlobalMovieProps.fibOffsets.size();
    // Without fibers the mean would divide by zero and upperMedian would get an empty vector.
    if (K > 0 && N == 0)
        QV_THROW(IOFileException, d::logger(), IMPROCESS, QStringLiteral("SCENEFINDIO"),
                 QStringLiteral("No input fibers."), QString());
    // The work buffer is refilled for each frame, so the reordering done by upperMedian does no
    // harm.
    std::vector<double> work(N), medianvect(K), madvect(K);
    const float step = K > 0 ? 0.8f / static_cast<float>(K) : 0.0f;
    const std::uint32_t* offsets = m_GlobalMovieProps.fibOffsets.data();

    for (unsigned int t = firstIdx; t < endIdx; ++t) {
        const void* data = nullptr;
        if (!m_ird.getFrame(data, t) || data == nullptr)
            QV_THROW(IOFileException, d::logger(), IMPROCESS, QStringLiteral("SCENEFINDIO"),
                     QStringLiteral("Could not read frame %1.").arg(t), QString());
        const TReadPixelType* pix = static_cast<const TReadPixelType*>(data);
        double sum = 0.0;
        for (std::size_t k = 0; k < N; ++k) {
            work[k] = static_cast<double>(pix[offsets[k]]);
            sum += work[k];
        }
        FrameProps fp;
        fp.idx = t;
        fp.mean = sum / static_cast<double>(N);
        // The next steps need only the set of values, not their order, so the deviations can
        // overwrite work. For {1, 2, 4, 9} the median is 4, the absolute deviations are 3, 2, 0
        // and 5, and mad is 3.
        fp.median = d::upperMedian(work);
        std::transform(work.begin(), work.end(), work.begin(), absdev(fp.median));
        fp.mad = d::upperMedian(work);
        fp.lowSignal = false;
        m_FramesProps.push_back(fp);
        // These vectors start at the first frame of the range, hence the shifted index.
        medianvect[t - firstIdx] = fp.median;
        madvect[t - firstIdx] = fp.mad;
        if (reporter)
            reporter->increment(step);
    }

    if (K > 0) {
        double medianOfMedian = 0.0, lowMadOfMedian = 0.0, medianOfMad = 0.0, lowMadOfMad = 0.0;
        d::lowerSpread(medianvect, medianOfMedian, lowMadOfMedian);
        // Four lower spreads under the typical median. For frame medians {2, 12, 13, 13, 14} the
        // median is 13 and the spread 1, so the threshold is 9 and only the first frame is
        // flagged. With a spread of 0, every frame below the median is flagged.
        const double lowSignalMedianThresh = medianOfMedian - 4.0 * lowMadOfMedian;
        if (reporter)
            reporter->increment(0.1f);
        d::lowerSpread(madvect, medianOfMad, lowMadOfMad);
        const double lowSignalMadThresh = medianOfMad - 4.0 * lowMadOfMad;
        for (FrameProps& fp : m_FramesProps) {
            // Either test is enough: a low median marks a dim frame, a low mad one with little
            // contrast. The comparisons are strict, so a frame exactly at a threshold is kept.
            fp.lowSignal = fp.median < lowSignalMedianThresh || fp.mad < lowSignalMadThresh;
            if (m_Verbose > 3)
                std::cout << "fp: " << fp.idx << " " << fp.mean << " " << fp.median << " " << fp.mad << " "
                          << (fp.lowSignal ? 1 : 0) << std::endl;
        }
    } else if (reporter) {
        reporter->increment(0.1f);
    }
    if (reporter)
        reporter->increment(0.1f);
}

// Accepts a pair of opposite links only if all errors are small, the two translations nearly
// cancel, and the frames overlap enough. The errors must have been filled by
// ComputeLinkInfoFromReg.
template <class TReadPixelType>
bool SceneFinderBase<TReadPixelType>::IsLinkPairValid(const std::pair<LinkProps, LinkProps>& lp_pair)
{
    const LinkProps& a = lp_pair.first;
    const LinkProps& b = lp_pair.second;
    // The halves are tested besides the whole because a mismatch confined to one half can be
    // diluted in the overall average.
    const double errors[6] = {a.mseosFsM, a.uh_mseosFsM, a.lh_mseosFsM, b.mseosFsM, b.uh_mseosFsM, b.lh_mseosFsM};
    // A flat region gives an infinite or undefined error: it proves nothing.
    for (double e : errors)
        if (!std::isfinite(e) || !(e < m_MSEThreshold))
            return false;

    // Going there and back should return to the start. (30, -4) and (-27, 0) leave (3, -4), length
    // 5, and pass; a remainder of length 10 fails.
    const double sx = static_cast<double>(a.tx) + b.tx, sy = static_cast<double>(a.ty) + b.ty;
    if (!(std::sqrt(sx * sx + sy * sy) < 10.0))
        return false;

    const std::uint32_t w = m_GlobalMovieProps.imWidth, h = m_GlobalMovieProps.imHeight;
    // Half the difference averages the first translation with the reversed second one: 30 and -27
    // give 28.5.
    const double dx = (static_cast<double>(a.tx) - b.tx) / 2.0, dy = (static_cast<double>(a.ty) - b.ty) / 2.0;
    // The averaged shift must lie inside an ellipse with half the frame width and height as
    // semi-axes. For 400 x 400 frames, (150, 100) gives sqrt(0.5625 + 0.25), about 0.90, and
    // passes, while (200, 0) gives 1 and fails.
    const double w2 = static_cast<double>(w * w) / 4.0, h2 = static_cast<double>(h * h) / 4.0;
    return std::sqrt(dx * dx / w2 + dy * dy / h2) < 1.0;
}

// Reads the translation from lp and writes only its six error fields. Pixel (x, y) of imfrom is
// compared with pixel (x - tx, y - ty) of imto.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::ComputeLinkInfoFromReg(const ImageType* imfrom, const ImageType* imto,
                                                             LinkProps& lp) const
{
    namespace d = scenefinderbase_detail;
    const MovieProps& mp = m_GlobalMovieProps;
    const std::int32_t tx = lp.tx, ty = lp.ty;
    // Widened to 64 bits because abs of the smallest 32-bit integer overflows. A width of 100
    // allows shifts up to 98, so at least two columns overlap, and likewise two rows.
    if (std::abs(static_cast<std::int64_t>(tx)) > static_cast<std::int64_t>(mp.imWidth) - 2 ||
        std::abs(static_cast<std::int64_t>(ty)) > static_cast<std::int64_t>(mp.imHeight) - 2) {
        const QString msg = QStringLiteral("Trying to evaluate a non overlaping translation!");
        if (d::logger()->isInfoEnabled())
            d::logger()->log(LogLevel::getInfo(), IMPROCESS, QString(), msg, QV_LOCATION);
        std::cout << msg.toStdString() << std::endl;
        // The largest float is far above any ordinary threshold, so IsLinkPairValid turns the link
        // down.
        lp.mse = lp.mseosFsM = lp.uh_mse = lp.uh_mseosFsM = lp.lh_mse = lp.lh_mseosFsM = d::kNoError;
        return;
    }

    const auto size = imfrom->GetLargestPossibleRegion().GetSize();
    const long W = static_cast<long>(size[0]), H = static_cast<long>(size[1]);
    RegionType fromRegion, toRegion;
    // For W = 100 and tx = 30, the from-region starts at column 30, the to-region at 0, and ow is
    // 100 - 30 = 70. For tx = -30 the starts swap and ow is again 70.
    fromRegion.SetIndex({{std::max<long>(tx, 0), std::max<long>(ty, 0)}});
    toRegion.SetIndex({{std::max<long>(-tx, 0), std::max<long>(-ty, 0)}});
    const long ow = std::min(W, W + tx) - std::max<long>(tx, 0), oh = std::min(H, H + ty) - std::max<long>(ty, 0);
    fromRegion.SetSize({{static_cast<itk::SizeValueType>(std::max<long>(ow, 0)),
                         static_cast<itk::SizeValueType>(std::max<long>(oh, 0))}});
    toRegion.SetSize(fromRegion.GetSize());
    // An odd row goes to the lower half: 7 rows split into 3 and 4.
    const long uh = oh / 2;
    RegionType uhFrom = fromRegion, uhTo = toRegion, lhFrom = fromRegion, lhTo = toRegion;
    uhFrom.SetSize(1, static_cast<itk::SizeValueType>(uh));
    uhTo.SetSize(1, static_cast<itk::SizeValueType>(uh));
    lhFrom.SetIndex(1, fromRegion.GetIndex(1) + uh);
    lhTo.SetIndex(1, toRegion.GetIndex(1) + uh);
    lhFrom.SetSize(1, static_cast<itk::SizeValueType>(oh - uh));
    lhTo.SetSize(1, static_cast<itk::SizeValueType>(oh - uh));

    const auto inside = [](const RegionType& half, const RegionType& whole) {
        // An empty half has no last pixel; the computed corner would lie before the first one.
        if (half.GetNumberOfPixels() == 0)
            return true;
        auto last = half.GetIndex();
        last[0] += static_cast<itk::IndexValueType>(half.GetSize(0)) - 1;
        last[1] += static_cast<itk::IndexValueType>(half.GetSize(1)) - 1;
        return whole.IsInside(half.GetIndex()) && whole.IsInside(last);
    };
    // The loops below use raw pointers with W as the row length for both images and the mask, so a
    // size mismatch must stop here, before anything is read out of bounds.
    if (!inside(uhFrom, fromRegion) || !inside(uhTo, toRegion) || !inside(lhFrom, fromRegion) ||
        !inside(lhTo, toRegion) || W != static_cast<long>(mp.imWidth) || H != static_cast<long>(mp.imHeight) ||
        imto->GetLargestPossibleRegion().GetSize(0) != size[0] ||
        imto->GetLargestPossibleRegion().GetSize(1) != size[1]) {
        std::cout << "Unexpected region!" << std::endl;
        std::cout << "lp: [" << tx << ", " << ty << "]" << std::endl;
        std::cout << "OverlapFromRegion: " << fromRegion << std::endl;
        std::cout << "OverlapToRegion: " << toRegion << std::endl;
        std::cout << "uh_OverlapFromRegion: " << uhFrom << std::endl;
        std::cout << "uh_OverlapToRegion: " << uhTo << std::endl;
        std::cout << "lh_OverlapFromRegion: " << lhFrom << std::endl;
        std::cout << "lh_OverlapToRegion: " << lhTo << std::endl;
        QV_THROW(BaseException, d::logger(), IMPROCESS, QStringLiteral("SCENEFIND"),
                 QStringLiteral("Unexpected region!"), QString());
    }

    const TReadPixelType* fbuf = imfrom->GetBufferPointer();
    const TReadPixelType* tbuf = imto->GetBufferPointer();
    const char* mbuf = (m_UseMask && mp.maskImage) ? mp.maskImage->GetBufferPointer() : nullptr;
    const long rowLen = std::max<long>(ow, 0);

    // Calls visit(f, t) for every counted pair of the half whose from-region starts at row fy.
    const auto walk = [&](const RegionType& from, const RegionType& to, auto&& visit) {
        const long rows = static_cast<long>(from.GetSize(1));
        for (long r = 0; r < rows; ++r) {
            // One offset serves both the pixels and the mask, as their buffers have the same
            // layout.
            const long fo = (from.GetIndex(1) + r) * W + from.GetIndex(0);
            const long to0 = (to.GetIndex(1) + r) * W + to.GetIndex(0);
            const TReadPixelType* f = fbuf + fo;
            const TReadPixelType* t = tbuf + to0;
            if (mbuf) {
                const char* mf = mbuf + fo;
                const char* mt = mbuf + to0;
                // The single mask applies to both frames, so a pair counts only if its
                // from-position and its to-position are both inside.
                for (long x = 0; x < rowLen; ++x)
                    if (mf[x] != 0 && mt[x] != 0)
                        visit(static_cast<double>(f[x]), static_cast<double>(t[x]));
            } else {
                for (long x = 0; x < rowLen; ++x)
                    visit(static_cast<double>(f[x]), static_cast<double>(t[x]));
            }
        }
    };

    d::HalfSums up, low;
    // Deviations need the means, so the pairs are walked twice: first for counts and sums, then
    // for squares. An empty half keeps means of 0.
    const auto firstPass = [&](d::HalfSums& s, const RegionType& from, const RegionType& to) {
        walk(from, to, [&s](double f, double t) {
            ++s.n;
            s.sumF += f;
            s.sumT += t;
        });
        if (s.n > 0) {
            s.fBar = s.sumF / static_cast<double>(s.n);
            s.tBar = s.sumT / static_cast<double>(s.n);
        }
    };
    firstPass(up, uhFrom, uhTo);
    firstPass(low, lhFrom, lhTo);
    const std::uint64_t n = up.n + low.n;
    // The overall mean comes from the sums of the halves, which saves another walk.
    const double fBar = n > 0 ? (up.sumF + low.sumF) / static_cast<double>(n) : 0.0;
    const double tBar = n > 0 ? (up.sumT + low.sumT) / static_cast<double>(n) : 0.0;

    double sqF = 0.0, sqT = 0.0;
    const auto secondPass = [&](d::HalfSums& s, const RegionType& from, const RegionType& to) {
        walk(from, to, [&](double f, double t) {
            // Deviations from the overall mean are summed separately, since those of the halves
            // refer to other means. If the upper half is all 1 and the lower all 3, both halves
            // have zero variance, but the whole has variance 1.
            sqF += (f - fBar) * (f - fBar);
            sqT += (t - tBar) * (t - tBar);
            s.sqF += (f - s.fBar) * (f - s.fBar);
            s.sqT += (t - s.tBar) * (t - s.tBar);
            // Uses raw values without removing the means, so a brightness offset between the
            // frames counts as error.
            s.sqDiff += (f - t) * (f - t);
        });
    };
    secondPass(up, uhFrom, uhTo);
    secondPass(low, lhFrom, lhTo);

    d::setErrors(up.n, up.sqDiff, up.sqF, up.sqT, lp.uh_mse, lp.uh_mseosFsM);
    d::setErrors(low.n, low.sqDiff, low.sqF, low.sqT, lp.lh_mse, lp.lh_mseosFsM);
    // Squared differences involve no mean and can simply be added.
    d::setErrors(n, up.sqDiff + low.sqDiff, sqF, sqT, lp.mse, lp.mseosFsM);
}

// Subtracts the mean and writes 0 outside the mask, which is the mean level after the subtraction,
// so masked pixels carry no signal. Both buffers must already hold numPix elements.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::MaskAndNormalize(const double& mean, const ImageType* inimage,
                                                       FloatImageType* outimage) const
{
    const float meanc = static_cast<float>(mean);
    const std::uint32_t numPix = m_GlobalMovieProps.numPix;
    const TReadPixelType* in = inimage->GetBufferPointer();
    float* out = outimage->GetBufferPointer();
    const char* mask =
        (m_UseMask && m_GlobalMovieProps.maskImage) ? m_GlobalMovieProps.maskImage->GetBufferPointer() : nullptr;
    for (std::uint32_t k = 0; k < numPix; ++k)
        out[k] = (mask && mask[k] == 0) ? 0.0f : static_cast<float>(static_cast<double>(in[k]) - meanc);
    // Writing through the raw pointer does not change ITK's modification time, so it is updated by
    // hand; otherwise filters fed by this image could keep stale output.
    outimage->Modified();
}

// Each output pixel is the sum of a 2 x 2 block minus four times the mean. Pixels 10, 12, 14 and
// 16 with mean 11 give 52 - 44 = 8, four times the average deviation. The output must hold
// halfwidth x halfheight floats.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::MaskNormalizeAndDownsample(const double& mean, const ImageType* inimage,
                                                                 FloatImageType* outimage) const
{
    const float fourmeanc = static_cast<float>(4.0 * mean);
    const std::uint32_t W = m_GlobalMovieProps.imWidth;
    // Integer division drops the last column or row of an odd size: width 5 gives 2 blocks, and
    // column 4 is not used.
    const std::uint32_t halfwidth = W / 2, halfheight = m_GlobalMovieProps.imHeight / 2;
    const TReadPixelType* in = inimage->GetBufferPointer();
    float* out = outimage->GetBufferPointer();
    const char* mask =
        (m_UseMask && m_GlobalMovieProps.maskImage) ? m_GlobalMovieProps.maskImage->GetBufferPointer() : nullptr;
    for (std::uint32_t i = 0; i < halfheight; ++i) {
        const std::size_t r0 = std::size_t(2 * i) * W, r1 = r0 + W;
        float* o = out + std::size_t(i) * halfwidth;
        for (std::uint32_t j = 0; j < halfwidth; ++j) {
            const std::size_t a = r0 + 2 * j, b = r1 + 2 * j;
            // One masked pixel zeroes the whole block; a partial sum minus four means would look
            // like a strong dark spot.
            if (mask && (mask[a] == 0 || mask[b] == 0 || mask[a + 1] == 0 || mask[b + 1] == 0)) {
                o[j] = 0.0f;
                continue;
            }
            const std::int32_t left = std::int32_t(in[a]) + std::int32_t(in[b]);
            const std::int32_t right = std::int32_t(in[a + 1]) + std::int32_t(in[b + 1]);
            o[j] = static_cast<float>(static_cast<double>(left) + (static_cast<double>(right) - fourmeanc));
        }
    }
    outimage->Modified();
}

// Moves a translation into scene coordinates by subtracting the lower corner of the bounding box:
// with bbox[0] = -20, a tx of -4 becomes column 16. Coverage, mosaic and video all use this
// method, so a frame is rounded to the same place in each.
template <class TReadPixelType>
typename SceneFinderBase<TReadPixelType>::RegionType SceneFinderBase<TReadPixelType>::_frameRegion(const SceneProps& sp,
                                                                                                   double tx,
                                                                                                   double ty) const
{
    RegionType r;
    r.SetIndex({{iRound(tx - sp.bbox[0]), iRound(ty - sp.bbox[1])}});
    r.SetSize({{m_GlobalMovieProps.imWidth, m_GlobalMovieProps.imHeight}});
    return r;
}

// Throws unless the first and last pixel of the frame lie in the scene, which for a rectangle
// means that all of it does. Callers convert the index to an unsigned type and write through raw
// pointers afterwards, so this must come first. The inputregion argument is only printed.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::_checkPlacement(const char* where, const RegionType& inputregion,
                                                      const RegionType& reconsregion, const RegionType& frameregion,
                                                      double tx, double ty) const
{
    auto last = frameregion.GetIndex();
    last[0] += static_cast<itk::IndexValueType>(frameregion.GetSize(0)) - 1;
    last[1] += static_cast<itk::IndexValueType>(frameregion.GetSize(1)) - 1;
    if (reconsregion.IsInside(frameregion.GetIndex()) && reconsregion.IsInside(last))
        return;
    std::cout << where << (m_GlobalMovieProps.maskImage ? " - mask" : " - no mask") << std::endl;
    std::cout << "Unexpected region!" << std::endl;
    std::cout << "inputregion: " << inputregion << std::endl;
    std::cout << "reconsregion: " << reconsregion << std::endl;
    std::cout << "frameregion: " << frameregion << std::endl;
    std::cout << "T:" << tx << "," << ty << std::endl;
    QV_THROW(BaseException, scenefinderbase_detail::logger(), IMPROCESS, QStringLiteral("SCENEFIND"),
             QStringLiteral("Unexpected region!"), QString());
}

template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::_checkSceneFrames(const SceneProps& sp) const
{
    // The last index is inclusive: frames 5 to 8 need four translations. A range with last below
    // first counts as empty and passes.
    if (sp.last >= sp.first && sp.cumtrans.size() < std::size_t(sp.last - sp.first) + 1)
        QV_THROW(BaseException, scenefinderbase_detail::logger(), IMPROCESS, QStringLiteral("SCENEFIND"),
                 QStringLiteral("Attempting to create an inconsistent frame."), QString());
}

template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::_readFrame(typename ImageType::Pointer& image, unsigned int idx,
                                                 typename ReaderType::CoordinatesMode mode)
{
    // Turns a failed read into an exception naming the frame, so callers can use the image without
    // testing it.
    if (!m_ird.getITKFrame(image, idx, mode))
        QV_THROW(IOFileException, scenefinderbase_detail::logger(), IMPROCESS, QStringLiteral("SCENEFINDIO"),
                 QStringLiteral("Could not read frame %1.").arg(idx), QString());
}

// Counts the scene pixels covered by at least one frame. A scene over the size limit gets area 0
// and false before any buffer is allocated.
template <class TReadPixelType>
bool SceneFinderBase<TReadPixelType>::ComputeExtraSceneProperties(SceneProps& sp) const
{
    // Widened before subtracting so that far-apart corners do not overflow. The upper corner is
    // exclusive, hence no + 1.
    const std::int64_t W = std::int64_t(sp.bbox[2]) - sp.bbox[0], H = std::int64_t(sp.bbox[3]) - sp.bbox[1];
    const std::int64_t limit = m_MaxSceneWidthOrHeight;
    if (W > limit || H > limit) {
        if (m_Verbose > 1)
            std::cout << "The image is too big" << std::endl;
        sp.pixarea = 0;
        return false;
    }
    RegionType reconsregion;
    reconsregion.SetSize({{static_cast<itk::SizeValueType>(std::max<std::int64_t>(W, 0)),
                           static_cast<itk::SizeValueType>(std::max<std::int64_t>(H, 0))}});
    RegionType inputregion;
    inputregion.SetSize({{m_GlobalMovieProps.imWidth, m_GlobalMovieProps.imHeight}});
    const std::size_t sw = reconsregion.GetSize(0);
    // One flag per scene pixel, so overlaps count once: two unmasked 100 x 100 frames shifted by
    // 50 columns cover 15000 pixels, not 20000.
    std::vector<char> coverage(reconsregion.GetNumberOfPixels(), 0);
    const char* mask = m_GlobalMovieProps.maskImage ? m_GlobalMovieProps.maskImage->GetBufferPointer() : nullptr;
    const std::size_t fw = m_GlobalMovieProps.imWidth, fh = m_GlobalMovieProps.imHeight;

    for (const auto& t : sp.cumtrans) {
        const RegionType fr = _frameRegion(sp, t.first, t.second);
        _checkPlacement("ComputeExtraSceneProperties", inputregion, reconsregion, fr, t.first, t.second);
        const std::size_t fx = static_cast<std::size_t>(fr.GetIndex(0)), fy = static_cast<std::size_t>(fr.GetIndex(1));
        for (std::size_t y = 0; y < fh; ++y) {
            char* c = coverage.data() + (fy + y) * sw + fx;
            const char* m = mask ? mask + y * fw : nullptr;
            for (std::size_t x = 0; x < fw; ++x)
                if (!m || m[x] != 0)
                    c[x] = 1;
        }
    }
    sp.pixarea = static_cast<std::uint32_t>(std::count(coverage.begin(), coverage.end(), char(1)));
    return true;
}

// Averages the frames first to last into the mosaic. Frames are read again from the movie one at a
// time, and only the running sums and counts are kept.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::ConstructScene(const SceneProps& sp, ImageType* mosaic,
                                                     std::vector<unsigned int>* offsetsforlut)
{
    _checkSceneFrames(sp);
    const std::int64_t W64 = std::int64_t(sp.bbox[2]) - sp.bbox[0], H64 = std::int64_t(sp.bbox[3]) - sp.bbox[1];
    RegionType reconsregion;
    reconsregion.SetSize({{static_cast<itk::SizeValueType>(std::max<std::int64_t>(W64, 0)),
                           static_cast<itk::SizeValueType>(std::max<std::int64_t>(H64, 0))}});
    RegionType inputregion;
    inputregion.SetSize({{m_GlobalMovieProps.imWidth, m_GlobalMovieProps.imHeight}});
    const std::size_t W = reconsregion.GetSize(0), H = reconsregion.GetSize(1);
    std::vector<float> numerator(W * H, 0.0f), denominator(W * H, 0.0f);
    typename ImageType::Pointer input = ImageType::New();
    const char* mask = m_GlobalMovieProps.maskImage ? m_GlobalMovieProps.maskImage->GetBufferPointer() : nullptr;
    // The mode determines the spacing of the frames read, and the mosaic later takes its spacing
    // from the last of them.
    const auto mode = mask ? ReaderType::RasterCoordinatesUnitSpacing : ReaderType::RasterCoordinatesSpacingFromFOV;
    const std::size_t fw = m_GlobalMovieProps.imWidth, fh = m_GlobalMovieProps.imHeight;

    for (std::uint32_t i = sp.first; sp.last >= sp.first && i <= sp.last; ++i) {
        // Translations are stored relative to the first frame of the scene, not by movie index.
        const auto& t = sp.cumtrans[i - sp.first];
        const RegionType fr = _frameRegion(sp, t.first, t.second);
        _checkPlacement("ConstructScene", inputregion, reconsregion, fr, t.first, t.second);
        _readFrame(input, i, mode);
        const TReadPixelType* in = input->GetBufferPointer();
        const std::size_t fx = static_cast<std::size_t>(fr.GetIndex(0)), fy = static_cast<std::size_t>(fr.GetIndex(1));
        for (std::size_t y = 0; y < fh; ++y) {
            float* nu = numerator.data() + (fy + y) * W + fx;
            float* de = denominator.data() + (fy + y) * W + fx;
            const TReadPixelType* row = in + y * fw;
            const char* m = mask ? mask + y * fw : nullptr;
            for (std::size_t x = 0; x < fw; ++x)
                if (!m || m[x] != 0) {
                    nu[x] += static_cast<float>(row[x]);
                    de[x] += 1.0f;
                }
        }
        if (i == sp.last)
            break; // last may be the largest index
    }

    mosaic->SetRegions(reconsregion);
    mosaic->SetSpacing(input->GetSpacing());
    mosaic->Allocate();
    TReadPixelType* out = mosaic->GetBufferPointer();
    // The denominator counts contributing frames, so 0.7 merely separates 0 from 1 or more. Values
    // 100, 103 and 104 give 307 / 3 and become 102; uncovered pixels get the background value.
    for (std::size_t k = 0; k < W * H; ++k)
        out[k] = denominator[k] >= 0.7f
                     ? static_cast<TReadPixelType>(iRound(static_cast<double>(numerator[k]) / denominator[k]))
                     : m_BackgroundValue;
    mosaic->Modified();

    if (offsetsforlut) {
        offsetsforlut->clear();
        // Samples odd columns and rows only, about one pixel in four, and skips uncovered ones so
        // that background does not enter the list. The offsets are listed column by column.
        for (std::size_t x = 1; x < W; x += 2)
            for (std::size_t y = 1; y < H; y += 2)
                if (denominator[x + y * W] >= 0.7f)
                    offsetsforlut->push_back(static_cast<unsigned int>(x + y * W));
    }
}

// Draws one movie frame at its scene position on a background canvas the size of the mosaic. No
// mask is applied, so the full rectangle is copied; the mosaic supplies only its region, not its
// pixels.
template <class TReadPixelType>
void SceneFinderBase<TReadPixelType>::ConstructFrameForSceneVideo(const SceneProps& sp, const ImageType* mosaic,
                                                                  const unsigned int& idx, ImageType* frame)
{
    namespace d = scenefinderbase_detail;
    const QString inconsistent = QStringLiteral("Attempting to create an inconsistent frame.");
    if (idx < sp.first || idx > sp.last)
        QV_THROW(BaseException, d::logger(), IMPROCESS, QStringLiteral("SCENEFIND"), inconsistent, QString());
    _checkSceneFrames(sp);
    const RegionType scene = mosaic->GetLargestPossibleRegion();
    const auto& t = sp.cumtrans[idx - sp.first];
    const RegionType fr = _frameRegion(sp, t.first, t.second);
    // The frame must lie within the given preview, else nothing is written.
    auto last = fr.GetIndex();
    last[0] += static_cast<itk::IndexValueType>(fr.GetSize(0)) - 1;
    last[1] += static_cast<itk::IndexValueType>(fr.GetSize(1)) - 1;
    if (!scene.IsInside(fr.GetIndex()) || !scene.IsInside(last))
        QV_THROW(BaseException, d::logger(), IMPROCESS, QStringLiteral("SCENEFIND"), inconsistent, QString());

    typename ImageType::Pointer input = ImageType::New();
    // Read before the output is touched, so a failed read leaves frame as it was.
    _readFrame(input, idx, ReaderType::RasterCoordinatesSpacingFromFOV);

    frame->SetRegions(scene);
    frame->Allocate();
    // Allocate does not set the pixels, so the area around the frame has to be filled explicitly.
    frame->FillBuffer(m_BackgroundValue);
    const std::size_t W = scene.GetSize(0);
    const std::size_t fw = m_GlobalMovieProps.imWidth, fh = m_GlobalMovieProps.imHeight;
    // The buffer starts at the region's own index, which need not be 0, so it is subtracted to get
    // a buffer position.
    const std::size_t fx = static_cast<std::size_t>(fr.GetIndex(0) - scene.GetIndex(0));
    const std::size_t fy = static_cast<std::size_t>(fr.GetIndex(1) - scene.GetIndex(1));
    const TReadPixelType* in = input->GetBufferPointer();
    TReadPixelType* out = frame->GetBufferPointer();
    for (std::size_t y = 0; y < fh; ++y)
        std::copy(in + y * fw, in + (y + 1) * fw, out + (fy + y) * W + fx);
    frame->Modified();
}

template <class TReadPixelType>
MovieSceneInfo SceneFinderBase<TReadPixelType>::GetMovieSceneInfo(const SceneProps& sp) const
{
    // Scales a copy, so the scene itself stays in pixels. A shift of 30 pixels at spacing 0.5 is
    // passed on as 15; with the default spacing of 1 the values stay pixel counts.
    std::vector<std::pair<double, double>> cumtrans_spac(sp.cumtrans);
    for (auto& t : cumtrans_spac) {
        t.first *= m_GlobalMovieProps.spacing_x;
        t.second *= m_GlobalMovieProps.spacing_y;
    }
    MovieSceneInfo sceneinfo(sp.first, sp.last, 0);
    sceneinfo.SetGlobalTransOnlyParameters(cumtrans_spac);
    return sceneinfo;
}

} // namespace qv

#endif
