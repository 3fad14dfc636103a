/*
 * Calibrates a raw fibre image on its own, then offers incomplete gamma functions that stand apart
 * from the calibration. calibrate() drives the work: it checks the field of view, derives the
 * micrometre spacing from it, blanks the surroundings in place through masking(), runs the
 * detector, checks the result for plausibility and optionally grades it. The steps share the
 * parent's raw image, so the zeros written by masking() reach both the detector and the pixel
 * count in plausibilityWarnings(). The record counts as available once the last step has passed;
 * an exception on the way leaves it unavailable.
 */
#include <libprobefit/geocalibworkerstd.h>

#include <libbasics/processingexception.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libjournal/logthrow.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/confidencecalculator.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/fiberbundleboundingboxfilter.h>
#include <libprobefit/fiberdetectorfilter.h>
#include <libprobefit/geocalib.h>
#include <libsettings/env.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

namespace qv {

namespace {

Logger* geoCalibWorkerSTDLogger()
{
    static Logger* const log = Logger::logger("calibration.stdcalib");
    return log;
}

const StandardConfiguration& geoCalibWorkerSTDSettings() { return calibrationConfig().standard; }

// Area of one fibre cell in µm²: hexagonal packing with a 3.3 µm pitch, (√3/2)·3.3².
const double kFiberCellArea = 9.431016647212536;
// Detector pixels wanted per fibre.
const float kPixelsPerFiber = 47.786667f;

typedef itk::BundleMaskFromBBox<RawImage2DType> GeoCalibWorkerSTDMaskSourceType;

// The progress reporter keeps a plain pointer to a watched filter: the watch must end before
// the filter goes, whichever way the calibration leaves.
class FilterWatch
{
public:
    FilterWatch(Progressor& prog, itk::ProcessObject* filter, float maxProgress, int steps) : _prog(prog)
    {
        _prog.setReportStyleToFilterWatch(filter, maxProgress, steps);
    }
    ~FilterWatch() { _prog.setReportStyleToFilterWatch(nullptr, 0.f, 0); }
    FilterWatch(const FilterWatch&) = delete;
    FilterWatch& operator=(const FilterWatch&) = delete;

private:
    Progressor& _prog;
};

// Plausible share of the fibre count the bundle can hold, and the lowest usable range of the
// frame in units of the watershed's dome height.
const double kLowestCountShare = 0.7;
const double kHighestCountShare = 1.3;
// Multiplied by the dome height to give the lowest accepted spread: a dome height of 100 asks for
// at least 500 grey levels between the two percentiles.
const double kLowestRangeInDomes = 5.0;

// Count and contrast checks on a finished detection; raw is the detector's input (0 outside
// the bundle once masked), spacing in micrometres per pixel.
std::vector<CalibGeoType::Warning> plausibilityWarnings(const RawImage2DType* raw, std::size_t fibres,
                                                        const RawImage2DType::SpacingType& spacing, int hDome)
{
    std::vector<CalibGeoType::Warning> warnings;
    std::vector<std::uint32_t> histogram(65536, 0);
    const RawPixelType* p = raw->GetBufferPointer();
    std::uint64_t area = 0;
    for (std::size_t i = 0, n = raw->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
        if (p[i] != 0) {
            ++histogram[p[i]];
            ++area;
        }
    // An entirely black image has no area to divide by and no percentiles, so it yields no
    // warnings here.
    if (area == 0)
        return warnings;

    // Pixels of one hexagonal fibre cell at the settings' fibre pitch.
    const double cellPixels = kFiberCellArea / (spacing[0] * spacing[1]);
    // With 0.5 µm pixels a cell covers 9.431 / 0.25 = 37.7 pixels, so 377,000 bundle pixels
    // predict about 10,000 fibres. Detecting 6,500 gives a share of 0.65, below 0.7, and raises
    // the warning.
    const double expected = static_cast<double>(area) / cellPixels;
    const double share = static_cast<double>(fibres) / expected;
    // Written as a negated range test so that a share that is not a number also warns; two plain
    // comparisons would let it through.
    if (!(share >= kLowestCountShare && share <= kHighestCountShare)) {
        const QString message =
            QStringLiteral("%1 fibres detected where the bundle holds about %2 (%3 %): %4 bundle pixels at %5 "
                           "pixels per fibre (fibre pitch %6 by %7 pixels from the field of view); check the "
                           "field of view and the image")
                .arg(fibres)
                .arg(qRound64(expected))
                .arg(100.0 * share, 0, 'f', 0)
                .arg(area)
                .arg(cellPixels, 0, 'f', 1)
                .arg(3.3 / spacing[0], 0, 'f', 2)
                .arg(3.3 / spacing[1], 0, 'f', 2);
        QV_LOG_WARNING(geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_FIBERCOUNT"), message);
        warnings.push_back({QStringLiteral("CALIB_FIBERCOUNT"), message});
    }

    // Grey level of the pixel at a zero-based rank among the non-zero pixels, found by summing
    // bins upwards. With 1001 pixels, 0.01 gives rank 10, so the level returned is that of the
    // 11th darkest pixel. The scan starts at 1 because bin 0 is never filled. For q from 0 to 1
    // the rank stays below the total, so the value after the loop is not reached.
    auto percentile = [&](double q) {
        const std::uint64_t rank = static_cast<std::uint64_t>(q * static_cast<double>(area - 1));
        std::uint64_t seen = 0;
        for (std::size_t v = 1; v < histogram.size(); ++v) {
            seen += histogram[v];
            if (seen > rank)
                return static_cast<int>(v);
        }
        return 65535;
    };
    // The 1st and 99th percentiles are used rather than the extremes, so that a few hot or dark
    // pixels cannot feign a wide range.
    const int low = percentile(0.01), high = percentile(0.99);
    if (high - low < kLowestRangeInDomes * hDome) {
        const QString message =
            QStringLiteral("The bundle's usable range is %1 grey levels (1st percentile %2, 99th %3), below %4 times "
                           "the watershed's dome height %5: fibres may be lost; give the image at its full range")
                .arg(high - low)
                .arg(low)
                .arg(high)
                .arg(kLowestRangeInDomes)
                .arg(hDome);
        QV_LOG_WARNING(geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_LOWCONTRAST"), message);
        warnings.push_back({QStringLiteral("CALIB_LOWCONTRAST"), message});
    }
    return warnings;
}

// Shared exit of the gamma functions. As it never returns, the code after a call to it may rely on
// the tested condition being false, and the iteration loops need no result for the case of no
// convergence.
[[noreturn]] void gammaFailure(const char* message)
{
    throw BaseException(QString::fromLatin1(message), SOFTWARE, QStringLiteral("GAMMA_BADARGS"));
}

const int kItMax = 100;
const double kGeoCalibWorkerSTDEps = DBL_EPSILON;
const double kFpMin = DBL_MIN / DBL_EPSILON;

} // namespace

GeoCalibWorkerSTD::GeoCalibWorkerSTD(GeoCalib* parent) : GeoCalibWorker(parent) {}

GeoCalibWorkerSTD::~GeoCalibWorkerSTD() = default;

void GeoCalibWorkerSTD::initialization() { loadCalibrationSection(geoCalibWorkerSTDLogger(), QV_LOCATION); }

// Spreads the wanted number of working pixels over the field of view in its own aspect ratio: the
// two square roots are the working width and height, and their product is the wanted total. For
// 1000 by 1000 pixels over 330 by 330 µm there are about 11,547 fibres, hence 551,793 working
// pixels or 742.8 per side, and both factors come to about 1.346.
bool GeoCalibWorkerSTD::normalizeFactors(const itk::Size<2>& size, float pfx, float pfy, float& fx, float& fy)
{
    // The negated form also rejects values that are not numbers, which would otherwise pass into
    // the square roots.
    if (!(pfx > 0 && pfy > 0))
        return false;
    const float fibers = static_cast<float>(static_cast<double>(pfx) * static_cast<double>(pfy) / kFiberCellArea);
    const float pixels = fibers * kPixelsPerFiber;
    fx = static_cast<float>(size[0]) / std::sqrt(pixels * pfx / pfy);
    fy = static_cast<float>(size[1]) / std::sqrt(pixels * pfy / pfx);
    return true;
}

// Treats the bundle as a circle of diameter w crossed by horizontal lines pfy / 2 above and below
// its centre. Half the chord left there, turned into columns by sx, and half the rows give the
// angle at which the circle meets the cut. With w = 500, pfy = 300, 300 rows and sx = 1, the half
// chord is 200, the angle atan(150 / 200) = 0.644 and the limit 0.594.
bool GeoCalibWorkerSTD::refineAngleRange(float w, float pfy, unsigned long rows, double sx, double& limit)
{
    // A bundle no wider than the view is high would put zero or a negative number under the square
    // root.
    if (!(w > pfy))
        return false;
    const double alpha = std::atan((static_cast<double>(rows) / 2.0) / (std::sqrt(w * w / 4.0 - pfy * pfy / 4.0) / sx));
    // Stops a little short of the corners. A flat cut would shrink the range to almost nothing, so
    // 0.1 is the floor: an angle of 0.12 gives 0.1, not 0.07.
    limit = alpha - 0.05 > 0.1 ? alpha - 0.05 : 0.1;
    return true;
}

void GeoCalibWorkerSTD::calibrate()
{
    GeoCalib* parent = _myParent;
    parent->_prog.setReportStyleToDirect(0.01f);

    RawImage2DType* raw = parent->_rawFiber;
    if (!raw)
        QV_THROW(ProcessingException, geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_STD_NORAWIMAGE"),
                 QStringLiteral("No raw fiber image to calibrate"), QString());
    // Must come before the spacing is computed, which divides the field of view by the image size
    // and relies on usable values.
    requireProximalFov(geoCalibWorkerSTDLogger(), QV_LOCATION);
    // The new record has to exist before masking() runs, because masking() hands it the bundle
    // box. Clearing the flag keeps a result from an earlier run from passing as current if this
    // one throws.
    _calib = CalibGeoType::New();
    _calib->setRawFiberImage(raw);
    _calibAvailable = false;

    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    const itk::Size<2> size = raw->GetLargestPossibleRegion().GetSize();
    RawImage2DType::SpacingType spacing;
    spacing[0] = static_cast<double>(pfx) / static_cast<double>(size[0]);
    spacing[1] = static_cast<double>(pfy) / static_cast<double>(size[1]);

    if (geoCalibWorkerSTDSettings()._value_masking != 0)
        masking();
    parent->_prog.reportPercent(0.01f);

    FiberDetectorFilterType::Pointer detector = FiberDetectorFilterType::New();
    float fx, fy;
    // When no factors can be derived, the detector keeps the ones it already has.
    if (normalizeFactors(size, pfx, pfy, fx, fy))
        detector->SetNormalizeFactors(fx, fy);

    LabelImage2DType::Pointer components, zoomed;
    FiberMeshType::Pointer mesh;
    {
        // The block ends the watch before the progress style is changed below, while the detector,
        // declared outside it, is still alive.
        FilterWatch watch(parent->_prog, detector, 0.99f, 5);
        // The spacing is set on the parent's own image, so it stays changed after the calibration,
        // as do the blanked pixels.
        raw->SetSpacing(spacing);
        detector->SetCalibrationImage(raw);
        detector->Update();
        components = detector->GetComponentImage();
        mesh = detector->GetOutput();
        // Cuts the mesh loose from the detector, so that later pipeline updates of the detector no
        // longer alter the mesh stored in the record.
        mesh->DisconnectPipeline();
        zoomed = detector->GetZoomedLabelImage();
    }
    parent->_prog.setReportStyleToDirect(1.0f);

    _calib->setFiberMapping(components);
    _calib->setRawRasterFiberContinuousIndexesMesh(mesh);

    // A mesh without a point container counts as zero fibres.
    const std::size_t n = mesh->GetPoints() ? mesh->GetNumberOfPoints() : 0;
    QV_LOG_INFO(geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_STD_NBFIBERS"),
                QStringLiteral("nbFibersDetected=[%1]").arg(n));
    // Runs before the test for too few fibres, so that the warnings, which may explain the
    // failure, are logged even when the calibration then throws.
    _calib->_warnings = plausibilityWarnings(raw, n, spacing, geoCalibWorkerSTDSettings()._value_h_dome_watershed);
    if (n <= 1)
        QV_THROW(ProcessingException, geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_STD_NOFIBERS"),
                 QStringLiteral("No fibers detected, only one region associated to the background)"), QString());

    if (geoCalibWorkerSTDSettings()._value_measure_confidence != 0) {
        // The detector keeps no zoomed labels unless it measures a confidence itself: grade
        // the component labels then.
        ConfidenceCalculator<LabelImage2DType> confidence(zoomed ? zoomed.GetPointer() : components.GetPointer(),
                                                          parent->_paramFile.toLocal8Bit().constData());
        // The calculator's two flags tell whether its image and rate exist already; each is
        // computed here only if it does not.
        if (!confidence._confImgCreated)
            confidence.createFiberConfidenceImage(size);
        parent->_confImage = confidence._confImg;
        if (!confidence._confidenceComputed)
            confidence.computeFiberConfidence();
        parent->_confRate = confidence._fiberConfidence;
        QV_LOG_INFO(geoCalibWorkerSTDLogger(), IMPROCESS, QStringLiteral("CALIB_STD_CONFIDENCERATE"),
                    QStringLiteral("confidenceRate=[%1 %]").arg(100.0 * static_cast<double>(parent->_confRate)));
    } else {
        // Clears the grade of an earlier run, which would otherwise appear to belong to this
        // calibration.
        parent->_confImage = nullptr;
        parent->_confRate = 0.f;
    }

    parent->_prog.reportPercent(1.0f);
    _calibAvailable = true;
}

void GeoCalibWorkerSTD::masking()
{
    GeoCalib* parent = _myParent;
    // The setting is tested again because this method is public and can be called without going
    // through calibrate().
    if (!parent->_bboxIsValid || !parent->_bbox || geoCalibWorkerSTDSettings()._value_masking == 0)
        return;
    RawImage2DType* raw = parent->_rawFiber;

    const BundleBoxType* box = parent->_bbox;
    BundleBoxType::PointType lo = box->GetMinimum(), hi = box->GetMaximum();
    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    const RawImage2DType::RegionType region = raw->GetLargestPossibleRegion();
    const itk::Size<2> size = region.GetSize();
    // Converts the box, given in pixels, to micrometres: a box 800 pixels wide over 1000 columns
    // showing 400 µm is 320 µm wide.
    const double sx = static_cast<double>(pfx) / static_cast<double>(size[0]);
    const double sy = static_cast<double>(pfy) / static_cast<double>(size[1]);

    const float w = static_cast<float>((hi[0] - lo[0]) * sx);
    // The refit is skipped for a much wider box: with a view 400 µm wide, the box must be narrower
    // than 420 µm.
    if (geoCalibWorkerSTDSettings()._value_refine_masking != 0 && 1.05 * pfx > w) {
        typedef FiberBundleBoundingBoxFilter<RawPixelType> FinderType;
        FinderType::Pointer finder = FinderType::New();
        finder->SetRefineRadius(true);
        finder->SetCorrectDistortions(true);
        finder->SetConstrainRadius(true);
        double limit = 0.0;
        if (refineAngleRange(w, pfy, size[1], sx, limit)) {
            finder->SetAngleStep(0.05);
            finder->SetAngleStart(-limit);
            finder->SetAngleEnd(limit);
        }
        finder->SetExpectedRadius(w / 2.0);
        finder->SetOuterRadius(1000000.0);
        finder->SetInput(raw);
        if (geoCalibWorkerSTDLogger()->isDebugEnabled())
            finder->SetDebugOutputFileName(QStringLiteral("%1/refine_centering.png")
                                               .arg(Env::getQVar("QVLUMORA_WRITE"))
                                               .toLocal8Bit()
                                               .constData());
        // The box and its corners are replaced only after a successful fit that returned a box. A
        // processing exception is logged and leaves the given ones in use; exceptions of other
        // types pass on to the caller.
        try {
            finder->UpdateLargestPossibleRegion();
            if (BundleBoxType* refined = finder->GetUndistortedBoundingBox()) {
                parent->_bbox = refined;
                parent->_bboxIsValid = true;
                box = refined;
                lo = box->GetMinimum();
                hi = box->GetMaximum();
                QV_LOG_INFO(geoCalibWorkerSTDLogger(), IMPROCESS, QString(),
                            QStringLiteral("Refine bbox: [%1,%2], [%3,%4]")
                                .arg(static_cast<double>(lo[0]))
                                .arg(static_cast<double>(lo[1]))
                                .arg(static_cast<double>(hi[0]))
                                .arg(static_cast<double>(hi[1])));
            }
        } catch (const ProcessingException& e) {
            QV_LOG_ERROR(geoCalibWorkerSTDLogger(), SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(e.catchLogStr(false)));
        }
    }
    // There is no record yet if this method is called before calibrate(). The record receives the
    // box in pixels, unlike the mask source below, which works in micrometres.
    if (_calib)
        _calib->setBundleBoundingBox(box);

    BundleBoxType::Pointer umBox = BundleBoxType::New();
    BundleBoxType::PointType umLo, umHi;
    umLo[0] = static_cast<float>(lo[0] * sx);
    umLo[1] = static_cast<float>(lo[1] * sy);
    umHi[0] = static_cast<float>(hi[0] * sx);
    umHi[1] = static_cast<float>(hi[1] * sy);
    umBox->SetMinimum(umLo);
    umBox->SetMaximum(umHi);

    GeoCalibWorkerSTDMaskSourceType::Pointer mask = GeoCalibWorkerSTDMaskSourceType::New();
    mask->SetBoundingBox(umBox);
    mask->SetIn(1);
    mask->SetOut(0);
    // The mask has the raw image's size in pixels, so that the two buffers can be walked with one
    // index below.
    const itk::SizeValueType maskSize[2] = {size[0], size[1]};
    mask->SetSize(maskSize);
    const double maskSpacing[2] = {sx, sy};
    mask->SetSpacing(maskSpacing);
    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    // With a valid distortion model the mask is generated through its transform, whose grid
    // spacing is set to the mask's own micrometre pitch.
    if (disto->isValid()) {
        DistoTransform<double, 2>::Pointer transform =
            disto->getDirectTransform<double>(region, raw->GetSpacing(), raw->GetOrigin());
        DistoTransform<double, 2>::GridArrayType grid;
        grid[0] = sx;
        grid[1] = sy;
        transform->SetGridSpacing(grid);
        mask->SetTransform(transform);
    }
    mask->UpdateLargestPossibleRegion();
    RawImage2DType::Pointer maskImage = mask->GetOutput();
    maskImage->DisconnectPipeline();

    // Both images are buffered whole, row by row, over the same size.
    const RawPixelType* m = maskImage->GetBufferPointer();
    RawPixelType* p = raw->GetBufferPointer();
    for (std::size_t i = 0, count = region.GetNumberOfPixels(); i < count; ++i)
        if (m[i] == 0)
            p[i] = 0;
}

// The series adds one coefficient over x + 1, x + 2 and so on up to x + 6, as y is raised before
// each division. The final division by x steps from Γ(x + 1) back to Γ(x). For x = 1 the sum is
// about 16.01 and tmp about 3.692, which cancel to ln Γ(1) = 0.
double gammln(double x)
{
    static const double cof[6] = {76.18009172947146,  -86.50532032941677,    24.01409824083091,
                                  -1.231739572450155, 0.1208650973866179e-2, -0.5395239384953e-5};
    double y = x;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (double c : cof)
        ser += c / ++y;
    return -tmp + std::log(2.5066282746310005 * ser / x);
}

// Sums 1/a + x/(a(a+1)) + x²/(a(a+1)(a+2)) and so on, each term made from the one before, then
// scales by e^-x · x^a / Γ(a). For a = 1 and x = 1 the sum is e - 1 = 1.718 and the result 0.632.
// gln returns ln Γ(a) as a by-product.
void gser(double& gamser, double a, double x, double& gln)
{
    gln = gammln(a);
    // Zero is answered directly, because the scaling below would take its logarithm.
    if (x <= 0.0) {
        if (x < 0.0)
            gammaFailure("x is less than 0 in routine gser");
        gamser = 0.0;
        return;
    }
    double ap = a;
    double del = 1.0 / a, sum = del;
    for (int n = 1; n <= kItMax; ++n) {
        ap += 1.0;
        del *= x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * kGeoCalibWorkerSTDEps) {
            gamser = sum * std::exp(-x + a * std::log(x) - gln);
            return;
        }
    }
    gammaFailure("a too large, ITMAX too small in routine gser");
}

// Evaluates the fraction from the front by the modified Lentz method: c and d carry the ratios of
// successive numerators and denominators, and h is the running product. For a = 1 the first pass
// has an = 0 and a factor of 1, so it stops at h = 1 / x and yields e^-x. The callers below come
// here with x >= a + 1, so the first b is at least 2 and its reciprocal is finite.
void gcf(double& gammcf, double a, double x, double& gln)
{
    gln = gammln(a);
    double b = x + 1.0 - a;
    double c = 1.0 / kFpMin;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= kItMax; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // A denominator that cancels to almost zero is replaced by the tiny constant, which lets
        // the recurrence carry on instead of dividing by zero.
        if (std::fabs(d) < kFpMin)
            d = kFpMin;
        c = b + an / c;
        if (std::fabs(c) < kFpMin)
            c = kFpMin;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) <= kGeoCalibWorkerSTDEps) {
            gammcf = std::exp(-x + a * std::log(x) - gln) * h;
            return;
        }
    }
    gammaFailure("a too large, ITMAX too small in routine gcf");
}

// Picks the expansion that converges quickly for the arguments: the series below a + 1, the
// continued fraction from there on. The fraction gives the complement, so it is subtracted from 1:
// for a = 1 and x = 3 it yields 0.0498 and the result is 0.9502.
double gammp(double a, double x)
{
    if (x < 0.0 || a <= 0.0)
        gammaFailure("Invalid arguments in routine gammp");
    double g, gln;
    if (x < a + 1.0) {
        gser(g, a, x, gln);
        return g;
    }
    gcf(g, a, x, gln);
    return 1.0 - g;
}

// Mirror of gammp with the same switch at a + 1, except that here the series result is the one to
// subtract: a = 1 and x = 1 give 1 - 0.632 = 0.368.
double gammq(double a, double x)
{
    if (x < 0.0 || a <= 0.0)
        gammaFailure("Invalid arguments in routine gammq");
    double g, gln;
    if (x < a + 1.0) {
        gser(g, a, x, gln);
        return 1.0 - g;
    }
    gcf(g, a, x, gln);
    return g;
}

} // namespace qv
