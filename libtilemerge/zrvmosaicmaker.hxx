/*
 * Opens a movie, picks the frames to use and samples each used frame at the fiber centres, so that
 * the registration works on point values instead of full images. The constructor reads the
 * geometry and the centres, the setters narrow the frame range, ComputeAndUseMask may trim the
 * centres, and Initialize then checks the range and sizes the per-frame state. Fiber centres and
 * pixel offsets form parallel lists, so they must be replaced together. Angle, speed and
 * translation of the frames live in two vectors indexed by used frame, not by movie frame, and can
 * be saved as text or as a scene record. Helpers for scaled minimisation, frame placement and
 * logging come first.
 */
#ifndef LIBTILEMERGE_ZRVMOSAICMAKER_HXX
#define LIBTILEMERGE_ZRVMOSAICMAKER_HXX

#include <libtilemerge/zrvmosaicmaker.h>

#include <libtilemerge/sceneinfofilesorganizer.h>
#include <libtilemerge/zrvErodedMaskPointSetToImageFilter.h>
#include <libtilemerge/zrvMotionCompensatedCorrCoeff.h>
#include <libtilemerge/zrvOptimizerCommandIterationUpdate.h>
#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>
#include <libtilemerge/zrvCorrelationCoefficientImageToImageMetric.h>
#include <libtilemerge/zrvCorrelationCoefficientPointSetToImageMetric.h>
#include <libtilemerge/zrvDeformedRigid2DTransform.h>
#include <libtilemerge/zrvGaussianInterpolationPointSetToImageFilter.h>
#include <libtilemerge/zrvMultiResolutionVectorFrameToImageRegistrationMethod.h>
#include <libtilemerge/zrvPRigid2D.h>
#include <libtilemerge/zrvParallelogram2DTransform.h>
#include <libtilemerge/zrvSparseSymmetricForcesDemonsRegistrationFilter.h>
#include <libtilemerge/zrvTransformPointSetFilter.h>

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>
#include <libbasics/processingexception.h>
#include <libimagecore/MultiResolutionESM2DTranslationRegistration.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/threadingguards.h>
#include <libitkextras/itkFRPRPatchOptimizer.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libprobefit/pixelfunctors.h>
#include <libsettings/configmgr.h>
#include <libutilkit/progressreporter.h>
#include <libutilkit/simpletaskmanager.h>
#include <libutilkit/timer.h>
#include <libutilkit/autocontrasthelper.h>

#include <itkBinaryThresholdImageFilter.h>
#include <itkDanielssonDistanceMapImageFilter.h>
#include <itkImageRegionConstIterator.h>
#include <itkImageRegionIterator.h>
#include <itkLBFGSBOptimizer.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMinimumMaximumImageCalculator.h>
#include <itkSingleValuedCostFunction.h>
#include <itkUnaryFunctorImageFilter.h>

#include <boost/archive/text_oarchive.hpp>
#include <boost/bind/bind.hpp>
#include <boost/numeric/ublas/io.hpp>

#include <QFile>
#include <QFileInfo>

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

namespace qv {

namespace mosaicmaker_detail {

inline const Logger* logger()
{
    // The function-local static is set up once, on the first call, even when several threads
    // arrive together; later calls reuse the pointer.
    static const Logger* const s_logger = Logger::logger("mosaicing.mosaicmaker");
    return s_logger;
}

inline void warn(const QString& code, const QString& message, const LocationInfo& location)
{
    logger()->log(LogLevel::getWarning(), IMPROCESS, code, message, location);
}

// x = p * scale for the minimiser; value and gradient of the wrapped function at p = x / scale.
class ScaledCostFunction : public itk::SingleValuedCostFunction
{
public:
    typedef ScaledCostFunction Self;
    typedef itk::SingleValuedCostFunction Superclass;
    typedef itk::SmartPointer<Self> Pointer;
    itkNewMacro(Self);

