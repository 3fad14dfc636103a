/*
 * Locates a bright disc in a frame by reducing it to edge points along rays and fitting a circle
 * or ellipse to them. GenerateData passes each stage's result to the next and changes the two
 * boxes only once the fit has passed its tests. Two members outlive that chain: _points holds the
 * border points in raw coordinates and _ellipseParams the latest fit, and SampleBundleBorder and
 * CreateDebugImage read them afterwards, so they need a preceding fit. Units differ: points and
 * semi-axes are in pixels, while the expected radius is physical and is divided by the spacing
 * wherever it meets pixels.
 */
#ifndef QV_LIBPROBEFIT_FIBERBUNDLEBOUNDINGBOXFILTER_HXX
#define QV_LIBPROBEFIT_FIBERBUNDLEBOUNDINGBOXFILTER_HXX

#include <libprobefit/fiberbundleboundingboxfilter.h>

#include <libbasics/processingexception.h>
#include <libimagecore/fastimagewriting.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libjournal/logthrow.h>
#include <libprobefit/bufferhisto.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/robustfit.h>
#include <libsettings/configmgr.h>
#include <libsettings/env.h>

#include <itkRGBPixel.h>
#include <itkRecursiveGaussianImageFilter.h>
#include <itkTransformMeshFilter.h>
#include <vnl/algo/vnl_svd.h>
#include <vnl/vnl_matrix.h>
#include <vnl/vnl_vector.h>

#include <QFile>
#include <QString>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <sstream>

