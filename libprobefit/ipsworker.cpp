/*
 * Turns a calibration into the display raster that the interpolation workers fill.
 * initialization() checks the inputs, gets the fibre centres with or without distortion
 * correction, derives scale factors and size, places the bundle box, then reports fibres outside
 * the mask. The steps communicate through members, so their order matters: the sizes need the
 * corrected mesh, and the box needs the scale factors and offsets. fakeinitfromrecons() skips the
 * derivation and takes a finished raster from its caller.
 */
#include <libprobefit/ipsworker.h>

#include <libbasics/mathutil.h>
#include <libbasics/processingexception.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libjournal/logthrow.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/fovdivinator.h>
#include <libprobefit/imageprocstream.h>
#include <libsettings/configmgr.h>

#include <itkTransformMeshFilter.h>

#include <cmath>

namespace qv {

namespace {

Logger* ipsWorkerLogger()
{
    static Logger* const log = Logger::logger("calibration.ipsworker");
    return log;
}

[[noreturn]] void ipsWorkerFail(const char* code, const QString& message)
{
    QV_THROW(ProcessingException, ipsWorkerLogger(), IMPROCESS, QString::fromLatin1(code), message, QString());
}

const ConfigImageProcStream& config() { return SimpleSingleton<ConfigMgr>::instance()->ips; }

typedef itk::BundleMaskFromBBox<itk::Image<unsigned int, 2u>> IpsWorkerMaskSourceType;

// Inside pixels hold 1 and outside pixels 0, so that _initSizes can count the inside by summing
// the buffer. The update runs the filter here, and callers can read the pixels at once.
IpsWorkerMaskSourceType::Pointer makeMask(const BundleBoxType* box, itk::Size<2u> size)
{
    IpsWorkerMaskSourceType::Pointer mask = IpsWorkerMaskSourceType::New();
    mask->SetBoundingBox(box);
    mask->SetIn(1);
    mask->SetOut(0);
    const itk::SizeValueType s[2] = {size[0], size[1]};
    mask->SetSize(s);
    mask->UpdateLargestPossibleRegion();
    return mask;
}

struct Extent
{
    // The limits start inverted, so the first point replaces them. Without points max - min stays
    // at -2e10, which a test for a span above 0 refuses.
    double minX = 1e10, maxX = -1e10, minY = 1e10, maxY = -1e10;
};

Extent extentOf(const FiberMeshType* mesh)
{
    Extent e;
    const FiberMeshType::PointsContainer* points = mesh->GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it) {
        const FiberMeshType::PointType& p = it.Value();
        e.minX = std::min(e.minX, p[0]);
        e.maxX = std::max(e.maxX, p[0]);
        e.minY = std::min(e.minY, p[1]);
        e.maxY = std::max(e.maxY, p[1]);
    }
    return e;
}

const long double kSqrt3 = 1.7320508075688772L;

} // namespace

IPSWorker::IPSWorker(ImageProcStream* myParent)
    : _myParent(myParent), _xoffset(0), _yoffset(0), _xr(0), _yr(0), _mask_level(0)
{
    _inputSize.Fill(0);
    _outputSize.Fill(0);
    _outputSpacing.Fill(0);
}

IPSWorker::~IPSWorker() = default;

void IPSWorker::_checkFiberCount(const MeshType* mesh, const char* fewCode, const char* fewMessage) const
{
    // A missing mesh or point container counts as zero fibres and takes the same error as too few.
    const std::size_t n = mesh && mesh->GetPoints() ? mesh->GetNumberOfPoints() : 0;
    if (n <= 2)
        ipsWorkerFail(fewCode, QString::fromLatin1(fewMessage));
    // With 65534 fibres the slots run from 1 to 65534, one short of the 0xFFFF marker.
    if (n > maxFibers)
        ipsWorkerFail("IPSTOOMANYFIBERS",
             QStringLiteral("Number of fibers is %1 : an ips worker takes at most %2").arg(n).arg(maxFibers));
}

