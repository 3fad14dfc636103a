/*
 * Fills each fibre's labelled area of the display with that fibre's value, optionally smooths the
 * result with a Gaussian low-pass, and rounds it to display pixels. Set-up obtains a label image,
 * either the calibration's own map or one rendered from the corrected fibre centres, then prepares
 * the mask, a float work image, the filter and the two mosaicators. The mosaicators come last
 * because they are handed the finished label image. A frame then takes one of two paths chosen by
 * _noLP: painting straight into the display, or painting into the float image, filtering it and
 * converting.
 */
#include <libprobefit/ipsworkermoslp.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libimagecore/discrete5x5gaussianfilter.h>
#include <libimagecore/meshtoimagemosaicfilter.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libjournal/logthrow.h>
#include <libprobefit/imageprocstream.h>
#include <libsettings/configmgr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qv {

namespace {

Logger* ipsWorkerMOSLPLogger()
{
    static Logger* const log = Logger::logger("calibration.ipsworkermoslp");
    return log;
}

[[noreturn]] void ipsWorkerMOSLPFail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, ipsWorkerMOSLPLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

const ConfigImageProcStream& ipsWorkerMOSLPConfig() { return SimpleSingleton<ConfigMgr>::instance()->ips; }

// Half up, low 16 bits kept (no clamping); NaN gives 0.
inline disp_type toDisp(double v)
{
    // The value goes through a 64-bit integer before it is narrowed, so large sums wrap instead of
    // overflowing in the conversion from double: 65537.5 becomes 65538 and then 2.
    return static_cast<disp_type>(static_cast<std::uint16_t>(saturatingCast<std::int64_t>(std::floor(v + 0.5))));
}

// Nearest integer, halves up: floor(rint(2v + 0.5) / 2).
inline double ipsWorkerMOSLPRoundHalfUp(double v) { return std::floor(std::rint(2 * v + 0.5) / 2); }

typedef itk::Image<float, 2u> RealImageType;

} // namespace

IPSWorkerMOSLP::IPSWorkerMOSLP(ImageProcStream* parent) : IPSWorker(parent), _noLP(false), _maxLabel(0) {}

IPSWorkerMOSLP::~IPSWorkerMOSLP() = default;

void IPSWorkerMOSLP::_checkOutputHeight() const
{
    // Called after the base class set-up and before the labels, mask and filter are built, so a
    // refused height stops the work early.
    if (_outputSize[1] <= 2)
        ipsWorkerMOSLPFail("IPSMOSLPOUTPUTSIZE", QStringLiteral("Processed image height is less than 3"));
}

void IPSWorkerMOSLP::initialization()
{
    IPSWorker::initialization();
    _checkOutputHeight();
    _initCC();
    _initSmoothing();
    _initMosaicator();
}

void IPSWorkerMOSLP::fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize,
                                        SpacingType outputSpacing, BoundingBoxType* bboxOutPix)
{
    IPSWorker::fakeinitfromrecons(meshFiberCorrected, outputSize, outputSpacing, bboxOutPix);
    _checkOutputHeight();
    // This path renders the labels from the given mesh whatever the Voronoi and distortion
    // settings say, and does not look at the calibration's map.
    _renderLabels();
    _initMaskAndImages();
    _initSmoothing();
    _initMosaicator();
}

void IPSWorkerMOSLP::_initSmoothing()
{
    // A width of 0 or less, or NaN, selects the unfiltered path. A filter from an earlier set-up
    // may then remain, but _noLP keeps frames from using it.
    if (ipsWorkerMOSLPConfig().moslp._value_output_sigma_filter > 0) {
        _initGaussianFilter();
        _noLP = false;
    } else {
        _noLP = true;
    }
}

void IPSWorkerMOSLP::_initCC()
{
    const ConfigImageProcStream& cfg = ipsWorkerMOSLPConfig();
    // The calibration's map is usable when neither Voronoi reconstruction nor distortion
    // correction is asked for. With correction on and Voronoi off, the conflict is logged and
    // set-up carries on with rendered labels, as if Voronoi had been chosen.
    if (cfg.moslp._value_voronoi_reconstruction == 0 && cfg._value_distorsion_correction == 0) {
        LabelImage2DType* labels = _myParent->_calib->_label;
        const itk::Size<2u> size = labels->GetLargestPossibleRegion().GetSize();
        // Painting walks the map and the display in step: they must be the same raster.
        if (size != _outputSize || labels->GetBufferedRegion().GetSize() != size)
            ipsWorkerMOSLPFail("IPSMOSLPLABELSIZE",
                 QStringLiteral("Component-mosaic worker: the fibre map of %1 x %2 pixels does not "
                                "match the display size %3 x %4")
                     .arg(size[0])
                     .arg(size[1])
                     .arg(_outputSize[0])
                     .arg(_outputSize[1]));
        // The map is shared with the calibration, not copied, while _maxLabel is taken once here.
        // Relabelling the map later calls for a new set-up, or the length check in
        // processVecToDisp would use an outdated maximum.
        _workingLabelImage = labels;
        const LabelPixelType* l = labels->GetBufferPointer();
        _maxLabel = *std::max_element(l, l + std::size_t(size[0]) * size[1]);
    } else {
        if (cfg.moslp._value_voronoi_reconstruction == 0)
            QV_LOG_ERROR(ipsWorkerMOSLPLogger(), CONFIG, QStringLiteral("CCWITHDISTO"),
                         QStringLiteral("Warning can not apply distorsion correction on connected component image. "
                                        "Forcing voronoi reconstruction. "));
        _renderLabels();
    }
    _initMaskAndImages();
}