namespace qv {

namespace bundlebox_detail {

inline Logger* logger()
{
    // The static pointer is looked up on the first call only; later calls reuse it.
    static Logger* const log = Logger::logger("calibration.centering");
    return log;
}

// The caller passes its own location so that the journal entry names the place of failure and not
// this helper. Because of [[noreturn]], callers need no return after the call, so this function
// must keep ending in a throw.
[[noreturn]] inline void fail(const char* code, const QString& message, const LocationInfo& location)
{
    logAndThrow<ProcessingException>(logger(), IMPROCESS, QString::fromLatin1(code), message, QString(), location);
}

[[noreturn]] inline void failNoData(const LocationInfo& location)
{
    fail("NODATA", QStringLiteral("No data in the image"), location);
}

// General format, 6 significant digits.
inline QString num(double v) { return QString::number(v, 'g', 6); }

// The value marking edge-image pixels outside the searched ring.
constexpr double kOutsideRing = -1000.0;

} // namespace bundlebox_detail

template <class TPixelType>
FiberBundleBoundingBoxFilter<TPixelType>::FiberBundleBoundingBoxFilter()
    : _expectedRadius(600.0), _correctDistortions(true), _ellipseParams(0, 0, 0, 0, 0, 0)
{
    this->SetNumberOfRequiredInputs(1);
    this->SetNumberOfRequiredOutputs(1);
    // Created here so that GetOutput() hands out a decorator with an empty box even before the
    // first run.
    this->SetNthOutput(0, this->MakeOutput(0));
    // A rejected run must leave the last accepted box in the output.
    this->ReleaseDataBeforeUpdateFlagOff();

    const ConfigCalibCentering& c = SimpleSingleton<ConfigMgr>::instance()->calibcentering;
    _gradSigma = c._value_grad_sigma;
    _coronaSigma = c._value_corona_sigma;
    _angleStep = c._value_angle_step;
    _angleStart = c._value_angle_start;
    _angleEnd = c._value_angle_end;
    _innerRadius = c._value_inner_radius;
    _outerRadius = c._value_outer_radius;
    _minFrac = c._value_min_frac;
    _minSearchDist = static_cast<std::uint32_t>(c._value_min_search_distance);
    _borderWidth = static_cast<std::uint32_t>(c._value_border_width);
    _minInlierFrac = c._value_min_inlier_frac;
    _maxAngle = c._value_max_angle;
    // The three switches are numbers in the configuration record; anything other than zero turns
    // them on.
    _constrainAngle = c._value_constrain_angle != 0;
    _constrainRadius = c._value_constrain_radius != 0;
    _refineRadius = c._value_refine_radius != 0;
    _ratioTol = c._value_ellipse_ratio_tolerance;
    _radiusTol = c._value_ellipse_radius_tolerance;
    _ransacDistanceThreshold = c._value_ransac_distance_threshold;
}

// An itk::BoundingBox is no itk::DataObject, so it cannot be a pipeline output by itself; the
// decorator wraps it. The index is ignored because the single output has this one type.
template <class TPixelType>
itk::DataObject::Pointer FiberBundleBoundingBoxFilter<TPixelType>::MakeOutput(
    itk::ProcessObject::DataObjectPointerArraySizeType)
{
    typename OutputType::Pointer output = OutputType::New();
    typename BoundingBoxType::Pointer box = BoundingBoxType::New();
    output->Set(box);
    return output.GetPointer();
}

template <class TPixelType>
void FiberBundleBoundingBoxFilter<TPixelType>::SetInput(const InputImageType* image)
{
    // ProcessObject stores its inputs as non-const pointers, hence the cast; the code here only
    // reads the pixels.
    this->SetNthInput(0, const_cast<InputImageType*>(image));
}

template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::GetInput() const -> const InputImageType*
{
    // The qualified call is needed because this class's GetInput hides the indexed one of the base
    // class. Without an input the cast passes null on, which _requireInput turns into an
    // exception.
    return static_cast<const InputImageType*>(this->ProcessObject::GetInput(0));
}

template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::GetInput() -> InputImageType*
{
    return static_cast<InputImageType*>(this->ProcessObject::GetInput(0));
}

// The fits and CorrectDistortions are public and can be called outside Update(), where ITK's own
// check for required inputs does not run.
template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::_requireInput() const -> const InputImageType*
{
    const InputImageType* input = this->GetInput();
    if (!input)
        bundlebox_detail::fail("FBBBF", QStringLiteral("FiberBundleBoundingBoxFilter: no input image"), QV_LOCATION);
    return input;
}

template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::GetOutput() -> OutputType*
{
    return static_cast<OutputType*>(this->ProcessObject::GetOutput(0));
}

template <class TPixelType>
void FiberBundleBoundingBoxFilter<TPixelType>::PrintSelf(std::ostream& os, itk::Indent indent) const
{
    Superclass::PrintSelf(os, indent);
    os << "Gradient Sigma: " << _gradSigma << std::endl;
    os << "Corona Sigma: " << _coronaSigma << std::endl;
    os << "Angle Step: " << _angleStep << std::endl;
    os << "Inner Radius: " << _innerRadius << std::endl;
    os << "Outer Radius: " << _outerRadius << std::endl;
    os << "Expected Radius: " << _expectedRadius << std::endl;
    os << "Minimum amplitude fraction: " << _minFrac << std::endl;
    os << "Minimum search distance: " << _minSearchDist << std::endl;
    os << "Border width: " << _borderWidth << std::endl;
    os << "Minimum inlier fraction: " << _minInlierFrac << std::endl;
    os << "Max ellipse angle: " << _maxAngle << std::endl;
    os << "Constrain angle: " << (_constrainAngle ? 1 : 0) << std::endl;
    os << "Constrain radius: " << (_constrainRadius ? 1 : 0) << std::endl;
    os << "Ratio tolerance: " << _ratioTol << std::endl;
    os << "Radius tolerance: " << _radiusTol << std::endl;
    os << "RANSAC distance threshold: " << _ransacDistanceThreshold << std::endl;
}

// Runs the whole detection inside Update(). Anything that throws before the boxes are written
// leaves both as they were, but _points and _ellipseParams may by then belong to the rejected run.
template <class TPixelType>
void FiberBundleBoundingBoxFilter<TPixelType>::GenerateData()
{
    using namespace bundlebox_detail;
    typename InputImageType::ConstPointer input = this->GetInput();
    const typename InputImageType::SpacingType spacing = input->GetSpacing();
    const double sx = spacing[0], sy = spacing[1];
    if (logger()->isInfoEnabled())
        QV_LOG_INFO(logger(), IMPROCESS, QStringLiteral("BUNDLE_EXPECTED_RADIUS"),
                    QStringLiteral("FiberBundleBoundingBoxFilter: inputImageSpacing=[(%1,%2)],expectedRadius=[%3]")
                        .arg(num(sx), num(sy), num(_expectedRadius)));

    const PointType cg = ComputeFirstMoments(input);
    if (this->GetDebug())
        std::cout << "cg: " << cg[0] << " " << cg[1] << std::endl;
    typename RealImageType::Pointer grad = ComputeGradientImage(input, cg);
    // The raw points are kept in the member because the debug picture is painted over the raw
    // frame; the fit below may use corrected copies.
    _points = ComputePoints(grad, cg);

    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    // Decided once for the run: the same flag selects the points for the fit and, at the end,
    // whether the box is mapped back. Two separate decisions could mix raw and corrected
    // coordinates.
    const bool correct = disto->isValid() && _correctDistortions;
    typename MeshType::Pointer fitted = correct ? CorrectDistortions(_points, true) : _points;

    bool success = false;
    // A fixed radius takes precedence over a fixed angle: with both switches on, the circle fit
    // runs.
    if (_constrainRadius)
        success = FitCircle(fitted, _ellipseParams);
    else if (_constrainAngle)
        success = FitEllipse2(fitted, _ellipseParams);
    else
        success = FitEllipse(fitted, _ellipseParams);

    // Written ahead of the acceptance tests so that a rejected frame can be inspected too. When
    // the fit itself fails, the picture shows the border points alone.
    if (!_fileName.empty())
        CreateDebugImage(_fileName, success ? &_ellipseParams : nullptr);

    const double a = _ellipseParams._a, b = _ellipseParams._b, theta = _ellipseParams._theta;
    // ComputeGradientImage has already thrown on a zero, negative or non-finite spacing, so this
    // ratio is a positive number. A disc of radius R covers R / sx columns and R / sy rows, which
    // makes sy / sx its expected width-to-height ratio in pixels.
    const double theoRatio = sy / sx;
    double compRadius, compRatio, compAngle;
    // Picks the semi-axis that should lie along y, since that one times sy is the physical radius.
    // With sx = 1, sy = 2 and radius 600 the ellipse has a = 600 along x and b = 300 along y:
    // radius 2 * 300 = 600, ratio 600 / 300 = 2, expected angle 0. With sx = 2 and sy = 1, a = 600
    // lies along y: radius 1 * 600, ratio 300 / 600 = 0.5, and the tilt is counted from pi / 2.
    if (theoRatio > 1) {
        compRadius = sy * b;
        compRatio = a / b;
        compAngle = theta;
    } else {
        compRadius = sy * a;
        compRatio = b / a;
        compAngle = std::fmod(theta - M_PI / 2, M_PI);
    }
    if (logger()->isInfoEnabled())
        QV_LOG_INFO(logger(), IMPROCESS, QStringLiteral("BUNDLE_ELLIPSE_RATIO"),
                    QStringLiteral("FiberBundleBoundingBoxFilter: expectedEllipseRatio=[%1],estimatedEllipseRatio=[%2]")
                        .arg(num(theoRatio), num(compRatio)));

    // Written so that a NaN fails every test.
    const bool angleOk = _constrainAngle || std::fabs(compAngle) <= _maxAngle;
    // Both tolerances are relative to the expected value: with an expected ratio of 2 and a
    // tolerance of 0.1, ratios from about 1.8 to 2.2 pass.
    const bool ratioOk = std::fabs(compRatio - theoRatio) / theoRatio <= _ratioTol;
    const bool radiusOk = std::fabs(compRadius - _expectedRadius) / _expectedRadius <= _radiusTol;
    // With a constrained radius the three tests are skipped, because FitCircle derives the axis
    // ratio and the angle from the spacing itself. Otherwise all three must hold, and each one
    // that fails adds its sentence to the message.
    if (!success || !(_constrainRadius || (angleOk && ratioOk && radiusOk))) {
        QString message = QStringLiteral("FiberBundleBoundingBoxFilter: ");
        if (!success) {
            message += QStringLiteral("Unable to fit ellipse.");
        } else {
            if (!angleOk)
                message += QStringLiteral("Angle of found ellipse is too big (%1 rad).").arg(num(compAngle));
            if (!ratioOk)
                message += QStringLiteral("Ratio of found ellipse isn't correct (%1 vs %2).")
                               .arg(num(compRatio), num(theoRatio));
            if (!radiusOk)
                message += QStringLiteral("Radius of found ellipse isn't correct (%1 vs %2).")
                               .arg(num(compRadius), num(_expectedRadius));
        }
        if (this->GetDebug())
            std::cout << message.toStdString() << std::endl;
        fail("FBBBF", message, QV_LOCATION);
    }

    // A new box is made instead of changing the old one, so a caller that holds the previous box
    // in a smart pointer keeps its values.
    typename BoundingBoxType::Pointer undistorted = BoundingBoxType::New();
    double xSemiAxis = a, ySemiAxis = b;
    // Beyond 45 degrees the first semi-axis runs closer to y than to x, so it becomes the vertical
    // half-extent: a = 600, b = 300, theta = pi / 2 gives 300 columns and 600 rows to each side of
    // the centre. The semi-axes are used as they are; a small tilt does not widen the box.
    if (std::fabs(theta) > M_PI / 4)
        std::swap(xSemiAxis, ySemiAxis);
    const PointType c = _ellipseParams._center;
    typename BoundingBoxType::PointType lo, hi;
    lo[0] = static_cast<float>(c[0] - xSemiAxis);
    lo[1] = static_cast<float>(c[1] - ySemiAxis);
    hi[0] = static_cast<float>(c[0] + xSemiAxis);
    hi[1] = static_cast<float>(c[1] + ySemiAxis);
    undistorted->SetMinimum(lo);
    undistorted->SetMaximum(hi);
    _undistortedBBox = undistorted;

    std::ostringstream text;
    text << _ellipseParams;
    if (logger()->isInfoEnabled())
        QV_LOG_INFO(logger(), IMPROCESS, QStringLiteral("BUNDLE_ELLIPSE_PARAMETERS"),
                    QStringLiteral("FiberBundleBoundingBoxFilter: %1").arg(QString::fromStdString(text.str())));
    if (this->GetDebug()) {
        std::cout << "Ratio=" << a / b << std::endl << text.str() << std::endl << "bb=";
        _undistortedBBox->Print(std::cout);
    }

    OutputType* output = this->GetOutput();
    if (!output->Get())
        output->Set(BoundingBoxType::New());
    // The output box is changed in place, so a pointer obtained earlier through Get() shows the
    // new bounds after this run.
    BoundingBoxType* box = output->GetModifiable();
    if (correct) {
        disto->reverseBoundingBoxTransfo(_undistortedBBox, box, input->GetLargestPossibleRegion().GetSize());
    } else {
        box->SetMinimum(lo);
        box->SetMaximum(hi);
    }
}

// Sums the clipped frame into one profile per axis and takes the weighted mean index of each. The
// result is the starting point of all rays, so it has to lie inside the disc but need not be its
// exact centre.
template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::ComputeFirstMoments(const InputImageType* image) const -> PointType
{
    // The buffer is read as one dense block; its own extent bounds every read.
    const typename InputImageType::SizeType size = image->GetBufferedRegion().GetSize();
    const std::size_t W = size[0], H = size[1];
    if (W == 0 || H == 0)
        bundlebox_detail::failNoData(QV_LOCATION);
    const TPixelType* pixels = image->GetBufferPointer();
    const std::size_t n = W * H;

    std::vector<TPixelType> sorted(pixels, pixels + n);
    // Zero-based rank of the clipping level: a frame of 10 by 10 pixels gives 80, the 81st
    // smallest of 100 values. Clipping there keeps a few very bright pixels from pulling the
    // centre towards them.
    const std::size_t k80 = static_cast<std::size_t>(0.8 * double(W) * double(H));
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(std::min(k80, n - 1)), sorted.end());
    const TPixelType q80 = sorted[std::min(k80, n - 1)];
    // Swapping with an empty vector releases the copy of the frame at once; clear() would keep its
    // memory until the method returns.
    std::vector<TPixelType>().swap(sorted);