    // Must run before the evaluation methods, which dereference m_Function without a check. It
    // needs one non-zero scale per parameter, since every parameter is divided by its scale.
    void SetFunction(const itk::SingleValuedCostFunction* f, const itk::Array<double>& scales)
    {
        m_Function = f;
        m_Scales = scales;
    }
    unsigned int GetNumberOfParameters() const override { return m_Function->GetNumberOfParameters(); }
    MeasureType GetValue(const ParametersType& x) const override { return m_Function->GetValue(_unscale(x)); }
    // Chain rule: with p = x / scale, the slope in x is the slope in p divided by the scale. For f
    // = p * p, scale 4 and x = 8, p is 2, the inner slope is 4 and the slope returned is 1.
    void GetDerivative(const ParametersType& x, DerivativeType& derivative) const override
    {
        m_Function->GetDerivative(_unscale(x), derivative);
        for (unsigned int i = 0; i < derivative.GetSize(); ++i)
            derivative[i] /= m_Scales[i];
    }
    // Must stay consistent with GetValue and GetDerivative: the value is passed on as it is and
    // only the gradient is rescaled. A minimiser that saw different scaling here would get steps
    // that do not match its values.
    void GetValueAndDerivative(const ParametersType& x, MeasureType& value, DerivativeType& derivative) const override
    {
        m_Function->GetValueAndDerivative(_unscale(x), value, derivative);
        for (unsigned int i = 0; i < derivative.GetSize(); ++i)
            derivative[i] /= m_Scales[i];
    }

private:
    ParametersType _unscale(const ParametersType& x) const
    {
        ParametersType p(x.GetSize());
        for (unsigned int i = 0; i < x.GetSize(); ++i)
            p[i] = x[i] / m_Scales[i];
        return p;
    }
    // A counted reference, so the wrapped function stays alive as long as this object does.
    itk::SingleValuedCostFunction::ConstPointer m_Function;
    itk::Array<double> m_Scales;
};

// Converts to double before multiplying, so a narrow integer tv_sec cannot overflow. Example: 2 s
// and 500 us give 2000500.
inline double timevalMicroseconds(const timeval& t) { return double(t.tv_sec) * 1000000.0 + double(t.tv_usec); }


typedef itk::Parallelogram2DTransform<double> ParallelogramType;

// Placement of a frame: centre c, parameters (angle, vx, vy, x, y).
template <class TCenter, class TLinear, class TSpeed>
ParallelogramType::Pointer placement(const TCenter& c, const TLinear& f, const TSpeed& v)
{
    ParallelogramType::Pointer t = ParallelogramType::New();
    ParallelogramType::InputPointType centre;
    centre[0] = c[0];
    centre[1] = c[1];
    t->SetCenter(centre);
    // The speed sits between the angle and the translation, so the two sources are interleaved: f
    // = (0.1, 5, 7) and v = (2, 3) give (0.1, 2, 3, 5, 7).
    ParallelogramType::ParametersType p(5);
    p[0] = f(0);
    p[1] = v[0];
    p[2] = v[1];
    p[3] = f(1);
    p[4] = f(2);
    t->SetParameters(p);
    return t;
}

// The level test saves only the log call; the caller has already built the message by then.
inline void info(const QString& message, const LocationInfo& location)
{
    if (logger()->isInfoEnabled())
        logger()->log(LogLevel::getInfo(), SOFTWARE, QString(), message, location);
}

// Six significant digits, not six decimals: 12.3456789 becomes 12.3457, and large values switch to
// exponent form, as 1234567 becomes 1.23457e+06.
inline QString seconds(double s) { return QString::number(s, 'g', 6); }

} // namespace mosaicmaker_detail

// The member initialiser creates a metric for each workspace, so state set on one workspace's
// metric does not reach another's.
template <class P, class W>
struct ZRVMosaicMaker<P, W>::PairWorkspace
{
    typename itk::MotionCompensatedCorrCoeff<VectorFrameType>::Pointer metric =
        itk::MotionCompensatedCorrCoeff<VectorFrameType>::New();
};

// The mutex makes an entry neither copyable nor movable, so a container has to build it in place
// or hold it by pointer. The gradients are const and shared: whoever copied the pointer can go on
// reading them after the entry has dropped its own.
template <class P, class W>
struct ZRVMosaicMaker<P, W>::GradientCacheEntry
{
    std::mutex mutex;
    std::shared_ptr<const typename itk::MotionCompensatedCorrCoeff<VectorFrameType>::Gradients> gradients;
    std::uint64_t lastUse = 0;
};

// Code and message must be string literals, because QStringLiteral accepts nothing else. Callers
// rely on the throw to leave the function: the lines after a failed check use the data that was
// checked.
#define QV_MOSMAKER_FAIL(ExType, code, message)                                                                        \
    QV_THROW(ExType, ::qv::mosaicmaker_detail::logger(), ::qv::IMPROCESS, QStringLiteral(code),                        \
             QStringLiteral(message), QString())

template <class P, class W>
ZRVMosaicMaker<P, W>::ZRVMosaicMaker(const QString& inputFile, const QString& outputFilePrefix,
                                     const QString& outputFileVisibleSuffix)
    : m_ird(), m_InputFile(inputFile), m_OutputFilePrefix(outputFilePrefix),
      m_OutputFileVisibleSuffix(outputFileVisibleSuffix), m_FirstFrameIdx(0), m_LastFrameIdx(0), m_SkippedFrames(0),
      m_NumFrames(0), m_FullyTrustInitMovieSceneInfo(true), m_UseTempFilesIfPossible(false), m_InputFOVx(0.0f),
      m_InputFOVy(0.0f), m_MaskingErosionRadius(2.5), m_Verbosity(1), m_NumberOfSpeedUpdates(2),
      m_NumberOfFrameToMosaicLinearRegistrationLoops(2), m_NumberOfFrameToMosaicFreeFormRegistrationLoops(0),
      m_NumberOfDemonsIterations(10), m_PartialReconsOutsideValue(std::numeric_limits<float>::min()), m_OutsideValue(0),
      m_UseStrictFrameTimer(false), m_VerticalScanTime(80000.0), m_InterCoreDistance(0.0), m_InformationThreshold(0.6),
      m_PutLogoOnExports(false), m_KeepAllFibers(false), m_VideoExportFormat(EncoderFFMpeg::MPEG4),
      m_MovieFileSizeLimit(2147483648ull), m_VideoSampleSeed(-1), m_RigidMeanUpdateNeeded(false)
{
    // Opened before the try block: the handler below closes a reader whose open() succeeded. That
    // handler is needed because the destructor does not run for an object whose constructor
    // throws.
    m_ird.open(m_InputFile);
    try {
        const std::uint32_t frames = m_ird.nbFrames();
        m_FirstFrameIdx = 0;
        // Guards the unsigned subtraction: with 0 frames, frames - 1 would wrap to the largest
        // 32-bit index. An empty movie is then rejected just below.
        m_LastFrameIdx = frames > 0 ? frames - 1 : 0;
        m_SkippedFrames = 0;
        m_NumFrames = frames;

        InputImagePointer first;
        if (frames == 0 || !m_ird.getITKFrame(first, 0, ReaderType::RasterCoordinatesSpacingFromFOV) || !first)
            QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Cannot load the first frame.");
        m_InputRegion = first->GetLargestPossibleRegion();
        m_InputSpacing = first->GetSpacing();
        m_InputOrigin = first->GetOrigin();
        // A mismatch over 4 percent is only logged and construction goes on. Spacings 1.03 and
        // 1.00 pass, while 1.00 and 0.95 give a ratio of about 1.053 and warn.
        if (std::fabs(m_InputSpacing[0] / m_InputSpacing[1] - 1.0) > 0.04)
            mosaicmaker_detail::warn(QStringLiteral("MOSMAKERSPAC"), QStringLiteral("The spacing is not isotropic"),
                                     QV_LOCATION);
        const auto& size = m_InputRegion.GetSize();
        for (unsigned int d = 0; d < 2; ++d)
            m_FrameCenter[d] = m_InputOrigin[d] + 0.5 * double(size[d]) * m_InputSpacing[d];
        // Without the attribute, the field of view falls back to pixel count times spacing, for
        // instance 200 pixels of 1.5 give 300. Initialize uses both extents to estimate the
        // distance between cores.
        if (!m_ird.attribute(QStringLiteral("fovx"), m_InputFOVx))
            m_InputFOVx = float(double(size[0]) * m_InputSpacing[0]);
        if (!m_ird.attribute(QStringLiteral("fovy"), m_InputFOVy))
            m_InputFOVy = float(double(size[1]) * m_InputSpacing[1]);

        m_FiberCenters = PointsContainer::New();
        if (!m_ird.getITKPointsContainer(m_FiberCenters, ReaderType::RasterCoordinatesSpacingFromFOV,
                                         ImageReader::BundleBoundingBoxFiberFilteringAndSortFibers))
            QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Cannot get the fiber centers.");

        m_TaskManager.reset(new SimpleTaskManager(nullptr));
    } catch (...) {
        m_ird.close();
        throw;
    }
}

// An exception leaving a destructor would end the program, so errors while closing are swallowed.
// Call CloseFiles directly to see them.
template <class P, class W>
ZRVMosaicMaker<P, W>::~ZRVMosaicMaker()
{
    try {
        CloseFiles();
    } catch (...) {}
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::CloseFiles()
{
    m_ird.close();
}

// Counts the used frames, both ends included, and needs first <= last. With first 10, last 20 and
// 2 skipped, 10 / 3 + 1 gives 4 frames: 10, 13, 16 and 19. The last index is used only when the
// step lands on it.
template <class P, class W>
void ZRVMosaicMaker<P, W>::_updateNumFrames()
{
    // In 64 bits: a skip of 2^32 - 1 would make the 32-bit divisor 0.
    m_NumFrames =
        std::uint32_t((std::uint64_t(m_LastFrameIdx) - m_FirstFrameIdx) / (std::uint64_t(m_SkippedFrames) + 1) + 1);
}

// Maps a used-frame number to its index in the movie: with first 10 and 2 skipped, 3 gives 19.
// There is no range check; i must stay below m_NumFrames, or the result passes the chosen last
// frame.
template <class P, class W>
unsigned int ZRVMosaicMaker<P, W>::_movieFrameIndex(unsigned int i) const
{
    return m_FirstFrameIdx + i * (m_SkippedFrames + 1);
}

// Clamps against the current last frame, so the order of the range setters matters: while the
// range ends at 20, asking for 50 gives 19. The range setters refresh m_NumFrames but not the
// per-frame vectors, which Initialize sizes, so they belong before it.
template <class P, class W>
void ZRVMosaicMaker<P, W>::SetFirstFrameIdx(unsigned int idx)
{
    if (idx < m_LastFrameIdx) {
        m_FirstFrameIdx = idx;
    } else {
        std::cout << "Requested first frame index is larger than the last one => Threshold" << std::endl;
        // A one-frame movie has no frame before its last one.
        m_FirstFrameIdx = m_LastFrameIdx > 0 ? m_LastFrameIdx - 1 : 0;
    }
    _updateNumFrames();
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::SetLastFrameIdx(unsigned int idx)
{
    const std::uint32_t frames = m_ird.nbFrames();
    const std::uint32_t lastInMovie = frames > 0 ? frames - 1 : 0;
    if (idx <= m_FirstFrameIdx) {
        // An index at or before the first frame is moved just after it: with first 5, asking for 3
        // gives 6. This keeps first <= last, which the unsigned subtraction in _updateNumFrames
        // depends on.
        std::cout << "Requested last frame index is too small => Threshold" << std::endl;
        // Never past the movie's end (a one-frame movie keeps 0).
        m_LastFrameIdx = std::min(m_FirstFrameIdx + 1, lastInMovie);
    } else if (idx > m_LastFrameIdx) {
        m_LastFrameIdx = lastInMovie;
    } else {
        m_LastFrameIdx = idx;
    }
    _updateNumFrames();
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::SetSkippedFrames(unsigned int skip)
{
    m_SkippedFrames = skip;
    _updateNumFrames();
}

// Stores its own copy and checks nothing here. Whether the record matches the chosen frames is
// tested in Initialize, so the range may still change after this call.
template <class P, class W>
void ZRVMosaicMaker<P, W>::SetInitMovieSceneInfo(MovieSceneInfo info, bool fullyTrust)
{
    m_InitMovieSceneInfo.reset(new MovieSceneInfo(info));
    m_FullyTrustInitMovieSceneInfo = fullyTrust;
}

// Call before Initialize, which derives offsets itself only when no mask is set. Centres whose
// pixel is 0 in the eroded mask are dropped for good from m_FiberCenters, so a second call starts
// from the reduced list.
template <class P, class W>
void ZRVMosaicMaker<P, W>::ComputeAndUseMask()
{
    typedef itk::ErodedMaskPointSetToImageFilter<typename VectorFrameType::Superclass, MaskImageType> MaskFilterType;
    typename MaskFilterType::Pointer filter = MaskFilterType::New();
    // On a first call m_FiberOffsets is still empty, so this frame carries the points but no
    // values.
    VectorFramePointer frame0 = GetUsedInputVectorFrame(0);
    filter->SetInput(frame0);
    filter->SetSpacing(m_InputSpacing);
    filter->SetOrigin(m_InputOrigin);
    filter->SetSize(m_InputRegion.GetSize());
    filter->SetErosionRadius(m_MaskingErosionRadius);
    filter->UpdateLargestPossibleRegion();
    typename MaskImageType::Pointer mask = filter->GetOutput();
    // Detaches the image from the filter, so the mask can outlive the filter and a later update
    // does not overwrite it.
    mask->DisconnectPipeline();

    // The filter reports the distance in pixels; the smaller of the two spacings turns it into
    // physical units.
    m_InterCoreDistance = filter->GetComputedPixInterCore() * std::min(m_InputSpacing[0], m_InputSpacing[1]);
    m_InputMask = MaskSpatialObjectType::New();
    m_InputMask->SetImage(mask);
    m_InputMask->Update();

    m_FiberOffsets.clear();
    m_FiberIndexes.clear();
    typename PointsContainer::Pointer kept = PointsContainer::New();
    const auto& region = mask->GetLargestPossibleRegion();
    const auto& origin = mask->GetOrigin();
    const auto& spacing = mask->GetSpacing();
    const std::uint32_t width = std::uint32_t(m_InputRegion.GetSize()[0]);
    // Centre, offset and index pair are appended in the same step, which keeps entry k of each
    // list on the same fiber. The coordinate loop stops at the first axis that falls outside,
    // leaving the other pixel coordinate unset; testing inside first keeps it from being read.
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it) {
        const auto& p = it.Value();
        typename MaskImageType::IndexType pixel;
        bool inside = true;
        for (unsigned int d = 0; d < 2 && inside; ++d) {
            const double c = (p[d] - origin[d]) / spacing[d];
            const double lo = double(region.GetIndex()[d]);
            const double hi = lo + double(region.GetSize()[d]) - 1.0;
            inside = c >= lo && c <= hi;
            pixel[d] = itk::IndexValueType(std::floor(c + 0.5));
        }
        // Half-up rounding may step onto the pixel after the last one.
        if (!inside || !region.IsInside(pixel) || mask->GetPixel(pixel) == 0)
            continue;
        kept->InsertElement(kept->Size(), p);
        // Row-major position in the frame buffer: in a frame 100 pixels wide, pixel (3, 2) has
        // offset 203. GetUsedInputVectorFrame reads the buffer with this number directly.
        m_FiberOffsets.push_back(std::uint32_t(pixel[1]) * width + std::uint32_t(pixel[0]));
        m_FiberIndexes.push_back(unsigned(pixel[0]));
        m_FiberIndexes.push_back(unsigned(pixel[1]));
    }
    m_FiberCenters = kept;
}

// Run after the range, mask and scene-info setters and before code that uses the per-frame
// vectors. It drops cached gradients, rejects a scene record that does not fit, builds the time
// stamps and resets all speeds and placements to zero, so running it again discards earlier
// results.
template <class P, class W>
void ZRVMosaicMaker<P, W>::Initialize(ProgressReporter reporter)
{
    _clearGradientCache();
    if (m_InitMovieSceneInfo) {
        const std::uint64_t i0 = m_InitMovieSceneInfo->GetFirstIdx();
        const std::uint64_t i1 = m_InitMovieSceneInfo->GetLastIdx();
        const std::uint64_t istep = std::uint64_t(m_InitMovieSceneInfo->GetSkippedFrames()) + 1;
        const std::uint64_t step = std::uint64_t(m_SkippedFrames) + 1;
        // Every used frame must have an entry in the record. A record from 0 with 1 skipped (step
        // 2) fits a range from 4 with 3 skipped (step 4): 4 % 2 and (4 - 0) % 2 are both 0.
        // Testing first >= i0 before the subtraction keeps the unsigned difference from wrapping.
        const bool fits =
            step % istep == 0 && i1 >= m_LastFrameIdx && m_FirstFrameIdx >= i0 && (m_FirstFrameIdx - i0) % istep == 0;
        if (!fits)
            QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER",
                             "The requested index do not fit with the specified info file");
    }
    if (m_Verbosity != 0)
        std::cout << "Using frames from " << m_FirstFrameIdx << " to " << m_LastFrameIdx << std::endl;
    MakeFrameTimerVector();

    if (!m_InputMask) {
        // Offsets come from the very centre list the frames carry, so that value k always
        // belongs to point k; centres off the frame grid are dropped from both.
        typename PointsContainer::Pointer kept = PointsContainer::New();
        std::vector<std::uint32_t> offsets;
        const auto& size = m_InputRegion.GetSize();
        for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it) {
            const auto& p = it.Value();
            double pix[2];
            bool inside = true;
            for (unsigned int d = 0; d < 2 && inside; ++d) {
                // Rounds to the nearest pixel: origin 0, spacing 2 and position 5 give 2.5, hence
                // pixel 3. The range is tested while the value is still a double, because a
                // negative number must not reach the unsigned conversion below.
                pix[d] = std::floor((p[d] - m_InputOrigin[d]) / m_InputSpacing[d] + 0.5);
                inside = pix[d] >= 0.0 && pix[d] < double(size[d]);
            }
            if (!inside)
                continue;
            kept->InsertElement(kept->Size(), p);
            offsets.push_back(std::uint32_t(pix[1]) * std::uint32_t(size[0]) + std::uint32_t(pix[0]));
        }
        if (offsets.empty())
            QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Cannot get the fiber offsets.");
        m_FiberCenters = kept;
        m_FiberOffsets.swap(offsets);
        // Estimates the distance from the density of the kept centres, falling with the square
        // root of their number: a field of 100 by 100 with 1000 centres gives about 3.4, and with
        // 4000 about 1.7. The empty check above rules out dividing by zero.
        const double n = double(m_FiberCenters->Size());
        m_InterCoreDistance = std::sqrt(2.0 * double(m_InputFOVx) * double(m_InputFOVy) / (n * 1.7320508075688772));
    }
    if (m_Verbosity != 0)
        std::cout << "Intercore: " << m_InterCoreDistance << " microns" << std::endl;
    reporter.increment(0.5);

    m_OutsideValue = static_cast<W>(ConfigMgr::instance()->ips._value_mask_level);
    // One entry per used frame, as counted now. Changing the range afterwards leaves these sizes
    // out of step with m_NumFrames until the next Initialize.
    m_GlobalSpeedParameters.assign(m_NumFrames, SpeedParametersType(0.0));
    m_GlobalLinearParameters.assign(m_NumFrames, boost::numeric::ublas::zero_vector<double>(3));
    reporter.increment(0.5);
}

// Fills one stamp in microseconds per used frame. Strict mode takes the recorded times and fails
// if one is missing; otherwise, or when frame 0 has no time, stamps are spaced evenly. Recorded
// stamps are absolute and even ones count from movie frame 0, so only differences between stamps
// compare across modes.
template <class P, class W>
void ZRVMosaicMaker<P, W>::MakeFrameTimerVector()
{
    std::vector<double> stamps(m_NumFrames, 0.0);
    float vst = 0.0f;
    if (m_ird.attribute(QStringLiteral("verticalscanningtime"), vst)) {
        // The attribute is multiplied by 1000 to reach the unit of the default: 80 becomes 80000.
        m_VerticalScanTime = double(vst * 1000.0f);
    } else {
        std::cout << "No verticalscanningtime, using default" << std::endl;
        m_VerticalScanTime = 80000.0;
    }

    timeval t0;
    if (m_UseStrictFrameTimer && m_ird.getFrameTiming(0, t0)) {
        for (std::uint32_t i = 0; i < m_NumFrames; ++i) {
            timeval t;
            if (!m_ird.getFrameTiming(_movieFrameIndex(i), t))
                QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Some frame do not have a frame timer.");
            stamps[i] = mosaicmaker_detail::timevalMicroseconds(t);
        }
        // Swapped in only once complete, so a missing time that throws above leaves the previous
        // m_FrameTimer intact.
        m_FrameTimer.swap(stamps);
        return;
    }

    const std::uint32_t frames = m_ird.nbFrames();
    timeval tL;
    double period = 85000.0;
    // A one-frame movie has no period: the default keeps its single stamp finite.
    if (frames > 1 && m_ird.getFrameTiming(0, t0) && m_ird.getFrameTiming(frames - 1, tL)) {
        // Mean period over the whole movie, not just the chosen range: 101 frames spanning 10 s
        // have 100 gaps, hence 100000 us. Seconds and microseconds are subtracted apart, and a
        // negative microsecond part is fine: from 1.9 s to 3.1 s is 2000000 - 800000 = 1200000.
        period = ((double(tL.tv_sec) - double(t0.tv_sec)) * 1000000.0 + (double(tL.tv_usec) - double(t0.tv_usec))) /
                 double(frames - 1);
    } else {
        std::cout << "No Frame timer, using default" << std::endl;
    }
    for (std::uint32_t i = 0; i < m_NumFrames; ++i)
        stamps[i] = period * double(_movieFrameIndex(i));
    m_FrameTimer.swap(stamps);
}

// Builds a new frame whose value k is the pixel under fiber centre k. ComputeAndUseMask and
// Initialize rewrite the centres and offsets without taking the lock, so neither may run while
// another thread is in here.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::VectorFramePointer ZRVMosaicMaker<P, W>::GetUsedInputVectorFrame(unsigned int i)
{
    const unsigned int b = _movieFrameIndex(i);
    InputImagePointer image = InputImageType::New();
    bool ok = false;
    {
        // The lock covers just the shared reader; sampling works on the local image, so threads do
        // not wait for each other there.
        std::lock_guard<std::mutex> lock(m_irdMutex);
        ok = m_ird.getITKFrame(image, b, ReaderType::RasterCoordinatesSpacingFromFOV);
    }
    const std::size_t pixels = ok ? image->GetBufferedRegion().GetNumberOfPixels() : 0;
    // The sampling loop indexes the raw buffer unchecked, so the largest offset is compared with
    // this frame's pixel count first. A frame smaller than the first one is refused here instead
    // of being read past its end.
    if (!ok || (!m_FiberOffsets.empty() && *std::max_element(m_FiberOffsets.begin(), m_FiberOffsets.end()) >= pixels))
        QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Cannot get the frame.");

    typename PointDataContainer::Pointer values = PointDataContainer::New();
    auto& v = values->CastToSTLContainer();
    v.resize(m_FiberOffsets.size());
    const P* buffer = image->GetBufferPointer();
    for (std::size_t k = 0; k < m_FiberOffsets.size(); ++k)
        v[k] = buffer[m_FiberOffsets[k]];

    VectorFramePointer frame = VectorFrameType::New();
    frame->SetInterpolation(image);
    frame->SetPoints(m_FiberCenters);
    frame->SetPointData(values);
    frame->SetFiberDiameter(m_InterCoreDistance);
    frame->Initialize();
    return frame;
}

// One tab-separated line per frame: angle, the two speeds, x, y. A file that cannot be opened is
// skipped silently. Taking the smallest of the three counts avoids reading past a vector; before
// Initialize has sized them, the result is an empty file.
template <class P, class W>
void ZRVMosaicMaker<P, W>::WriteTextInfo(const char* path)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out)
        return;
    const std::size_t n =
        std::min<std::size_t>(m_NumFrames, std::min(m_GlobalLinearParameters.size(), m_GlobalSpeedParameters.size()));
    for (std::size_t i = 0; i < n; ++i)
        out << m_GlobalLinearParameters[i][0] << '\t' << m_GlobalSpeedParameters[i][0] << '\t'
            << m_GlobalSpeedParameters[i][1] << '\t' << m_GlobalLinearParameters[i][1] << '\t'
            << m_GlobalLinearParameters[i][2] << '\n';
}

