/*
 * Estimates a fixed offset or gain for each fibre of a movie and writes a corrected copy. The
 * constructor collects the fibre offsets in sorted order, and that order indexes the corrections,
 * the mesh points and the frame values alike. The setters choose the frames, a statistics pass
 * turns each fibre's samples over time into one correction, and the writer applies the corrections
 * frame by frame before interpolating the fibres onto a raster image. A statistics pass must
 * therefore come before writing, and m_TemporalMedians being empty marks that none has succeeded.
 */
#ifndef LIBTILEMERGE_ZRVSHADOWREMOVER_HXX
#define LIBTILEMERGE_ZRVSHADOWREMOVER_HXX

#include <libtilemerge/zrvshadowremover.h>

#include <libtilemerge/zrvmoviepixtype.h>

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>
#include <libbasics/mathutil.h>
#include <libbasics/qvpalette.h>
#include <libbasics/safesave.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagewriter.h>
#include <libprobefit/ipsworkerdelaunay.h>
#include <libsettings/configmgr.h>
#include <libutilkit/progressreporter.h>

#include <QFile>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace qv {

namespace shadowremover_detail {

// The logger is looked up on the first call and the pointer is kept for later ones.
inline const Logger* logger()
{
    static const Logger* const s_logger = Logger::logger("mosaicing.shadowremover");
    return s_logger;
}

inline QString code() { return QStringLiteral("SHADOWREM"); }

// Whether both paths lead to one file (same device and inode: links and other spellings too).
inline bool sameFile(const QString& a, const QString& b)
{
    // stat() follows symbolic links. It fails for an output that does not exist yet, so a new file
    // name counts as different from the input.
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Attribute keys of the input that the corrected movie does not take over (substrings).
inline bool droppedAttribute(const QString& key)
{
    // Matching is case-sensitive and finds the part anywhere in the key, so a short part such as
    // "pal" also drops longer keys that merely contain it.
    static const char* const parts[] = {"frame_timer", "endian", "compression_type", "shadowrem_skipest",
                                        "pix",         "pal",    "qv"};
    for (const char* part : parts)
        if (key.contains(QLatin1String(part)))
            return true;
    return false;
}

} // namespace shadowremover_detail

#define QV_SHADOWREM_FAIL(ExType, message)                                                                             \
    QV_THROW(ExType, shadowremover_detail::logger(), IMPROCESS, shadowremover_detail::code(), message, QString())

// The starting m_SkipEst of 100000 means "not computed": no 16-bit sample reaches it, and
// GetShadowRemoverHint() tests for it.
template <class TPixelType>
ShadowRemover<TPixelType>::ShadowRemover(const QString& inputfile)
    : m_ird(), m_NumFibers(0), m_FirstFrameIdx(0), m_LastFrameIdx(0), m_SkippedFrames(0), m_NumFrames(0),
      m_NumZonesForMedians(2), m_Lambda(0.0f), m_SkipEst(100000.0f), m_SkipThresh(-150.0f), m_MultiplicativeMode(false)
{
    m_ird.open(inputfile);
    QVImagePixelType type = QV_UNKNOWN;
    if (!m_ird.pixType(type))
        type = QV_UNKNOWN;
    // The statistics pass casts raw frame data to TPixelType, so a movie of another type would be
    // misread from there on.
    if (type == QV_UNKNOWN || type != MoviePixType<TPixelType>::value)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Template pixtype inconsistent with readerpixtype."));
    const std::uint32_t frames = m_ird.nbFrames();
    m_FirstFrameIdx = 0;
    // The test for zero keeps the unsigned subtraction from wrapping round on an empty movie.
    m_LastFrameIdx = frames > 0 ? frames - 1 : 0;
    m_SkippedFrames = 0;
    m_NumFrames = frames;
    m_NumFibers = static_cast<std::uint32_t>(std::max(m_ird.nbFibers(ImageReader::BundleBoundingBoxFiberFiltering), 0));
    if (m_NumFibers == 0)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Shadow remover does not work on sequences without fibers."));
    std::vector<unsigned int> offsets;
    // The sorted offsets fix the fibre order used everywhere else, and their number replaces the
    // count taken above, so that loops over m_NumFibers match m_FibOffsets.
    m_ird.getFiberOffsets(offsets, ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers);
    m_FibOffsets.assign(offsets.begin(), offsets.end());
    m_NumFibers = static_cast<std::uint32_t>(m_FibOffsets.size());
}

template <class TPixelType>
ShadowRemover<TPixelType>::~ShadowRemover()
{
    // An exception leaving a destructor would end the program, so a failing close is swallowed
    // here; CloseFiles() lets it through.
    try {
        m_ird.close();
    } catch (...) {}
}

template <class TPixelType>
void ShadowRemover<TPixelType>::CloseFiles()
{
    m_ird.close();
}

template <class TPixelType>
void ShadowRemover<TPixelType>::_updateNumFrames()
{
    // Needs last >= first, as the subtraction is unsigned. With first 10, last 20 and 2 skipped
    // frames this is 10 / 3 + 1 = 4, for frames 10, 13, 16 and 19.
    m_NumFrames = (m_LastFrameIdx - m_FirstFrameIdx) / (m_SkippedFrames + 1) + 1;
}

template <class TPixelType>
void ShadowRemover<TPixelType>::SetFirstFrameIdx(unsigned int num)
{
    // The test uses the last index held at this moment, so the order of the two range setters
    // matters. With last 99, a request for 99 or 150 gives 98.
    if (num < m_LastFrameIdx) {
        m_FirstFrameIdx = num;
    } else {
        std::cout << "Requested first frame index is larger than the last one => Threshold" << std::endl;
        // A one-frame movie has no frame before its last one.
        m_FirstFrameIdx = m_LastFrameIdx > 0 ? m_LastFrameIdx - 1 : 0;
    }
    _updateNumFrames();
}

template <class TPixelType>
void ShadowRemover<TPixelType>::SetLastFrameIdx(unsigned int num)
{
    const std::uint32_t frames = m_ird.nbFrames();
    const std::uint32_t lastInMovie = frames > 0 ? frames - 1 : 0;
    // The last index has to lie after the first one: with first 10 in a 100-frame movie, a request
    // for 5 gives 11.
    if (num <= m_FirstFrameIdx) {
        std::cout << "Requested last frame index is too small => Threshold" << std::endl;
        // Never past the movie's end (a one-frame movie keeps 0).
        m_LastFrameIdx = std::min(m_FirstFrameIdx + 1, lastInMovie);
    } else if (num > m_LastFrameIdx) {
        m_LastFrameIdx = lastInMovie;
    } else {
        m_LastFrameIdx = num;
    }
    _updateNumFrames();
}

template <class TPixelType>
void ShadowRemover<TPixelType>::SetSkippedFrames(unsigned int num)
{
    m_SkippedFrames = num;
    _updateNumFrames();
}

template <class TPixelType>
void ShadowRemover<TPixelType>::ComputeTemporalMedianAndRobustMin(bool computemin, ProgressReporter* reporter)
{
    // Dividing by a ratio would scale a black offset together with the signal, so this mode
    // accepts only black 0. A movie without the attribute passes.
    if (m_MultiplicativeMode) {
        int black = 0;
        if (m_ird.attribute(QStringLiteral("black"), black) && black != 0)
            QV_SHADOWREM_FAIL(BaseException,
                              QStringLiteral("Non-zero black levels is not supported in multiplicative mode."));
    }
    // Results of an earlier pass go first: a failed or cancelled pass leaves nothing to write.
    m_TemporalMedians.clear();
    const std::size_t n = m_NumFibers, N = m_NumFrames, Z = m_NumZonesForMedians;
    // No sample to select among.
    if (N == 0)
        QV_SHADOWREM_FAIL(IOFileException, QStringLiteral("No input frames."));
    // Fibres are handled in Z zones, so only about n / Z sample columns are in memory at once, at
    // the price of reading every frame Z times. Rounding up covers an odd count: 5 fibres give F =
    // 3 and the zones 0-2 and 3-4.
    const std::size_t F = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(Z)));
    std::vector<std::vector<TPixelType>> pixdatavect(F, std::vector<TPixelType>(N));
    if (reporter)
        reporter->increment(0);

    std::vector<float> medians(n, 0.0f);
    std::vector<float> temp_rob_min;
    if (computemin)
        temp_rob_min.assign(n, 0.0f);
    // For an even N this is the upper of the two middle samples: N = 4 takes index 2, the third
    // smallest.
    const std::size_t medNum = N / 2;
    // The robust minimum passes over the lowest hundredth of the samples: N = 200 gives index 2,
    // the third smallest, while N = 20 gives index 0, the plain minimum.
    const std::size_t minNum = static_cast<std::size_t>(iRound(static_cast<double>(N) * 0.01));
    // The zones share 0.7 of the progress, 40% of it for reading and 60% for selecting. The later
    // steps add 0.1 each.
    const float inc = 0.7f / static_cast<float>(Z);
    const float subinc1 = inc * 0.4f / static_cast<float>(N);
    if (reporter)
        reporter->increment(0);

    std::size_t stored = 0;
    for (std::size_t z = 0; z < Z; ++z) {
        // Clamping to n shortens the last zone, or leaves it empty: a single fibre falls wholly
        // into zone 0.
        const std::size_t begin = std::min(z * F, n), end = std::min((z + 1) * F, n);
        std::uint32_t frame = m_FirstFrameIdx;
        for (std::size_t k = 0; k < N; ++k, frame += m_SkippedFrames + 1) {
            const void* data = nullptr;
            // Going on without the frame would leave the previous zone's sample, or an initial
            // zero, in slot k of every column.
            if (!m_ird.getFrame(data, frame) || data == nullptr)
                QV_SHADOWREM_FAIL(IOFileException, QStringLiteral("Could not read frame %1.").arg(frame));
            const TPixelType* pix = static_cast<const TPixelType*>(data);
            // Samples are stored by fibre rather than by frame, so that the selections below work
            // on one contiguous column.
            for (std::size_t j = begin; j < end; ++j)
                pixdatavect[j - begin][k] = pix[m_FibOffsets[j]];
            if (reporter)
                reporter->increment(subinc1);
        }
        for (std::size_t j = begin; j < end; ++j) {
            std::vector<TPixelType>& samples = pixdatavect[j - begin];
            std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(medNum), samples.end());
            medians[j] = static_cast<float>(samples[medNum]);
            if (computemin) {
                // The first selection only reordered the column, so the same samples are still
                // there to select from. The next zone overwrites them.
                std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(minNum), samples.end());
                temp_rob_min[j] = static_cast<float>(samples[minNum]);
            }
            ++stored;
        }
        if (reporter)
            reporter->increment(inc * 0.6f);
    }
    pixdatavect.clear();
    if (stored != n)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Iterator didn't reach the end!"));

    // Selection reorders its input, so it runs on a copy: medians must stay in fibre order for the
    // corrections.
    std::vector<float> work(medians);
    std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(n / 2), work.end());
    m_Lambda = work[n / 2];
    if (reporter)
        reporter->increment(0.1f);
    if (computemin) {
        work = temp_rob_min;
        // The skip estimate is the value a tenth of the way up the sorted robust minima: 200
        // fibres give rank 20. A pass without computemin leaves m_SkipEst unchanged.
        const std::size_t rank = std::min<std::size_t>(static_cast<std::size_t>(iRound(n * 0.1)), n - 1);
        std::nth_element(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(rank), work.end());
        m_SkipEst = work[rank];
        if (reporter)
            reporter->increment(0.1f);
    }

    // The level is the divisor in the loop below, so zero has to be refused first.
    if (m_MultiplicativeMode && !(m_Lambda != 0.0f))
        QV_SHADOWREM_FAIL(BaseException,
                          QStringLiteral("Zero reference level is not supported in multiplicative mode."));
    for (std::size_t i = 0; i < n; ++i) {
        if (!m_MultiplicativeMode) {
            // With level 100, a fibre of median 130 gets the correction 30, and the writer later
            // turns its value 150 into 120.
            medians[i] -= m_Lambda;
            continue;
        }
        const float ratio = medians[i] / m_Lambda;
        // With level 100, median 150 gives 1.5, while median 90 gives 0.9 and is replaced by 1,
        // meaning no change. Every stored ratio is thus at least 1, so the writer never divides by
        // zero or enlarges a value.
        if (ratio < 1.0f) {
            std::cout << "Negative mask at pix " << i << ": " << ratio << std::endl;
            medians[i] = 1.0f;
        } else {
            medians[i] = ratio;
        }
    }
    if (reporter)
        reporter->increment(0.1f);
    // The corrections are published last, after the final progress report, so an exception
    // anywhere above leaves the member empty.
    m_TemporalMedians.swap(medians);
}