    std::vector<double> C(W, 0.0), R(H, 0.0);
    for (std::size_t y = 0; y < H; ++y) {
        const TPixelType* row = pixels + y * W;
        double rowSum = 0.0;
        for (std::size_t x = 0; x < W; ++x) {
            const double p = static_cast<double>(std::min(row[x], q80));
            C[x] += p;
            rowSum += p;
        }
        R[y] = rowSum;
    }

    // Takes the profile by value because nth_element reorders it, while moment() needs the
    // original order, where the position is the coordinate.
    auto quantile = [](std::vector<double> v, std::size_t k) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
        return v[k];
    };
    const double c10 = quantile(C, static_cast<std::size_t>(0.1 * double(W)));
    const double r10 = quantile(R, static_cast<std::size_t>(0.1 * double(H)));
    // Subtracting the floor removes the background, which would otherwise draw the mean towards
    // the middle of the frame. The profile 1, 1, 5, 5, 1 with floor 1 gives (2 * 4 + 3 * 4) / (4 +
    // 4) = 2.5. Entries below the floor count with negative weight.
    auto moment = [](const std::vector<double>& profile, double floor) {
        double num = 0.0, den = 0.0;
        for (std::size_t i = 0; i < profile.size(); ++i) {
            num += double(i) * (profile[i] - floor);
            den += profile[i] - floor;
        }
        return std::make_pair(num, den);
    };
    const auto mx = moment(C, c10);
    // A flat profile leaves no weight above its floor, and the division below would have a zero
    // divisor.
    if (mx.second == 0.0)
        bundlebox_detail::failNoData(QV_LOCATION);
    const auto my = moment(R, r10);
    if (my.second == 0.0)
        bundlebox_detail::failNoData(QV_LOCATION);
    PointType cg;
    cg[0] = mx.first / mx.second;
    cg[1] = my.first / my.second;
    return cg;
}