// Puts the settings into the file name so that runs with different settings get different files.
// Frames 0 to 99, none skipped, no mask, full trust and no strict timer give _n0x99z0m-1t1c0. A
// new setting that changes the stored results needs a place in this key as well.
template <class P, class W>
QString ZRVMosaicMaker<P, W>::_stageFilePrefix() const
{
    const QString mask =
        m_InputMask ? QString::number(double(float(m_MaskingErosionRadius)), 'g', 6) : QStringLiteral("-1");
    const QString key = QStringLiteral("_n%1x%2z%3m%4t%5c%6")
                            .arg(m_FirstFrameIdx)
                            .arg(m_LastFrameIdx)
                            .arg(m_SkippedFrames)
                            .arg(mask)
                            .arg(m_FullyTrustInitMovieSceneInfo ? 1 : 0)
                            .arg(m_UseStrictFrameTimer ? 1 : 0);
    return SceneInfoFilesOrganizer::generateSceneInfoDirPath(m_InputFile) + QStringLiteral("/scinfo_") +
           QFileInfo(m_InputFile).baseName() + key;
}

template <class P, class W>
std::string ZRVMosaicMaker<P, W>::_initSceneInfoText() const
{
    if (!m_InitMovieSceneInfo)
        return std::string();
    std::ostringstream text;
    {
        boost::archive::text_oarchive oa(text);
        oa << *m_InitMovieSceneInfo;
    }
    return text.str();
}