template <class TPixelType>
double ShadowRemover<TPixelType>::ComputeTemporalMedianAndRobustMin(ProgressReporter* reporter)
{
    if (m_MultiplicativeMode)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Auto skip is not meant to work in multiplicative mode."));
    ComputeTemporalMedianAndRobustMin(true, reporter);
    return m_SkipEst;
}

template <class TPixelType>
void ShadowRemover<TPixelType>::ComputeTemporalMedianOnly(ProgressReporter* reporter)
{
    // Without the skip estimate this pass is also open to multiplicative mode, which the full
    // overload refuses.
    ComputeTemporalMedianAndRobustMin(false, reporter);
}

template <class TPixelType>
bool ShadowRemover<TPixelType>::GetShadowRemoverHint() const
{
    if (m_MultiplicativeMode)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Auto skip is not meant to work in multiplicative mode."));
    // The limit lies between the largest 16-bit sample, 65535, and the starting value 100000, so
    // it catches only an estimate that was never computed.
    if (m_SkipEst > 90000.0f)
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("m_SkipEst has not been computed."));
    // Ranges of 19 frames or fewer are never advised for removal, whatever the estimate. The count
    // is that of the current range.
    if (m_NumFrames <= 19)
        return false;
    int black = 0;
    if (!m_ird.attribute(QStringLiteral("black"), black))
        black = 0;
    // With black 0 and the initial threshold -150, an estimate of -200 advises removal and -100
    // does not; exactly -150 does.
    return !(m_SkipEst - static_cast<float>(black) > m_SkipThresh);
}