// Combines the x and y derivatives into one value per pixel that is large where brightness drops
// while moving away from cg. ComputeMaxAlongLine then only has to look for maxima.
template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::ComputeGradientImage(const InputImageType* image, PointType cg) const
    -> RealImageType::Pointer
{
    using namespace bundlebox_detail;
    const typename InputImageType::SpacingType spacing = image->GetSpacing();
    const double sx = spacing[0], sy = spacing[1];
    if (!(std::isfinite(sx) && std::isfinite(sy) && sx > 0 && sy > 0))
        fail("BADSPACING", QStringLiteral("Invalid image spacing, aborting..."), QV_LOCATION);

    using FirstPass = itk::RecursiveGaussianImageFilter<InputImageType, RealImageType>;
    using SecondPass = itk::RecursiveGaussianImageFilter<RealImageType, RealImageType>;
    // Smooths along both axes and differentiates along one of them. The two passes are separable
    // one-dimensional filters, so the derivative order is set on the pass of the wanted direction
    // and the other pass stays at order zero.
    auto derivative = [&](bool alongX) {
        typename FirstPass::Pointer first = FirstPass::New();
        first->SetInput(image);
        first->SetDirection(0);
        // ITK takes sigma in physical units; multiplying by the spacing makes the smoothing
        // _gradSigma pixels wide on each axis, whatever the spacing.
        first->SetSigma(_gradSigma * sx);
        typename SecondPass::Pointer second = SecondPass::New();
        second->SetInput(first->GetOutput());
        second->SetDirection(1);
        second->SetSigma(_gradSigma * sy);
        if (alongX) {
            first->SetFirstOrder();
            second->SetZeroOrder();
        } else {
            first->SetZeroOrder();
            second->SetFirstOrder();
        }
        second->Update();
        typename RealImageType::Pointer out = second->GetOutput();
        // Cuts the result loose from the two filters, which are destroyed when the lambda returns.
        out->DisconnectPipeline();
        return out;
    };
    const typename RealImageType::Pointer gx = derivative(true);
    const typename RealImageType::Pointer gy = derivative(false);

    const typename RealImageType::RegionType region = gx->GetBufferedRegion();
    typename RealImageType::Pointer grad = RealImageType::New();
    grad->SetRegions(region);
    grad->Allocate();
    const std::size_t W = region.GetSize(0), H = region.GetSize(1);
    // Column offsets are scaled by sx / sy, so r counts in row heights and the disc is round
    // again. With sx = 1, sy = 2 and an expected radius of 600, the expected r is 300, and a pixel
    // 600 columns from cg gets 600 * 0.5 = 300, the full weight. _innerRadius, _outerRadius and
    // _coronaSigma are compared in this unit.
    const double a = sx / sy, expected = _expectedRadius / sy, s2 = 2 * _coronaSigma * _coronaSigma;
    const double* px = gx->GetBufferPointer();
    const double* py = gy->GetBufferPointer();
    double* out = grad->GetBufferPointer();
    for (std::size_t j = 0; j < H; ++j) {
        const double dy = double(region.GetIndex(1) + itk::IndexValueType(j)) - cg[1];
        for (std::size_t i = 0; i < W; ++i) {
            const std::size_t p = j * W + i;
            const double dx = (double(region.GetIndex(0) + itk::IndexValueType(i)) - cg[0]) * a;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Projects the gradient on the outward direction and flips the sign, since a bright
            // disc gets darker outwards. The exponential favours edges near the expected radius.
            // An inner radius above zero keeps r = 0 at the centre away from the division.
            if (r >= _innerRadius && r <= _outerRadius)
                out[p] = -((dx * px[p] + dy * py[p]) / r) * std::exp(-(r - expected) * (r - expected) / s2);
            else
                out[p] = kOutsideRing;
        }
    }

    if (this->GetDebug()) {
        // An unset writable folder would put the file at the filesystem root.
        const QString folder = Env::getQVar("QVLUMORA_WRITE");
        if (folder.isEmpty())
            QV_LOG_WARNING(logger(), IMPROCESS, QStringLiteral("BUNDLE_DEBUG_NOFOLDER"),
                           QStringLiteral("FiberBundleBoundingBoxFilter: QVLUMORA_WRITE is not set, the edge image "
                                          "is not written"));
        else
            writeRaw(grad.GetPointer(), QFile::encodeName(folder + QStringLiteral("/grad.mhd")).toStdString());
    }
    return grad;
}

// Casts two opposite rays per angle step, so a range of half a turn already covers the full
// circle. Rays without an accepted peak add nothing, and the mesh may come out empty; the ellipse
// fits check the number of points themselves.
template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::ComputePoints(const RealImageType* grad, const PointType& cg) const
    -> MeshType::Pointer
{
    typename MeshType::Pointer mesh = MeshType::New();
    typename MeshType::PointsContainer::Pointer points = MeshType::PointsContainer::New();
    mesh->SetPoints(points);
    // Counts the steps with the end angle included: from 0 to 3 in steps of 0.5 gives q = 6, n = 7
    // and 14 rays. A zero step makes q infinite or NaN, and an end at least one step before the
    // start makes it -1 or less; both give no rays.
    const double q = std::trunc((_angleEnd - _angleStart) / _angleStep);
    const long n = std::isfinite(q) && q > -1 ? static_cast<long>(q) + 1 : 0;
    // Advances only for accepted points, so the identifiers stay consecutive. The points live in a
    // vector container, where a skipped identifier would leave an element that was never set.
    typename MeshType::PointIdentifier count = 0;
    for (long k = 0; k < n; ++k)
        for (int p = 0; p < 2; ++p) {
            // Computed from k instead of adding the step up, so rounding errors do not build up
            // over the turn.
            const double theta = (double(k) * _angleStep + _angleStart) + p * M_PI;
            const double c = std::cos(theta), s = std::sin(theta);
            PointType start, end, maxPos;
            start[0] = cg[0] + _innerRadius * c;
            start[1] = cg[1] + _innerRadius * s;
            // The ring is measured in row heights and reaches _outerRadius * sy / sx columns
            // sideways. Twice the outer radius covers that up to sy = 2 * sx; samples past the
            // ring read the outside marker.
            end[0] = cg[0] + 2 * _outerRadius * c;
            end[1] = cg[1] + 2 * _outerRadius * s;
            if (ComputeMaxAlongLine(grad, start, end, maxPos))
                points->InsertElement(count++, maxPos);
        }
    if (this->GetDebug()) {
        std::cout << "pts:" << std::endl;
        for (auto it = points->Begin(); it != points->End(); ++it)
            std::cout << it.Value()[0] << " " << it.Value()[1] << std::endl;
    }
    return mesh;
}

