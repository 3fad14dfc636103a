/*
 * Turns a registered set of frames into files: a still mosaic, a keyhole movie that shows one
 * frame at a time, a growing movie in which frames accumulate, and video versions of both.
 * WriteMosaic drives everything. It picks free file names, builds the final mosaic, writes it as
 * the first frame of a file, and then refills the shared m_PartialMosaicBuilder frame by frame to
 * compose the movie images. Outputs still being written are registered with
 * MosaicOutputsInProgress, so a failure removes them. The builder must already hold the computed
 * mosaic on entry, and successful runs leave every frame in it.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_OUTPUT_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_OUTPUT_HXX

// Output: the mosaic image, the growing-mosaic movie and videos.

#include <libtilemerge/zrvmosaicmaker.hxx>

#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagewriter.h>
#include <libbasics/qvpalette.h>

namespace qv {

// Gives the pixel box around a point set, widened by margin and limited to an image of the given
// size. With origin 0, spacing 2, points from 10 to 30, margin 3 and size 100, the start is 5 - 3
// = 2 and the extent 10 + 6 = 16, so columns 2 to 17.
template <class P, class W>
itk::ImageRegion<2u> ZRVMosaicMaker<P, W>::ComputePointSetRegion(const PointSetType* pointSet,
                                                                 const itk::Point<double, 2u>& origin,
                                                                 const itk::Vector<double, 2u>& spacing,
                                                                 const itk::Size<2u>& size, std::uint32_t margin)
{
    // The start values are inverted so that the first point replaces both. lowest() is needed for
    // hi because min() of a double is the smallest positive value, which would be wrong for
    // negative coordinates.
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    const auto* points = pointSet->GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it)
        for (unsigned int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], it.Value()[a]);
            hi[a] = std::max(hi[a], it.Value()[a]);
        }
    itk::ImageRegion<2u> region;
    // An empty set leaves lo and hi at their start values, which must not reach the integer
    // conversions below, so the zero-sized default region is returned.
    if (points->Size() == 0)
        return region;
    for (unsigned int a = 0; a < 2; ++a) {
        // floor(v + 0.5) rounds to the nearest pixel for negative values too, where a plain cast
        // would round toward zero. The result stays signed because subtracting the margin can take
        // it below 0.
        const std::int64_t first = std::int64_t(std::floor((lo[a] - origin[a]) / spacing[a] + 0.5)) - margin;
        const std::int64_t index = std::max<std::int64_t>(0, first);
        const std::int64_t extent = std::int64_t(std::floor((hi[a] - lo[a]) / spacing[a] + 0.5)) + 2 * std::int64_t(margin);
        // A box that starts beyond the far edge would get a negative length here. It becomes 0,
        // since the cast to the unsigned size type would turn it into a huge number.
        const std::int64_t n = std::max<std::int64_t>(0, std::min(extent, std::int64_t(size[a]) - index));
        region.SetIndex(a, index);
        region.SetSize(a, itk::SizeValueType(n));
    }
    return region;
}

// Decides before any movie frame is written whether the movie file would pass the limit, and what
// to keep instead. The estimate is 2 bytes per pixel for each frame and for the closing mosaic,
// plus the mosaic file already on disk and a fixed allowance. A 1000 x 1000 mosaic with 99 frames
// needs 200000000 bytes before those two additions.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::MovieSizeDecision
ZRVMosaicMaker<P, W>::MovieSizeGuard(MosaicOutType outtype, std::uint64_t width, std::uint64_t height,
                                     std::uint64_t numFrames, std::uint64_t mosaicFileBytes, std::uint64_t limitBytes)
{
    if (outtype != StdZRV && outtype != GrowingZRV && outtype != BothZRV)
        return MovieSizeFits;
    const std::uint64_t expected = width * height * 2u * (numFrames + 1u) + mosaicFileBytes + 16777216u;
    if (expected <= limitBytes)
        return MovieSizeFits;
    switch (outtype) {
    case StdZRV:
        return MovieSizeMosaicOnly;
    case GrowingZRV:
        return MovieSizeMosaicRenamed;
    default:
        return MovieSizeNoMovie;
    }
}

template <class P, class W>
std::unique_ptr<QvQImageExtractor>
ZRVMosaicMaker<P, W>::_videoExtractor(std::uint32_t width, std::uint32_t height, const QvPalette& palette, W minPix,
                                      float fovx, float fovy, const std::vector<float>& normfibers) const
{
    // Automatic range from a quarter as many fibre pixels as the mosaic has pixels, drawn
    // with replacement.
    std::vector<std::uint32_t> sample((std::uint64_t(width) * height) / 4);
    // normfibers holds x and y alternately, so n counts fibres, not floats.
    const std::size_t n = normfibers.size() / 2;
    // Without fibres the sample must be empty, because n - 1 in the loop below would wrap around
    // and index past the vector.
    if (n == 0)
        sample.clear();
    // A seed of 0 or more makes the sample, and so the contrast range, repeatable. A negative one
    // takes the processor clock and varies between runs.
    const long seed = m_VideoSampleSeed >= 0 ? long(m_VideoSampleSeed) : long(std::clock());
    unsigned short state[3] = {0x330E, static_cast<unsigned short>(seed & 0xFFFF),
                               static_cast<unsigned short>((seed >> 16) & 0xFFFF)};
    for (std::uint32_t& entry : sample) {
        // erand48 returns values below 1, so the product normally stays under n; the min keeps the
        // index valid even if rounding reaches n.
        const std::size_t k = std::min(n - 1, std::size_t(erand48(state) * double(n)));
        const double x = std::floor(double(normfibers[2 * k]) + 0.5);
        const double y = std::floor(double(normfibers[2 * k + 1]) + 0.5);
        // Clamping is needed because positions kept by m_KeepAllFibers are not checked against the
        // mosaic bounds. With width 100, x = -3 becomes 0 and x = 120 becomes 99.
        const std::uint32_t cx = std::uint32_t(std::min(std::max(x, 0.0), double(width) - 1.0));
        const std::uint32_t cy = std::uint32_t(std::min(std::max(y, 0.0), double(height) - 1.0));
        // Samples are row-major pixel indexes: with width 100, column 5 of row 2 is 205.
        entry = cx + cy * width;
    }

    std::unique_ptr<QvQImageExtractor> extractor(QvQImageExtractorFactory::create(width, height, QV_SHORT));
    extractor->_palette = palette;
    // The contrast helper is built on the extractor's own palette, so the palette has to be
    // assigned first.
    extractor->_autoLutHelper = std::make_shared<AutoContrastHelper<short>>(extractor->_palette);
    // Masking is used only when the outside value lies strictly below every covered pixel;
    // otherwise the level could also hide real image data. writeMosaicFile applies the same test
    // to mask_level.
    if (m_OutsideValue < minPix) {
        extractor->_useSpecificMaskLevel = true;
        extractor->_maskLevel = m_OutsideValue;
    }
    if (m_PutLogoOnExports)
        extractor->useBrxLogoOn();
    unsigned int outW = width, outH = height;
    if (_videoImageSize(outW, outH))
        extractor->setOutputSize(outW, outH, true);
    // A field of view that is not positive means the input carried none, so there is no scale to
    // draw.
    if (fovx > 0.0f)
        extractor->useScaleBarOn(fovx, fovy, true);
    extractor->useAutoLutOn(sample, true);
    return extractor;
}

// Shrinks a size so that its longer side is 2046 and returns true, or leaves it untouched and
// returns false. 4092 x 1000 gives r = 0.5 and so 2046 x 500; smaller images are never enlarged.
template <class P, class W>
bool ZRVMosaicMaker<P, W>::_videoImageSize(unsigned int& width, unsigned int& height)
{
    const unsigned int longest = std::max(width, height);
    if (longest <= 2046)
        return false;
    const float r = 2046.0f / float(longest);
    width = unsigned(std::floor(float(width) * r + 0.5f));
    height = unsigned(std::floor(float(height) * r + 0.5f));
    return true;
}

// Builds the name part shared by all outputs of a run. Frame numbers are shown from 1 and padded
// to the digits of the total: frames 0 to 99 of 250 give "_mos001x100". Two skipped frames add
// "z2", and then comes either the user's suffix or the registration settings, such as "_s2l3f1".
template <class P, class W>
QString ZRVMosaicMaker<P, W>::_outputBaseName() const
{
    const int zeroswidth = QString::number(m_ird.nbFrames()).size();
    QString suffix = QStringLiteral("_mos%1x%2")
                         .arg(m_FirstFrameIdx + 1, zeroswidth, 10, QLatin1Char('0'))
                         .arg(m_LastFrameIdx + 1, zeroswidth, 10, QLatin1Char('0'));
    if (m_SkippedFrames != 0)
        suffix += QStringLiteral("z%1").arg(m_SkippedFrames);
    if (!m_OutputFileVisibleSuffix.isEmpty())
        suffix += QLatin1Char('_') + m_OutputFileVisibleSuffix;
    else
        suffix += QStringLiteral("_s%1l%2f%3")
                      .arg(m_NumberOfSpeedUpdates)
                      .arg(m_NumberOfFrameToMosaicLinearRegistrationLoops)
                      .arg(m_NumberOfFrameToMosaicFreeFormRegistrationLoops);
    return m_OutputFilePrefix + suffix;
}

// Finds four names that are all free, including those this output type will not write. They share
// one counter, so files of one run stay recognisable together: if only the "_grow" movie exists,
// all four names get "(1)". Nothing is created here, so the names are free only at the time of the
// check.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::OutputNames ZRVMosaicMaker<P, W>::_outputNames(MosaicOutType outtype) const
{
    const QString base = _outputBaseName();
    const QString ext = QString::fromLatin1(EncoderFFMpeg::extensionForFormat(m_VideoExportFormat));
    const bool stdMovieFile = outtype == StdZRV || outtype == BothZRV;
    const QString input = QFileInfo(m_InputFile).absoluteFilePath();
    // The input path counts as taken even if the existence test does not find it, so no output can
    // be given the input's name.
    const auto taken = [&input](const QString& name) {
        return QFileInfo::exists(name) || QFileInfo(name).absoluteFilePath() == input;
    };
    OutputNames names;
    for (unsigned int k = 0;; ++k) {
        const QString counter = k == 0 ? QString() : QStringLiteral("(%1)").arg(k);
        // The plain base name is for a file with the mosaic alone; "_keyhole" is added when the
        // same file also receives the keyhole movie.
        names.stdZRV = base + (stdMovieFile ? QStringLiteral("_keyhole") : QString()) + counter + QStringLiteral(".zrv");
        names.stdVideoExport = base + QStringLiteral("_keyhole") + counter + QLatin1Char('.') + ext;
        names.growingZRV = base + QStringLiteral("_grow") + counter + QStringLiteral(".zrv");
        names.growingVideoExport = base + QStringLiteral("_grow") + counter + QLatin1Char('.') + ext;
        if (!taken(names.stdZRV) && !taken(names.stdVideoExport) && !taken(names.growingZRV) &&
            !taken(names.growingVideoExport))
            return names;
    }
}

namespace mosaicmaker_detail {

// What the mosaic file and the second movie file of BothZRV start with.
struct MosaicFileContent
{
    // Borrowed, like fibres and inputAttributes: the owners must outlive each write, including the
    // rewrite after a failed movie.
    const short* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Negative means that the field of view is unknown and is not written.
    float fovx = -1.0f;
    float fovy = -1.0f;
    // Has no usable default: this and inputAttributes are dereferenced without a test and must be
    // set before writeMosaicFile is called.
    const std::vector<float>* fibres = nullptr;
    QvPalette palette;
    const AttributeChunk* inputAttributes = nullptr;
    short outsideValue = 0;
    short minPix = 0;
    std::uint32_t verbosity = 0;
};

// Input attributes that describe the frames, the file or the display are not copied.
inline bool copiedInputAttribute(const QString& key)
{
    // Matching is by substring and case-sensitive, so "fov" drops both fovx and fovy. A short
    // entry added here also drops every longer key that contains it.
    static const char* const dropped[] = {"frame", "endian", "compression_type", "fov", "pal", "qv",
                                          "width", "height", "pix",   "bbox",   "mask_level"};
    for (const char* d : dropped)
        if (key.contains(QLatin1String(d)))
            return false;
    return true;
}

// Creates the file and writes the mosaic header and the mosaic frame; the file stays open.
inline void writeMosaicFile(ImageWriter& writer, const QString& name, const MosaicFileContent& c)
{
    writer.create(name, false);
    writer.pixType(QV_SHORT);
    writer.width(int(c.width));
    writer.height(int(c.height));
    // These describe the mosaic, not a single input frame. The copy loop below skips the input's
    // own fov keys, so it cannot replace them.
    if (c.fovx > 0.0f) {
        writer.attribute(QStringLiteral("fovx"), c.fovx);
        writer.attribute(QStringLiteral("fovy"), c.fovy);
    }
    writer.addRasterFiberContinuousIndexes(*c.fibres);
    AttributePaletteAdaptor::paletteToAttributes(c.palette, writer.attributeChunk(), QString());
    for (const auto& attribute : c.inputAttributes->attributes()) {
        if (!copiedInputAttribute(attribute.first))
            continue;
        writer.attribute(attribute.first, attribute.second.value());
        if (c.verbosity > 1)
            std::cout << attribute.first.toStdString() << ": " << attribute.second.value().toStdString() << std::endl;
    }
    if (c.outsideValue < c.minPix)
        writer.attribute(QStringLiteral("mask_level"), int(c.outsideValue));
    // The mosaic is the first frame. The caller then either closes the writer or goes on adding
    // movie frames to the same file.
    writer.addFrame(c.pixels, -1.0f);
}

// Movie files and videos being written by WriteMosaic; when it fails they are removed, and a
// movie file that also held the mosaic image is written again with the mosaic frame only.
class MosaicOutputsInProgress
{
public:
    MosaicOutputsInProgress() = default;
    MosaicOutputsInProgress(const MosaicOutputsInProgress&) = delete;
    MosaicOutputsInProgress& operator=(const MosaicOutputsInProgress&) = delete;
    // Runs on normal exit as well. Finished movies and videos that are no longer open are left
    // alone, so only incomplete outputs are dropped.
    ~MosaicOutputsInProgress() { discard(); }

    // Register a movie before its file is created, so that a failure halfway through creation also
    // gets the file removed. The writer is not owned and must outlive this object.
    void movie(ImageWriter* writer, const QString& name) { _movies.push_back({writer, name, false}); }
    void video(EncoderFFMpeg* encoder) { _videos.push_back(encoder); }
    // Adds the last frame and closes the movie file; it is then kept.
    void finishMovie(ImageWriter* writer, const void* lastFrame)
    {
        // The finished mark is set only after both calls succeed. If adding the frame or closing
        // throws, the file still counts as incomplete and is removed.
        writer->addFrame(lastFrame, -1.0f);
        writer->close();
        for (auto& m : _movies)
            if (m.writer == writer)
                m.finished = true;
    }
    // A writer that was never registered counts as unfinished, and so does any writer after
    // discard has emptied the list. Ask before discarding.
    bool finished(const ImageWriter* writer) const
    {
        for (const auto& m : _movies)
            if (m.writer == writer)
                return m.finished;
        return false;
    }

    // Removes every registered movie file not finished and drops every open video.
    void discard() noexcept
    {
        for (auto& m : _movies)
            if (!m.finished) {
                // An exception leaving this noexcept function would end the program. It is
                // swallowed so that the file is still removed and the remaining outputs are still
                // handled.
                try {
                    m.writer->close();
                } catch (...) {
                }
                QFile::remove(m.name);
            }
        // Encoders that never opened or were already closed are skipped, which keeps completed
        // videos.
        for (EncoderFFMpeg* e : _videos)
            if (e->isOpened())
                e->abortOutput();
        // Emptying the lists makes a second call harmless. Without it the destructor would delete
        // the mosaic file that WriteMosaic has just written again under the same name.
        _movies.clear();
        _videos.clear();
    }

private:
    struct Movie
    {
        ImageWriter* writer;
        QString name;
        bool finished;
    };
    std::vector<Movie> _movies;
    std::vector<EncoderFFMpeg*> _videos;
};

// Turns an encoder's false return into an exception, so that video errors take the same clean-up
// path as movie errors. The caller passes its own location for the log.
[[noreturn]] inline void failVideo(const QString& message, const LocationInfo& location)
{
    logAndThrow<IOFileException>(logger(), IMPROCESS, QStringLiteral("MOSMAKERIO"), message, QString(), location);
}

} // namespace mosaicmaker_detail

// Builds the final mosaic, writes it to disk, and then makes the requested movies and videos in up
// to two passes over the frames. mosaicZrvFileName receives the name of the file that holds the
// mosaic, which can differ from the first choice when the movie is too large or fails.
template <class P, class W>
void ZRVMosaicMaker<P, W>::WriteMosaic(MosaicOutType outtype, QString& mosaicZrvFileName, ProgressReporter* reporterptr)
{
    typedef itk::ImageRegion<2u> RegionType;
    // Cleared first, so that a call rejected by the checks below does not leave the names of an
    // earlier run.
    m_LastOutputNames = OutputNames();
    ProgressReporter progress;
    if (reporterptr)
        progress = *reporterptr;
    basic_timer<gtod_device> stopwatch;

    // The test relies on OneFrameZRV and BothZRV being the lowest and highest enumerators; a new
    // type outside them would be rejected.
    if (int(outtype) < int(OneFrameZRV) || int(outtype) > int(BothZRV))
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "Unknown mosaic output type.");
    if (EncoderFFMpeg::extensionForFormat(m_VideoExportFormat).isEmpty())
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "Unknown video export format.");
    if (m_DeformationFieldParameters.size() < m_NumFrames || !m_PartialMosaicBuilder.valueImage())
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The mosaic is not computed.");

    bool writeStdZRV = outtype == StdZRV || outtype == BothZRV;
    bool writeStdVideoExport = outtype == OneFrameZRVandStdVideoExport || outtype == OneFrameZRVandBothVideoExports;
    bool writeGrowingZRV = outtype == GrowingZRV || outtype == BothZRV;
    bool writeGrowingVideoExport =
        outtype == OneFrameZRVandGrowingVideoExport || outtype == OneFrameZRVandBothVideoExports;
    bool computeStd = writeStdZRV || writeStdVideoExport;
    bool computeGrowing = writeGrowingZRV || writeGrowingVideoExport;

    const OutputNames names = _outputNames(outtype);
    m_LastOutputNames = names;
    const std::uint32_t N = m_NumFrames;
    const double w = computeStd || computeGrowing ? 1.0 : 0.0;
    // Progress total: 10 units for the mosaic, 1 for the video set-up and one per frame and pass.
    // BothZRV with 100 frames gives 11 + 100 + 100 = 211, so each frame adds 1/211.
    const double T = 11.0 + double(N) * w + (computeStd && computeGrowing ? double(N) * w : 0.0);

    // Final mosaic.
    if (m_Verbosity != 0)
        std::cout << "\nCreate final mosaic\n" << std::endl;
    const double minSpacing = std::min(m_InputSpacing[0], m_InputSpacing[1]);
    // The width is in pixels. A core distance of 6 with spacing 1 gives sigma 2 and, below, a
    // margin of ceil(3.5 * 2) = 7 pixels.
    const double sigma = m_InterCoreDistance / 3.0 / minSpacing;
    m_PartialMosaicBuilder.setSigma(sigma);
    m_PartialMosaicBuilder.setOutsideValue(float(m_OutsideValue));
    const std::uint32_t margin = std::uint32_t(std::ceil(3.5 * sigma));
    const RegionType grid = m_PartialMosaicBuilder.valueImage()->GetLargestPossibleRegion();
    RegionType region = m_PartialMosaicBuilder.computeTightBounds();
    for (unsigned int a = 0; a < 2; ++a) {
        // Widens the tight bounds by margin + 2 on both sides, then clips to the builder's grid.
        // Index 5, size 20 and margin 7 give -4 to 34, clipped to 0 to 34. Signed arithmetic is
        // needed because lo can be negative.
        const std::int64_t lo = std::int64_t(region.GetIndex()[a]) - std::int64_t(margin) - 2;
        const std::int64_t hi = lo + std::int64_t(region.GetSize()[a]) + 2 * (std::int64_t(margin) + 2);
        const std::int64_t clo = std::max<std::int64_t>(lo, grid.GetIndex()[a]);
        const std::int64_t chi = std::min<std::int64_t>(hi, grid.GetIndex()[a] + std::int64_t(grid.GetSize()[a]));
        region.SetIndex(a, clo);
        region.SetSize(a, itk::SizeValueType(std::max<std::int64_t>(0, chi - clo)));
    }
    typename OutputImageType::Pointer fullMosaic = m_PartialMosaicBuilder.template buildMosaic<W>(region);
    progress.increment(10.0 / T);
    const std::uint32_t finalwidth = std::uint32_t(fullMosaic->GetLargestPossibleRegion().GetSize()[0]);
    const std::uint32_t finalheight = std::uint32_t(fullMosaic->GetLargestPossibleRegion().GetSize()[1]);
    const std::size_t pixelCount = std::size_t(finalwidth) * finalheight;
    const W* mosaicPixels = fullMosaic->GetBufferPointer();

    // Pixel range of the covered pixels.
    W minPix = 32767, maxPix = -32768;
    // Pixels no frame reached hold m_OutsideValue and must not widen the range. If nothing is
    // covered, both limits keep their inverted start values.
    for (std::size_t k = 0; k < pixelCount; ++k)
        if (mosaicPixels[k] != m_OutsideValue) {
            minPix = std::min(minPix, mosaicPixels[k]);
            maxPix = std::max(maxPix, mosaicPixels[k]);
        }
    if (m_Verbosity != 0)
        std::cout << "minmax :" << minPix << ", " << maxPix << std::endl;

    mosaicmaker_detail::MosaicFileContent content;
    content.pixels = mosaicPixels;
    content.width = finalwidth;
    content.height = finalheight;
    content.inputAttributes = &m_ird.attributeChunk();
    content.outsideValue = m_OutsideValue;
    content.minPix = minPix;
    content.verbosity = m_Verbosity;

    int black = 0;
    m_ird.attribute(QStringLiteral("black"), black);
    m_ird.palette(content.palette);
    // The range reaches down to the input's black level when that is lower: black -200 with
    // minimum -50 gives -200.
    content.palette._cropMinInt = std::min(black, int(minPix));
    // Added as int, because a maximum of 32767 plus 1 does not fit in a short.
    content.palette._cropMaxInt = int(maxPix) + 1;
    content.palette.adjustNodeValues(0.0f, 1.0f);

    const auto& mosaicSpacing = fullMosaic->GetSpacing();
    const auto& mosaicOrigin = fullMosaic->GetOrigin();
    float fov = 0.0f;
    // Only the presence of both attributes matters; the values read are not used. The mosaic's own
    // field is spacing times size: 0.5 * 1200 gives 600.
    if (m_ird.attribute(QStringLiteral("fovx"), fov) && m_ird.attribute(QStringLiteral("fovy"), fov)) {
        content.fovx = float(mosaicSpacing[0]) * float(finalwidth);
        content.fovy = float(mosaicSpacing[1]) * float(finalheight);
    }

    // Fibre positions in the mosaic's pixel grid: the warped fibre centres of every frame.
    std::vector<float> normfibers;
    {
        const std::size_t F = m_FiberCenters->Size();
        const auto position = [&](const typename PointsContainer::Element& c, const DisplacementType& d, unsigned a) {
            // Gives a fractional pixel coordinate: centre 10 moved by 2, with origin 4 and spacing
            // 2, lands at 4.
            return float((c[a] + d[a] - mosaicOrigin[a]) / mosaicSpacing[a]);
        };
        // Keeps one unrounded position per fibre and frame, so overlapping frames give near
        // duplicates and positions may lie outside the image.
        if (m_KeepAllFibers) {
            normfibers.resize(2 * std::size_t(N) * F);
            std::size_t k = 0;
            for (std::uint32_t i = 0; i < N; ++i) {
                const std::vector<DisplacementType>& d = m_DeformationFieldParameters[i];
                std::size_t j = 0;
                for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++j) {
                    normfibers[k++] = position(it.Value(), d[j], 0);
                    normfibers[k++] = position(it.Value(), d[j], 1);
                }
            }
        } else {
            // One mark per pixel merges fibres that round to the same pixel, however many frames
            // overlap there. The later scan then lists them row by row, each once.
            std::vector<std::uint8_t> marks(pixelCount, 0);
            for (std::uint32_t i = 0; i < N; ++i) {
                const std::vector<DisplacementType>& d = m_DeformationFieldParameters[i];
                std::size_t j = 0;
                for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++j) {
                    const double x = std::floor(double(position(it.Value(), d[j], 0)) + 0.5);
                    const double y = std::floor(double(position(it.Value(), d[j], 1)) + 0.5);
                    // The bounds are tested while the values are still doubles, since converting a
                    // negative one to std::size_t is undefined.
                    if (x >= 0.0 && y >= 0.0 && x < double(finalwidth) && y < double(finalheight))
                        marks[std::size_t(y) * finalwidth + std::size_t(x)] = 1;
                }
            }
            normfibers.reserve(2 * pixelCount);
            for (std::uint32_t y = 0; y < finalheight; ++y)
                for (std::uint32_t x = 0; x < finalwidth; ++x)
                    if (marks[std::size_t(y) * finalwidth + x]) {
                        normfibers.push_back(float(x));
                        normfibers.push_back(float(y));
                    }
        }
    }
    content.fibres = &normfibers;

    // The file holding the mosaic image, the movie and video outputs, and what is being
    // written among them (declared last: it forgets them first).
    ImageWriter iwr, iwr2;
    std::unique_ptr<QvQImageExtractor> extractor;
    std::unique_ptr<EncoderFFMpeg> stdEncoder, growingEncoder;
    mosaicmaker_detail::MosaicOutputsInProgress inProgress;
    const QString mosaicName = outtype == GrowingZRV ? names.growingZRV : names.stdZRV;
    mosaicZrvFileName = mosaicName;
    try {
        mosaicmaker_detail::writeMosaicFile(iwr, mosaicName, content);
    } catch (...) {
        // A failing close is swallowed here so that the final throw passes on the original error.
        try {
            iwr.close();
        } catch (...) {
        }
        QFile::remove(mosaicName);
        throw;
    }

    if (writeStdZRV || writeGrowingZRV) {
        // The check comes after the mosaic is written because its file size is part of the
        // estimate.
        const MovieSizeDecision decision =
            MovieSizeGuard(outtype, finalwidth, finalheight, N, std::uint64_t(QFileInfo(mosaicName).size()),
                           m_MovieFileSizeLimit);
        // The file already holds the complete mosaic, so closing it is enough. No frame has been
        // taken out of the builder yet, so nothing has to be put back.
        if (decision == MovieSizeMosaicOnly) {
            iwr.close();
            return;
        }
        if (decision == MovieSizeMosaicRenamed) {
            iwr.close();
            // Without a movie the "_grow" name would mislead. If renaming fails, mosaicZrvFileName
            // still gives the name the file really has.
            if (!QFile::rename(mosaicName, names.stdZRV))
                ::qv::logAndThrow<IOFileException>(mosaicmaker_detail::logger(), IMPROCESS,
                                                   QStringLiteral("MOSMAKERIO"),
                                                   QStringLiteral("Cannot rename %1 to %2.").arg(mosaicName, names.stdZRV),
                                                   QString(), QV_LOCATION);
            mosaicZrvFileName = names.stdZRV;
            return;
        }
        if (decision == MovieSizeNoMovie)
            writeStdZRV = writeStdVideoExport = computeStd = writeGrowingZRV = writeGrowingVideoExport =
                computeGrowing = false;
    }
    if (!computeStd && !computeGrowing) {
        iwr.close();
        return;
    }
    // The mosaic file is complete before any video is written.
    if (!writeStdZRV && !writeGrowingZRV)
        iwr.close();

    // Movies. A failure removes the outputs being written; a movie file that held the mosaic
    // image is written again with the mosaic frame alone.
    try {
        // iwr is registered only while it also takes a movie. Otherwise its file is already
        // complete, and a later video error must not delete it.
        if (writeStdZRV || writeGrowingZRV)
            inProgress.movie(&iwr, mosaicName);
        if (outtype == BothZRV) {
            inProgress.movie(&iwr2, names.growingZRV);
            mosaicmaker_detail::writeMosaicFile(iwr2, names.growingZRV, content);
        }
        ImageWriter* iwrStd = writeStdZRV ? &iwr : nullptr;
        // With BothZRV the growing movie has its own file, which also starts with the mosaic; with
        // GrowingZRV it continues the first file.
        ImageWriter* iwrGrowing = outtype == BothZRV ? &iwr2 : (outtype == GrowingZRV ? &iwr : nullptr);

        // Video set-up: one extractor for both videos, its automatic range drawn from a sample
        // of fibre pixels of the mosaic.
        QImage imageToEncode;
        const auto openVideo = [&](std::unique_ptr<EncoderFFMpeg>& encoder, const QString& name) {
            encoder.reset(EncoderFFMpeg::createInstance(m_VideoExportFormat));
            // Registered before createOutput so that a failure from here on aborts the output. The
            // encoder stays owned by the unique_ptr.
            inProgress.video(encoder.get());
            if (!encoder->createOutput(name, int(extractor->_outputW), int(extractor->_outputH), 12))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot create the video %1.").arg(name), QV_LOCATION);
            // Each video opens with the full mosaic, so imageToEncode must be filled before this
            // lambda is called.
            if (!encoder->addImage(imageToEncode))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot write the video %1.").arg(name), QV_LOCATION);
        };
        const auto encode = [&](EncoderFFMpeg& encoder, const W* pixels, const QString& name) {
            const void* buffer = pixels;
            if (!encoder.addImage(extractor->getNextImage(buffer)))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot write the video %1.").arg(name), QV_LOCATION);
        };
        const auto finishVideo = [&](EncoderFFMpeg& encoder, const QString& name) {
            // Closing can fail too, and the video then counts as failed rather than finished.
            if (!encoder.closeOutput())
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot write the video %1.").arg(name), QV_LOCATION);
        };
        if (writeStdVideoExport || writeGrowingVideoExport) {
            extractor = _videoExtractor(finalwidth, finalheight, content.palette, minPix, content.fovx,
                                        content.fovy, normfibers);
            const void* buffer = mosaicPixels;
            imageToEncode = extractor->getNextImage(buffer);
            if (writeStdVideoExport)
                openVideo(stdEncoder, names.stdVideoExport);
        }
        progress.increment(1.0 / T);

        // Movie images use a wider kernel than the final mosaic: a core distance of 6 at spacing 1
        // gives 3 instead of 2. The margin computed earlier is kept.
        const double movieSigma = 0.5 * m_InterCoreDistance / minSpacing;
        m_PartialMosaicBuilder.setSigma(movieSigma);
        if (m_Verbosity != 0)
            std::cout << "movie sigma " << movieSigma << std::endl;

        const itk::Size<2u> frameSize = fullMosaic->GetLargestPossibleRegion().GetSize();
        const auto newFrameImage = [&]() {
            typename OutputImageType::Pointer image = OutputImageType::New();
            image->SetRegions(fullMosaic->GetLargestPossibleRegion());
            image->SetSpacing(mosaicSpacing);
            image->SetOrigin(mosaicOrigin);
            image->Allocate();
            image->FillBuffer(m_OutsideValue);
            return image;
        };
        // The partial mosaic of frame i over its region of the frame image, placed by position.
        const auto composeInto = [&](OutputImageType* image, const PointSetType* points, bool keepFrame,
                                     std::uint32_t i) -> RegionType {
            const auto* canvas = m_PartialMosaicBuilder.valueImage();
            // The same points are boxed twice: rB on the builder's grid, to limit what is
            // computed, and rS on the cropped mosaic, to say where it goes. The two grids have
            // different origins, so their indexes cannot be exchanged.
            const RegionType rB = ComputePointSetRegion(points, canvas->GetOrigin(), canvas->GetSpacing(),
                                                        canvas->GetLargestPossibleRegion().GetSize(), margin);
            const RegionType rS = ComputePointSetRegion(points, mosaicOrigin, mosaicSpacing, frameSize, margin);
            // The frame has to be in the builder before the partial mosaic is built. With
            // keepFrame it stays, so later images blend it with the frames that follow; otherwise
            // each image shows one frame alone.
            m_PartialMosaicBuilder.addFrame(i, points);
            typename OutputImageType::Pointer partial = m_PartialMosaicBuilder.template buildMosaic<W>(rB);
            if (!keepFrame)
                m_PartialMosaicBuilder.removeFrame(i, points);
            const auto& pSize = partial->GetLargestPossibleRegion().GetSize();
            std::int64_t shift[2];
            // Position of the partial image's first pixel in the mosaic, found from the two
            // origins.
            for (unsigned int a = 0; a < 2; ++a)
                shift[a] = std::int64_t(std::floor((partial->GetOrigin()[a] - mosaicOrigin[a]) / mosaicSpacing[a] + 0.5));
            std::int64_t lo[2], hi[2];
            for (unsigned int a = 0; a < 2; ++a) {
                // Copies only where rS and the partial image overlap, so no index leaves either
                // buffer. With shift 10, partial width 50, and rS starting at 12 with width 40,
                // columns 12 to 51 are written from partial columns 2 to 41.
                lo[a] = std::max<std::int64_t>(rS.GetIndex()[a], shift[a]);
                hi[a] = std::min<std::int64_t>(rS.GetIndex()[a] + std::int64_t(rS.GetSize()[a]),
                                               shift[a] + std::int64_t(pSize[a]));
            }
            W* out = image->GetBufferPointer();
            const W* in = partial->GetBufferPointer();
            for (std::int64_t y = lo[1]; y < hi[1]; ++y)
                for (std::int64_t x = lo[0]; x < hi[0]; ++x)
                    out[y * std::int64_t(finalwidth) + x] =
                        in[(y - shift[1]) * std::int64_t(pSize[0]) + (x - shift[0])];
            return rS;
        };

        if (computeStd) {
            if (m_Verbosity != 0)
                std::cout << "\nCreate std movie\n" << std::endl;
            // The builder still holds all frames from the final mosaic; they would show through in
            // every keyhole image.
            m_PartialMosaicBuilder.removeAllFrames();
            typename OutputImageType::Pointer S = newFrameImage();
            for (std::uint32_t i = 0; i < N; ++i) {
                PointSetPointer points = MakeWarpedPointSet(i);
                const RegionType rS = composeInto(S, points, false, i);
                if (writeStdVideoExport)
                    encode(*stdEncoder, S->GetBufferPointer(), names.stdVideoExport);
                if (iwrStd)
                    iwrStd->addFrame(S->GetBufferPointer(), -1.0f);
                W* out = S->GetBufferPointer();
                // Blanks just the box composeInto returned, which contains every pixel it wrote. S
                // is then empty again for the next frame without refilling the whole image.
                for (std::size_t y = rS.GetIndex()[1]; y < rS.GetIndex()[1] + rS.GetSize()[1]; ++y)
                    std::fill_n(out + y * finalwidth + rS.GetIndex()[0], rS.GetSize()[0], m_OutsideValue);
                progress.increment(w / T);
            }
            if (writeStdVideoExport) {
                // The video ends on the full mosaic, as the movie file does, and must be closed to
                // count as complete.
                encode(*stdEncoder, mosaicPixels, names.stdVideoExport);
                finishVideo(*stdEncoder, names.stdVideoExport);
            }
            if (iwrStd)
                inProgress.finishMovie(iwrStd, mosaicPixels);
        }

        if (writeGrowingVideoExport)
            openVideo(growingEncoder, names.growingVideoExport);
        if (computeGrowing) {
            if (m_Verbosity != 0)
                std::cout << "\nCreate Growing movie\n" << std::endl;
            // Needed when no keyhole pass ran before, because the builder then still holds every
            // frame.
            m_PartialMosaicBuilder.removeAllFrames();
            typename OutputImageType::Pointer G = newFrameImage();
            for (std::uint32_t i = 0; i < N; ++i) {
                PointSetPointer points = MakeWarpedPointSet(i);
                // G is not cleared between frames: only the box around frame i is rebuilt, and the
                // rest keeps what earlier frames drew. After the loop the builder holds all frames
                // again.
                composeInto(G, points, true, i);
                if (writeGrowingVideoExport)
                    encode(*growingEncoder, G->GetBufferPointer(), names.growingVideoExport);
                if (iwrGrowing)
                    iwrGrowing->addFrame(G->GetBufferPointer(), -1.0f);
                progress.increment(w / T);
            }
            if (writeGrowingVideoExport) {
                encode(*growingEncoder, mosaicPixels, names.growingVideoExport);
                finishVideo(*growingEncoder, names.growingVideoExport);
            }
            if (iwrGrowing)
                inProgress.finishMovie(iwrGrowing, mosaicPixels);
        }
        // The keyhole movie leaves the builder empty: every frame goes back for a later call.
        if (!computeGrowing)
            for (std::uint32_t i = 0; i < N; ++i)
                m_PartialMosaicBuilder.addFrame(i, MakeWarpedPointSet(i));
    } catch (...) {
        // Must be read before discard empties the list. With BothZRV, a keyhole movie that was
        // finished before the growing one failed is kept and needs no rewrite.
        const bool mosaicLost = (writeStdZRV || writeGrowingZRV) && !inProgress.finished(&iwr);
        inProgress.discard();
        if (mosaicLost) {
            // For GrowingZRV the rewritten file has no movie, so it takes the name without
            // "_grow".
            const QString name = outtype == GrowingZRV ? names.stdZRV : mosaicName;
            try {
                ImageWriter again;
                // The pixels, fibres and attributes that content points to are still alive here,
                // so the mosaic need not be built again.
                mosaicmaker_detail::writeMosaicFile(again, name, content);
                again.close();
                mosaicZrvFileName = name;
            } catch (...) {
                // If the rewrite fails as well, no partial file stays behind, and the empty name
                // tells the caller there is no mosaic file. The error passed on is still the first
                // one.
                QFile::remove(name);
                mosaicZrvFileName.clear();
            }
        }
        throw;
    }
    // Logged only when the movie or video passes have completed; the earlier returns skip it.
    mosaicmaker_detail::info(
        QStringLiteral("Write mosaic time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
}

} // namespace qv

#endif