void IPSWorkerMOSLP::_renderLabels()
{
    typedef MeshToImageMosaicFilter<MeshType, LabelImage2DType> MosaicFilterType;
    // Centres without one label each are labelled by their rank, 1, 2, ...
    MeshType::Pointer mesh = _meshFiberCorrected;
    const MeshType::PointDataContainer* data = mesh->GetPointData();
    const std::size_t n = mesh->GetNumberOfPoints();
    // Existing labels are kept when there is one per centre. Otherwise a second mesh is made that
    // shares the points but carries its own labels, which leaves _meshFiberCorrected unmodified.
    // Ranks start at 1, so three centres get 1, 2 and 3 and a frame needs at least four values.
    if (!data || data->Size() != n) {
        MeshType::Pointer labelled = MeshType::New();
        labelled->SetPoints(mesh->GetPoints());
        MeshType::PointDataContainer::Pointer ranks = MeshType::PointDataContainer::New();
        ranks->Reserve(n);
        for (std::size_t k = 0; k < n; ++k)
            ranks->SetElement(k, static_cast<LabelPixelType>(k + 1));
        labelled->SetPointData(ranks);
        mesh = labelled;
    }
    MosaicFilterType::Pointer filter = MosaicFilterType::New();
    filter->SetInput(mesh);
    MosaicFilterType::RegionType region;
    region.SetSize(_outputSize);
    filter->SetOutputRegion(region);
    filter->UpdateLargestPossibleRegion();
    _workingLabelImage = filter->GetOutput();
    // Detaches the image from the local filter, so it stands as independent data once the filter
    // is gone.
    _workingLabelImage->DisconnectPipeline();
    // The maximum comes from the mesh labels, not from the painted image, so a fibre that covers
    // no pixel still counts towards the length a frame must have.
    _maxLabel = 0;
    if (const MeshType::PointDataContainer* labels = mesh->GetPointData())
        for (auto it = labels->Begin(); it != labels->End(); ++it)
            _maxLabel = std::max(_maxLabel, it.Value());
}

void IPSWorkerMOSLP::_initMaskAndImages()
{
    // Cleared first so that a set-up with masking off does not inherit the mask of an earlier one;
    // frames take a null mask as no masking.
    _mask = nullptr;
    if (ipsWorkerMOSLPConfig()._value_masking != 0) {
        typedef itk::BundleMaskFromBBox<LabelImage2DType> MaskSourceType;
        MaskSourceType::Pointer mask = MaskSourceType::New();
        mask->SetBoundingBox(_bboxOutPix);
        mask->SetIn(1);
        mask->SetOut(0);
        const itk::SizeValueType size[2] = {_outputSize[0], _outputSize[1]};
        mask->SetSize(size);
        mask->UpdateLargestPossibleRegion();
        _mask = mask->GetOutput();
        _mask->DisconnectPipeline();
    }
    // Allocated once per set-up and reused by the filtered frames. The buffer is not initialised
    // here, as painting comes before the first read.
    RealImageType::Pointer real = RealImageType::New();
    RealImageType::RegionType region;
    region.SetSize(_outputSize);
    real->SetRegions(region);
    real->SetSpacing(_outputSpacing);
    real->Allocate();
    _realIm = real;
}