// Clips the ray, samples it at steps of one pixel and lets ComputeMaxPosition choose the edge.
// maxPos is written only when the result is true.
template <class TPixelType>
bool FiberBundleBoundingBoxFilter<TPixelType>::ComputeMaxAlongLine(const RealImageType* image, PointType start,
                                                                   PointType end, PointType& maxPos) const
{
    const typename RealImageType::RegionType region = image->GetBufferedRegion();
    const double i0 = double(region.GetIndex(0)), j0 = double(region.GetIndex(1));
    const long W = long(region.GetSize(0)), H = long(region.GetSize(1));
    // Negated tests: a NaN start is outside.
    if (!(start[0] >= i0 && start[0] <= i0 + double(W - 1) && start[1] >= j0 && start[1] <= j0 + double(H - 1)))
        return false;

    // Buffer coordinates from here on.
    const double sx = start[0] - i0, sy = start[1] - j0;
    double ex = end[0] - i0, ey = end[1] - j0;
    const double left = double(_borderWidth), right = double(W - 1) - double(_borderWidth), bottom = double(H - 1);
    // A start in the excluded columns would put samples there, and a vertical ray there
    // cannot be clipped to them; with the start inside, every clip below moves the end
    // along the segment (no zero divisor) and keeps it inside the searched columns and rows.
    if (!(sx >= left && sx <= right))
        return false;
    // Each clip moves the end along the line by similar triangles. From (10, 20) to (-10, 40) with
    // left = 0, the factor is (0 - 10) / (-10 - 10) = 0.5 and the end becomes (0, 30). A later
    // clip only shortens the segment further, so the bounds set by earlier ones still hold.
    if (ex < left) {
        ey = sy + (ey - sy) * (left - sx) / (ex - sx);
        ex = left;
    }
    if (ey < 0) {
        ex = sx - (ex - sx) * sy / (ey - sy);
        ey = 0;
    }
    if (ex > right) {
        ey = sy + (ey - sy) * (right - sx) / (ex - sx);
        ex = right;
    }
    if (ey > bottom) {
        ex = sx + (ex - sx) * (bottom - sy) / (ey - sy);
        ey = bottom;
    }
    const double dx = ex - sx, dy = ey - sy;
    const double l = std::sqrt(dx * dx + dy * dy);
    // Start and end can coincide after clipping, and a segment without length has no direction; an
    // infinite or NaN length is turned away too.
    if (!(l > 0) || !std::isfinite(l))
        return false;
    const double ux = dx / l, uy = dy / l;
    // Whole steps that fit into the segment: l = 12.7 gives N = 12 and 13 samples. With a step of
    // one pixel, the index in the profile is also the distance from the start, which the final
    // position relies on.
    const std::size_t N = static_cast<std::size_t>(l);

    const double* I = image->GetBufferPointer();
    std::vector<double> profile(N + 1);
    double x = sx, y = sy;
    for (std::size_t s = 0; s <= N; ++s, x += ux, y += uy) {
        // Rounding may carry a position a hair past the last row or column: the index is
        // kept in the image, and a neighbour beyond it gets no weight and is not read.
        long ix = std::min(std::max(static_cast<long>(x), 0L), W - 1);
        long iy = std::min(std::max(static_cast<long>(y), 0L), H - 1);
        double fx = x - double(ix), fy = y - double(iy);
        long ix1 = ix + 1, iy1 = iy + 1;
        if (ix1 >= W) {
            ix1 = ix;
            fx = 0;
        }
        if (iy1 >= H) {
            iy1 = iy;
            fy = 0;
        }
        const double* r0 = I + iy * W;
        const double* r1 = I + iy1 * W;
        // Bilinear mean of the four surrounding pixels, first along x in both rows, then between
        // the rows.
        profile[s] = (1 - fy) * ((1 - fx) * r0[ix] + fx * r0[ix1]) + fy * ((1 - fx) * r1[ix] + fx * r1[ix1]);
    }

    const int idx = ComputeMaxPosition(profile, _minSearchDist, _minFrac);
    if (idx < 0)
        return false;
    maxPos[0] = start[0] + idx * ux;
    maxPos[1] = start[1] + idx * uy;
    return true;
}

// Walks outwards and keeps a candidate only if it is a strict local maximum, at least as high as
// the best accepted so far, and not preceded by a deep dip. At either end of the profile only the
// one existing neighbour is compared.
template <class TPixelType>
int FiberBundleBoundingBoxFilter<TPixelType>::ComputeMaxPosition(const std::vector<double>& v,
                                                                 std::uint32_t minSearchDist, double minFrac) const
{
    double best = -std::numeric_limits<double>::max();
    int result = -1;
    const std::size_t size = v.size();
    for (std::size_t i = 0; i < size; ++i) {
        const double d = v[i];
        // Equal height is enough, so of two equal peaks the outer one wins: 0, 3, 1, 3, 0 with
        // minFrac 0.5 returns index 3. The negated comparison also skips NaN samples.
        if (!(d >= best))
            continue;
        if (i > 0 && !(d > v[i - 1]))
            continue;
        if (i + 1 < size && !(d > v[i + 1]))
            continue;
        // The window reaches back minSearchDist samples and is cut at the start of the profile;
        // the test avoids an unsigned wrap-around.
        const std::size_t from = i >= minSearchDist ? i - minSearchDist : 0;
        double m = v[from];
        for (std::size_t j = from + 1; j <= i; ++j)
            if (v[j] < m)
                m = v[j];
        // A negative dip means brightness rising outwards just before the peak. For d = 10 and
        // minFrac = 0.5, a dip to -4 passes (5 > 4) and one to -6 fails. A window that touches the
        // marker outside the ring has no usable minimum and passes. A failed peak leaves best
        // unchanged, so it does not block a lower one further out.
        if (m == bundlebox_detail::kOutsideRing || d * minFrac > -m) {
            best = d;
            result = static_cast<int>(i);
        }
    }
    return result;
}

