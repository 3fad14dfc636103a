/*
 * Derives the calibration of a narrower image from an existing one rather than detecting fibres
 * anew. registerBaseCal() scans line offsets and leaves the best in _transform together with the
 * field of view in _pfx and _pfy; transformBaseCal() and resampleRawImage() read these back, so
 * registration has to come first. The offset is kept in micrometres at the sub image's line
 * height, and its users divide by that height to recover a line number. Centres move up by this
 * offset, whereas the resampler looks down by it, hence the opposite signs.
 */
#include <libprobefit/geocalibworkersub.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libimagecore/meshtoimagemosaicfilter.h>
#include <libitkextras/itkBoxSpatialFunction.h>
#include <libjournal/logthrow.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/geocalib.h>

#include <itkCastImageFilter.h>
#include <itkInteriorExteriorMeshFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkMattesMutualInformationImageToImageMetric.h>
#include <itkResampleImageFilter.h>
#include <itkTransformMeshFilter.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace qv {

namespace {

Logger* geoCalibWorkerSUBLogger()
{
    static Logger* const log = Logger::logger("calibration.subcalib");
    return log;
}

static_assert(std::is_same<FiberMeshType, MeshToImageMosaicMeshType>::value,
              "the label image is rendered from the calibration's own centre mesh");

typedef itk::Image<float, 2u> GeoCalibWorkerSUBFloatImage2DType;
typedef itk::MattesMutualInformationImageToImageMetric<GeoCalibWorkerSUBFloatImage2DType, GeoCalibWorkerSUBFloatImage2DType> MetricType;

// Fixed seed of the metric's sample draw, so that a calibration repeats exactly.
const int kSamplingSeed = 121212;

// Gives the metric the float pixels it is declared for. The result is disconnected from the local
// cast filter, so it stands alone once that filter is gone.
GeoCalibWorkerSUBFloatImage2DType::Pointer toFloat(RawImage2DType* image)
{
    typedef itk::CastImageFilter<RawImage2DType, GeoCalibWorkerSUBFloatImage2DType> CastType;
    CastType::Pointer cast = CastType::New();
    cast->SetInput(image);
    cast->Update();
    GeoCalibWorkerSUBFloatImage2DType::Pointer out = cast->GetOutput();
    out->DisconnectPipeline();
    return out;
}

} // namespace

// The field of view stays zero until registerBaseCal() fills it in, which it does before creating
// _transform. The later steps test _transform before they divide by spacings derived from these
// two.
GeoCalibWorkerSUB::GeoCalibWorkerSUB(GeoCalib* parent) : GeoCalibWorkerREG(parent), _pfx(0.f), _pfy(0.f) {}

GeoCalibWorkerSUB::~GeoCalibWorkerSUB() = default;

void GeoCalibWorkerSUB::initialization() { loadCalibrationSection(geoCalibWorkerSUBLogger(), QV_LOCATION); }

// Called at the start of each step and not just by calibrate(), since the steps are public and
// dereference the base image, the base centres and the parent's raw image without further tests.
void GeoCalibWorkerSUB::_requireBase() const
{
    if (!_baseCal || !_baseCal->_fiber || !_baseCal->_meshRaw)
        QV_THROW(ProcessingException, geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_NOBASE"),
                 QStringLiteral("No base calibration (raw image and fiber centres) for the sub calibration"),
                 QString());
    if (!_myParent->_rawFiber)
        QV_THROW(ProcessingException, geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_NORAWIMAGE"),
                 QStringLiteral("No raw fiber image for the sub calibration"), QString());
}

// Runs the steps in the one order that works: the transfer needs the registered offset and writes
// into the new record. masking() and fibersAndBorderProcessing() do nothing in this class and are
// places for a derived class to step in. The flag is raised last, so an exception leaves the
// calibration unavailable.
void GeoCalibWorkerSUB::calibrate()
{
    _requireBase();
    requireProximalFov(geoCalibWorkerSUBLogger(), QV_LOCATION);
    _calib = CalibGeoType::New();
    // Provisional: transformBaseCal() later puts the resampled base image in its place.
    _calib->setRawFiberImage(_myParent->_rawFiber);
    _calibAvailable = false;
    masking();
    registerBaseCal();
    transformBaseCal();
    fibersAndBorderProcessing();
    _calibAvailable = true;
}