// Use record only when this returns true: it is overwritten before the checks, so a refused file
// leaves its content there. Load errors are logged and reported as false, the same answer as for
// no file.
template <class P, class W>
bool ZRVMosaicMaker<P, W>::LoadTempFileIfPossible(const QString& path, const std::string& expectedComment,
                                                  MovieSceneInfo& record)
{
    if (!m_UseTempFilesIfPossible || !QFileInfo::exists(path))
        return false;
    const QString code = QStringLiteral("MOSMAKERTMPFILE");
    try {
        record = MovieSceneInfo::LoadFromFile(QFile::encodeName(path).toStdString());
        const bool sameRange = record.GetFirstIdx() == m_FirstFrameIdx && record.GetLastIdx() == m_LastFrameIdx &&
                               record.GetSkippedFrames() == m_SkippedFrames;
        // The comment holds the serialised scene info the file was made from. Without scene info
        // it must be empty, so a file produced with one is refused by a run that has none.
        const bool sameComment =
            m_InitMovieSceneInfo ? record.GetComment() == expectedComment : record.GetComment().empty();
        if (!sameRange || !sameComment) {
            mosaicmaker_detail::warn(code, QStringLiteral("A temp file exists but seems wrong"), QV_LOCATION);
            return false;
        }
        return true;
    } catch (const BaseException& e) {
        mosaicmaker_detail::warn(
            code, QStringLiteral("A temp file exists but could not be loaded: %1").arg(e.getMessage()), QV_LOCATION);
    } catch (const std::exception& e) {
        mosaicmaker_detail::warn(
            code,
            QStringLiteral("A temp file exists but could not be loaded: %1").arg(QString::fromLocal8Bit(e.what())),
            QV_LOCATION);
    } catch (...) {
        mosaicmaker_detail::warn(code, QStringLiteral("A temp file exists but could not be loaded"), QV_LOCATION);
    }
    return false;
}