// Every pair of points votes for two candidate centres, one on each side of their chord, and the
// cell with the most votes after smoothing becomes the centre. The geometry is done in physical
// units, where the bundle is a circle; the cells are pixels.
template <class TPixelType>
bool FiberBundleBoundingBoxFilter<TPixelType>::FitCircle(const MeshType* points, EllipseDescription& ellipse)
{
    const InputImageType* input = _requireInput();
    const typename InputImageType::RegionType region = input->GetRequestedRegion();
    RealImageType::Pointer acc = RealImageType::New();
    acc->SetRegions(region);
    // The argument zeroes the cells, which is required because votes are added to them.
    acc->Allocate(true);
    const long w = long(region.GetSize(0)), h = long(region.GetSize(1));
    const double sx = input->GetSpacing()[0], sy = input->GetSpacing()[1];
    const double R = _expectedRadius;

    std::vector<PointType> pts;
    if (points && points->GetPoints())
        for (auto it = points->GetPoints()->Begin(); it != points->GetPoints()->End(); ++it)
            pts.push_back(it.Value());
    const std::size_t n = pts.size();

    struct Vote
    {
        long col, row;
        // Both point indices are kept with the vote so that the refinement can find out which
        // points support the chosen centre.
        std::size_t i, j;
    };
    std::vector<Vote> votes;
    // n points form n * (n - 1) / 2 pairs with up to two votes each, so 100 points cast at most
    // 9900 votes and 10100 are reserved. The cap limits the memory claimed in advance; beyond it
    // the vector grows as usual.
    votes.reserve(std::min<std::size_t>(n * (n + 1), std::size_t(1) << 24));
    double* cells = acc->GetBufferPointer();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            const double Px = pts[i][0] * sx, Py = pts[i][1] * sy;
            const double Qx = pts[j][0] * sx, Qy = pts[j][1] * sy;
            const double dx = Qx - Px, dy = Qy - Py;
            const double chord = std::sqrt(dx * dx + dy * dy);
            // Coinciding points define no chord direction and would divide by zero below.
            if (chord == 0)
                continue;
            const double v = R / chord, mx = (Px + Qx) / 2, my = (Py + Qy) / 2;
            for (int side : {1, -1}) {
                const double col = std::floor((mx + side * v * dy) / sx + 0.5);
                const double row = std::floor((my - side * v * dx) / sy + 0.5);
                // Tested as doubles, before the conversion to long, so that far-off or NaN
                // candidates are never converted or used as an index.
                if (!(col >= 0 && col < double(w) && row >= 0 && row < double(h)))
                    continue;
                const Vote vote {long(col), long(row), i, j};
                cells[vote.row * w + vote.col] += 1;
                votes.push_back(vote);
            }
        }

    YvVRecursiveFilter<double, double> smoothing;
    smoothing.setSigmas(2.0, 2.0);
    smoothing.setAngle(0.0);
    // Rounding spreads the votes for one centre over neighbouring cells; smoothing gathers them
    // into one peak. The filter works in place, and the search below reads the result through
    // cells, so the accumulator must keep its buffer.
    smoothing.filter(acc, acc);

    const std::size_t cellCount = std::size_t(w) * std::size_t(h);
    std::size_t peak = 0;
    for (std::size_t p = 1; p < cellCount; ++p)
        if (cells[p] > cells[peak])
            peak = p;
    PointType centre;
    // Splits the running index into column and row: with w = 100, cell 250 is column 50 of row 2.
    centre[0] = double(peak % std::size_t(w));
    centre[1] = double(peak / std::size_t(w));
    double r = R;

    if (_refineRadius) {
        const double tol = R * _radiusTol;
        std::vector<bool> marked(n, false);
        // A point counts as support if at least one of its votes fell near the peak. The flags
        // make it count once, however many of its pairs agree.
        for (const Vote& vote : votes)
            if (std::fabs(double(vote.col) - centre[0]) <= tol && std::fabs(double(vote.row) - centre[1]) <= tol)
                marked[vote.i] = marked[vote.j] = true;
        const std::size_t m = std::size_t(std::count(marked.begin(), marked.end(), true));
        // Fewer than three points leave the circle undetermined: the voted one stays.
        if (m >= 3) {
            // Least-squares circle in linear form: X^2 + Y^2 = 2 * X * s0 + 2 * Y * s1 + s2, with
            // centre (s0, s1) and s2 = r^2 - s0^2 - s1^2. For centre (3, 4) and radius 5, s2 is 0
            // and the root below gives sqrt(9 + 16 + 0) = 5.
            vnl_matrix<double> A(static_cast<unsigned>(m), 3);
            vnl_vector<double> rhs(static_cast<unsigned>(m));
            unsigned row = 0;
            for (std::size_t k = 0; k < n; ++k) {
                if (!marked[k])
                    continue;
                const double X = pts[k][0] * sx, Y = pts[k][1] * sy;
                A(row, 0) = 2 * X;
                A(row, 1) = 2 * Y;
                A(row, 2) = 1;
                rhs[row] = X * X + Y * Y;
                ++row;
            }
            const vnl_vector<double> s = vnl_svd<double>(A, 0.0).solve(rhs);
            const double refined = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2]);
            // The root of a negative sum is NaN; in that case the voted centre and the expected
            // radius stay in force.
            if (std::isfinite(refined) && refined > 0 && std::isfinite(s[0]) && std::isfinite(s[1])) {
                centre[0] = s[0] / sx;
                centre[1] = s[1] / sy;
                r = refined;
            }
        }
    }

    const double ax = r / sx, ay = r / sy;
    // Puts the longer semi-axis first, with the angle that goes with it. The choice matches the
    // branch on sy / sx in GenerateData, equal spacings included, so a circle fit reports the
    // expected ratio and a tilt of zero.
    if (ax > ay)
        ellipse = EllipseDescription(centre, ax, ay, 0.0);
    else
        ellipse = EllipseDescription(centre, ay, ax, M_PI / 2);
    return true;
}