// Tries each whole line offset in the window and keeps the one with the smallest metric value. The
// scan is exhaustive instead of using an optimiser, so a local minimum inside the window cannot
// trap it. Horizontal shift is fixed at zero.
void GeoCalibWorkerSUB::registerBaseCal()
{
    _requireBase();
    GeoCalib* parent = _myParent;
    RawImage2DType* sub = parent->_rawFiber;
    RawImage2DType* base = _baseCal->_fiber;
    GeoCalibWorkerSUBFloatImage2DType::Pointer moving = toFloat(base);
    GeoCalibWorkerSUBFloatImage2DType::Pointer fixed = toFloat(sub);

    parent->getProximalFov(_pfx, _pfy);
    const itk::Size<2> size = sub->GetLargestPossibleRegion().GetSize();
    const long h = static_cast<long>(size[1]);
    const long hb = static_cast<long>(base->GetLargestPossibleRegion().GetSize()[1]);
    // Two line heights are in play: the sub image's, from the field of view, and the base image's,
    // from its stored spacing. They may differ, so an offset in micrometres means a line number
    // only together with the right one.
    const double sy = static_cast<double>(_pfy) / static_cast<double>(size[1]);
    const float syf = static_cast<float>(sy);
    const float sbyf = static_cast<float>(base->GetSpacing()[1]);

    MetricType::Pointer metric = MetricType::New();
    metric->SetFixedImage(fixed);
    metric->SetMovingImage(moving);
    metric->SetNumberOfHistogramBins(20);
    metric->SetNumberOfSpatialSamples(10000);
    metric->SetInterpolator(itk::LinearInterpolateImageFunction<GeoCalibWorkerSUBFloatImage2DType, double>::New());
    _transform = TransformType::New();
    TransformType::ParametersType parameters(2);
    parameters.Fill(0.0);
    _transform->SetParameters(parameters);
    // The metric works on this very object, so evaluating it also changes _transform.
    metric->SetTransform(_transform);
    metric->SetFixedImageRegion(fixed->GetLargestPossibleRegion());
    // Has to precede Initialize(), which draws the samples. They are drawn once, so the offsets
    // are all compared on the same set of pixels.
    metric->ReinitializeSeed(kSamplingSeed);
    metric->Initialize();

    const LinescanConfiguration& limits = calibrationConfig().linescan;
    const long init = iRound(parent->_offsetLS / syf);
    const long lo = std::max(0L, init + iRound(limits._value_errLimInf / syf));
    const long hi = std::min(init + static_cast<long>(iRound(limits._value_errLimSup / syf)), hb - h);
    QV_LOG_INFO(geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_EOCU_OFFSET"),
                QStringLiteral("proxOffset=[%1 um],distOffset=[%2 um],init=[%3 l],limint=[%4 l],limsup=[%5 l]")
                    .arg(static_cast<double>(parent->_offsetLS))
                    .arg(static_cast<double>(sbyf * (parent->_offsetLS / syf)))
                    .arg(init)
                    .arg(lo)
                    .arg(hi));

    long bestLine = 0;
    if (lo < hi) {
        float best = std::numeric_limits<float>::max();
        for (long i = lo; i < hi; ++i) {
            parameters[0] = 0.0;
            // The search steps by the base image's line height, because the metric looks the
            // shifted points up in the base image.
            parameters[1] = sbyf * static_cast<float>(i);
            const float value = static_cast<float>(metric->GetValue(parameters));
            if (geoCalibWorkerSUBLogger()->isDebugEnabled())
                geoCalibWorkerSUBLogger()->forceLog(LogLevel::getDebug(), IMPROCESS, QString(),
                                   QStringLiteral("i=%1 \t tp =%2 \t td =%3 \t -> %4")
                                       .arg(i)
                                       .arg(static_cast<double>(syf * static_cast<float>(i)))
                                       .arg(static_cast<double>(sbyf * static_cast<float>(i)))
                                       .arg(static_cast<double>(value)),
                                   QV_LOCATION);
            // The metric returns negated mutual information, so smaller means a better match. The
            // strict comparison keeps the first of equal values, and a value that is not a number
            // never wins.
            if (value < best) {
                best = value;
                bestLine = i;
            }
        }
    }

    parameters[0] = 0.0;
    parameters[1] = static_cast<float>(bestLine) * syf;
    _transform->SetParameters(parameters);
    parent->_estimatedOffsetLS = static_cast<float>(bestLine) * syf;
    QV_LOG_INFO(geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_OFFSET_RESULT"),
                QStringLiteral("bestProxOffset=[%1 um],bestDistOffset=[%2 um],line=[%3]")
                    .arg(static_cast<double>(static_cast<float>(bestLine) * syf))
                    .arg(static_cast<double>(static_cast<float>(bestLine) * sbyf))
                    .arg(bestLine));
}