void IPSWorkerMOSLP::_initGaussianFilter()
{
    const ConfigImageProcStream& cfg = ipsWorkerMOSLPConfig();
    // Hexagonal-lattice fibre distance times the configured factor: 50 pixels per fibre and a
    // factor of 0.5 give about 7.6 * 0.5 = 3.8 pixels.
    const double s0 = std::sqrt(2.0 * double(cfg._value_nbpix_per_fiber) / 1.7320508075688772) *
                      double(cfg.moslp._value_output_sigma_filter);
    double sigmaX = s0, sigmaY = s0;
    if (_myParent) {
        const double angle = double(_myParent->_bangle) / 180.0 * 3.141592653589793;
        const double orientation = _myParent->_borient;
        // A bevel angle above 0.001 rad widens the filter along one axis by 1 / cos(angle), so 60
        // degrees doubles that sigma. Orientations are compared after rounding to whole degrees: 0
        // and 180 stretch y, while 90, -90 and 270 stretch x, and 89.6 counts as 90. Other
        // orientations are logged and both axes keep s0.
        if (angle > 0.001) {
            if (ipsWorkerMOSLPRoundHalfUp(orientation) == 0 || ipsWorkerMOSLPRoundHalfUp(orientation) == 180) {
                sigmaY = s0 / std::cos(angle);
            } else if (ipsWorkerMOSLPRoundHalfUp(std::fabs(orientation)) == 90 || ipsWorkerMOSLPRoundHalfUp(orientation) == 270) {
                sigmaX = s0 / std::cos(angle);
                sigmaY = s0;
            } else {
                QV_LOG_ERROR(ipsWorkerMOSLPLogger(), CONFIG, QStringLiteral("BEVELORIENT"),
                             QStringLiteral("Unsupported bevel orientation"));
            }
        }
    }
    // The level is tested first so that the message text is not built when info logging is off.
    if (ipsWorkerMOSLPLogger()->isInfoEnabled())
        QV_LOG_INFO(ipsWorkerMOSLPLogger(), IMPROCESS, QString(),
                    QStringLiteral("Low-pass filter: sigmaX=[%1],sigmaY=[%2]").arg(sigmaX).arg(sigmaY));

    std::unique_ptr<ConvolutionFilter<float, float>> filter;
    // The small-kernel filter needs both widths to be at most 1.25; a single larger one, for
    // example after bevel stretching, moves both axes to the recursive filter. If both are 0,
    // setSigma is skipped and the filter stays as constructed.
    if (sigmaX <= 1.25 && sigmaY <= 1.25) {
        std::unique_ptr<Discrete5x5GaussianFilter<float, float>> small(new Discrete5x5GaussianFilter<float, float>());
        if (sigmaX > 0 || sigmaY > 0)
            small->setSigma(static_cast<float>(sigmaX), static_cast<float>(sigmaY));
        filter = std::move(small);
    } else {
        std::unique_ptr<YvVRecursiveFilter<float, float>> recursive(new YvVRecursiveFilter<float, float>());
        recursive->_su = static_cast<float>(sigmaX);
        recursive->_sv = static_cast<float>(sigmaY);
        recursive->_initDone = false;
        filter = std::move(recursive);
    }
    _filterGrealPtr = std::move(filter);
}

void IPSWorkerMOSLP::_initMosaicator()
{
    // Both mosaicators must refer to the same label image, one painting display pixels and the
    // other floats. This has to be repeated whenever _workingLabelImage is replaced.
    _mosaicator.setComponentImage(_workingLabelImage);
    _mosaicatorReal.setComponentImage(_workingLabelImage);
}

void IPSWorkerMOSLP::processVecToDisp(std::vector<float>& vecData, DispImage2DType* dispData)
{
    const std::size_t P = std::size_t(_outputSize[0]) * _outputSize[1];
    // Labels index vecData directly, so its length must exceed the largest label: labels up to 3
    // need four values. The null test on dispData has to stand before its pixel container is read.
    if (!_workingLabelImage || _mosaicator.size() != P || !dispData || dispData->GetPixelContainer()->Size() < P ||
        vecData.size() <= std::size_t(_maxLabel))
        ipsWorkerMOSLPFail("IPSBADFRAME",
             QStringLiteral("Component-mosaic worker: %1 fibre values or a display buffer of %2 pixels do "
                            "not match its set-up (labels up to %3, %4 x %5)")
                 .arg(vecData.size())
                 .arg(dispData ? dispData->GetPixelContainer()->Size() : 0)
                 .arg(_maxLabel)
                 .arg(_outputSize[0])
                 .arg(_outputSize[1]));
    disp_type* out = dispData->GetBufferPointer();
    const LabelPixelType* mask = _mask ? _mask->GetBufferPointer() : nullptr;
    const disp_type maskLevel = _mask_level;
    if (_noLP) {
        // Values are rounded while being painted, and masked pixels are overwritten afterwards.
        _mosaicator.paint(vecData.data(), out, [](float v) { return toDisp(v); });
        if (mask)
            for (std::size_t i = 0; i < P; ++i)
                if (mask[i] == 0)
                    out[i] = maskLevel;
    } else {
        float* real = _realIm->GetBufferPointer();
        _mosaicatorReal.paint(vecData.data(), real, [](float v) { return v; });
        // Painting wrote through the raw buffer pointer, which ITK does not notice, so the image
        // is marked as changed by hand.
        _realIm->Modified();
        // Filters in place. The mask is applied afterwards, so the mask level does not bleed into
        // pixels near the bundle's edge, and rounding happens once, on the smoothed value.
        _filterGrealPtr->filter(_realIm, _realIm);
        for (std::size_t i = 0; i < P; ++i)
            out[i] = mask && mask[i] == 0 ? maskLevel : toDisp(real[i]);
    }
    dispData->SetSpacing(_outputSpacing);
}

} // namespace qv