void IPSWorker::fakeinitfromrecons(MeshType* meshFiberCorrected, itk::Size<2u> outputSize, SpacingType outputSpacing,
                                   BoundingBoxType* bboxOutPix)
{
    _meshFiberCorrected = meshFiberCorrected;
    _bboxOutPix = bboxOutPix;
    _outputSize = outputSize;
    _outputSpacing = outputSpacing;
    _mask_level = static_cast<disp_type>(config()._value_mask_level);
    _checkFiberCount(meshFiberCorrected, "IPSNOFIBERS", "Number of fibers is less than 3 : not enough for ips worker");
    // A side of up to 65535 keeps pixel coordinates at 65534 or below, so they fit the 16-bit
    // pairs in which the Delaunay worker stores rounded centres.
    if (outputSize[0] == 0 || outputSize[1] == 0 || outputSize[0] > 65535 || outputSize[1] > 65535)
        ipsWorkerFail("IPSBADSIZE", QStringLiteral("Display size %1 x %2 is not usable by an ips worker (1 to 65535 per side)")
                               .arg(outputSize[0])
                               .arg(outputSize[1]));
    if (!bboxOutPix)
        ipsWorkerFail("IPSNOBBOX", QStringLiteral("No bundle bounding box given to the ips worker"));
    _checkMaskedFibers();
}

void IPSWorker::initialization()
{
    _initRequiredConfig();
    _initMesh();
    _initSizes();
    // With masking on, _initSizes has already built a box from provisional factors for its mask
    // count; this call rebuilds it with the final ones.
    _initDistalBundleBBox();
    _checkMaskedFibers();
}

void IPSWorker::_initRequiredConfig()
{
    if (!SimpleSingleton<DistoMgr>::instance()->isValid())
        ipsWorkerFail("DISTOMGRINVALID", QStringLiteral("Trying to initialize IPSWorker but Distorsion manager not valid"));
    // The later steps dereference the parent, the calibration and its images without testing them,
    // so these checks have to come first.
    const CalibGeoType* calib = _myParent ? _myParent->_calib.GetPointer() : nullptr;
    if (!calib || !calib->_label || !calib->_fiber || !calib->_meshRaw)
        ipsWorkerFail("IPSNOCALIB", QStringLiteral("Trying to initialize IPSWorker without a complete calibration"));
    _inputSize = calib->_label->GetLargestPossibleRegion().GetSize();
    _mask_level = static_cast<disp_type>(config()._value_mask_level);
}

// Both branches leave _meshFiberCorrected as a mesh separate from the calibration's, still in raw
// pixel units; _initSizes later rewrites it in place.
void IPSWorker::_initMesh()
{
    const CalibGeoType* calib = _myParent->_calib;
    _localMeshFiberDetected = calib->_meshRaw;
    _checkFiberCount(_localMeshFiberDetected, "IPSNOFIBERS",
                     "Number of fibers is less than 3 : not enough for ips worker");
    if (config()._value_distorsion_correction == 0) {
        QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QString(), QStringLiteral(" no distorsion correction "));
        // A copy: the centres are rewritten into display pixels below, and the calibration's
        // own centres must stay in raw pixels for the next set-up.
        MeshType::Pointer copy = MeshType::New();
        const MeshType::PointsContainer* points = _localMeshFiberDetected->GetPoints();
        MeshType::PointsContainer::Pointer copied = MeshType::PointsContainer::New();
        copied->Reserve(points->Size());
        for (auto it = points->Begin(); it != points->End(); ++it)
            copied->SetElement(it.Index(), it.Value());
        copy->SetPoints(copied);
        if (const MeshType::PointDataContainer* data = _localMeshFiberDetected->GetPointData()) {
            MeshType::PointDataContainer::Pointer dataCopy = MeshType::PointDataContainer::New();
            dataCopy->Reserve(data->Size());
            for (auto it = data->Begin(); it != data->End(); ++it)
                dataCopy->SetElement(it.Index(), it.Value());
            copy->SetPointData(dataCopy);
        }
        _meshFiberCorrected = copy;
        return;
    }
    QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QString(), QStringLiteral(" distorsion correction "));
    const RawImage2DType* fiber = calib->_fiber;
    DistoTransform<double, 2>::Pointer transform = SimpleSingleton<DistoMgr>::instance()->getDirectTransform<double>(
        fiber->GetLargestPossibleRegion(), fiber->GetSpacing(), fiber->GetOrigin());
    DistoTransform<double, 2>::GridArrayType grid;
    grid.Fill(1.0);
    transform->SetGridSpacing(grid);
    typedef itk::TransformMeshFilter<MeshType, MeshType, itk::Transform<double, 2, 2>> FilterType;
    FilterType::Pointer filter = FilterType::New();
    filter->SetInput(_localMeshFiberDetected);
    filter->SetTransform(transform);
    filter->Update();
    _meshFiberCorrected = filter->GetOutput();
    // Detached from the filter, the mesh keeps the coordinates that _initSizes writes into it; a
    // later pipeline update cannot regenerate them.
    _meshFiberCorrected->DisconnectPipeline();
}