// Carries the base calibration over in three parts: the raw image by resampling, the centres by
// shifting and clipping, and the labels by drawing them afresh from the kept centres. _pfx and
// _pfy must still describe the image that was registered, as the offset is decoded with them.
void GeoCalibWorkerSUB::transformBaseCal()
{
    _requireBase();
    if (!_transform)
        QV_THROW(ProcessingException, geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_NOREGISTRATION"),
                 QStringLiteral("The base calibration is transformed before any registration"), QString());
    RawImage2DType* base = _baseCal->_fiber;
    const RawImage2DType::SpacingType baseSpacing = base->GetSpacing();
    const itk::Size<2> size = _myParent->_rawFiber->GetLargestPossibleRegion().GetSize();
    const double sx = static_cast<double>(_pfx) / static_cast<double>(size[0]);
    const double sy = static_cast<double>(_pfy) / static_cast<double>(size[1]);

    RawImage2DType::Pointer resampled;
    resampleRawImage<RawImage2DType>(base, resampled);
    // From here on the record holds base image pixels cut to the sub image's frame, not the sub
    // image itself.
    _calib->setRawFiberImage(resampled);

    // Offset in sub-image pixels: (0, bestLine) up to rounding.
    const TransformType::ParametersType& p = _transform->GetParameters();
    TransformType::Pointer shift = TransformType::New();
    TransformType::OutputVectorType offset;
    offset[0] = -p[0] / sx;
    offset[1] = -p[1] / sy;
    shift->SetOffset(offset);
    typedef itk::TransformMeshFilter<FiberMeshType, FiberMeshType, TransformType> MoveType;
    MoveType::Pointer move = MoveType::New();
    move->SetInput(_baseCal->_meshRaw);
    move->SetTransform(shift);

    typedef itk::BoxSpatialFunction<2, itk::Point<double, 2>> BoxType;
    BoxType::Pointer box = BoxType::New();
    BoxType::InputType lower, upper;
    // Centres within a pixel of the border are dropped along with those outside. For 50 lines the
    // accepted range is 1 to 48, so a centre moved to 48.5 is lost.
    lower[0] = 1.0;
    lower[1] = 1.0;
    upper[0] = static_cast<double>(size[0]) - 2.0;
    upper[1] = static_cast<double>(size[1]) - 2.0;
    box->SetLowerBound(lower);
    box->SetUpperBound(upper);
    typedef itk::InteriorExteriorMeshFilter<FiberMeshType, FiberMeshType, BoxType> KeepType;
    KeepType::Pointer keep = KeepType::New();
    keep->SetInput(move->GetOutput());
    keep->SetSpatialFunction(box);
    keep->Update();
    FiberMeshType::Pointer mesh = keep->GetOutput();
    mesh->DisconnectPipeline();

    // The point container may be missing when nothing was kept, so it is tested before the points
    // are counted.
    const std::size_t n = mesh->GetPoints() ? mesh->GetNumberOfPoints() : 0;
    QV_LOG_INFO(geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_FIBERS"),
                QStringLiteral("Number of fibers detected in sub calibration area. nbFibers=[%1]").arg(n));
    if (n == 0)
        QV_THROW(ProcessingException, geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_OFIBERS"),
                 QStringLiteral("No fibers detected in sub calibration image"), QString());

    // Replaces the numbers inherited from the base calibration, which have gaps after the
    // clipping. A fibre's label here therefore generally differs from its label in the base
    // calibration.
    for (std::size_t k = 0; k < n; ++k)
        mesh->SetPointData(k, static_cast<LabelPixelType>(k + 1));
    _calib->setRawRasterFiberContinuousIndexesMesh(mesh);

    typedef MeshToImageMosaicFilter<FiberMeshType, LabelImage2DType> MosaicType;
    MosaicType::Pointer mosaic = MosaicType::New();
    mosaic->SetInput(mesh);
    // Set to the sub image's size with the index left at zero, to match the pixel coordinates the
    // centres now have.
    MosaicType::RegionType region;
    region.SetSize(size);
    mosaic->SetOutputRegion(region);
    mosaic->Update();
    LabelImage2DType::Pointer labels = mosaic->GetOutput();
    labels->DisconnectPipeline();
    // Gives the labels the same spacing as the resampled raw image, so that both parts of the
    // record share one geometry.
    labels->SetSpacing(baseSpacing);
    _calib->setFiberMapping(labels);
}