template <class TPixelType>
void ShadowRemover<TPixelType>::WriteShadowRemovedMovie(const QString& outputfile, ProgressReporter* reporter)
{
    typedef ItkImageReader<float, double> Reader;
    typedef IPSWorkerDelaunay::MeshType MeshType;
    typedef IPSWorkerDelaunay::BoundingBoxType BoxType;
    const auto step = [reporter](float share) {
        if (reporter)
            reporter->increment(share);
    };

    if (m_TemporalMedians.empty())
        QV_SHADOWREM_FAIL(BaseException,
                          QStringLiteral("Temporal medians is empty. Maybe you forgot to call the computation finction."));
    // Checked before any output is created, while the input is still open for the reads below.
    if (shadowremover_detail::sameFile(outputfile, m_ird.getFilename()))
        QV_SHADOWREM_FAIL(IOFileException,
                          QStringLiteral("The shadow-removed movie %1 cannot replace its own input.").arg(outputfile));

    MeshType::Pointer mesh = MeshType::New();
    Reader::PointsContainerPointer points = Reader::PointsContainer::New();
    // The filtering and sorting mode must match the one used for m_FibOffsets: point i, value i
    // and correction i have to belong to the same fibre.
    if (!m_ird.getITKPointsContainer(points, Reader::RasterCoordinatesUnitSpacing,
                                     ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers))
        QV_SHADOWREM_FAIL(BaseException, QStringLiteral("Could not get the points containe."));
    mesh->SetPoints(points);
    step(0.02f);

    BoxType::Pointer box = BoxType::New();
    // A missing bounding box is not fatal: it is logged and replaced by one from -5000 to 5000 on
    // each axis.
    if (!m_ird.getITKBundleBoundingBox(box, Reader::RasterCoordinatesUnitSpacing)) {
        QV_LOG_INFO(shadowremover_detail::logger(), IMPROCESS, QString(),
                    QStringLiteral("Could not get the bbox - create a fake one"));
        BoxType::PointType lo, hi;
        lo.Fill(-5000.0f);
        hi.Fill(5000.0f);
        box->SetMinimum(lo);
        box->SetMaximum(hi);
        box->ComputeBoundingBox();
    }
    step(0.02f);

    Reader::SpacingType spacing;
    m_ird.getSpacing(spacing);
    int width = 0, height = 0;
    // Refusing sizes of zero or less here also keeps a negative number from turning into a huge
    // unsigned size below.
    if (!m_ird.width(width) || !m_ird.height(height) || width <= 0 || height <= 0)
        QV_SHADOWREM_FAIL(IOFileException, QStringLiteral("The movie has no frame size."));
    itk::Size<2u> size;
    size[0] = static_cast<itk::SizeValueType>(width);
    size[1] = static_cast<itk::SizeValueType>(height);
    IPSWorkerDelaunay worker(nullptr);
    // The geometry is handed over once, before the loop; after that only the fibre values change
    // from frame to frame.
    worker.fakeinitfromrecons(mesh, size, spacing, box);
    step(0.02f);

    // One image serves all frames: each pass of the loop refills it and gives its buffer to the
    // writer.
    DispImage2DType::Pointer image = DispImage2DType::New();
    image->SetSpacing(spacing);
    image->SetRegions(DispImage2DType::RegionType(size));
    image->Allocate();
    step(0.02f);

    // The group outlives the writer: an unfinished movie is closed by the writer's destructor
    // first, then its temporary is removed.
    SafeSaveGroup output;
    QString error;
    const QString temporary = output.temporaryFor(outputfile, &error);
    if (temporary.isEmpty())
        QV_SHADOWREM_FAIL(IOFileException, error);
    ImageWriter writer;
    writer.create(temporary, false);
    // Type and size are set before the first addFrame(), which receives only a bare buffer
    // pointer.
    writer.pixType(QV_SHORT);
    writer.width(width);
    writer.height(height);
    step(0.02f);

    // The five set-up steps of 0.02, this 0.8 and the closing 0.1 add up to 1.
    const float frameStep = 0.8f / static_cast<float>(m_NumFrames);
    const std::size_t n = m_FibOffsets.size();
    std::vector<float> values;
    values.reserve(n + 1);
    // Interpolation is a convex combination: values inside the 16-bit range stay inside it.
    const float lowest = std::numeric_limits<short>::min(), highest = std::numeric_limits<short>::max();
    // The range is read now, so setters called after the statistics pass change which frames are
    // written but not the corrections.
    std::uint32_t frame = m_FirstFrameIdx;
    for (std::uint32_t k = 0; k < m_NumFrames; ++k, frame += m_SkippedFrames + 1) {
        // values still holds n + 1 entries from the previous frame, so the size test also catches
        // a read that did not refill it.
        if (!m_ird.getPointDataFromOffsets(values, m_FibOffsets, frame) || values.size() != n)
            QV_SHADOWREM_FAIL(IOFileException, QStringLiteral("Could not read frame %1.").arg(frame));
        for (std::size_t i = 0; i < n; ++i) {
            const float v = m_MultiplicativeMode ? values[i] / m_TemporalMedians[i] : values[i] - m_TemporalMedians[i];
            // An unsigned sample of 60000 with correction 10 gives 59990 and is stored as 32767,
            // because the output is signed 16-bit.
            values[i] = std::min(std::max(v, lowest), highest);
        }
        // The worker gets n + 1 values, with fibre i at position i + 1 behind a leading zero.
        // Inserting it after the loop keeps values and corrections aligned there.
        values.insert(values.begin(), 0.0f);
        step(0.0f);
        worker.processVecToDisp(values, image);
        float power = -1.0f;
        // A failed read passes -1 on, whatever the call left in the variable.
        if (!m_ird.getLaserPower(frame, power))
            power = -1.0f;
        timeval time;
        // A frame without a recorded time is still written, through the overload that takes none.
        if (m_ird.getFrameTiming(frame, time))
            writer.addFrame(image->GetBufferPointer(), time, power);
        else
            writer.addFrame(image->GetBufferPointer(), power);
        step(frameStep);
    }

    std::vector<float> centres;
    m_ird.getRasterFiberContinuousIndexes(centres, ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers);
    if (!centres.empty())
        writer.addRasterFiberContinuousIndexes(centres);

    int black = 0;
    if (!m_ird.attribute(QStringLiteral("black"), black))
        black = 0;
    const ConfigAcquisition& acquisition = ConfigMgr::instance()->acquisition;
    QvPalette palette;
    // The defaults are set first, so the palette is filled before the movie's own is read into it.
    // The crop limits are replaced afterwards in either case.
    palette.initDefault();
    m_ird.palette(palette);
    // "black" comes from the file: the sums saturate instead of overflowing.
    const auto shifted = [black](int crop) {
        // The sum is formed in a wider type before it is limited: black 100 and crop 5000 give
        // 5100, and a black of INT_MAX plus 10 stays at INT_MAX.
        const long long v = static_cast<long long>(black) + crop;
        return static_cast<int>(std::min<long long>(std::max<long long>(v, std::numeric_limits<int>::min()),
                                                    std::numeric_limits<int>::max()));
    };
    palette._cropMinInt = shifted(acquisition._value_processed_crop_min);
    palette._cropMaxInt = shifted(acquisition._value_processed_crop_max);
    AttributePaletteAdaptor::paletteToAttributes(palette, writer.attributeChunk(), QString());

    const AttributeChunk& input = m_ird.attributeChunk();
    // Copying follows the palette, and keys containing "pal" are filtered out, so such input keys
    // cannot replace what was just written.
    for (const auto& attribute : input.attributes())
        if (!shadowremover_detail::droppedAttribute(attribute.first))
            writer.attribute(attribute.first, attribute.second.value());
    // This is the object's current estimate: that of the last full pass, or the starting 100000 if
    // none has run.
    writer.attribute(QStringLiteral("shadowrem_skipest"), static_cast<int>(std::trunc(m_SkipEst)));

    // Last chance to cancel: once renamed, the movie stays.
    step(0.1f);
    // Closing comes before the commit, so that the file being renamed is complete.
    writer.close();
    if (!output.commit(&error))
        QV_SHADOWREM_FAIL(IOFileException, error);
}

#undef QV_SHADOWREM_FAIL

} // namespace qv

#endif