// Needs the vectors sized by Initialize for the current range; at() throws if they are shorter
// than m_NumFrames. The stored order is speed, angle, translation, unlike the angle-first order of
// WriteTextInfo.
template <class P, class W>
void ZRVMosaicMaker<P, W>::WriteSceneInfo(const QString& path)
{
    std::vector<MosGlobalParam> params(m_NumFrames);
    for (std::uint32_t i = 0; i < m_NumFrames; ++i) {
        const SpeedParametersType& v = m_GlobalSpeedParameters.at(i);
        const LinearParametersType& f = m_GlobalLinearParameters.at(i);
        params[i] = MosGlobalParam {v[0], v[1], f(0), f(1), f(2)};
    }
    MovieSceneInfo record(m_FirstFrameIdx, m_LastFrameIdx, m_SkippedFrames);
    record.SetGlobalParameters(params);
    if (m_InitMovieSceneInfo)
        record.SetComment(_initSceneInfoText());
    record.SaveToFile(QFile::encodeName(path).toStdString());
}

// Translation of used frame u minus that of frame u + 1, taken from the scene record. It needs a
// record that passed the check in Initialize, which makes the divisions exact, and u + 1 must
// still be a used frame.
template <class P, class W>
typename ZRVMosaicMaker<P, W>::TranslationType ZRVMosaicMaker<P, W>::_sceneInfoTranslation(unsigned int u) const
{
    const MovieSceneInfo& s = *m_InitMovieSceneInfo;
    const std::uint32_t q = s.GetSkippedFrames() + 1;
    // With a record from 0 with 1 skipped (q = 2) and a range from 4 with 3 skipped, step is 2 and
    // base is 2. For u = 1 the entries are 4 and 6, that is movie frames 8 and 12.
    const std::uint32_t step = (m_SkippedFrames + 1) / q;
    const std::uint32_t base = (m_FirstFrameIdx - s.GetFirstIdx()) / q;
    const std::vector<MosGlobalParam> params = s.GetGlobalParameters();
    const MosGlobalParam& pi = params.at(base + u * step);
    const MosGlobalParam& pj = params.at(base + (u + 1) * step);
    TranslationType t(2);
    t[0] = pi.trans_x - pj.trans_x;
    t[1] = pi.trans_y - pj.trans_y;
    return t;
}

template <class P, class W>
double ZRVMosaicMaker<P, W>::_timeRatio(unsigned int u) const
{
    if (u == 0)
        return 1.0;
    const double gap = m_FrameTimer.at(u) - m_FrameTimer.at(u - 1);
    const double ratio = (m_FrameTimer.at(u + 1) - m_FrameTimer.at(u)) / gap;
    return gap != 0.0 && std::isfinite(ratio) ? ratio : 1.0;
}

} // namespace qv

#endif