namespace bundlebox_detail {

// Shared robust fit for both ellipse models; the functor types and the columns of X must belong to
// the same model. p and fraction are usable only when the result is true.
template <class TObjective, class TCheck, class TWeight>
bool fitConic(const vnl_matrix<double>& X, const TCheck& check, double objectiveThreshold, double weightThreshold,
              bool debug, vnl_vector<double>& p, double& fraction)
{
    RobustFit fit;
    fit._maxOutlierFrac = 0.5;
    fit._desiredProbGood = 0.999999;
    TObjective objective;
    objective._threshold = objectiveThreshold;
    TWeight weight;
    weight._threshold = weightThreshold;
    TCheck checker = check;
    if (!fit.Estimate(X, p, objective, checker, weight))
        return false;
    double inliers = 0;
    for (double w : fit._finalWeights)
        inliers += w;
    // Sum of the final weights per point: 45 points of weight 1 among 50 give 0.9. X has rows here
    // because both callers turn away small point sets first.
    fraction = inliers / double(X.rows());
    if (debug) {
        std::cout << "params=";
        for (unsigned k = 0; k < p.size(); ++k)
            std::cout << p[k] << " ";
        std::cout << "\nInliers fraction: " << fraction << "\n";
    }
    if (logger()->isInfoEnabled())
        QV_LOG_INFO(logger(), IMPROCESS, QString(),
                    QStringLiteral("FiberBundleBoundingBoxFilter: inliers=[%1]").arg(QString::number(fraction)));
    return true;
}

template <class TPoints>
void printPoints(const TPoints* points)
{
    std::cout << "corrected points:\n";
    for (auto it = points->Begin(); it != points->End(); ++it)
        std::cout << it.Value()[0] << " " << it.Value()[1] << "\n";
}

} // namespace bundlebox_detail

template <class TPixelType>
bool FiberBundleBoundingBoxFilter<TPixelType>::FitEllipse(const MeshType* points, EllipseDescription& ellipse) const
{
    // A general conic has six coefficients known up to a common factor, so five points are the
    // least that determine it.
    if (!points || !points->GetPoints() || points->GetNumberOfPoints() <= 4)
        return false;
    const auto* container = points->GetPoints();
    if (this->GetDebug())
        bundlebox_detail::printPoints(container);
    vnl_matrix<double> X(unsigned(container->Size()), 6);
    unsigned i = 0;
    for (auto it = container->Begin(); it != container->End(); ++it, ++i) {
        const double x = it.Value()[0], y = it.Value()[1];
        // One row per point, laid out so that its product with the coefficients is zero on the
        // conic; the point (3, 2) gives 9, 12, 4, 6, 4, 1. The doubled terms belong to the
        // coefficient order that EllipseDescription receives below, so both have to change
        // together.
        X(i, 0) = x * x;
        X(i, 1) = 2 * x * y;
        X(i, 2) = y * y;
        X(i, 3) = 2 * x;
        X(i, 4) = 2 * y;
        X(i, 5) = 1;
    }
    EllipseCheckFunc check;
    // The fit itself works without an input image; the checker then keeps the width and height it
    // was constructed with.
    if (const InputImageType* input = this->GetInput()) {
        check._width = std::uint32_t(input->GetBufferedRegion().GetSize(0));
        check._height = std::uint32_t(input->GetBufferedRegion().GetSize(1));
    }
    check._ratioTol = _ratioTol;
    check._radiusTol = _radiusTol;
    vnl_vector<double> p;
    double fraction = 0;
    if (!bundlebox_detail::fitConic<RansacObjectiveFunc, EllipseCheckFunc, RansacWeightFunc>(
            X, check, _ransacDistanceThreshold, 2 * _ransacDistanceThreshold, this->GetDebug(), p, fraction))
        return false;
    // Stored before the inlier fraction is judged, so the caller sees the ellipse even when the
    // result is false and must go by the return value.
    ellipse = EllipseDescription(p);
    return fraction > _minInlierFrac;
}

template <class TPixelType>
bool FiberBundleBoundingBoxFilter<TPixelType>::FitEllipse2(const MeshType* points, EllipseDescription& ellipse) const
{
    // Without the mixed term five coefficients remain, again up to a common factor, so four points
    // are enough.
    if (!points || !points->GetPoints() || points->GetNumberOfPoints() <= 3)
        return false;
    const auto* container = points->GetPoints();
    if (this->GetDebug())
        bundlebox_detail::printPoints(container);
    vnl_matrix<double> X(unsigned(container->Size()), 5);
    unsigned i = 0;
    for (auto it = container->Begin(); it != container->End(); ++it, ++i) {
        const double x = it.Value()[0], y = it.Value()[1];
        // Same layout as in FitEllipse without the x * y column: the point (3, 2) gives 9, 4, 6,
        // 4, 1.
        X(i, 0) = x * x;
        X(i, 1) = y * y;
        X(i, 2) = 2 * x;
        X(i, 3) = 2 * y;
        X(i, 4) = 1;
    }
    EllipseCheckFunc2 check;
    if (const InputImageType* input = this->GetInput()) {
        check._width = std::uint32_t(input->GetBufferedRegion().GetSize(0));
        check._height = std::uint32_t(input->GetBufferedRegion().GetSize(1));
    }
    check._ratioTol = _ratioTol;
    check._radiusTol = _radiusTol;
    vnl_vector<double> p;
    double fraction = 0;
    // The distance limits are fixed here; the configured RANSAC threshold acts on FitEllipse only.
    if (!bundlebox_detail::fitConic<RansacObjectiveFunc2, EllipseCheckFunc2, RansacWeightFunc2>(
            X, check, 1.5, 3.0, this->GetDebug(), p, fraction))
        return false;
    // The zero fills the place of the missing mixed term, which keeps the axes parallel to the
    // image.
    ellipse = EllipseDescription(p[0], 0.0, p[1], p[2], p[3], p[4]);
    return fraction > _minInlierFrac;
}