// Derives the scale from raw to display pixels out of the wanted number of pixels per fibre, then
// fits the raster to the span of the centres. It rewrites the centres into display pixels, so it
// must run once for a mesh: a second run would scale them again.
void IPSWorker::_initSizes()
{
    const ConfigImageProcStream& cfg = config();
    const CalibGeoType* calib = _myParent->_calib;
    const itk::Size<2u> raw = calib->_label->GetLargestPossibleRegion().GetSize();
    const long double Wr = raw[0], Hr = raw[1];
    float pfxf = 0, pfyf = 0;
    _myParent->getProximalFov(pfxf, pfyf);
    const long double pfx = pfxf, pfy = pfyf;
    // Written as !(x > 0) so that NaN is refused along with zero and negative values.
    if (raw[0] == 0 || raw[1] == 0 || !(pfx > 0) || !(pfy > 0))
        ipsWorkerFail("IPSFLATEXTENT", QStringLiteral("Raw raster %1 x %2 or proximal field of view [%3 x %4] is empty")
                                  .arg(raw[0])
                                  .arg(raw[1])
                                  .arg(double(pfx))
                                  .arg(double(pfy)));
    const long double rxy = pfx / pfy, ryx = pfy / pfx;
    const long double N = calib->getNumberOfFibers();
    const long double A = cfg._value_nbpix_per_fiber;
    // Centre distance of a hexagonal packing whose cell area is A, from A = d * d * sqrt(3) / 2.
    // For A = 20, d is about 4.8 pixels.
    const long double d = std::sqrt(2 * A / kSqrt3);

    // The roots of 3 cancel, leaving Wn = sqrt(rxy * N * A) and Hn = sqrt(ryx * N * A): an area of
    // N * A pixels in the proportions of the field of view. With N = 10000, A = 4 and a square
    // field both are 200.
    long double Wn = d * std::sqrt(rxy * N * kSqrt3 / 2), Hn = d * std::sqrt(ryx * N * kSqrt3 / 2);
    _xr = double(Wn / Wr);
    _yr = double(Hn / Hr);

    // The mask covers part of the rectangle, so a trial raster is built with the provisional
    // factors to measure how much of it lies inside.
    if (cfg._value_masking != 0) {
        const Extent e = extentOf(_meshFiberCorrected);
        _xoffset = e.minX * _xr;
        _yoffset = e.minY * _yr;
        _initDistalBundleBBox();
        itk::Size<2u> s;
        s[0] = static_cast<itk::SizeValueType>(std::max(iRound((e.maxX - e.minX) * _xr + 1), 0));
        s[1] = static_cast<itk::SizeValueType>(std::max(iRound((e.maxY - e.minY) * _yr + 1), 0));
        IpsWorkerMaskSourceType::Pointer mask = makeMask(_bboxOutPix, s);
        const unsigned int* m = mask->GetOutput()->GetBufferPointer();
        long long numInPix = 0;
        for (std::size_t i = 0, n = std::size_t(s[0]) * s[1]; i < n; ++i)
            numInPix += m[i];
        if (numInPix == 0)
            ipsWorkerFail("IPSNOMASKPIXELS",
                 QStringLiteral("The bundle mask of %1 x %2 display pixels holds no pixel").arg(s[0]).arg(s[1]));
        // N is enlarged by the ratio of rectangle to mask, so that the average holds for the
        // masked pixels. If the mask fills 80 percent, P is 1.25 * N and both sides grow by a
        // factor of about 1.118.
        const long double P = (long double)(s[0]) * s[1] * N / numInPix;
        Wn = d * std::sqrt(rxy * P * kSqrt3 / 2);
        Hn = d * std::sqrt(ryx * P * kSqrt3 / 2);
        _xr = double(Wn / Wr);
        _yr = double(Hn / Hr);
    }

    // A bevel lengthens the face along one axis by 1 / cos(theta): 60 degrees double that factor.
    // Wn and Hn, used for the spacing below, are left alone. Angles up to 0.001 rad, negative ones
    // included, change nothing.
    const long double theta = _myParent->_bangle / 180.0L * 3.14159265358979323846L;
    if (theta > 0.001L) {
        const float o = _myParent->_borient;
        if (iRound(o) == 0 || iRound(o) == 180)
            _yr = double(_yr / std::cos(theta));
        else if (iRound(std::fabs(o)) == 90 || iRound(o) == 270)
            _xr = double(_xr / std::cos(theta));
        else
            QV_LOG_WARNING(ipsWorkerLogger(), IMPROCESS, QStringLiteral("BEVELORIENT"),
                           QStringLiteral("Unsupported bevel orientation"));
    }

    const Extent e = extentOf(_meshFiberCorrected);
    if (!(e.maxX - e.minX > 0))
        ipsWorkerFail("IPSFLATEXTENT", QStringLiteral("The fibre centres span no width: a display size cannot be derived"));
    int G = 0;
    // The chooser gets the part of the proximal field that the centres cover: 800 of 1000 raw
    // pixels in a field of 500 give 400. An answer of 0 falls back to the computed width.
    if (cfg._value_smart_size == 1) {
        FovDivinator chooser;
        chooser._pfovx = static_cast<float>((e.maxX - e.minX) * pfx / Wr);
        chooser._pfovy = pfyf;
        chooser._sx = static_cast<std::int32_t>(raw[0]);
        chooser._sy = static_cast<std::int32_t>(raw[1]);
        G = chooser.getSmartOutputPixelWidth();
    }
    if (cfg._value_smart_size != 1 || G == 0)
        G = 2 * iRound(((e.maxX - e.minX) * _xr + 1) / 2);
    if (G < 2)
        ipsWorkerFail("IPSFLATEXTENT", QStringLiteral("Display width %1 is too small").arg(G));
    // Corrects for the rounding so that the outermost centres land on columns 0 and G - 1. In the
    // example h = 201 / 200.4, about 1.003, applied to both axes to keep the proportions.
    const long double h = (G - 1) / ((long double)_xr * (e.maxX - e.minX));
    _xr = double(_xr * h);
    _yr = double(_yr * h);
    _xoffset = e.minX * _xr;
    _yoffset = e.minY * _yr;

    MeshType::PointsContainer* points = _meshFiberCorrected->GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it) {
        MeshType::PointType& p = it.Value();
        p[0] = (p[0] - e.minX) * _xr;
        p[1] = (p[1] - e.minY) * _yr;
    }
    // The x span is now G - 1, so the y span is scaled by G / (G - 1) to match the width. With G =
    // 202 and a y span of 150, E is about 150.75 and the even height is 152.
    const long double E = G / ((e.maxX - e.minX) * (long double)_xr) * (e.maxY - e.minY) * _yr;
    const int Ho = 2 * iRound(double((E + 1) / 2));
    _outputSize[0] = static_cast<itk::SizeValueType>(G);
    _outputSize[1] = static_cast<itk::SizeValueType>(std::max(Ho, 0));
    const long double m = _myParent->_magnification;
    // Wn * h display pixels stand for the full proximal field, and the magnification converts that
    // to the distal side. A field of 600, Wn = 200, m = 2 and h = 1 give 1.5.
    _outputSpacing[0] = double(pfx / (Wn * m * h));
    _outputSpacing[1] = double(pfy / (Hn * m * h));

    QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QStringLiteral("IPS_QUILLON_BEVEL"),
                QStringLiteral("Quillon bevel. bevelAngle=[%1],bevelOrientation=[%2]")
                    .arg(double(theta))
                    .arg(double(_myParent->_borient / 180.0L * 3.14159265358979323846L)));
    QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QStringLiteral("IPS_IMAGE_SIZE"),
                QStringLiteral("realSize=[%1 x %2 um],spacing=[%3 x %4],rawSize=[%5 x %6], displaySize=[%7 x %8]")
                    .arg(_outputSize[0] * _outputSpacing[0])
                    .arg(_outputSize[1] * _outputSpacing[1])
                    .arg(_outputSpacing[0])
                    .arg(_outputSpacing[1])
                    .arg(_inputSize[0])
                    .arg(_inputSize[1])
                    .arg(_outputSize[0])
                    .arg(_outputSize[1]));
    _myParent->setDispDataSize(G, static_cast<int>(_outputSize[1]));
}