template <class TImage>
void GeoCalibWorkerSUB::resampleRawImage(TImage* image, typename TImage::Pointer& out) const
{
    if (!_transform)
        QV_THROW(ProcessingException, geoCalibWorkerSUBLogger(), IMPROCESS, QStringLiteral("CALIB_SUB_NOREGISTRATION"),
                 QStringLiteral("Raw image resampled before any sub calibration registration"), QString());
    _requireBase();
    const itk::Size<2> size = _myParent->_rawFiber->GetLargestPossibleRegion().GetSize();
    const double sx = static_cast<double>(_pfx) / static_cast<double>(size[0]);
    const double sy = static_cast<double>(_pfy) / static_cast<double>(size[1]);
    const typename TImage::SpacingType baseSpacing = _baseCal->_fiber->GetSpacing();

    // The found offset at the base image's pitch: (0, bestLine·sby).
    const TransformType::ParametersType& p = _transform->GetParameters();
    TransformType::Pointer translation = TransformType::New();
    TransformType::OutputVectorType offset;
    offset[0] = p[0] / sx * baseSpacing[0];
    offset[1] = p[1] / sy * baseSpacing[1];
    translation->SetOffset(offset);

    // Asks for the whole image again, in case earlier pipeline use left a smaller requested region
    // on it.
    image->SetRequestedRegionToLargestPossibleRegion();
    typedef itk::ResampleImageFilter<TImage, TImage> ResampleType;
    typename ResampleType::Pointer resample = ResampleType::New();
    resample->SetInput(image);
    resample->SetTransform(translation);
    resample->SetInterpolator(itk::LinearInterpolateImageFunction<TImage, double>::New());
    resample->SetSize(size);
    typename TImage::PointType origin;
    origin.Fill(0.0);
    resample->SetOutputOrigin(origin);
    resample->SetOutputSpacing(baseSpacing);
    resample->SetDefaultPixelValue(0);
    resample->Update();
    out = resample->GetOutput();
    out->DisconnectPipeline();
}

// The template body is in this source file, so other sources can link only against the types
// instantiated here; a further image type needs its own line.
template void GeoCalibWorkerSUB::resampleRawImage<RawImage2DType>(RawImage2DType*, RawImage2DType::Pointer&) const;

} // namespace qv