template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::CorrectDistortions(const MeshType* points, bool direct) const
    -> MeshType::Pointer
{
    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    // The transform is built for the full raster of the input, not for the buffered part, so the
    // same point maps alike whichever part is loaded.
    const typename InputImageType::RegionType region = _requireInput()->GetLargestPossibleRegion();
    using FilterType = itk::TransformMeshFilter<MeshType, MeshType, itk::Transform<double, 2, 2>>;
    typename FilterType::Pointer filter = FilterType::New();
    filter->SetInput(points);
    const DistoTransform<double, 2>::Pointer transform =
        direct ? disto->getDirectMeshTransform(region, DistoMgr::DefaultSpacing, DistoMgr::DefaultOrigin)
               : disto->getReverseMeshTransform(region, DistoMgr::DefaultSpacing, DistoMgr::DefaultOrigin);
    filter->SetTransform(transform);
    filter->Update();
    typename MeshType::Pointer out = filter->GetOutput();
    // The returned mesh must outlive the local filter, so it is detached from it.
    if (out)
        out->DisconnectPipeline();
    return out;
}

template <class TPixelType>
auto FiberBundleBoundingBoxFilter<TPixelType>::SampleBundleBorder(double angleStep) const -> MeshType::Pointer
{
    const double cx = _ellipseParams._center[0], cy = _ellipseParams._center[1];
    const double a = _ellipseParams._a, b = _ellipseParams._b, theta = _ellipseParams._theta;
    const double ct = std::cos(theta), st = std::sin(theta);
    typename MeshType::Pointer mesh = MeshType::New();
    typename MeshType::PointsContainer::Pointer points = MeshType::PointsContainer::New();
    mesh->SetPoints(points);
    typename MeshType::PointIdentifier k = 0;
    for (double t = 0; t < 2 * M_PI; t += angleStep) {
        PointType p;
        // Turns the point at parameter t by theta and shifts it to the centre: a = 600, theta = pi
        // / 2 and t = 0 gives the point 600 rows below the centre. Equal steps in t are not equal
        // distances along an elongated border.
        p[0] = cx + a * std::cos(t) * ct - b * std::sin(t) * st;
        p[1] = cy + a * std::cos(t) * st + b * std::sin(t) * ct;
        points->InsertElement(k++, p);
        // A zero, negative or NaN step would not carry t to the end of the turn; one point is
        // produced and the loop ends.
        if (!(angleStep > 0))
            break;
    }
    // The fit lives in corrected coordinates when correction was applied, so its border has to go
    // back to the raw frame. The flag is read anew here and must still have the value it had
    // during the fit.
    if (SimpleSingleton<DistoMgr>::instance()->isValid() && _correctDistortions)
        return CorrectDistortions(mesh, false);
    return mesh;
}

template <class TPixelType>
void FiberBundleBoundingBoxFilter<TPixelType>::CreateDebugImage(const std::string& fileName,
                                                                const EllipseDescription* ellipse) const
{
    const InputImageType* input = this->GetInput();
    const typename InputImageType::RegionType buffered = input->GetBufferedRegion();
    const std::size_t W = buffered.GetSize(0), H = buffered.GetSize(1), n = W * H;
    const TPixelType* pixels = input->GetBufferPointer();

    BufferHisto<TPixelType> histo(100);
    histo.setBuffer(pixels, static_cast<unsigned long>(n));
    // The window runs between the 10 % and 90 % quantiles, so a few extreme pixels do not flatten
    // the contrast.
    const double lo = double(histo.getQuantile(0.1f)), hi = double(histo.getQuantile(0.9f));

    using RGBPixelType = itk::RGBPixel<unsigned char>;
    using RGBImageType = itk::Image<RGBPixelType, 2>;
    typename RGBImageType::Pointer picture = RGBImageType::New();
    picture->SetRegions(buffered);
    picture->Allocate();
    RGBPixelType* out = picture->GetBufferPointer();
    // The intensity window [lo, hi] onto 0 ... 255, values outside it clamped.
    for (std::size_t p = 0; p < n; ++p) {
        const double v = double(pixels[p]);
        unsigned char g = 0;
        // The order of the tests guards the division: when hi equals lo, a value is either above
        // hi or not above lo, and the last branch is not reached. With lo = 100 and hi = 300, the
        // value 200 becomes 127.
        if (v > hi)
            g = 255;
        else if (v > lo)
            g = static_cast<unsigned char>((v - lo) * 255.0 / (hi - lo));
        out[p].Fill(g);
    }

    // Colours the pixel nearest to a position, moved by a whole-pixel offset; 10.6 becomes 11. The
    // magnitude test comes before the conversion to long because NaN or huge coordinates have no
    // valid integer value, and pixels off the frame are skipped.
    auto paint = [&](const PointType& at, long ox, long oy, unsigned char r, unsigned char gr) {
        typename RGBImageType::IndexType index;
        const double x = at[0] + 0.5, y = at[1] + 0.5;
        if (!(std::fabs(x) < 1e9 && std::fabs(y) < 1e9))
            return;
        index[0] = static_cast<long>(x) + ox;
        index[1] = static_cast<long>(y) + oy;
        if (!buffered.IsInside(index))
            return;
        RGBPixelType c;
        c[0] = r;
        c[1] = gr;
        c[2] = 0;
        picture->SetPixel(index, c);
    };
    if (_points && _points->GetPoints())
        for (auto it = _points->GetPoints()->Begin(); it != _points->GetPoints()->End(); ++it)
            for (long o = -2; o <= 2; ++o) {
                paint(it.Value(), o, 0, 255, 0);
                paint(it.Value(), 0, o, 255, 0);
            }
    if (ellipse) {
        // A step of 0.001 radians gives 6284 points, close enough to look like a line at radii of
        // several hundred pixels. The green border is painted last and covers the crosses where
        // they meet.
        typename MeshType::Pointer border = SampleBundleBorder(0.001);
        if (border && border->GetPoints())
            for (auto it = border->GetPoints()->Begin(); it != border->GetPoints()->End(); ++it)
                paint(it.Value(), 0, 0, 0, 255);
    }
    writeRaw(picture.GetPointer(), fileName);
}

} // namespace qv

#endif