// Maps the raw-pixel box into display pixels with the same scale and offset as the centres, then
// widens it. _xr, _yr and both offsets have to be set before the call.
void IPSWorker::_initDistalBundleBBox()
{
    BundleBoxType* bbox = _myParent->_bbox;
    if (!bbox)
        ipsWorkerFail("IPSNOBBOX", QStringLiteral("No bundle bounding box given to the image-processing stream"));
    bbox->ComputeBoundingBox();
    const BundleBoxType::PointType lo = bbox->GetMinimum(), hi = bbox->GetMaximum();
    const long double spanX = (long double)hi[0] - lo[0], spanY = (long double)hi[1] - lo[1];
    if (!(spanX > 0) || !(spanY > 0) || !(_xr > 0) || !(_yr > 0))
        ipsWorkerFail("IPSFLATEXTENT", QStringLiteral("The bundle bounding box [%1, %2] - [%3, %4] is flat")
                                  .arg(lo[0])
                                  .arg(lo[1])
                                  .arg(hi[0])
                                  .arg(hi[1]));
    // k is one display pixel relative to the shorter side of the scaled box. For a box of 100 x 50
    // pixels k is 0.02, so ax = 50 * 1.02 + 0.25 = 51.25 and ay = 25.75: the half-axes grow by at
    // least 0.75 pixel.
    const long double k = std::max(1 / (_yr * spanY), 1 / (_xr * spanX));
    const float mx = (float(lo[0]) + float(hi[0])) / 2, my = (float(lo[1]) + float(hi[1])) / 2;
    const float cx = static_cast<float>(_xr * mx - _xoffset);
    const float cy = static_cast<float>(my * _yr - _yoffset);
    const long double ax = spanX / 2 * _xr * (1 + k) + 0.25L;
    const long double ay = spanY / 2 * _yr * (1 + k) + 0.25L;
    BundleBoxType::Pointer out = BundleBoxType::New();
    BundleBoxType::PointType pmin, pmax;
    pmin[0] = static_cast<float>(cx - ax);
    pmin[1] = static_cast<float>(cy - ay);
    pmax[0] = static_cast<float>(cx + ax);
    pmax[1] = static_cast<float>(cy + ay);
    out->SetMinimum(pmin);
    out->SetMaximum(pmax);
    _bboxOutPix = out;
}

