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
#include <libmediaout/qvqimageextractor.h>
#include <libmediaout/qvqimageextractorfactory.h>
#include <libmoviestore/attributechunk.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagewriter.h>
#include <libbasics/qvpalette.h>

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

    void SetFunction(const itk::SingleValuedCostFunction* f, const itk::Array<double>& scales)
    {
        m_Function = f;
        m_Scales = scales;
    }
    unsigned int GetNumberOfParameters() const override { return m_Function->GetNumberOfParameters(); }
    MeasureType GetValue(const ParametersType& x) const override { return m_Function->GetValue(_unscale(x)); }
    void GetDerivative(const ParametersType& x, DerivativeType& derivative) const override
    {
        m_Function->GetDerivative(_unscale(x), derivative);
        for (unsigned int i = 0; i < derivative.GetSize(); ++i)
            derivative[i] /= m_Scales[i];
    }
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
    itk::SingleValuedCostFunction::ConstPointer m_Function;
    itk::Array<double> m_Scales;
};

inline double timevalMicroseconds(const timeval& t) { return double(t.tv_sec) * 1000000.0 + double(t.tv_usec); }

} // namespace mosaicmaker_detail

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
    m_ird.open(m_InputFile);
    try {
        const std::uint32_t frames = m_ird.nbFrames();
        m_FirstFrameIdx = 0;
        m_LastFrameIdx = frames > 0 ? frames - 1 : 0;
        m_SkippedFrames = 0;
        m_NumFrames = frames;

        InputImagePointer first;
        if (frames == 0 || !m_ird.getITKFrame(first, 0, ReaderType::RasterCoordinatesSpacingFromFOV) || !first)
            QV_MOSMAKER_FAIL(IOFileException, "MOSMAKERIO", "Cannot load the first frame.");
        m_InputRegion = first->GetLargestPossibleRegion();
        m_InputSpacing = first->GetSpacing();
        m_InputOrigin = first->GetOrigin();
        if (std::fabs(m_InputSpacing[0] / m_InputSpacing[1] - 1.0) > 0.04)
            mosaicmaker_detail::warn(QStringLiteral("MOSMAKERSPAC"), QStringLiteral("The spacing is not isotropic"),
                                     QV_LOCATION);
        const auto& size = m_InputRegion.GetSize();
        for (unsigned int d = 0; d < 2; ++d)
            m_FrameCenter[d] = m_InputOrigin[d] + 0.5 * double(size[d]) * m_InputSpacing[d];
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

template <class P, class W>
void ZRVMosaicMaker<P, W>::_updateNumFrames()
{
    // In 64 bits: a skip of 2^32 - 1 would make the 32-bit divisor 0.
    m_NumFrames =
        std::uint32_t((std::uint64_t(m_LastFrameIdx) - m_FirstFrameIdx) / (std::uint64_t(m_SkippedFrames) + 1) + 1);
}

template <class P, class W>
unsigned int ZRVMosaicMaker<P, W>::_movieFrameIndex(unsigned int i) const
{
    return m_FirstFrameIdx + i * (m_SkippedFrames + 1);
}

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

template <class P, class W>
void ZRVMosaicMaker<P, W>::SetInitMovieSceneInfo(MovieSceneInfo info, bool fullyTrust)
{
    m_InitMovieSceneInfo.reset(new MovieSceneInfo(info));
    m_FullyTrustInitMovieSceneInfo = fullyTrust;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ComputeAndUseMask()
{
    typedef itk::ErodedMaskPointSetToImageFilter<typename VectorFrameType::Superclass, MaskImageType> MaskFilterType;
    typename MaskFilterType::Pointer filter = MaskFilterType::New();
    VectorFramePointer frame0 = GetUsedInputVectorFrame(0);
    filter->SetInput(frame0);
    filter->SetSpacing(m_InputSpacing);
    filter->SetOrigin(m_InputOrigin);
    filter->SetSize(m_InputRegion.GetSize());
    filter->SetErosionRadius(m_MaskingErosionRadius);
    filter->UpdateLargestPossibleRegion();
    typename MaskImageType::Pointer mask = filter->GetOutput();
    mask->DisconnectPipeline();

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
        m_FiberOffsets.push_back(std::uint32_t(pixel[1]) * width + std::uint32_t(pixel[0]));
        m_FiberIndexes.push_back(unsigned(pixel[0]));
        m_FiberIndexes.push_back(unsigned(pixel[1]));
    }
    m_FiberCenters = kept;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::Initialize(ProgressReporter reporter)
{
    if (m_InitMovieSceneInfo) {
        const std::uint64_t i0 = m_InitMovieSceneInfo->GetFirstIdx();
        const std::uint64_t i1 = m_InitMovieSceneInfo->GetLastIdx();
        const std::uint64_t istep = std::uint64_t(m_InitMovieSceneInfo->GetSkippedFrames()) + 1;
        const std::uint64_t step = std::uint64_t(m_SkippedFrames) + 1;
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
        const double n = double(m_FiberCenters->Size());
        m_InterCoreDistance = std::sqrt(2.0 * double(m_InputFOVx) * double(m_InputFOVy) / (n * 1.7320508075688772));
    }
    if (m_Verbosity != 0)
        std::cout << "Intercore: " << m_InterCoreDistance << " microns" << std::endl;
    reporter.increment(0.5);

    m_OutsideValue = static_cast<W>(ConfigMgr::instance()->ips._value_mask_level);
    m_GlobalSpeedParameters.assign(m_NumFrames, SpeedParametersType(0.0));
    m_GlobalLinearParameters.assign(m_NumFrames, boost::numeric::ublas::zero_vector<double>(3));
    reporter.increment(0.5);
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::MakeFrameTimerVector()
{
    std::vector<double> stamps(m_NumFrames, 0.0);
    float vst = 0.0f;
    if (m_ird.attribute(QStringLiteral("verticalscanningtime"), vst)) {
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
        m_FrameTimer.swap(stamps);
        return;
    }

    const std::uint32_t frames = m_ird.nbFrames();
    timeval tL;
    double period = 85000.0;
    // A one-frame movie has no period: the default keeps its single stamp finite.
    if (frames > 1 && m_ird.getFrameTiming(0, t0) && m_ird.getFrameTiming(frames - 1, tL)) {
        period = ((double(tL.tv_sec) - double(t0.tv_sec)) * 1000000.0 + (double(tL.tv_usec) - double(t0.tv_usec))) /
                 double(frames - 1);
    } else {
        std::cout << "No Frame timer, using default" << std::endl;
    }
    for (std::uint32_t i = 0; i < m_NumFrames; ++i)
        stamps[i] = period * double(_movieFrameIndex(i));
    m_FrameTimer.swap(stamps);
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::VectorFramePointer ZRVMosaicMaker<P, W>::GetUsedInputVectorFrame(unsigned int i)
{
    const unsigned int b = _movieFrameIndex(i);
    InputImagePointer image = InputImageType::New();
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_irdMutex);
        ok = m_ird.getITKFrame(image, b, ReaderType::RasterCoordinatesSpacingFromFOV);
    }
    const std::size_t pixels = ok ? image->GetBufferedRegion().GetNumberOfPixels() : 0;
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

template <class P, class W>
typename ZRVMosaicMaker<P, W>::TranslationType ZRVMosaicMaker<P, W>::_sceneInfoTranslation(unsigned int u) const
{
    const MovieSceneInfo& s = *m_InitMovieSceneInfo;
    const std::uint32_t q = s.GetSkippedFrames() + 1;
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

template <class P, class W>
std::vector<typename ZRVMosaicMaker<P, W>::TranslationType> ZRVMosaicMaker<P, W>::_translationCandidates(
    const TranslationType& first, const TranslationType& prediction, double h)
{
    auto differs = [](const TranslationType& c, const TranslationType& l) {
        return std::max(std::fabs(c[0] - l[0]), std::fabs(c[1] - l[1])) > 1e-10;
    };
    std::vector<TranslationType> candidates;
    candidates.reserve(3);
    candidates.push_back(first);
    if (differs(prediction, candidates.back()))
        candidates.push_back(prediction);
    TranslationType doubled(2);
    doubled[0] = 2.0 * prediction[0];
    doubled[1] = 2.0 * prediction[1];
    if (std::max(std::fabs(doubled[0]), std::fabs(doubled[1])) < 1.5 * h && differs(doubled, candidates.back()))
        candidates.push_back(doubled);
    return candidates;
}

template <class P, class W>
bool ZRVMosaicMaker<P, W>::_isBackwardOutlier(const PairwiseRegistrationParametersType& r, double h)
{
    return std::fabs(r.rigidParameters(0)) > 3.141592653589793 / 10.0 ||
           std::max(std::fabs(r.rigidParameters(1)), std::fabs(r.rigidParameters(2))) > 1.5 * h || r.confidence < 0.5;
}

template <class P, class W>
bool ZRVMosaicMaker<P, W>::_withinRigidBounds(const itk::Array<double>& p, double theta0, double a, double bx,
                                              double by)
{
    return std::fabs(p[0] - theta0) <= a && std::fabs(p[1]) <= bx && std::fabs(p[2]) <= by;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedTemporalNeighborsTranslationRegistration(unsigned int first, unsigned int last,
                                                                            ProgressReporter reporter)
{
    _registerTranslationRange(first, last, reporter, nullptr);
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::_registerTranslationRange(unsigned int first, unsigned int last, ProgressReporter reporter,
                                                     std::vector<PairwiseRegistrationParametersType>* results)
{
    if (first >= last)
        return;
    const double n = double(last - first);
    const double h = std::min(0.5 * double(m_InputFOVx), 0.5 * double(m_InputFOVy));
    const double d = m_InterCoreDistance;
    TranslationType previous(2);
    const double r1 = double(std::rand());
    const double r2 = double(std::rand());
    previous[0] = (r1 / 2147483648.0 - 0.5) * d;
    previous[1] = (r2 / 2147483648.0 - 0.5) * d;

    CorrelatorType correlator;
    VectorFramePointer frameA = GetUsedInputVectorFrame(first);
    for (unsigned int u = first; u < last; ++u) {
        VectorFramePointer frameB = GetUsedInputVectorFrame(u + 1);

        TranslationType c1(2);
        if (m_InitMovieSceneInfo) {
            c1 = _sceneInfoTranslation(u);
        } else {
            const PairwiseRegistrationParametersType fft =
                PairRegTransOnlyFFT(u, frameA.GetPointer(), u + 1, frameB.GetPointer(), correlator);
            c1[0] = fft.rigidParameters(1);
            c1[1] = fft.rigidParameters(2);
        }
        reporter.increment(0.3 / n);
        const double f = _timeRatio(u);
        TranslationType prediction(2);
        prediction[0] = f * previous[0];
        prediction[1] = f * previous[1];
        const std::vector<TranslationType> candidates = _translationCandidates(c1, prediction, h);

        const PairwiseRegistrationParametersType result =
            PairRegTransOnly(u, frameA.GetPointer(), u + 1, frameB.GetPointer(), candidates, reporter.subtask(0.6 / n));

        if (m_Verbosity > 0)
            std::cout << "Final Rigid Result " << u << " - " << u + 1 << " = " << std::endl
                      << " Metric, parameters: " << result.confidence << ", [" << result.rigidParameters << "]"
                      << std::endl
                      << std::endl;
        if (results) {
            results->push_back(result);
        } else {
            std::lock_guard<std::mutex> lock(m_Mutex);
            LinearParametersType& entry = m_GlobalLinearParameters.at(u + 1);
            entry(0) = m_GlobalLinearParameters.at(u)(0);
            entry(1) = result.rigidParameters(1);
            entry(2) = result.rigidParameters(2);
        }
        previous[0] = result.rigidParameters(1);
        previous[1] = result.rigidParameters(2);
        reporter.increment(0.1 / n);
        frameA = frameB;
    }
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegTransOnly(
    unsigned int a, const VectorFrameType* frameA, unsigned int b, const VectorFrameType* frameB,
    const std::vector<TranslationType>& candidates, ProgressReporter reporter)
{
    typedef MultiResolutionESM2DTranslationRegistration<float, unsigned char, double> RegistrationType;
    typedef typename RegistrationType::ContinuousIndexType ContinuousIndexType;
    const double w = 1.0 / double(candidates.size() + 1);

    RegistrationType reg;
    reg.setSimilarityMetricType(RegistrationType::InputRegistratorType::NCC2);
    reg.setFixedImIndexesSubset(m_FiberIndexes);
    reg.setFixedImage(frameA->GetInterpolation());
    reg.setMovingImage(frameB->GetInterpolation());
    if (m_InputMask) {
        reg.setFixedMaskImage(m_InputMask->GetImage());
        reg.setMovingMaskImage(m_InputMask->GetImage());
    }
    const double sx = double(m_InputRegion.GetSize()[0]);
    const double sy = double(m_InputRegion.GetSize()[1]);
    reg.setSimpleBounds({ESMBoundInfoType {0, true, -0.625 * sx, true, 0.625 * sx},
                         ESMBoundInfoType {1, true, -0.625 * sy, true, 0.625 * sy}});
    reg.setMaximumNumberOfIterationVector({100u, 100u});
    reg.setProjectedGradientTolerance(0.01);
    reg.setStepTolerance(1e-5);
    reg.setVerbosityLevel(m_Verbosity > 1 ? m_Verbosity : 0u);
    reporter.increment(w);

    std::vector<ContinuousIndexType> starts;
    for (const TranslationType& c : candidates) {
        ContinuousIndexType s;
        s[0] = c[0] / m_InputSpacing[0];
        s[1] = c[1] / m_InputSpacing[1];
        starts.push_back(s);
    }
    std::vector<double> values;
    reg.evaluateMetric(starts, values);
    std::vector<std::pair<double, ContinuousIndexType>> ranked;
    for (std::size_t k = 0; k < starts.size() && k < values.size(); ++k)
        ranked.emplace_back(values[k], starts[k]);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const std::pair<double, ContinuousIndexType>& l,
                        const std::pair<double, ContinuousIndexType>& r) { return l.first < r.first; });

    // Without any start scoring above 0 the pair keeps its first candidate, confidence 0.
    double best = 0.0;
    TranslationType translation = candidates.front();
    while (!ranked.empty()) {
        const std::pair<double, ContinuousIndexType> start = ranked.back();
        ranked.pop_back();
        if (m_Verbosity > 1)
            std::cout << "conf: " << start.first << std::endl << "param: " << start.second << std::endl;
        reg.registerImages(start.second, nullptr);
        const double sim = reg.getSimilarityMetric();
        if (sim > best) {
            best = sim;
            const ContinuousIndexType found = reg.getOriginTranslation();
            translation[0] = found[0] * m_InputSpacing[0];
            translation[1] = found[1] * m_InputSpacing[1];
        }
        reporter.increment(w);
        if (best >= 0.8)
            break;
    }
    if (m_Verbosity > 1)
        std::cout << "Translation Result " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << best << ", " << translation << std::endl
                  << std::endl;

    PairwiseRegistrationParametersType result;
    result.fixedID = a;
    result.movingID = b;
    result.rigidParameters(0) = 0.0;
    result.rigidParameters(1) = translation[0];
    result.rigidParameters(2) = translation[1];
    result.confidence = std::fabs(best);
    result.graphCenterDist = 0.0;
    reporter.increment(1.0);
    return result;
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegTransOnlyFFT(
    unsigned int a, const VectorFrameType* frameA, unsigned int b, const VectorFrameType* frameB,
    CorrelatorType& correlator)
{
    typedef itk::UnaryFunctorImageFilter<InputImageType, InputImageType, Functor::AddConstant<float, float>>
        ShiftFilterType;
    auto zeroMean = [](const VectorFrameType* frame) {
        const PointDataContainer* values = frame->GetPointData();
        double sum = 0.0;
        std::size_t count = 0;
        if (values) {
            for (auto it = values->Begin(); it != values->End(); ++it)
                sum += double(it.Value());
            count = values->Size();
        }
        const double mean = count > 0 ? sum / double(count) : 0.0;
        typename ShiftFilterType::Pointer filter = ShiftFilterType::New();
        Functor::AddConstant<float, float> shift;
        shift._cte = float(-mean);
        filter->SetFunctor(shift);
        filter->SetInput(frame->GetInterpolation());
        filter->Update();
        InputImagePointer out = filter->GetOutput();
        out->DisconnectPipeline();
        return out;
    };
    InputImagePointer imA = zeroMean(frameA);
    InputImagePointer imB = zeroMean(frameB);
    if (m_InputMask) {
        itk::ImageRegionConstIterator<MaskImageType> m(m_InputMask->GetImage(), m_InputRegion);
        itk::ImageRegionIterator<InputImageType> ia(imA, m_InputRegion);
        itk::ImageRegionIterator<InputImageType> ib(imB, m_InputRegion);
        for (; !m.IsAtEnd(); ++m, ++ia, ++ib)
            if (m.Get() == 0) {
                ia.Set(0.0f);
                ib.Set(0.0f);
            }
    }

    double tx = 0.0;
    double ty = 0.0;
    double metric = 0.0;
    try {
        double peak = 0.0;
        if (a % 2 == 1) {
            peak = correlator.computeCorrelation(imB, m_InputRegion, imA, m_InputRegion);
            tx = correlator.getWorldTranslation()[0];
            ty = correlator.getWorldTranslation()[1];
        } else {
            peak = correlator.computeCorrelation(imA, m_InputRegion, imB, m_InputRegion);
            tx = -correlator.getWorldTranslation()[0];
            ty = -correlator.getWorldTranslation()[1];
        }
        metric = peak * peak;
    } catch (const ProcessingException& e) {
        // A flat or dark frame correlates with nothing: the pair stays unregistered.
        if (e.getCode() != QLatin1String("NXCORR2NOPEAK"))
            throw;
        tx = ty = metric = 0.0;
    }
    if (m_Verbosity > 1)
        std::cout << "Translation Result (FFT) " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << metric << ", [" << tx << ", " << ty << "]" << std::endl
                  << std::endl;

    PairwiseRegistrationParametersType result;
    result.fixedID = a;
    result.movingID = b;
    result.rigidParameters(0) = 0.0;
    result.rigidParameters(1) = tx;
    result.rigidParameters(2) = ty;
    result.confidence = metric;
    result.graphCenterDist = 0.0;
    return result;
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::PairwiseRegistrationParametersType ZRVMosaicMaker<P, W>::PairRegSpeedDeformed(
    unsigned int fixedIdx, unsigned int movingIdx, ProgressReporter reporter)
{
    typedef itk::MotionCompensatedCorrCoeff<VectorFrameType> MetricType;
    typedef typename MetricType::ParametersType ParametersType;

    LinearParametersType invB;
    s_InverseRigid_b(m_GlobalLinearParameters.at(movingIdx), invB);
    LinearParametersType start;
    s_ComposeRigid(invB, m_GlobalLinearParameters.at(fixedIdx), start);
    ParametersType p0(3);
    for (unsigned int i = 0; i < 3; ++i)
        p0[i] = start(i);
    const double theta0 = p0[0];

    VectorFramePointer fixedFrame = GetUsedInputVectorFrame(fixedIdx);
    VectorFramePointer movingFrame = GetUsedInputVectorFrame(movingIdx);
    const SpeedParametersType& vA = m_GlobalSpeedParameters.at(fixedIdx);
    const SpeedParametersType& vB = m_GlobalSpeedParameters.at(movingIdx);
    typename MetricType::Pointer metric = MetricType::New();
    metric->SetMovingVectorFrame(movingFrame);
    metric->SetFixedVectorFrame(fixedFrame);
    metric->SetCenter(m_FrameCenter[0], m_FrameCenter[1]);
    metric->SetFixedFrameSpeed(vA[0], vA[1]);
    metric->SetMovingFrameSpeed(vB[0], vB[1]);
    if (m_InputMask)
        metric->SetMovingMaskImage(m_InputMask->GetImage());
    metric->Initialize();

    auto finish = [&](const ParametersType& p, double confidence) {
        PairwiseRegistrationParametersType result;
        result.fixedID = fixedIdx;
        result.movingID = movingIdx;
        for (unsigned int i = 0; i < 3; ++i)
            result.rigidParameters(i) = p[i];
        result.confidence = confidence;
        result.graphCenterDist = 0.0;
        reporter.increment(1.0);
        return result;
    };

    const double c0 = std::fabs(metric->GetValue(p0));
    if (c0 <= 0.2) {
        if (m_Verbosity > 1)
            std::cout << "Initial value too bad, Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                      << " Metric, parameters: " << c0 << ", " << p0 << std::endl
                      << std::endl;
        return finish(p0, c0);
    }

    const double fovx = double(m_InputFOVx);
    const double fovy = double(m_InputFOVy);
    const double a = 3.141592653589793 / 10.0;
    const double bx = 0.625 * fovx + 0.625 * fovy * vA[0];
    const double by = 0.625 * fovy * (1.0 + vA[1]);
    const double diag = std::sqrt(fovx * fovx + fovy * fovy);

    itk::FRPRPatchOptimizer::Pointer frpr = itk::FRPRPatchOptimizer::New();
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    scales[0] = 10.0;
    scales[1] = 1.0 / diag;
    scales[2] = 1.0 / diag;
    frpr->SetScales(scales);
    frpr->SetMaximumIteration(50);
    frpr->SetStepLength(0.1);
    frpr->SetStepTolerance(1e-4);
    frpr->SetValueTolerance(1e-6);
    frpr->SetCostFunction(metric);
    frpr->SetInitialPosition(p0);
    if (m_Verbosity > 1)
        frpr->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
    itk::FRPRPatchCommandIterationRigidBoundCheck::Pointer bounds =
        itk::FRPRPatchCommandIterationRigidBoundCheck::New();
    bounds->upperbound = {theta0 + a, bx, by};
    bounds->lowerbound = {theta0 - a, -bx, -by};
    frpr->AddObserver(itk::IterationEvent(), bounds);
    frpr->StartOptimization();
    const double cost = frpr->GetCurrentCost();
    const ParametersType p = frpr->GetCurrentPosition();
    if (m_Verbosity > 1)
        std::cout << "  FRPR Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                  << "   Metric, parameters: " << cost << ", " << p << std::endl
                  << std::endl;
    reporter.increment(0.5);

    ParametersType solution = p;
    double confidence = std::fabs(cost);
    if (!_withinRigidBounds(p, theta0, a, bx, by)) {
        itk::Array<double> lbScales(3);
        lbScales[0] = 2.0;
        lbScales[1] = 1.0 / diag;
        lbScales[2] = 1.0 / diag;
        typename mosaicmaker_detail::ScaledCostFunction::Pointer scaled = mosaicmaker_detail::ScaledCostFunction::New();
        scaled->SetFunction(metric, lbScales);
        itk::LBFGSBOptimizer::Pointer lbfgsb = itk::LBFGSBOptimizer::New();
        itk::LBFGSBOptimizer::BoundValueType lower(3), upper(3);
        lower[0] = 2.0 * (theta0 - a);
        upper[0] = 2.0 * (theta0 + a);
        lower[1] = -bx / diag;
        upper[1] = bx / diag;
        lower[2] = -by / diag;
        upper[2] = by / diag;
        itk::LBFGSBOptimizer::BoundSelectionType selection(3);
        selection.Fill(2);
        lbfgsb->SetCostFunction(scaled);
        lbfgsb->SetLowerBound(lower);
        lbfgsb->SetUpperBound(upper);
        lbfgsb->SetBoundSelection(selection);
        lbfgsb->SetCostFunctionConvergenceFactor(1e10);
        lbfgsb->SetProjectedGradientTolerance(0.1);
        lbfgsb->SetTrace(m_Verbosity >= 2);
        ParametersType x0(3);
        for (unsigned int i = 0; i < 3; ++i)
            x0[i] = p0[i] * lbScales[i];
        lbfgsb->SetInitialPosition(x0);
        if (m_Verbosity > 1)
            lbfgsb->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
        lbfgsb->StartOptimization();
        const ParametersType& x = lbfgsb->GetCurrentPosition();
        for (unsigned int i = 0; i < 3; ++i)
            solution[i] = x[i] / lbScales[i];
        confidence = std::fabs(lbfgsb->GetValue());
    }
    if (m_Verbosity > 1) {
        LinearParametersType shown;
        for (unsigned int i = 0; i < 3; ++i)
            shown(i) = solution[i];
        std::cout << "Rigid Result " << fixedIdx << " - " << movingIdx << " = " << std::endl
                  << " Metric, parameters: " << confidence << ", " << shown << std::endl
                  << std::endl;
    }
    return finish(solution, confidence);
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedTemporalNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int k,
                                                                ProgressReporter reporter)
{
    const PairwiseRegistrationParametersType r1 = PairRegSpeedDeformed(k, k + 1, reporter.subtask(0.5));
    const double h = std::min(0.5 * double(m_InputFOVx), 0.5 * double(m_InputFOVy));
    auto printResult = [this](const PairwiseRegistrationParametersType& r) {
        if (m_Verbosity != 0)
            std::cout << "Final Rigid Result " << r.fixedID << " - " << r.movingID << " = " << std::endl
                      << " Metric, parameters: " << r.confidence << ", [" << r.rigidParameters << "]" << std::endl
                      << std::endl;
    };
    printResult(r1);

    bool backward = false;
    PairwiseRegistrationParametersType r2;
    if (k > 0 && std::int32_t(m_NumberOfSpeedUpdates) != -2) {
        LinearParametersType inv;
        s_InverseRigid_b(m_GlobalLinearParameters.at(k - 1), inv);
        LinearParametersType t;
        s_ComposeRigid(inv, m_GlobalLinearParameters.at(k + 1), t);
        if (std::max(std::fabs(t(1)), std::fabs(t(2))) <= h) {
            backward = true;
            r2 = PairRegSpeedDeformed(k + 1, k - 1, reporter.subtask(0.5));
            printResult(r2);
            if (_isBackwardOutlier(r2, h)) {
                if (m_Verbosity != 0)
                    std::cout << "Discarding measure (possible outlier)" << std::endl << std::endl;
                r2.confidence = 0.0;
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    graph->AddEdge(r1);
    if (backward)
        graph->AddEdge(r2);
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ThreadedSpatialNeighborsSpeedUpdate(MeanRigid2DTransformsType* graph, unsigned int a,
                                                               unsigned int b, ProgressReporter reporter)
{
    PairwiseRegistrationParametersType r = PairRegSpeedDeformed(a, b, reporter.subtask(0.8));
    if (m_Verbosity != 0)
        std::cout << "Final Rigid Result " << a << " - " << b << " = " << std::endl
                  << " Metric, parameters: " << r.confidence << ", [" << r.rigidParameters << "]" << std::endl
                  << std::endl;
    _addSpatialEdge(graph, r);
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::_addSpatialEdge(MeanRigid2DTransformsType* graph, PairwiseRegistrationParametersType r)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const double c = r.confidence;
    if (c <= 0.25) {
        if (m_Verbosity != 0)
            std::cout << "Discarding measure" << std::endl << std::endl;
        r.confidence = 0.0;
        graph->AddEdge(r);
    } else if (c > 0.9) {
        // Evaluated for the graph's own console report only: a very good measure is kept.
        (void)graph->IsPossibleOutlier(r);
        graph->AddEdge(r);
        m_RigidMeanUpdateNeeded = true;
    } else if (graph->IsPossibleOutlier(r)) {
        if (m_Verbosity != 0)
            std::cout << "Discarding measure (possible outlier)" << std::endl << std::endl;
        r.confidence = 0.0;
        graph->AddEdge(r);
    } else {
        if (c < 0.7) {
            if (m_Verbosity != 0)
                std::cout << "Keeping Very Low Confidence Measure" << std::endl << std::endl;
            r.confidence = c * 0.1;
        }
        graph->AddEdge(r);
        m_RigidMeanUpdateNeeded = true;
    }
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::UpdateSpeedAndPositionsFromNewPositions(unsigned int root)
{
    const std::size_t n =
        std::min<std::size_t>(m_NumFrames, std::min(m_GlobalLinearParameters.size(), m_GlobalSpeedParameters.size()));
    if (n < 2)
        return;
    typedef std::pair<double, double> Estimate;
    const std::vector<LinearParametersType> F = m_GlobalLinearParameters;
    const std::vector<SpeedParametersType> oldV = m_GlobalSpeedParameters;
    std::vector<std::vector<Estimate>> estimates(n);
    std::vector<LinearParametersType> O(n - 1), M(n - 1);
    auto finite = [](const Estimate& e) { return std::isfinite(e.first) && std::isfinite(e.second); };
    auto rotate = [](double theta, const Estimate& e) {
        const double c = std::cos(theta);
        const double s = std::sin(theta);
        return Estimate(e.first * c - e.second * s, e.first * s + e.second * c);
    };
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const double dk = double(m_InputFOVy) * (m_FrameTimer.at(k + 1) - m_FrameTimer.at(k)) / m_VerticalScanTime;
        LinearParametersType inv;
        s_InverseRigid_b(F[k + 1], inv);
        s_ComposeRigid(inv, F[k], O[k]);
        s_InverseRigid_b(O[k], M[k]);
        // An estimate with a zero denominator would send infinite speeds into the placements.
        {
            const double s = M[k](2) / (1.0 + oldV[k][1]);
            const Estimate e((M[k](1) - s * oldV[k][0]) / (dk - s), s / (dk - s));
            if (dk - s != 0.0 && finite(e)) {
                estimates[k].push_back(e);
                estimates[k + 1].push_back(rotate(M[k](0), e));
            }
        }
        {
            const double s = O[k](2) / (1.0 + oldV[k + 1][1]);
            const Estimate e(-(O[k](1) - s * oldV[k + 1][0]) / (dk + s), -s / (dk + s));
            if (dk + s != 0.0 && finite(e)) {
                estimates[k + 1].push_back(e);
                estimates[k].push_back(rotate(O[k](0), e));
            }
        }
    }
    std::vector<SpeedParametersType> newV = oldV;
    for (std::size_t k = 0; k < n; ++k) {
        if (estimates[k].empty())
            continue;
        double sx = 0.0, sy = 0.0;
        for (const Estimate& e : estimates[k]) {
            sx += e.first;
            sy += e.second;
        }
        newV[k][0] = sx / double(estimates[k].size());
        newV[k][1] = sy / double(estimates[k].size());
    }

    // Relative transform corrected for the change of a frame's speed; false when undefined.
    auto correct = [](const LinearParametersType& t, const SpeedParametersType& v, const SpeedParametersType& vNew,
                      LinearParametersType& out) {
        const double den = 1.0 + v[1];
        out(0) = t(0);
        out(1) = t(1) + (vNew[0] - v[0]) * t(2) / den;
        out(2) = t(2) * (1.0 + vNew[1]) / den;
        return den != 0.0 && std::isfinite(out(1)) && std::isfinite(out(2));
    };
    // Mean estimate of the transform from frame k into frame k + 1.
    std::vector<LinearParametersType> A(n - 1);
    for (std::size_t k = 0; k + 1 < n; ++k) {
        LinearParametersType fromM, fromMInv, fromO;
        const bool okM = correct(M[k], oldV[k], newV[k], fromM);
        if (okM)
            s_InverseRigid_b(fromM, fromMInv);
        const bool okO = correct(O[k], oldV[k + 1], newV[k + 1], fromO);
        if (okM && okO)
            A[k] = 0.5 * (fromMInv + fromO);
        else if (okM)
            A[k] = fromMInv;
        else if (okO)
            A[k] = fromO;
        else
            A[k] = O[k];
    }

    std::vector<LinearParametersType> newF(n, boost::numeric::ublas::zero_vector<double>(3));
    const std::size_t r = std::min<std::size_t>(root, n - 1);
    for (std::size_t m = r + 1; m < n; ++m) {
        LinearParametersType inv;
        s_InverseRigid_b(A[m - 1], inv);
        s_ComposeRigid(newF[m - 1], inv, newF[m]);
    }
    for (std::size_t m = r; m-- > 0;)
        s_ComposeRigid(newF[m + 1], A[m], newF[m]);
    for (std::size_t k = 0; k < n; ++k) {
        m_GlobalSpeedParameters[k] = newV[k];
        m_GlobalLinearParameters[k] = newF[k];
    }
}

namespace mosaicmaker_detail {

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
    ParallelogramType::ParametersType p(5);
    p[0] = f(0);
    p[1] = v[0];
    p[2] = v[1];
    p[3] = f(1);
    p[4] = f(2);
    t->SetParameters(p);
    return t;
}

inline void info(const QString& message, const LocationInfo& location)
{
    if (logger()->isInfoEnabled())
        logger()->log(LogLevel::getInfo(), SOFTWARE, QString(), message, location);
}

inline QString seconds(double s) { return QString::number(s, 'g', 6); }

} // namespace mosaicmaker_detail

template <class P, class W>
void ZRVMosaicMaker<P, W>::ConstructPartialLinearMosaic(double sigma, unsigned int regframeID)
{
    typedef itk::GaussianInterpolationPointSetToImageFilter<itk::GaussianInterpolationFloatPointSet, MosaicImageType>
        InterpolationType;
    typedef itk::TransformPointSetFilter<VectorFrameType, PointSetType, itk::Transform<double, 2u, 2u>> MapType;
    if (sigma < 0.0)
        sigma = 0.5 * m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    if (regframeID >= m_NumFrames || m_GlobalLinearParameters.size() < m_NumFrames ||
        m_GlobalSpeedParameters.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "No such frame to register.");

    typename InterpolationType::Pointer interpolation = InterpolationType::New();
    unsigned int k = 0;
    for (unsigned int j = 0; j < m_NumFrames; ++j) {
        if (j == regframeID)
            continue;
        typename MapType::Pointer map = MapType::New();
        map->SetInput(GetUsedInputVectorFrame(j));
        map->SetTransform(
            mosaicmaker_detail::placement(m_FrameCenter, m_GlobalLinearParameters[j], m_GlobalSpeedParameters[j]));
        map->Update();
        PointSetPointer mapped = map->GetOutput();
        mapped->DisconnectPipeline();
        interpolation->SetInput(k++, mapped);
    }

    // Footprint: the placed corners of the frame's fibre bounding box.
    double bmin[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double bmax[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it)
        for (unsigned int d = 0; d < 2; ++d) {
            bmin[d] = std::min(bmin[d], it.Value()[d]);
            bmax[d] = std::max(bmax[d], it.Value()[d]);
        }
    mosaicmaker_detail::ParallelogramType::Pointer own = mosaicmaker_detail::placement(
        m_FrameCenter, m_GlobalLinearParameters[regframeID], m_GlobalSpeedParameters[regframeID]);
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (unsigned int corner = 0; corner < 4; ++corner) {
        mosaicmaker_detail::ParallelogramType::InputPointType c;
        c[0] = corner < 2 ? bmin[0] : bmax[0];
        c[1] = corner % 2 == 0 ? bmin[1] : bmax[1];
        const auto q = own->TransformPoint(c);
        for (unsigned int d = 0; d < 2; ++d) {
            lo[d] = std::min(lo[d], q[d]);
            hi[d] = std::max(hi[d], q[d]);
        }
    }
    typename MosaicImageType::PointType origin;
    typename MosaicImageType::SizeType size;
    for (unsigned int d = 0; d < 2; ++d) {
        origin[d] = lo[d] - 0.2 * (hi[d] - lo[d]);
        const double farCorner = hi[d] + 0.2 * (hi[d] - lo[d]);
        size[d] = itk::SizeValueType(std::max(0.0, (farCorner - origin[d]) / m_InputSpacing[d]));
    }
    interpolation->SetSize(size);
    interpolation->SetSpacing(m_InputSpacing);
    interpolation->SetOrigin(origin);
    interpolation->SetSigma(sigma);
    interpolation->SetOutsideValue(m_PartialReconsOutsideValue);
    interpolation->Update();
    m_TempPartialMosaic = interpolation->GetOutput();
    m_TempPartialMosaic->DisconnectPipeline();
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::LinearNextStep ZRVMosaicMaker<P, W>::_linearNextStep(const itk::Array<double>& p,
                                                                                 const itk::Array<double>& init,
                                                                                 bool coarse) const
{
    const double bounds[3] = {3.141592653589793 / 10.0, 5.0 * double(m_InputFOVx) * 0.125,
                              5.0 * double(m_InputFOVy) * 0.125};
    bool inside = true;
    bool beyond = false;
    for (unsigned int k = 0; k < 3; ++k) {
        const double d = std::fabs(p[k] - init[k]);
        inside = inside && d < bounds[k];
        beyond = beyond || d > bounds[k];
    }
    if (coarse && inside)
        return LinearFullResolutionRun;
    return beyond ? LinearBoundedRun : LinearStore;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::FrameToMosaicLinearRegistration(unsigned int frameID, ProgressReporter reporter)
{
    typedef itk::DeformedRigid2DTransform<double> TransformType;
    typedef itk::CorrelationCoefficientPointSetToImageMetric<VectorFrameType, MosaicImageType> PointSetMetricType;
    typedef itk::CorrelationCoefficientImageToImageMetric<MosaicImageType, MosaicImageType> ImageMetricType;
    typedef itk::LinearInterpolateImageFunction<MosaicImageType, double> InterpolatorType;
    typedef itk::MultiResolutionVectorFrameToImageRegistrationMethod<VectorFrameType, MosaicImageType, float>
        MethodType;
    typedef typename MethodType::ParametersType ParametersType;

    ConstructPartialLinearMosaic(-1.0, frameID);
    reporter.increment(0.1);

    VectorFramePointer fixed = GetUsedInputVectorFrame(frameID);
    ParametersType initParam(3);
    for (unsigned int k = 0; k < 3; ++k)
        initParam[k] = m_GlobalLinearParameters[frameID](k);

    typename TransformType::Pointer transform = TransformType::New();
    typename PointSetMetricType::Pointer pointSetMetric = PointSetMetricType::New();
    typename ImageMetricType::Pointer imageMetric = ImageMetricType::New();
    typename InterpolatorType::Pointer interpolator = InterpolatorType::New();
    itk::FRPRPatchOptimizer::Pointer frpr = itk::FRPRPatchOptimizer::New();
    typename MethodType::Pointer method = MethodType::New();
    method->SetFixedVectorFrame(fixed);
    method->SetMovingImage(m_TempPartialMosaic);
    method->SetPointSetToImageMetric(pointSetMetric);
    method->SetImageToImageMetric(imageMetric);
    method->SetOptimizer(frpr);
    method->SetTransform(transform);
    method->SetImageInterpolator(interpolator);

    typename TransformType::InputPointType centre;
    centre[0] = m_FrameCenter[0];
    centre[1] = m_FrameCenter[1];
    transform->SetCenter(centre);
    typename TransformType::SpeedVectorType source(2), target(2);
    source[0] = m_GlobalSpeedParameters[frameID][0];
    source[1] = m_GlobalSpeedParameters[frameID][1];
    target.Fill(0.0);
    transform->SetSourceSpeedVector(source);
    transform->SetTargetSpeedVector(target);
    transform->SetParameters(typename TransformType::ParametersType(initParam));

    const unsigned int maxIterations = 100;
    frpr->SetMaximumIteration(maxIterations);
    frpr->SetStepLength(1.0);
    frpr->SetStepTolerance(0.001);
    frpr->SetValueTolerance(1e-6);
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    scales[0] = 1.0;
    scales[1] = 1e-4;
    scales[2] = 1e-4;
    frpr->SetScales(scales);
    if (m_Verbosity > 1)
        frpr->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());

    pointSetMetric->ReturnInverseOn();
    imageMetric->ReturnInverseOn();

    typedef itk::MinimumMaximumImageCalculator<MosaicImageType> MinMaxType;
    typename MinMaxType::Pointer minMax = MinMaxType::New();
    minMax->SetImage(m_TempPartialMosaic);
    minMax->ComputeMinimum();
    if (m_InputMask)
        imageMetric->SetFixedImageMask(m_InputMask);
    if (!(m_PartialReconsOutsideValue < minMax->GetMinimum())) {
        if (m_Verbosity > 1)
            std::cout << "Using a spatial mask" << std::endl;
        typedef itk::BinaryThresholdImageFilter<MosaicImageType, MaskImageType> ThresholdType;
        typename ThresholdType::Pointer threshold = ThresholdType::New();
        threshold->SetInput(m_TempPartialMosaic);
        threshold->SetLowerThreshold(m_PartialReconsOutsideValue + 1.0f);
        threshold->SetInsideValue(1);
        threshold->Update();
        typename MaskImageType::Pointer maskImage = threshold->GetOutput();
        maskImage->DisconnectPipeline();
        typename MaskSpatialObjectType::Pointer spatialMask = MaskSpatialObjectType::New();
        spatialMask->SetImage(maskImage);
        spatialMask->Update();
        pointSetMetric->SetMovingImageMask(spatialMask);
        imageMetric->SetMovingImageMask(spatialMask);
    }

    const typename MethodType::EvaluationResult valued =
        method->EvaluateInitialParameters(std::vector<ParametersType>(1, initParam));
    const double v = valued.front().first;

    itk::OptimizerCommandIterationUpdateForReporter::Pointer progress =
        itk::OptimizerCommandIterationUpdateForReporter::New();
    progress->reporter = &reporter;
    unsigned long levels = 1;
    if (v < 0.7) {
        levels = 3;
        progress->increment = float(0.5 / (2.0 * maxIterations));
    } else {
        progress->increment = float(0.5 / maxIterations);
    }
    frpr->AddObserver(itk::IterationEvent(), progress);
    method->SetNumberOfLevels(levels);

    auto run = [&](unsigned long level, const ParametersType& start) {
        method->SetFirstLevel(level);
        method->SetFinalLevel(level);
        method->SetInitialTransformParameters(start);
        method->StartRegistration();
        return ParametersType(method->GetLastTransformParameters());
    };
    ParametersType finalParameters = run(0, initParam);
    double linearCost = frpr->GetCurrentCost();
    LinearNextStep step = _linearNextStep(finalParameters, initParam, levels == 3);
    if (step == LinearFullResolutionRun) {
        finalParameters = run(2, finalParameters);
        linearCost = frpr->GetCurrentCost();
        step = _linearNextStep(finalParameters, initParam, false);
    }
    if (step == LinearBoundedRun) {
        if (m_Verbosity != 0)
            std::cout << "Run a bounded optimization" << std::endl;
        const double bound[3] = {3.141592653589793 / 10.0, 5.0 * double(m_InputFOVx) * 0.125,
                                 5.0 * double(m_InputFOVy) * 0.125};
        const unsigned int lbIterations = 500;
        itk::LBFGSBOptimizer::Pointer lbfgsb = itk::LBFGSBOptimizer::New();
        itk::LBFGSBOptimizer::BoundSelectionType rigboundSelect(3);
        itk::LBFGSBOptimizer::BoundValueType rigupperBound(3), riglowerBound(3);
        rigboundSelect.Fill(2);
        for (unsigned int k = 0; k < 3; ++k) {
            rigupperBound[k] = initParam[k] + bound[k];
            riglowerBound[k] = initParam[k] - bound[k];
        }
        lbfgsb->SetBoundSelection(rigboundSelect);
        lbfgsb->SetUpperBound(rigupperBound);
        lbfgsb->SetLowerBound(riglowerBound);
        lbfgsb->SetCostFunctionConvergenceFactor(1e6);
        lbfgsb->SetProjectedGradientTolerance(1e-6);
        lbfgsb->SetMaximumNumberOfIterations(lbIterations);
        lbfgsb->SetMaximumNumberOfEvaluations(500);
        lbfgsb->SetMaximumNumberOfCorrections(5);
        if (m_Verbosity > 1)
            lbfgsb->AddObserver(itk::IterationEvent(), itk::OptimizerCommandIterationUpdate::New().GetPointer());
        itk::OptimizerCommandIterationUpdateForReporter::Pointer bounded =
            itk::OptimizerCommandIterationUpdateForReporter::New();
        bounded->reporter = &reporter;
        bounded->increment = float(0.2 / lbIterations);
        lbfgsb->AddObserver(itk::IterationEvent(), bounded);
        method->SetOptimizer(lbfgsb);
        finalParameters = run(0, initParam);
        if (levels > 1)
            finalParameters = run(2, finalParameters);
        linearCost = lbfgsb->GetValue();
    }
    if (m_Verbosity != 0)
        std::cout << "Linear Result: Frame " << frameID << " - mosaic  = " << std::endl
                  << " Metric, parameters: " << linearCost << ", " << finalParameters << std::endl
                  << std::endl;
    for (unsigned int k = 0; k < 3; ++k)
        m_GlobalLinearParameters[frameID](k) = finalParameters[k];
    m_TempPartialMosaic = nullptr;
    reporter.increment(1.0);
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::VectorFramePointer ZRVMosaicMaker<P, W>::MakeWarpedFrame(unsigned int frameID)
{
    VectorFramePointer frame = GetUsedInputVectorFrame(frameID);
    const std::size_t n = m_FiberCenters->Size();
    if (frameID >= m_DeformationFieldParameters.size() || m_DeformationFieldParameters[frameID].size() != n)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The free-form transformations are not initialized.");
    const std::vector<DisplacementType>& d = m_DeformationFieldParameters[frameID];
    typename PointsContainer::Pointer points = PointsContainer::New();
    points->Reserve(n);
    std::size_t k = 0;
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++k)
        points->SetElement(k, it.Value() + d[k]);
    frame->SetPoints(points);
    return frame;
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::PointSetPointer ZRVMosaicMaker<P, W>::MakeWarpedPointSet(unsigned int frameID)
{
    return PointSetPointer(MakeWarpedFrame(frameID).GetPointer());
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::InitFreeFormTransformations()
{
    typedef itk::Image<std::uint32_t, 2u> LabelImageType;
    if (m_GlobalLinearParameters.size() < m_NumFrames || m_GlobalSpeedParameters.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The frame placements are not initialized.");
    const std::size_t F = m_FiberCenters->Size();
    std::vector<mosaicmaker_detail::ParallelogramType::Pointer> lineartransforms(m_NumFrames);
    m_DeformationFieldParameters.assign(m_NumFrames, std::vector<DisplacementType>(F));
    for (unsigned int j = 0; j < m_NumFrames; ++j)
        lineartransforms[j] =
            mosaicmaker_detail::placement(m_FrameCenter, m_GlobalLinearParameters[j], m_GlobalSpeedParameters[j]);

    m_ActiveIndexes = itk::VectorContainer<unsigned int, itk::Index<2u>>::New();
    m_ActiveIndexes->Reserve(F);
    typename LabelImageType::Pointer labels = LabelImageType::New();
    labels->SetRegions(m_InputRegion);
    labels->SetSpacing(m_InputSpacing);
    labels->SetOrigin(m_InputOrigin);
    labels->Allocate();
    labels->FillBuffer(0);
    const auto& start = m_InputRegion.GetIndex();
    const auto& size = m_InputRegion.GetSize();
    std::size_t k = 0;
    for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++k) {
        const typename PointsContainer::Element& c = it.Value();
        for (unsigned int j = 0; j < m_NumFrames; ++j)
            m_DeformationFieldParameters[j][k] = lineartransforms[j]->TransformPoint(c) - c;
        itk::Index<2u> index;
        for (unsigned int d = 0; d < 2; ++d) {
            const double pixel = std::floor((c[d] - m_InputOrigin[d]) / m_InputSpacing[d] + 0.5);
            const double first = double(start[d]);
            const double last = first + double(size[d]) - 1.0;
            index[d] = itk::IndexValueType(std::min(std::max(pixel, first), last));
        }
        m_ActiveIndexes->SetElement(k, index);
        labels->SetPixel(index, std::uint32_t(k + 1));
    }
    m_ActiveIndexes->Modified();

    typedef itk::DanielssonDistanceMapImageFilter<LabelImageType, LabelImageType> VoronoiType;
    typename VoronoiType::Pointer voronoi = VoronoiType::New();
    voronoi->SetInput(labels);
    voronoi->Update();
    m_DemonsLabelImages = voronoi->GetVoronoiMap();
    m_DemonsLabelImages->DisconnectPipeline();

    m_PartialMosaicBuilder.init(
        m_NumFrames, [this](std::uint32_t j) { return MakeWarpedPointSet(j); }, m_InputSpacing, 20);
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::MosaicImageType::Pointer
ZRVMosaicMaker<P, W>::ConstructPartialFreeFormMosaic(double sigma, unsigned int regframeID, VectorFrameType& regFrame)
{
    if (sigma < 0.0)
        sigma = 0.5 * m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    double minPt[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double maxPt[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    const PointsContainer* points = regFrame.GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it)
        for (unsigned int d = 0; d < 2; ++d) {
            minPt[d] = std::min(minPt[d], it.Value()[d]);
            maxPt[d] = std::max(maxPt[d], it.Value()[d]);
        }
    if (points->Size() == 0)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "The frame has no fiber.");
    const std::int32_t margin = std::int32_t(m_PartialMosaicBuilder.margin());
    typename PartialMosaicBuilderType::RegionType requestedRegion;
    for (unsigned int d = 0; d < 2; ++d)
        requestedRegion.SetSize(d, itk::SizeValueType((maxPt[d] - minPt[d]) / m_InputSpacing[d] + double(margin)));
    double sum = 0.0;
    const PointDataContainer* values = regFrame.GetPointData();
    for (auto it = values->Begin(); it != values->End(); ++it)
        sum += double(it.Value());
    const double mean = values->Size() > 0 ? sum / double(values->Size()) : 0.0;

    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto mosOrigin = m_PartialMosaicBuilder.valueImage()->GetOrigin();
    for (unsigned int d = 0; d < 2; ++d)
        requestedRegion.SetIndex(
            d, itk::IndexValueType(std::floor((minPt[d] - mosOrigin[d]) / m_InputSpacing[d] + 0.5)) - margin / 2);
    m_PartialMosaicBuilder.setOutsideValue(float(mean));
    m_PartialMosaicBuilder.setSigma(sigma);
    m_PartialMosaicBuilder.removeFrame(regframeID, &regFrame);
    MosaicImageType::Pointer partialMosaic;
    try {
        partialMosaic = m_PartialMosaicBuilder.template buildMosaic<float>(requestedRegion);
    } catch (...) {
        m_PartialMosaicBuilder.addFrame(regframeID, &regFrame);
        throw;
    }
    m_PartialMosaicBuilder.addFrame(regframeID, &regFrame);
    return partialMosaic;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::FrameToMosaicFreeFormRegistration(unsigned int frameID, ProgressReporter reporter)
{
    typedef itk::Image<DisplacementType, 2u> FieldType;
    typedef itk::SparseSymmetricForcesDemonsRegistrationFilter<MosaicImageType, MosaicImageType, FieldType> DemonsType;
    typedef itk::SymmetricForcesDemons2DRegistrationFunction<MosaicImageType, MosaicImageType, FieldType>
        FunctionType;

    VectorFramePointer fixframe = MakeWarpedFrame(frameID);
    MosaicImageType::Pointer partialMosaic = ConstructPartialFreeFormMosaic(-1.0, frameID, *fixframe);
    reporter.increment(0.1);

    // The demons smoothing reads every pixel of the field, not only the active ones.
    typename FieldType::Pointer field = FieldType::New();
    field->SetRegions(m_InputRegion);
    field->SetSpacing(m_InputSpacing);
    field->SetOrigin(m_InputOrigin);
    field->Allocate();
    field->FillBuffer(DisplacementType(0.0));
    reporter.increment(0.05);
    const std::vector<DisplacementType>& current = m_DeformationFieldParameters.at(frameID);
    const std::size_t F = m_ActiveIndexes->Size();
    for (std::size_t k = 0; k < F; ++k) {
        DisplacementType inPixels;
        for (unsigned int d = 0; d < 2; ++d)
            inPixels[d] = current[k][d] / m_InputSpacing[d];
        field->SetPixel(m_ActiveIndexes->ElementAt(k), inPixels);
    }
    reporter.increment(0.05);

    const double demonssigma = m_InterCoreDistance / std::min(m_InputSpacing[0], m_InputSpacing[1]);
    typename DemonsType::Pointer demons = DemonsType::New();
    demons->SetFixedImage(fixframe->GetInterpolation());
    demons->SetMovingImage(partialMosaic);
    demons->SetInput(field);
    demons->SetNumberOfIterations(m_NumberOfDemonsIterations);
    demons->SetStandardDeviation(2.0 * demonssigma);
    demons->SetLastStandardDeviation(demonssigma);
    demons->SetActiveIndexesVector(m_ActiveIndexes);
    // A view of the shared labels: concurrent filters then never write the same image object.
    typename itk::Image<std::uint32_t, 2u>::Pointer labels = itk::Image<std::uint32_t, 2u>::New();
    labels->Graft(m_DemonsLabelImages);
    demons->SetLabelImage(labels);
    typename FunctionType::Pointer function = FunctionType::New();
    function->SetDeformationFieldInPixel(true);
    demons->SetDifferenceFunction(function);
    itk::OptimizerCommandIterationUpdateForReporter::Pointer progress =
        itk::OptimizerCommandIterationUpdateForReporter::New();
    progress->reporter = &reporter;
    progress->increment = m_NumberOfDemonsIterations > 0 ? float(0.7 / m_NumberOfDemonsIterations) : 0.0f;
    demons->AddObserver(itk::IterationEvent(), progress);
    demons->UpdateLargestPossibleRegion();
    const FieldType* result = demons->GetOutput();

    // New displacements and positions are committed with the builder only once all succeeded.
    std::vector<DisplacementType> next(F);
    typename PointsContainer::Pointer moved = PointsContainer::New();
    moved->Reserve(F);
    for (std::size_t k = 0; k < F; ++k) {
        const DisplacementType& v = result->GetPixel(m_ActiveIndexes->ElementAt(k));
        for (unsigned int d = 0; d < 2; ++d)
            next[k][d] = v[d] * m_InputSpacing[d];
        moved->SetElement(k, m_FiberCenters->ElementAt(k) + next[k]);
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        typename PointsContainer::Pointer old = fixframe->GetPoints();
        m_PartialMosaicBuilder.removeFrame(frameID, fixframe);
        fixframe->SetPoints(moved);
        try {
            m_PartialMosaicBuilder.addFrame(frameID, fixframe);
        } catch (...) {
            fixframe->SetPoints(old);
            m_PartialMosaicBuilder.addFrame(frameID, fixframe);
            throw;
        }
        m_DeformationFieldParameters[frameID].swap(next);
        if (m_Verbosity != 0)
            std::cout << "Non-rigid registration: Frame " << frameID << " done" << std::endl;
    }
    reporter.increment(1.0);
}

template <class P, class W>
typename ZRVMosaicMaker<P, W>::PipelinePlan ZRVMosaicMaker<P, W>::_pipelinePlan(std::uint32_t speedUpdates,
                                                                               bool trustedSceneInfo,
                                                                               std::uint32_t linearLoops,
                                                                               std::uint32_t freeFormLoops)
{
    PipelinePlan plan;
    const std::int32_t s = std::int32_t(speedUpdates);
    plan.special = s == -1 || s == -2 || s == -3;
    plan.speedLoops = s == -1 ? 0u : (plan.special ? 1u : speedUpdates);
    plan.spatialPairs = s != -2;
    plan.chainedSpeeds = !plan.special;
    plan.ws = s == -2 ? 7.0 : 11.0;
    plan.wt = trustedSceneInfo ? 0.1 : 5.0;
    plan.total = 1.0 + plan.wt + plan.ws * double(plan.speedLoops) + 8.0 * double(linearLoops) +
                 55.0 * double(freeFormLoops);
    return plan;
}

template <class P, class W>
std::vector<std::pair<unsigned int, unsigned int>> ZRVMosaicMaker<P, W>::_translationChunks(unsigned int n,
                                                                                          unsigned int threads)
{
    const std::int64_t tl = std::max<std::int64_t>(1, threads);
    const std::int64_t c = (std::int64_t(n) + 2 * tl - 3) / tl;
    const std::int64_t lastPair = std::int64_t(n) - 1;
    std::vector<std::pair<unsigned int, unsigned int>> chunks;
    std::int64_t start = 0;
    for (std::int64_t t = 0; t < tl; ++t) {
        const std::int64_t end = std::max<std::int64_t>(0, std::min(start + c, lastPair));
        const std::int64_t first = std::min(std::max<std::int64_t>(start, 0), end);
        chunks.emplace_back(unsigned(first), unsigned(end));
        start = end - 1;
    }
    return chunks;
}

template <class P, class W>
std::vector<unsigned int> ZRVMosaicMaker<P, W>::_freeFormOrder(unsigned int n, unsigned int threads)
{
    const unsigned int step = std::max(1u, n / std::max(1u, threads));
    std::vector<unsigned int> order;
    order.reserve(n);
    for (unsigned int o = 0; o < step; ++o)
        for (unsigned int i = o; i < n; i += step)
            order.push_back(i);
    return order;
}

template <class P, class W>
unsigned int ZRVMosaicMaker<P, W>::_spatialPairBatches(
    unsigned int n, unsigned int threads, double total,
    const std::function<void(std::vector<std::pair<unsigned int, unsigned int>>&)>& next,
    const std::function<void(unsigned int, unsigned int, double)>& queue, const std::function<void()>& wait)
{
    const unsigned int tl = std::max(1u, threads);
    const double share = 4.0 / (double(n) * total);
    const double cap = 4.0 / total;
    std::vector<std::pair<unsigned int, unsigned int>> list(tl);
    unsigned int opened = 0;
    double spent = 0.0;
    for (;;) {
        std::fill(list.begin(), list.end(), std::make_pair(0u, 0u));
        next(list);
        unsigned int used = 0;
        for (const auto& pair : list) {
            if (pair.first == 0 && pair.second == 0)
                break;
            double s = 0.0;
            if (spent + share <= cap * (1.0 + 1e-12)) { // n shares exactly fill the cap
                s = share;
                spent += share;
            }
            queue(pair.first, pair.second, s);
            ++opened;
            ++used;
        }
        wait();
        if (used < tl || opened >= 2 * n)
            break;
    }
    return opened;
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::_storeTranslationResults(
    const std::vector<std::vector<PairwiseRegistrationParametersType>>& results)
{
    std::vector<const PairwiseRegistrationParametersType*> best(m_NumFrames, nullptr);
    for (const auto& task : results)
        for (const PairwiseRegistrationParametersType& r : task) {
            const std::size_t entry = r.movingID;
            if (entry >= best.size())
                continue;
            if (!best[entry] || r.confidence > best[entry]->confidence)
                best[entry] = &r;
        }
    for (std::size_t u = 1; u < best.size(); ++u)
        if (best[u]) {
            LinearParametersType& e = m_GlobalLinearParameters[u];
            e(0) = m_GlobalLinearParameters[u - 1](0);
            e(1) = best[u]->rigidParameters(1);
            e(2) = best[u]->rigidParameters(2);
        }
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::_takeStageParameters(const MovieSceneInfo& record)
{
    const std::vector<MosGlobalParam> params = record.GetGlobalParameters();
    if (params.size() < m_NumFrames)
        QV_MOSMAKER_FAIL(CriticalException, "BADMOVSCENE", "The scene information has too few frames.");
    for (std::uint32_t i = 0; i < m_NumFrames; ++i) {
        m_GlobalLinearParameters[i](0) = params[i].rot_angle;
        m_GlobalLinearParameters[i](1) = params[i].trans_x;
        m_GlobalLinearParameters[i](2) = params[i].trans_y;
        m_GlobalSpeedParameters[i][0] = params[i].speed_x;
        m_GlobalSpeedParameters[i][1] = params[i].speed_y;
    }
}

template <class P, class W>
void ZRVMosaicMaker<P, W>::ComputeMosaic(ProgressReporter* reporter)
{
    mosaicmaker_detail::info(QStringLiteral("Starting mosaic computation of movie %1 for frames [%2-%3] (%4 frames)")
                                 .arg(m_InputFile)
                                 .arg(m_FirstFrameIdx)
                                 .arg(m_LastFrameIdx)
                                 .arg(m_NumFrames),
                             QV_LOCATION);
    if (!m_TaskManager)
        QV_MOSMAKER_FAIL(RecoverableException, "MOSMAKER", "A task manager is needed");

    ProgressReporter progress = reporter ? ProgressReporter(*reporter) : ProgressReporter();
    basic_timer<gtod_device> stopwatch;
    FFTThreadingGuard fftGuard(1);
    ITKThreadingGuard itkGuard(1);
    MKLThreadingGuard mklGuard(1);

    const bool trusted = m_InitMovieSceneInfo && m_FullyTrustInitMovieSceneInfo;
    const std::uint32_t L = m_NumberOfFrameToMosaicLinearRegistrationLoops;
    const std::uint32_t F = m_NumberOfFrameToMosaicFreeFormRegistrationLoops;
    const PipelinePlan plan = _pipelinePlan(m_NumberOfSpeedUpdates, trusted, L, F);
    const double T = plan.total;
    const QString sWord = QString::number(std::int32_t(m_NumberOfSpeedUpdates));

    Initialize(progress.subtask(1.0 / T));
    const unsigned int N = m_NumFrames;
    const unsigned int root = N / 2;

    typename MeanRigid2DTransformsType::Pointer averaging = MeanRigid2DTransformsType::New();
    averaging->SetNumberOfFrames(N);
    averaging->SetVerbose(m_Verbosity);
    averaging->SetInformationThreshold(m_InformationThreshold);
    averaging->SetRootId(root);
    averaging->SetFrameInnerRadius(std::min(double(m_InputFOVx), double(m_InputFOVy)) / 2.0);
    averaging->SetMaxDiff(0.001);
    averaging->SetMaxIter(100);
    averaging->SetSigmaAngle(3.141592653589793 / 150.0);
    averaging->SetSigmaTrans(2.0 / 3.0 * m_InterCoreDistance);

    const QString prefix = _stageFilePrefix();
    const std::string initText = _initSceneInfoText();
    MovieSceneInfo record(0, 1, 0);
    auto copyPlacements = [&]() {
        for (unsigned int i = 0; i < N; ++i)
            m_GlobalLinearParameters[i] = averaging->GetGlobalParameters(i);
    };

    // Translation stage.
    {
        const QString name = prefix + (plan.special ? QStringLiteral("s-1l0f0") : QStringLiteral("s0l0f0"));
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(plan.wt / T);
        } else {
            if (trusted) {
                const MovieSceneInfo& s = *m_InitMovieSceneInfo;
                const std::uint32_t q0 = s.GetSkippedFrames() + 1;
                const std::uint32_t k0 = (m_FirstFrameIdx - s.GetFirstIdx()) / q0;
                const std::uint32_t q = (m_SkippedFrames + 1) / q0;
                const std::vector<MosGlobalParam> params = s.GetGlobalParameters();
                if (params.size() <= std::size_t(k0) + std::size_t(q) * (N - 1))
                    QV_MOSMAKER_FAIL(CriticalException, "BADMOVSCENE", "The scene information has too few frames.");
                for (unsigned int i = 0; i < N; ++i) {
                    const MosGlobalParam& g = params[k0 + i * q];
                    m_GlobalLinearParameters[i](0) = g.rot_angle;
                    m_GlobalLinearParameters[i](1) = g.trans_x;
                    m_GlobalLinearParameters[i](2) = g.trans_y;
                    m_GlobalSpeedParameters[i][0] = g.speed_x;
                    m_GlobalSpeedParameters[i][1] = g.speed_y;
                }
                progress.increment(plan.wt / T);
            } else {
                const auto chunks = _translationChunks(N, unsigned(m_TaskManager->threadLimit()));
                std::vector<std::vector<PairwiseRegistrationParametersType>> results(chunks.size());
                for (std::size_t t = 0; t < chunks.size(); ++t) {
                    const double share =
                        double(chunks[t].second - chunks[t].first) * plan.wt / (double(N) * T);
                    std::vector<PairwiseRegistrationParametersType>* out = &results[t];
                    m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::_registerTranslationRange, this,
                                                         chunks[t].first, chunks[t].second, progress.subtask(share),
                                                         out));
                }
                m_TaskManager->waitCompletion();
                m_TaskManager->rethrowCaughtExceptions();
                _storeTranslationResults(results);
                for (unsigned int i = 1; i < N; ++i) {
                    m_GlobalLinearParameters[i](1) = m_GlobalLinearParameters[i - 1](1) - m_GlobalLinearParameters[i](1);
                    m_GlobalLinearParameters[i](2) = m_GlobalLinearParameters[i - 1](2) - m_GlobalLinearParameters[i](2);
                }
            }
            const double rx = m_GlobalLinearParameters[root](1);
            const double ry = m_GlobalLinearParameters[root](2);
            for (unsigned int i = 0; i < N; ++i) {
                m_GlobalLinearParameters[i](1) -= rx;
                m_GlobalLinearParameters[i](2) -= ry;
            }
            if (plan.chainedSpeeds)
                UpdateSpeedAndPositionsFromNewPositions(root);
            WriteSceneInfo(name);
        }
    }
    mosaicmaker_detail::info(
        QStringLiteral("Translation registration time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
    stopwatch.restart();

    // Speed update loops.
    for (std::uint32_t k = 0; k < plan.speedLoops; ++k) {
        const QString name = prefix + (plan.special ? QStringLiteral("s%1l0f0").arg(sWord)
                                                    : QStringLiteral("s%1l0f0").arg(k + 1));
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(plan.ws / T);
            continue;
        }
        if (m_Verbosity != 0)
            std::cout << "Starting speed update loop " << k << " / " << (plan.speedLoops - 1) << std::endl
                      << "===========================================" << std::endl;
        averaging->ClearRegistrationGraph();
        MeanRigid2DTransformsType* graph = averaging.GetPointer();
        if (N != 1) {
            for (unsigned int j = 0; j + 1 < N; ++j)
                m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::ThreadedTemporalNeighborsSpeedUpdate, this,
                                                     graph, j, progress.subtask(7.0 / (double(N - 1) * T))));
            m_TaskManager->waitCompletion();
            m_TaskManager->rethrowCaughtExceptions();
        }
        averaging->ComputeMeanParameters(true);
        copyPlacements();

        unsigned int opened = 0;
        if (plan.spatialPairs) {
            opened = _spatialPairBatches(
                N, unsigned(m_TaskManager->threadLimit()), T,
                [&](std::vector<std::pair<unsigned int, unsigned int>>& list) {
                    std::vector<typename MeanRigid2DTransformsType::VertexPairType> pairs(list.size());
                    averaging->GetNextMostInformativePairs(pairs);
                    for (std::size_t p = 0; p < list.size(); ++p)
                        list[p] = std::make_pair(unsigned(pairs[p].first), unsigned(pairs[p].second));
                    m_RigidMeanUpdateNeeded = false;
                },
                [&](unsigned int a, unsigned int b, double share) {
                    m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::ThreadedSpatialNeighborsSpeedUpdate, this,
                                                         graph, a, b, progress.subtask(share)));
                },
                [&]() {
                    m_TaskManager->waitCompletion();
                    m_TaskManager->rethrowCaughtExceptions();
                    if (m_RigidMeanUpdateNeeded) {
                        averaging->ComputeMeanParameters(false);
                        copyPlacements();
                    }
                });
        }
        mosaicmaker_detail::info(QStringLiteral("Number of open pair registrations: %1").arg(opened), QV_LOCATION);
        if (k + 1 < plan.speedLoops) {
            UpdateSpeedAndPositionsFromNewPositions(root);
            averaging->SetGlobalParameters(std::vector<LinearParametersType>(
                m_GlobalLinearParameters.begin(), m_GlobalLinearParameters.begin() + N));
        }
        WriteSceneInfo(name);
    }
    averaging = nullptr;
    mosaicmaker_detail::info(
        QStringLiteral("Speed update time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
    stopwatch.restart();

    // Linear frame-to-mosaic loops, on this thread.
    for (std::uint32_t j = 0; j < L; ++j) {
        const QString name = prefix + QStringLiteral("s%1l%2f0").arg(sWord).arg(j + 1);
        if (LoadTempFileIfPossible(name, initText, record)) {
            _takeStageParameters(record);
            progress.increment(8.0 / T);
            continue;
        }
        if (m_Verbosity != 0)
            std::cout << "Starting linear to mosaic loop " << j << " / " << (L - 1) << std::endl
                      << "======================================" << std::endl;
        for (unsigned int i = 0; i < N; ++i)
            FrameToMosaicLinearRegistration(i, progress.subtask(8.0 / (double(N) * T)));
        LinearParametersType inv;
        s_InverseRigid_b(m_GlobalLinearParameters[root], inv);
        m_GlobalLinearParameters[root] = boost::numeric::ublas::zero_vector<double>(3);
        for (unsigned int i = 0; i < N; ++i)
            if (i != root) {
                LinearParametersType composed;
                s_ComposeRigid(inv, m_GlobalLinearParameters[i], composed);
                m_GlobalLinearParameters[i] = composed;
            }
        if (j + 1 < L && plan.chainedSpeeds)
            UpdateSpeedAndPositionsFromNewPositions(root);
        WriteSceneInfo(name);
    }

    // Free-form loops.
    stopwatch.restart();
    InitFreeFormTransformations();
    progress.increment(0.0);
    const unsigned int threads = unsigned(m_TaskManager->threadLimit());
    for (std::uint32_t f = 0; f < F; ++f) {
        for (unsigned int i : _freeFormOrder(N, threads))
            m_TaskManager->queueTask(boost::bind(&ZRVMosaicMaker::FrameToMosaicFreeFormRegistration, this, i,
                                                 progress.subtask(55.0 / (double(N) * T))));
        m_TaskManager->waitCompletion();
        m_TaskManager->rethrowCaughtExceptions();
    }
    mosaicmaker_detail::info(QStringLiteral("Free form frame to mosaic registration time: %1s")
                                 .arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
                             QV_LOCATION);
}

template <class P, class W>
itk::ImageRegion<2u> ZRVMosaicMaker<P, W>::ComputePointSetRegion(const PointSetType* pointSet,
                                                                 const itk::Point<double, 2u>& origin,
                                                                 const itk::Vector<double, 2u>& spacing,
                                                                 const itk::Size<2u>& size, std::uint32_t margin)
{
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    const auto* points = pointSet->GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it)
        for (unsigned int a = 0; a < 2; ++a) {
            lo[a] = std::min(lo[a], it.Value()[a]);
            hi[a] = std::max(hi[a], it.Value()[a]);
        }
    itk::ImageRegion<2u> region;
    if (points->Size() == 0)
        return region;
    for (unsigned int a = 0; a < 2; ++a) {
        const std::int64_t first = std::int64_t(std::floor((lo[a] - origin[a]) / spacing[a] + 0.5)) - margin;
        const std::int64_t index = std::max<std::int64_t>(0, first);
        const std::int64_t extent = std::int64_t(std::floor((hi[a] - lo[a]) / spacing[a] + 0.5)) + 2 * std::int64_t(margin);
        const std::int64_t n = std::max<std::int64_t>(0, std::min(extent, std::int64_t(size[a]) - index));
        region.SetIndex(a, index);
        region.SetSize(a, itk::SizeValueType(n));
    }
    return region;
}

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
    const std::size_t n = normfibers.size() / 2;
    if (n == 0)
        sample.clear();
    const long seed = m_VideoSampleSeed >= 0 ? long(m_VideoSampleSeed) : long(std::clock());
    unsigned short state[3] = {0x330E, static_cast<unsigned short>(seed & 0xFFFF),
                               static_cast<unsigned short>((seed >> 16) & 0xFFFF)};
    for (std::uint32_t& entry : sample) {
        const std::size_t k = std::min(n - 1, std::size_t(erand48(state) * double(n)));
        const double x = std::floor(double(normfibers[2 * k]) + 0.5);
        const double y = std::floor(double(normfibers[2 * k + 1]) + 0.5);
        const std::uint32_t cx = std::uint32_t(std::min(std::max(x, 0.0), double(width) - 1.0));
        const std::uint32_t cy = std::uint32_t(std::min(std::max(y, 0.0), double(height) - 1.0));
        entry = cx + cy * width;
    }

    std::unique_ptr<QvQImageExtractor> extractor(QvQImageExtractorFactory::create(width, height, QV_SHORT));
    extractor->_palette = palette;
    extractor->_autoLutHelper = std::make_shared<AutoContrastHelper<short>>(extractor->_palette);
    if (m_OutsideValue < minPix) {
        extractor->_useSpecificMaskLevel = true;
        extractor->_maskLevel = m_OutsideValue;
    }
    if (m_PutLogoOnExports)
        extractor->useBrxLogoOn();
    unsigned int outW = width, outH = height;
    if (_videoImageSize(outW, outH))
        extractor->setOutputSize(outW, outH, true);
    if (fovx > 0.0f)
        extractor->useScaleBarOn(fovx, fovy, true);
    extractor->useAutoLutOn(sample, true);
    return extractor;
}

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

template <class P, class W>
typename ZRVMosaicMaker<P, W>::OutputNames ZRVMosaicMaker<P, W>::_outputNames(MosaicOutType outtype) const
{
    const QString base = _outputBaseName();
    const QString ext = QString::fromLatin1(EncoderFFMpeg::extensionForFormat(m_VideoExportFormat));
    const bool stdMovieFile = outtype == StdZRV || outtype == BothZRV;
    const QString input = QFileInfo(m_InputFile).absoluteFilePath();
    const auto taken = [&input](const QString& name) {
        return QFileInfo::exists(name) || QFileInfo(name).absoluteFilePath() == input;
    };
    OutputNames names;
    for (unsigned int k = 0;; ++k) {
        const QString counter = k == 0 ? QString() : QStringLiteral("(%1)").arg(k);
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
    const short* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float fovx = -1.0f;
    float fovy = -1.0f;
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
    ~MosaicOutputsInProgress() { discard(); }

    void movie(ImageWriter* writer, const QString& name) { _movies.push_back({writer, name, false}); }
    void video(EncoderFFMpeg* encoder) { _videos.push_back(encoder); }
    // Adds the last frame and closes the movie file; it is then kept.
    void finishMovie(ImageWriter* writer, const void* lastFrame)
    {
        writer->addFrame(lastFrame, -1.0f);
        writer->close();
        for (auto& m : _movies)
            if (m.writer == writer)
                m.finished = true;
    }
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
                try {
                    m.writer->close();
                } catch (...) {
                }
                QFile::remove(m.name);
            }
        for (EncoderFFMpeg* e : _videos)
            if (e->isOpened())
                e->abortOutput();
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

[[noreturn]] inline void failVideo(const QString& message, const LocationInfo& location)
{
    logAndThrow<IOFileException>(logger(), IMPROCESS, QStringLiteral("MOSMAKERIO"), message, QString(), location);
}

} // namespace mosaicmaker_detail

template <class P, class W>
void ZRVMosaicMaker<P, W>::WriteMosaic(MosaicOutType outtype, QString& mosaicZrvFileName, ProgressReporter* reporterptr)
{
    typedef itk::ImageRegion<2u> RegionType;
    ProgressReporter progress;
    if (reporterptr)
        progress = *reporterptr;
    basic_timer<gtod_device> stopwatch;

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
    const std::uint32_t N = m_NumFrames;
    const double w = computeStd || computeGrowing ? 1.0 : 0.0;
    const double T = 11.0 + double(N) * w + (computeStd && computeGrowing ? double(N) * w : 0.0);

    // Final mosaic.
    if (m_Verbosity != 0)
        std::cout << "\nCreate final mosaic\n" << std::endl;
    const double minSpacing = std::min(m_InputSpacing[0], m_InputSpacing[1]);
    const double sigma = m_InterCoreDistance / 3.0 / minSpacing;
    m_PartialMosaicBuilder.setSigma(sigma);
    m_PartialMosaicBuilder.setOutsideValue(float(m_OutsideValue));
    const std::uint32_t margin = std::uint32_t(std::ceil(3.5 * sigma));
    const RegionType grid = m_PartialMosaicBuilder.valueImage()->GetLargestPossibleRegion();
    RegionType region = m_PartialMosaicBuilder.computeTightBounds();
    for (unsigned int a = 0; a < 2; ++a) {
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
    content.palette._cropMinInt = std::min(black, int(minPix));
    content.palette._cropMaxInt = int(maxPix) + 1;
    content.palette.adjustNodeValues(0.0f, 1.0f);

    const auto& mosaicSpacing = fullMosaic->GetSpacing();
    const auto& mosaicOrigin = fullMosaic->GetOrigin();
    float fov = 0.0f;
    if (m_ird.attribute(QStringLiteral("fovx"), fov) && m_ird.attribute(QStringLiteral("fovy"), fov)) {
        content.fovx = float(mosaicSpacing[0]) * float(finalwidth);
        content.fovy = float(mosaicSpacing[1]) * float(finalheight);
    }

    // Fibre positions in the mosaic's pixel grid: the warped fibre centres of every frame.
    std::vector<float> normfibers;
    {
        const std::size_t F = m_FiberCenters->Size();
        const auto position = [&](const typename PointsContainer::Element& c, const DisplacementType& d, unsigned a) {
            return float((c[a] + d[a] - mosaicOrigin[a]) / mosaicSpacing[a]);
        };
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
            std::vector<std::uint8_t> marks(pixelCount, 0);
            for (std::uint32_t i = 0; i < N; ++i) {
                const std::vector<DisplacementType>& d = m_DeformationFieldParameters[i];
                std::size_t j = 0;
                for (auto it = m_FiberCenters->Begin(); it != m_FiberCenters->End(); ++it, ++j) {
                    const double x = std::floor(double(position(it.Value(), d[j], 0)) + 0.5);
                    const double y = std::floor(double(position(it.Value(), d[j], 1)) + 0.5);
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
        try {
            iwr.close();
        } catch (...) {
        }
        QFile::remove(mosaicName);
        throw;
    }

    if (writeStdZRV || writeGrowingZRV) {
        const MovieSizeDecision decision =
            MovieSizeGuard(outtype, finalwidth, finalheight, N, std::uint64_t(QFileInfo(mosaicName).size()),
                           m_MovieFileSizeLimit);
        if (decision == MovieSizeMosaicOnly) {
            iwr.close();
            return;
        }
        if (decision == MovieSizeMosaicRenamed) {
            iwr.close();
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
        if (writeStdZRV || writeGrowingZRV)
            inProgress.movie(&iwr, mosaicName);
        if (outtype == BothZRV) {
            inProgress.movie(&iwr2, names.growingZRV);
            mosaicmaker_detail::writeMosaicFile(iwr2, names.growingZRV, content);
        }
        ImageWriter* iwrStd = writeStdZRV ? &iwr : nullptr;
        ImageWriter* iwrGrowing = outtype == BothZRV ? &iwr2 : (outtype == GrowingZRV ? &iwr : nullptr);

        // Video set-up: one extractor for both videos, its automatic range drawn from a sample
        // of fibre pixels of the mosaic.
        QImage imageToEncode;
        const auto openVideo = [&](std::unique_ptr<EncoderFFMpeg>& encoder, const QString& name) {
            encoder.reset(EncoderFFMpeg::createInstance(m_VideoExportFormat));
            inProgress.video(encoder.get());
            if (!encoder->createOutput(name, int(extractor->_outputW), int(extractor->_outputH), 12))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot create the video %1.").arg(name), QV_LOCATION);
            if (!encoder->addImage(imageToEncode))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot write the video %1.").arg(name), QV_LOCATION);
        };
        const auto encode = [&](EncoderFFMpeg& encoder, const W* pixels, const QString& name) {
            const void* buffer = pixels;
            if (!encoder.addImage(extractor->getNextImage(buffer)))
                mosaicmaker_detail::failVideo(QStringLiteral("Cannot write the video %1.").arg(name), QV_LOCATION);
        };
        const auto finishVideo = [&](EncoderFFMpeg& encoder, const QString& name) {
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
            const RegionType rB = ComputePointSetRegion(points, canvas->GetOrigin(), canvas->GetSpacing(),
                                                        canvas->GetLargestPossibleRegion().GetSize(), margin);
            const RegionType rS = ComputePointSetRegion(points, mosaicOrigin, mosaicSpacing, frameSize, margin);
            m_PartialMosaicBuilder.addFrame(i, points);
            typename OutputImageType::Pointer partial = m_PartialMosaicBuilder.template buildMosaic<W>(rB);
            if (!keepFrame)
                m_PartialMosaicBuilder.removeFrame(i, points);
            const auto& pSize = partial->GetLargestPossibleRegion().GetSize();
            std::int64_t shift[2];
            for (unsigned int a = 0; a < 2; ++a)
                shift[a] = std::int64_t(std::floor((partial->GetOrigin()[a] - mosaicOrigin[a]) / mosaicSpacing[a] + 0.5));
            std::int64_t lo[2], hi[2];
            for (unsigned int a = 0; a < 2; ++a) {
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
                for (std::size_t y = rS.GetIndex()[1]; y < rS.GetIndex()[1] + rS.GetSize()[1]; ++y)
                    std::fill_n(out + y * finalwidth + rS.GetIndex()[0], rS.GetSize()[0], m_OutsideValue);
                progress.increment(w / T);
            }
            if (writeStdVideoExport) {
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
            m_PartialMosaicBuilder.removeAllFrames();
            typename OutputImageType::Pointer G = newFrameImage();
            for (std::uint32_t i = 0; i < N; ++i) {
                PointSetPointer points = MakeWarpedPointSet(i);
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
        const bool mosaicLost = (writeStdZRV || writeGrowingZRV) && !inProgress.finished(&iwr);
        inProgress.discard();
        if (mosaicLost) {
            const QString name = outtype == GrowingZRV ? names.stdZRV : mosaicName;
            try {
                ImageWriter again;
                mosaicmaker_detail::writeMosaicFile(again, name, content);
                again.close();
                mosaicZrvFileName = name;
            } catch (...) {
                QFile::remove(name);
                mosaicZrvFileName.clear();
            }
        }
        throw;
    }
    mosaicmaker_detail::info(
        QStringLiteral("Write mosaic time: %1s").arg(mosaicmaker_detail::seconds(stopwatch.elapsed_seconds())),
        QV_LOCATION);
}

#undef QV_MOSMAKER_FAIL

} // namespace qv

#endif