// Reports and does not throw: fibres beyond the mask are logged and counted in two ways, by the
// mask value at the nearest pixel and by the ellipse inscribed in the box.
void IPSWorker::_checkMaskedFibers()
{
    if (config()._value_masking == 0)
        return;
    IpsWorkerMaskSourceType::Pointer mask = makeMask(_bboxOutPix, _outputSize);
    const itk::Image<unsigned int, 2u>* image = mask->GetOutput();
    const BundleBoxType::PointType lo = _bboxOutPix->GetMinimum(), hi = _bboxOutPix->GetMaximum();
    double c[2], a2[2];
    for (int i = 0; i < 2; ++i) {
        c[i] = (double(lo[i]) + double(hi[i])) / 2;
        a2[i] = (double(hi[i]) - double(lo[i])) * (double(hi[i]) - double(lo[i])) / 4;
    }
    const itk::Point<double, 2u> origin = image->GetOrigin();
    const itk::Vector<double, 2u> spacing = image->GetSpacing();
    int pixelsOut = 0, fibersOut = 0;
    const MeshType::PointsContainer* points = _meshFiberCorrected->GetPoints();
    for (auto it = points->Begin(); it != points->End(); ++it) {
        const MeshType::PointType& p = it.Value();
        double ci[2];
        long long idx[2];
        for (int i = 0; i < 2; ++i) {
            ci[i] = (p[i] - origin[i]) / spacing[i];
            idx[i] = static_cast<long long>(std::floor(ci[i] + 0.5));
        }
        // Centres off the raster have no mask pixel to read, so this test passes over them; the
        // ellipse test below still examines them.
        if (idx[0] >= 0 && idx[1] >= 0 && idx[0] < (long long)_outputSize[0] && idx[1] < (long long)_outputSize[1]) {
            itk::Index<2u> index = {{idx[0], idx[1]}};
            if (image->GetPixel(index) == 0) {
                QV_LOG_WARNING(ipsWorkerLogger(), IMPROCESS, QStringLiteral("FIBEROUSIDEMASK"),
                               QStringLiteral("Fiber pixel outside mask: idx=%1, pos=[%2,%3] ")
                                   .arg(it.Index())
                                   .arg(ci[0])
                                   .arg(ci[1]));
                ++pixelsOut;
            }
        }
        // Above 1 the centre lies outside the ellipse: with a half-axis of 50, a centre 60 pixels
        // off along x alone gives 3600 / 2500 = 1.44.
        const double r = (ci[0] - c[0]) * (ci[0] - c[0]) / a2[0] + (ci[1] - c[1]) * (ci[1] - c[1]) / a2[1];
        if (r > 1) {
            QV_LOG_WARNING(
                ipsWorkerLogger(), IMPROCESS, QStringLiteral("FIBEROUSIDEMASK"),
                QStringLiteral("Fiber outside mask: idx=%1, pos=[%2,%3] ").arg(it.Index()).arg(ci[0]).arg(ci[1]));
            ++fibersOut;
        }
    }
    QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QString(), QStringLiteral("Found %1 fiber pixels outside mask").arg(pixelsOut));
    QV_LOG_INFO(ipsWorkerLogger(), IMPROCESS, QString(), QStringLiteral("Found %1 fibers outside mask").arg(fibersOut));
}

} // namespace qv
