/*
 * Fits a known calibration to a new raw fibre image. calibrate() checks settings and inputs, then
 * registerBaseCal() finds a rigid motion by exhaustive search, refines it by block matching and
 * has masking() settle the bundle box and mask; transformBaseCal() then carries the base centres
 * over and renders the labels. The steps hand results on through members: _affine and _poly lead
 * from the new image to the base, _affinei and _polyi lead back. These transforms work in
 * micrometres, boxes and stored meshes in raw pixels, so the pixel spacing converts between them.
 */
#include <libprobefit/geocalibworkerauto.h>

#include <libbasics/processingexception.h>
#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/fastimagewriting.h>
#include <libimagecore/meshtoimagemosaicfilter.h>
#include <libimagecore/threadingguards.h>
#include <libitkextras/itkBSplineDeformableTransform2D.h>
#include <libitkextras/itkBundleMaskFromBBox.h>
#include <libitkextras/itkCompositionTransform.h>
#include <libitkextras/itkDistanceMapImageFilter.h>
#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>
#include <libitkextras/itkTpsTransform.h>
#include <libjournal/logthrow.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/fiberbundleboundingboxfilter.h>
#include <libprobefit/geocalib.h>
#include <libprobefit/geocalibworkerstd.h>
#include <libsettings/env.h>

#include <itkBSplineDecompositionImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkIdentityTransform.h>
#include <itkImageDuplicator.h>
#include <itkResampleImageFilter.h>
#include <itkTransformMeshFilter.h>

#include <QFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <memory>
#include <type_traits>

namespace qv {

namespace {

Logger* geoCalibWorkerAUTOLogger()
{
    // The function-local static looks the logger up at the first call and keeps the pointer for
    // the later ones.
    static Logger* const log = Logger::logger("calibration.autocalib");
    return log;
}

static_assert(std::is_same<FiberMeshType, MeshToImageMosaicMeshType>::value,
              "the label image is rendered from the calibration's own centre mesh");

const AutocalConfiguration& settings() { return calibrationConfig().autocal; }

typedef GeoCalibWorkerAUTO::FloatImage2DType FloatImage2DType;
typedef itk::Vector<double, 2> SpacingType;
typedef itk::Point<double, 2> OriginType;
// Linear interpolation serves the rigid search only; the pictures built by resample() use a cubic
// B-spline.
typedef itk::LinearInterpolateImageFunction<FloatImage2DType, float> SearchInterpolatorType;
typedef BlockMatchingMSTransform<FloatImage2DType, FloatImage2DType, float> MatcherType;
typedef itk::TpsTransform<double, itk::TpsKernel, 2u, 2u> TpsType;
typedef itk::Image<double, 2u> CoefficientImageType;
typedef itk::BSplineDecompositionImageFilter<FloatImage2DType, CoefficientImageType> DecompositionType;
typedef itk::BundleMaskFromBBox<RawImage2DType> MaskSourceType;

const double kGeoCalibWorkerAUTOPi = 3.141592653589793;

double elapsedMs(std::clock_t since)
{
    // clock() counts processor time by the C standard, so a step that runs on several threads can
    // show more than the time that passed on the wall.
    return static_cast<double>(std::clock() - since) * 1000.0 / static_cast<double>(CLOCKS_PER_SEC);
}

void logDebugTime(const char* what, std::clock_t since)
{
    if (geoCalibWorkerAUTOLogger()->isDebugEnabled())
        QV_LOG_DEBUG(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                     QStringLiteral("%1: %2 ms").arg(QString::fromLatin1(what)).arg(elapsedMs(since)));
}

// An unset writable folder would put the files at the filesystem root.
QString writableFolder()
{
    const QString folder = Env::getQVar("QVLUMORA_WRITE");
    if (folder.isEmpty())
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), CONFIG, QStringLiteral("AUTOCALIB_NOWRITEFOLDER"),
                 QStringLiteral("The writable folder QVLUMORA_WRITE is not set: the automatic calibration cannot "
                                "write its files"),
                 QString());
    return folder;
}

std::string writablePath(const char* name)
{
    // Goes through writableFolder(), so it throws when the folder is unset. encodeName() gives the
    // 8-bit form that the platform's file functions expect.
    return QFile::encodeName(writableFolder() + QLatin1Char('/') + QString::fromLatin1(name)).toStdString();
}

// Debug pictures, only when the logger is at debug level.
template <class TImage>
void debugWrite(const TImage* image, const char* name)
{
    // Below debug level the path is never built, so an unset writable folder raises nothing here.
    // At debug level it ends the calibration with AUTOCALIB_NOWRITEFOLDER.
    if (geoCalibWorkerAUTOLogger()->isDebugEnabled())
        writeCastShort(image, writablePath(name));
}

// rint(2v + 0.5) halved toward minus infinity: nearest integer, halves upward.
long roundHalfUp(double v) { return static_cast<long>(std::floor(std::rint(2.0 * v + 0.5) / 2.0)); }

// `input` through `transform` onto size × spacing from origin, cubic B-spline interpolation,
// 0 where the transformed point leaves the input.
template <class TIn, class TOut>
typename TOut::Pointer resample(const TIn* input, const itk::Transform<float, 2u, 2u>* transform,
                                const itk::Size<2>& size, const SpacingType& spacing, const OriginType& origin)
{
    typedef itk::ResampleImageFilter<TIn, TOut, float> ResampleType;
    typename ResampleType::Pointer filter = ResampleType::New();
    filter->SetInput(input);
    // The filter walks the output pixels and asks the transform where each one lies in the input.
    // `transform` must therefore lead from output points to input points, the opposite of the way
    // the picture seems to move. The points are physical ones, so the spacing of `input` must be
    // right before the call.
    filter->SetTransform(transform);
    filter->SetInterpolator(itk::FastBSplineInterpolateImageFunction<TIn, float>::New());
    filter->SetSize(size);
    filter->SetOutputSpacing(spacing);
    filter->SetOutputOrigin(origin);
    filter->SetDefaultPixelValue(0);
    filter->UpdateLargestPossibleRegion();
    typename TOut::Pointer out = filter->GetOutput();
    // Detached from the filter, the result can outlive it, and a later update of the result does
    // not run the resampling again.
    out->DisconnectPipeline();
    return out;
}

// Puts a record's value back when the check ends, whichever way.
class RestoreStandardKeys
{
public:
    // Each key is read and stored before it is set to 1, so the destructor knows the earlier
    // value. The keys must differ: a repeated one would be stored a second time as 1 and put back
    // to that.
    RestoreStandardKeys(StandardConfiguration& record, std::initializer_list<const char*> keys) : _record(record)
    {
        for (const char* key : keys) {
            int value = 0;
            _record.get(QString::fromLatin1(key), value);
            _saved.emplace_back(QString::fromLatin1(key), value);
            _record.set(QString::fromLatin1(key), 1);
        }
    }
    ~RestoreStandardKeys()
    {
        for (const auto& kv : _saved)
            _record.set(kv.first, kv.second);
    }
    // A copy would put the same values back a second time, at the end of its own life.
    RestoreStandardKeys(const RestoreStandardKeys&) = delete;
    RestoreStandardKeys& operator=(const RestoreStandardKeys&) = delete;

private:
    // Held by reference: the record must outlive this object.
    StandardConfiguration& _record;
    std::vector<std::pair<QString, int>> _saved;
};

void validateAngles(float minAngle, float maxAngle, float step)
{
    // Written as negations so that NaN is refused too, since a comparison with NaN is false. Equal
    // angles pass; splitAngleRange() then returns ranges that hold just that one angle.
    if (!(step > 0.f) || !(minAngle <= maxAngle))
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), CONFIG, QStringLiteral("AUTOCALIBANGLES"),
                 QStringLiteral("Invalid rigid search angles: min_angle=%1, max_angle=%2, angle_step=%3 (a positive "
                                "step and min_angle <= max_angle are required)")
                     .arg(static_cast<double>(minAngle))
                     .arg(static_cast<double>(maxAngle))
                     .arg(static_cast<double>(step)),
                 QString());
}

} // namespace

GeoCalibWorkerAUTO::GeoCalibWorkerAUTO(GeoCalib* parent) : GeoCalibWorkerREG(parent) {}

// Released in reverse order of declaration: the mask and transforms, then the base
// calibration and the record (in the bases).
GeoCalibWorkerAUTO::~GeoCalibWorkerAUTO() = default;

// Loads the configuration section and nothing else. The inputs are looked at when calibrate()
// runs, so they may be set on the parent after this call.
void GeoCalibWorkerAUTO::initialization() { loadCalibrationSection(geoCalibWorkerAUTOLogger(), QV_LOCATION); }

// Decides both the number of threads of the rigid search and the number of ranges its angles are
// cut into.
int GeoCalibWorkerAUTO::searchThreadCount() const { return QThread::idealThreadCount(); }

// Reports the first input that is missing, base calibration before parent, and tests the field of
// view last. It changes nothing, so calibrate() can call it while the previous record is still in
// place.
void GeoCalibWorkerAUTO::_requireInputs() const
{
    const GeoCalib* parent = _myParent;
    const char* missing = nullptr;
    if (!_baseCal || !_baseCal->_fiber)
        missing = "base calibration raw image";
    else if (!_baseCal->getBundleBoundingBox())
        missing = "base calibration bundle box";
    else if (!parent->_rawFiber)
        missing = "raw fiber image";
    else if (!parent->_bboxIsValid || !parent->_bbox)
        missing = "valid bundle box";
    if (missing)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                 QStringLiteral("Automatic calibration without %1").arg(QString::fromLatin1(missing)), QString());
    requireProximalFov(geoCalibWorkerAUTOLogger(), QV_LOCATION);
}

void GeoCalibWorkerAUTO::calibrate()
{
    // Cleared first: a run that ends in an exception leaves no calibration marked as available,
    // and getCalibData() starts over.
    _calibAvailable = false;
    // Refusals that need no work come first.
    const AutocalConfiguration& config = settings();
    validateAngles(config.exsearch._value_min_angle, config.exsearch._value_max_angle,
                   config.exsearch._value_angle_step);
    // Called for its exception alone. masking() and checkRegistration() write files, and this
    // refuses an unset folder before the search and the block matching have run.
    if (config._value_masking_mode != 0 || config._value_check_registration)
        writableFolder();
    _requireInputs();

    // The order matters from here. registerBaseCal() needs the new record to store the resampled
    // image, and it leaves the transforms, the mask and the final box that transformBaseCal()
    // reads. checkRegistration() compares the centres that transformBaseCal() has put on the
    // record.
    _calib = CalibGeoType::New();
    registerBaseCal();
    transformBaseCal();
    if (config._value_check_registration)
        checkRegistration();
    // Set last, so an exception in the optional check leaves the calibration unavailable as well.
    _calibAvailable = true;
}

// Cuts the angles into n ranges of about equal width whose inner bounds lie on whole steps from
// minAngle. Each bound is the first step at or past the equal share, and the next range starts on
// it. For -10 to 10, step 3 and n = 2 the share is 10: the first range steps through -10, -7, -4,
// -1 and ends at 2, the second goes on to 5, 8 and 11, which is clipped to 10. The result is [-10,
// 2] and [2, 10].
std::vector<GeoCalibWorkerAUTO::AngleRange> GeoCalibWorkerAUTO::splitAngleRange(float minAngle, float maxAngle,
                                                                                float step, unsigned int n)
{
    validateAngles(minAngle, maxAngle, step);
    std::vector<AngleRange> ranges;
    // Without a thread there is no range, and the division by n below is not reached.
    if (n == 0)
        return ranges;
    ranges.reserve(n);
    const float chunk = (maxAngle - minAngle) / static_cast<float>(n);
    float first = minAngle;
    for (unsigned int k = 1; k <= n; ++k) {
        const float limit = minAngle + static_cast<float>(k) * chunk;
        float e = first;
        while (limit > e)
            e = e + step;
        // Once maxAngle is reached, the remaining ranges shrink to that angle, so n entries are
        // still returned: a step of 30 over -10 to 10 with n = 2 gives [-10, 10] and [10, 10].
        const float last = e <= maxAngle ? e : maxAngle;
        ranges.push_back(AngleRange {first, last});
        first = last;
    }
    return ranges;
}

// Side of a window that holds a square of `win` pixels turned by the largest search angle: the
// turned square needs win * (sin + cos), and 5 percent is added. For win = 100 and angles from -10
// to 10 this is 100 * (0.1736 + 0.9848) * 1.05 = 121.6, and 2 * floor(60.8 + 0.5) = 122. The
// result is even because registerBaseCal() places the window by its half.
int GeoCalibWorkerAUTO::fixedWindowSize(int win, float minAngle, float maxAngle)
{
    const double theta = static_cast<double>(std::max(std::fabs(minAngle), std::fabs(maxAngle))) / 180.0 * kGeoCalibWorkerAUTOPi;
    const double x = static_cast<double>(win) * (std::sin(theta) + std::cos(theta)) * 1.05;
    return 2 * static_cast<int>(std::floor(x / 2.0 + 0.5));
}

// Share of the field of view that a round, centred bundle leaves dark, used as the share of blocks
// expected to be black. When pfy exceeds the diameter it is the field less the disc, over the
// field: a diameter of 100 in a field of 200 x 200 gives (40000 - 7854) / 40000 = 0.80.
// tpsRegistration() corrects its measured rates with it.
float GeoCalibWorkerAUTO::expectedBlackBlockRate(float diameter, float pfx, float pfy)
{
    const double r = static_cast<double>(diameter) / 2.0;
    const double a = static_cast<double>(pfx) * static_cast<double>(pfy);
    const double disc = kGeoCalibWorkerAUTOPi * r * r;
    if (pfy > diameter)
        return static_cast<float>((a - disc) / a);
    // Reached only with pfy <= diameter. A disc of larger area than the field is taken to fill it,
    // so no black block is expected. Further down h / r is at most 1, which keeps acos() defined.
    if (disc > a)
        return 0.f;
    const double h = static_cast<double>(pfy) / 2.0;
    const double phi = 2.0 * std::acos(h / r);
    const double t = 2.0 * h * std::sqrt(r * r - h * h);
    const double cap = phi * r * r - t;
    return static_cast<float>((a - (disc - 2.0 * cap)) / a);
}

// Lays out spline nodes every gridSize pixels, with a ring of extra nodes so that the spline is
// also defined around the image. For a size of 700, a block of 50 and a grid of 20: blocks =
// ceil(2.5) = 3, k = 4, ring = 10 and the size is 35 + 1 + 10 = 46 nodes. They start 4 * 20 = 80
// pixels before 0 and end at -80 + 45 * 20 = 820. Sizes are counted in pixels, spacing and origin
// are physical.
GeoCalibWorkerAUTO::SplineGrid GeoCalibWorkerAUTO::splineGrid(const itk::Size<2>& movSize,
                                                              const itk::Vector<double, 2>& spacing, int blockSize,
                                                              int gridSize)
{
    const double g = static_cast<double>(gridSize);
    const long blocks = static_cast<long>(std::ceil(static_cast<double>(blockSize) / g));
    SplineGrid grid;
    grid.k = blocks + 1;
    grid.ring = 2 * blocks + 4;
    for (unsigned int d = 0; d < 2; ++d) {
        grid.size[d] = static_cast<itk::SizeValueType>(std::floor(static_cast<double>(movSize[d]) / g)) + 1 + grid.ring;
        grid.spacing[d] = g * spacing[d];
        grid.origin[d] = -static_cast<double>(grid.k) * g * spacing[d];
    }
    return grid;
}

float GeoCalibWorkerAUTO::_rigidRegistration(FloatImage2DType* fixed, FloatImage2DType* moving, float& angle, float& tx,
                                             float& ty)
{
    // A negative count would become a huge one in the casts to unsigned below; 0 simply gives no
    // range.
    const int threads = std::max(0, searchThreadCount());
    QV_LOG_DEBUG(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                 QStringLiteral("Performing rigid registration with %1 threads").arg(threads));
    const ExsearchConfiguration& search = settings().exsearch;
    const std::vector<AngleRange> ranges = splitAngleRange(
        search._value_min_angle, search._value_max_angle, search._value_angle_step, static_cast<unsigned int>(threads));
    const unsigned int win = static_cast<unsigned int>(settings()._value_win_fix_rigid);

    std::vector<std::pair<float, float>> bounds;
    bounds.reserve(ranges.size());
    for (const AngleRange& r : ranges)
        bounds.emplace_back(r.first, r.last);
    // Each range as one search thread would search it, on the task pool's threads.
    const std::vector<ExhaustiveSearchResult> found = exhaustiveSearch<SearchInterpolatorType>(
        fixed, moving, bounds, search._value_angle_step, win, static_cast<unsigned int>(threads));
    // The comparison is strict, so equal scores keep the earlier range. Neighbouring ranges share
    // a bound, and the same match found twice changes nothing. When no score exceeds -1, angle, tx
    // and ty keep the values the caller gave them and -1 is returned.
    float best = -1.f;
    for (const ExhaustiveSearchResult& r : found) {
        if (r.corr > best) {
            best = r.corr;
            angle = r.angle;
            tx = r.tx;
            ty = r.ty;
        }
    }
    return best;
}

void GeoCalibWorkerAUTO::registerBaseCal()
{
    // Checked here too, since the base class declares this method public and it can be called
    // without calibrate().
    _requireInputs();
    const std::clock_t t0 = std::clock();
    GeoCalib* parent = _myParent;
    Progressor& prog = parent->_prog;
    prog.reset();
    prog._verbose = false;
    prog.setReportStyleToDirect(1.0f);

    const AutocalConfiguration& config = settings();
    RawImage2DType* raw = parent->_rawFiber;
    RawImage2DType* base = _baseCal->_fiber;
    const itk::Size<2> size = raw->GetLargestPossibleRegion().GetSize();
    const itk::Size<2> baseSize = base->GetLargestPossibleRegion().GetSize();
    const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
    const long hm = static_cast<long>(baseSize[1]);
    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    SpacingType s;
    s[0] = static_cast<double>(pfx) / static_cast<double>(w);
    s[1] = static_cast<double>(pfy) / static_cast<double>(h);
    // Micrometres per pixel: a field of 600 over 1200 pixels gives 0.5. It is stored on the
    // parent's own image, because resampling finds its positions in the input through the input's
    // spacing.
    raw->SetSpacing(s);
    // The base image keeps its own spacing, so the two images may differ in pixel size; positions
    // in them are matched in micrometres.
    const SpacingType sm = base->GetSpacing();

    // Windows must fit in the new image before any work.
    const int winF = fixedWindowSize(config._value_win_fix_rigid, config.exsearch._value_min_angle,
                                     config.exsearch._value_max_angle);
    const long halfF = winF / 2;
    // Further down the window's centre is clamped between halfF and w - halfF - 2, and this
    // refusal ensures that the lower limit does not pass the upper one. A fixed window of 122 has
    // halfF = 61 and needs w >= 124 and h >= 122.
    if (config._value_win_fix_rigid <= 0 || config._value_win_mov_rigid <= 0 || winF > h || w - halfF - 2 < halfF)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), CONFIG, QStringLiteral("AUTOCALIBWINDOW"),
                 QStringLiteral("Rigid search windows do not fit the raw image: win_fix_rigid=%1 (fixed window %2), "
                                "win_mov_rigid=%3, image %4 x %5")
                     .arg(config._value_win_fix_rigid)
                     .arg(winF)
                     .arg(config._value_win_mov_rigid)
                     .arg(w)
                     .arg(h),
                 QString());

    // Distortion correction of the new image.
    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    const RawImage2DType::RegionType region = raw->GetLargestPossibleRegion();
    DistoTransform<float, 2>::Pointer reverse = disto->getReverseTransform<float>(region, s, raw->GetOrigin());
    // `reverse` leads from a corrected point to its place in the raw image, which is the direction
    // resample() asks for. Search and matching then work on the corrected picture; the direct
    // transform at the end of this method brings the distortion back.
    FloatImage2DType::Pointer corrected =
        resample<RawImage2DType, FloatImage2DType>(raw, reverse, size, s, raw->GetOrigin());
    prog.reportPercent(0.07f);
    logDebugTime("Distortion correction time", t0);
    const std::clock_t t1 = std::clock();
    debugWrite(corrected.GetPointer(), "autocalib_fix_distocorrected.zrv");

    // Moving window: centred on the base bundle horizontally, on the base image vertically.
    const BundleBoxType* baseBox = _baseCal->getBundleBoundingBox();
    // The box is in raw pixels of the base, so its centre is scaled by sm. The window itself is
    // sampled at the new image's spacing s, so one pixel is the same length in both windows. For
    // cmx = 300, sm = s = 1 and winM = 101 the origin is 300 - 50 = 250, and the samples run from
    // 250 to 350.
    const double cmx = 0.5 * (static_cast<double>(baseBox->GetMinimum()[0]) + baseBox->GetMaximum()[0]);
    const long winM = config._value_win_mov_rigid;
    OriginType o;
    o[0] = cmx * sm[0] - 0.5 * static_cast<double>(winM - 1) * s[0];
    o[1] = 0.5 * (static_cast<double>(hm - 1) * sm[1] - static_cast<double>(winM - 1) * s[1]);
    FloatImage2DType::Pointer movingWindow;
    {
        typedef itk::IdentityTransform<float, 2> IdentityType;
        IdentityType::Pointer identity = IdentityType::New();
        const itk::Size<2> winSize = {{static_cast<itk::SizeValueType>(winM), static_cast<itk::SizeValueType>(winM)}};
        movingWindow = resample<RawImage2DType, FloatImage2DType>(base, identity, winSize, s, o);
        // From here on the window starts at 0. Its place in the base image comes back through cmx
        // and hm in the translation computed after the search.
        movingWindow->SetOrigin(OriginType());
    }
    debugWrite(movingWindow.GetPointer(), "autocalib_mov_win_rigid.zrv");

    // Fixed window: centred on the new bundle horizontally, kept inside the image.
    const BundleBoxType* box = parent->_bbox;
    const float f = std::floor(0.5f * (box->GetMaximum()[0] + box->GetMinimum()[0]));
    // c is a whole number, so ceil(c + 0.5) is c + 1 and the crop starts at c + 1 - halfF. For w =
    // 600, winF = 122 and a box from 100 to 501, f is floor(300.5) = 300, within the limits 61 and
    // 537, and the crop covers columns 240 to 361. Their middle is 300.5, the c + 0.5 that is kept
    // in xc as the centre of rotation.
    const float c = std::min(std::max(static_cast<float>(halfF), f), static_cast<float>(w - halfF - 2));
    FloatImage2DType::Pointer fixedWindow;
    {
        FloatImage2DType::RegionType crop;
        crop.SetIndex(0, static_cast<long>(std::ceil(c + 0.5f)) - halfF);
        crop.SetIndex(1, static_cast<long>(static_cast<unsigned long>(h - winF) / 2u));
        crop.SetSize(0, static_cast<itk::SizeValueType>(winF));
        crop.SetSize(1, static_cast<itk::SizeValueType>(winF));
        typedef itk::ExtractImageFilter<FloatImage2DType, FloatImage2DType> ExtractType;
        ExtractType::Pointer extract = ExtractType::New();
        extract->SetInput(corrected);
        extract->SetExtractionRegion(crop);
        extract->SetDirectionCollapseToIdentity();
        extract->Update();
        fixedWindow = extract->GetOutput();
        fixedWindow->DisconnectPipeline();
        FloatImage2DType::RegionType atZero(crop.GetSize());
        // The extracted picture still carries the indexes of its source. Only the region is
        // renumbered to start at 0; the size is the same, so the pixel buffer stays as it is.
        fixedWindow->SetRegions(atZero);
        // Extraction narrowed the requested region of `corrected` to the crop. Block matching
        // takes the whole picture, so the region is widened again.
        corrected->SetRequestedRegionToLargestPossibleRegion();
        corrected->SetBufferedRegion(corrected->GetLargestPossibleRegion());
    }
    prog.reportPercent(0.12f);
    logDebugTime("Cropping time", t1);
    const std::clock_t t2 = std::clock();
    debugWrite(fixedWindow.GetPointer(), "autocalib_fix_win_rigid.zrv");
    const double xc = static_cast<double>(c) + 0.5;

    float angleB = 0.f, tx = 0.f, ty = 0.f;
    const float corrB = _rigidRegistration(fixedWindow, movingWindow, angleB, tx, ty);
    logDebugTime("Exhausive search time", t2);
    const std::clock_t t3 = std::clock();
    prog.reportPercent(0.3f);
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Rigid Trans corr = %1 angle = %2,t=[%3; %4]")
                    .arg(static_cast<double>(corrB))
                    .arg(static_cast<double>(angleB))
                    .arg(static_cast<double>(tx))
                    .arg(static_cast<double>(ty)));
    // A search without a result arrives here as -1 and is refused by any threshold above that. A
    // correlation equal to the threshold passes.
    if (config.exsearch._value_corr_thresh > corrB)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIBEXSEARCH"),
                 QStringLiteral("Exhaustive rigid transfo search failed, correlation too low"), QString());

    // The angle of the search and that of the resampling transform have opposite signs, so the
    // sign changes together with the unit: 5 degrees become -0.0873 radians.
    const double angle = -static_cast<double>(angleB) / 180.0 * kGeoCalibWorkerAUTOPi;
    RigidTransformType::Pointer rigid = RigidTransformType::New();
    if (geoCalibWorkerAUTOLogger()->isDebugEnabled()) {
        // This setting, in window coordinates, serves the debug picture alone. Angle, centre and
        // translation are all set again below for the full images.
        const long d = (winM - winF) / 2;
        const itk::Size<2> fixSize = fixedWindow->GetLargestPossibleRegion().GetSize();
        rigid->SetAngle(static_cast<float>(angle));
        RigidTransformType::InputPointType centre;
        centre[0] = static_cast<float>(static_cast<double>(fixSize[0] - 1) * s[0] * 0.5);
        centre[1] = static_cast<float>(static_cast<double>(fixSize[1] - 1) * s[1] * 0.5);
        rigid->SetCenter(centre);
        RigidTransformType::OutputVectorType shift;
        shift[0] = static_cast<float>((static_cast<double>(d) - tx) * s[0]);
        shift[1] = static_cast<float>((static_cast<double>(d) - ty) * s[1]);
        rigid->SetTranslation(shift);
        FloatImage2DType::Pointer check =
            resample<FloatImage2DType, FloatImage2DType>(movingWindow, rigid, fixSize, s, fixedWindow->GetOrigin());
        debugWrite(check.GetPointer(), "autocalib_mov_win_rigid_best.zrv");
    }
    rigid->SetAngle(static_cast<float>(angle));
    {
        // Turns about the middle of the crop and moves that middle to the base bundle's centre
        // less the offset found. For s = sm = 1, xc = 300.5, cmx = 310 and tx = 4 the shift is 310
        // - 304.5 = 5.5, so 300.5 lands on 306 = 310 - 4. Vertically it leads from image middle to
        // image middle, because both windows were centred there.
        RigidTransformType::InputPointType centre;
        centre[0] = static_cast<float>(s[0] * xc);
        centre[1] = static_cast<float>(0.5 * static_cast<double>(h - 1) * s[1]);
        rigid->SetCenter(centre);
        RigidTransformType::OutputVectorType shift;
        shift[0] = static_cast<float>(cmx * sm[0] - (static_cast<double>(tx) + xc) * s[0]);
        shift[1] = static_cast<float>(0.5 * static_cast<double>(hm - 1) * sm[1] -
                                      (0.5 * static_cast<double>(h - 1) + static_cast<double>(ty)) * s[1]);
        rigid->SetTranslation(shift);
    }
    const long border = calibrationConfig().autocal.blockproc.blockmatching._value_block_size;
    FloatImage2DType::Pointer aligned;
    {
        // A margin of one block on each side keeps base content that falls just outside the new
        // image. With w = 600 and a block of 50 the picture is 700 wide and starts 50 pixels
        // before 0. This enlarged size is also the one that splineGrid() receives.
        const itk::Size<2> bigger = {
            {static_cast<itk::SizeValueType>(w + 2 * border), static_cast<itk::SizeValueType>(h + 2 * border)}};
        OriginType start;
        start[0] = -static_cast<double>(border) * s[0];
        start[1] = -static_cast<double>(border) * s[1];
        aligned = resample<RawImage2DType, FloatImage2DType>(base, rigid, bigger, s, start);
    }
    prog.reportPercent(0.4f);
    logDebugTime("Rigid transformation time", t3);
    const std::clock_t t4 = std::clock();
    debugWrite(base, "mov.zrv");
    debugWrite(aligned.GetPointer(), "autocalib_mov_rigid.zrv");

    // _affine leads from the corrected new image to the base, as resampling needs. Centres and
    // boxes travel the other way, so the inverse is copied part by part into a transform of double
    // precision.
    _affine = rigid;
    {
        RigidTransformType::Pointer inverse = RigidTransformType::New();
        rigid->GetInverse(inverse);
        _affinei = RigidTransformDoubleType::New();
        RigidTransformDoubleType::InputPointType centre;
        RigidTransformDoubleType::OutputVectorType shift;
        for (unsigned int d = 0; d < 2; ++d) {
            centre[d] = static_cast<double>(inverse->GetCenter()[d]);
            shift[d] = static_cast<double>(inverse->GetTranslation()[d]);
        }
        _affinei->SetCenter(centre);
        _affinei->SetAngle(static_cast<double>(inverse->GetAngle()));
        _affinei->SetTranslation(shift);
    }

    // Taken from the height of the box and converted to micrometres, the unit of pfx and pfy that
    // it is compared with.
    const float diameter = static_cast<float>((box->GetMaximum()[1] - box->GetMinimum()[1]) * s[1]);
    const float e = expectedBlackBlockRate(diameter, pfx, pfy);
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Expected black block rate is %1").arg(static_cast<double>(e)));

    tpsRegistration(corrected, aligned, e);
    logDebugTime("Block matching", t4);
    const std::clock_t t5 = std::clock();
    // Runs after tpsRegistration(), whose _polyi it needs to map the base box. It can replace
    // parent->_bbox, which holds the object behind `box`, so `box` must not be read from here on.
    masking();

    typedef itk::CompositionTransform<float, 2u> CompositionType;
    CompositionType::Pointer chain = CompositionType::New();
    // Listed in the order in which a raw point passes them: raw to corrected, corrected to rigidly
    // aligned, aligned to base. Going through the whole chain at once interpolates the base pixels
    // a single time. The result is the base image laid out like the new raw image, distortion
    // included, and becomes the raw image of the new record.
    chain->_transforms.push_back(disto->getDirectTransform<float>(region, s, raw->GetOrigin()).GetPointer());
    chain->_transforms.push_back(_poly.GetPointer());
    chain->_transforms.push_back(_affine.GetPointer());
    RawImage2DType::Pointer final = resample<RawImage2DType, RawImage2DType>(base, chain, size, s, raw->GetOrigin());
    prog.reportPercent(0.98f);
    debugWrite(final.GetPointer(), "autocalib_mov_final.zrv");
    _calib->setRawFiberImage(final);
    logDebugTime("Back distortion time", t5);
}

// Refines the rigid alignment. Block matching yields a thin plate spline, the quality of the
// matches is tested, and the spline and its inverse are turned into B-splines. The members are
// replaced at the very end, so a refusal leaves the previous _poly and _polyi in place.
void GeoCalibWorkerAUTO::tpsRegistration(FloatImage2DType* fix, FloatImage2DType* mov, float expectedBlackBlockRate)
{
    const BlockprocConfiguration& config = settings().blockproc;
    MatcherType::Pointer matcher = MatcherType::New();
    matcher->GetConfig() = config.blockmatching;
    matcher->SetInput(fix);
    matcher->SetInputFix(mov);
    try {
        matcher->UpdateLargestPossibleRegion();
    } catch (const BaseException& e) {
        // The origin and code of the caught exception are passed on; the type and the message are
        // what changes. An ITK exception gets the code BMERROR instead.
        const QString message = QStringLiteral("Caught BaseException during block matching: %1").arg(e.msg());
        if (geoCalibWorkerAUTOLogger()->isErrorEnabled())
            geoCalibWorkerAUTOLogger()->forceLog(LogLevel::getError(), e.origin(), e.code(), message, QV_LOCATION);
        throw ProcessingException(message, e.origin(), e.code(), QString(), QV_LOCATION);
    } catch (const itk::ExceptionObject& e) {
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("BMERROR"),
                 QStringLiteral("Caught itk exception during block matching: %1")
                     .arg(QString::fromLocal8Bit(e.GetDescription())),
                 QString());
    }

    const double e = static_cast<double>(expectedBlackBlockRate);
    // Blocks outside the bundle cannot correlate, so both rates are corrected by the share
    // expected to be black. With e = 0.2, a measured correlation rate of 0.6 becomes 0.6 / 0.8 =
    // 0.75, and a black rate of 0.25 becomes 0.05. Values equal to their thresholds pass the test
    // below.
    const float corrRate = static_cast<float>(matcher->GetBlockCorrelationRate() / (1.0 - e));
    const float blackRate = static_cast<float>(matcher->GetBlackBlockRate() - e);
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Block matching BlockCorrelationRate(corrected) = %1, BlackBlockRate(corrected)=%2")
                    .arg(static_cast<double>(corrRate))
                    .arg(static_cast<double>(blackRate)));
    if (config._value_block_corr_rate > corrRate || blackRate > config._value_black_block_rate)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIBBM"),
                 QStringLiteral("Block matching failed, matches are not good enough: BlockCorrelationRate=%1 "
                                "BlackBlockRate=%2\n")
                     .arg(static_cast<double>(corrRate))
                     .arg(static_cast<double>(blackRate)),
                 QString());

    // `mov` is larger than `fix` by the margin but was sampled at the same spacing, so the spacing
    // of `fix` is right for the grid.
    const SplineGrid grid =
        splineGrid(mov->GetLargestPossibleRegion().GetSize(), fix->GetSpacing(), config.blockmatching._value_block_size,
                   config.blockmatching._value_cubic_spline_grid_size);
    DeformationType::Pointer poly;
    DeformationDoubleType::Pointer polyi;
    fitSplines(matcher->GetTransform(), grid, poly, polyi);

    if (geoCalibWorkerAUTOLogger()->isDebugEnabled()) {
        FloatImage2DType::Pointer warped = resample<FloatImage2DType, FloatImage2DType>(
            mov, poly, fix->GetLargestPossibleRegion().GetSize(), fix->GetSpacing(), fix->GetOrigin());
        debugWrite(warped.GetPointer(), "autocalib_mov_bm.zrv");
    }
    _poly = poly;
    _polyi = polyi;
}

// Replaces a thin plate spline and its inverse by cubic B-splines. A thin plate spline sums one
// term per landmark for every point, while a cubic B-spline in 2D reads 16 coefficients per
// component however many landmarks there are. `forward` leads from the fixed to the moving picture
// and gives the float spline used for resampling; its inverse gives the double one used for boxes
// and centres.
void GeoCalibWorkerAUTO::fitSplines(const TpsTransformType* forward, const SplineGrid& grid,
                                    DeformationType::Pointer& poly, DeformationDoubleType::Pointer& polyi)
{
    TpsType::Pointer backward = TpsType::New();
    forward->GetInverse(backward);

    // One image per component, shared by both fits. The second fit overwrites the displacements of
    // the first, so each decomposition is run to its end inside the lambda.
    FloatImage2DType::Pointer samples[2];
    for (auto& image : samples) {
        image = FloatImage2DType::New();
        image->SetRegions(FloatImage2DType::RegionType(grid.size));
        image->SetSpacing(grid.spacing);
        image->SetOrigin(grid.origin);
        image->Allocate();
    }
    // Displacements of the spline at every node, then their cubic B-spline coefficients.
    auto coefficients = [&](const TpsType* spline) {
        float* dx = samples[0]->GetBufferPointer();
        float* dy = samples[1]->GetBufferPointer();
        for (itk::SizeValueType j = 0; j < grid.size[1]; ++j)
            for (itk::SizeValueType i = 0; i < grid.size[0]; ++i, ++dx, ++dy) {
                // Node i lies at origin + i * spacing: with an origin of -80 and a spacing of 20,
                // node 4 is at 0.
                TpsType::InputPointType p;
                p[0] = grid.origin[0] + static_cast<double>(i) * grid.spacing[0];
                p[1] = grid.origin[1] + static_cast<double>(j) * grid.spacing[1];
                const TpsType::OutputPointType q = spline->TransformPoint(p);
                *dx = static_cast<float>(q[0] - p[0]);
                *dy = static_cast<float>(q[1] - p[1]);
            }
        itk::FixedArray<CoefficientImageType::Pointer, 2> out;
        for (unsigned int d = 0; d < 2; ++d) {
            // The pixels were written through a raw pointer, which leaves the image's modification
            // time unchanged, and ITK decides by that time whether a filter has to run.
            samples[d]->Modified();
            DecompositionType::Pointer decomposition = DecompositionType::New();
            decomposition->SetInput(samples[d]);
            decomposition->Update();
            out[d] = decomposition->GetOutput();
            out[d]->DisconnectPipeline();
        }
        return out;
    };

    typedef itk::BSplineDeformableTransform2D<float> ForwardType;
    typedef itk::BSplineDeformableTransform2D<double> BackwardType;
    ForwardType::Pointer forwardSpline = ForwardType::New();
    forwardSpline->SetCoefficientImage(coefficients(forward));
    BackwardType::Pointer backwardSpline = BackwardType::New();
    backwardSpline->SetCoefficientImage(coefficients(backward));
    poly = forwardSpline;
    polyi = backwardSpline;
}

// Settles the bundle box and builds the mask, steered by the bits of the mode. Bit 1 maps the base
// box into the new image, bit 2 keeps the parent's box in play, and bit 4 together with bit 2
// refines that box first. So 1 gives the mapped box, 2 the parent's box, 3 the overlap of the two,
// 6 the refined box and 7 the overlap of refined and mapped. Mode 0 leaves the box as it is and
// makes no mask.
void GeoCalibWorkerAUTO::masking()
{
    // Cleared before the early return, so that the mask of an earlier run is not applied to the
    // new labels.
    _mask = nullptr;
    GeoCalib* parent = _myParent;
    const int mode = settings()._value_masking_mode;
    if (mode == 0 || !parent->_bboxIsValid || !parent->_bbox)
        return;
    // The mask file at the end is written at any log level, so the folder is needed as soon as
    // masking is on.
    const QString folder = writableFolder();

    RawImage2DType* raw = parent->_rawFiber;
    const RawImage2DType::RegionType region = raw->GetLargestPossibleRegion();
    const itk::Size<2> size = region.GetSize();
    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    SpacingType s;
    s[0] = static_cast<double>(pfx) / static_cast<double>(size[0]);
    s[1] = static_cast<double>(pfy) / static_cast<double>(size[1]);
    BundleBoxType::PointType p1 = parent->_bbox->GetMinimum(), p2 = parent->_bbox->GetMaximum();
    const float diamx = static_cast<float>((p2[0] - p1[0]) * s[0]);

    // No refinement when the bundle is wider than the field by 5 percent or more: with pfx = 600
    // the box must stay below 630 micrometres.
    if ((mode & 2) && (mode & 4) && 1.05 * pfx > diamx) {
        typedef FiberBundleBoundingBoxFilter<RawPixelType> FinderType;
        FinderType::Pointer finder = FinderType::New();
        finder->SetRefineRadius(true);
        finder->SetCorrectDistortions(true);
        finder->SetConstrainRadius(true);
        double limit = 0.0;
        // The search angles are set only when refineAngleRange() reports a range; otherwise the
        // finder keeps its own.
        if (GeoCalibWorkerSTD::refineAngleRange(diamx, pfy, size[1], s[0], limit)) {
            finder->SetAngleStep(0.05);
            finder->SetAngleStart(-limit);
            finder->SetAngleEnd(limit);
        }
        finder->SetExpectedRadius(diamx * 0.5);
        finder->SetOuterRadius(1000000.0);
        finder->SetInput(raw);
        if (geoCalibWorkerAUTOLogger()->isDebugEnabled()) {
            finder->DebugOn();
            finder->SetDebugOutputFileName(
                QFile::encodeName(QStringLiteral("%1/refine_centering.png").arg(folder)).constData());
        }
        // Refinement is optional. After a ProcessingException or a null result the parent's box
        // and the copies in p1 and p2 are still the earlier ones, and masking goes on with them.
        // Exceptions of other types pass on.
        try {
            finder->UpdateLargestPossibleRegion();
            if (BundleBoxType* refined = finder->GetUndistortedBoundingBox()) {
                parent->_bbox = refined;
                parent->_bboxIsValid = true;
                p1 = refined->GetMinimum();
                p2 = refined->GetMaximum();
                QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                            QStringLiteral("Refined bbox: [%1,%2], [%3,%4]")
                                .arg(static_cast<double>(p1[0]))
                                .arg(static_cast<double>(p1[1]))
                                .arg(static_cast<double>(p2[0]))
                                .arg(static_cast<double>(p2[1])));
            }
        } catch (const ProcessingException& e) {
            QV_LOG_ERROR(geoCalibWorkerAUTOLogger(), SOFTWARE, QStringLiteral("EXCEPTION_CAUGHT"),
                         QStringLiteral("Exception caught. %1").arg(e.catchLogStr(false)));
        }
    }

    if (mode & 1) {
        const BundleBoxType* baseBox = _baseCal ? _baseCal->getBundleBoundingBox() : nullptr;
        if (!baseBox || !_baseCal->_fiber || !_affinei || !_polyi)
            QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                     QStringLiteral("Base bundle box mapped without a base calibration or a registration"), QString());
        const SpacingType b = _baseCal->_fiber->GetSpacing();
        const double x0 = baseBox->GetMinimum()[0], y0 = baseBox->GetMinimum()[1];
        const double x1 = baseBox->GetMaximum()[0], y1 = baseBox->GetMaximum()[1];
        typedef itk::CompositionTransform<double, 2u> CompositionType;
        CompositionType::Pointer chain = CompositionType::New();
        chain->_transforms.push_back(_affinei.GetPointer());
        chain->_transforms.push_back(_polyi.GetPointer());
        // Takes base pixels to base micrometres, then through the inverse rigid motion and the
        // inverse spline. The result is in micrometres of the corrected new image, hence the
        // division by s in the calls.
        auto map = [&](double x, double y) {
            CompositionType::InputPointType p;
            p[0] = x * b[0];
            p[1] = y * b[1];
            return chain->TransformPoint(p);
        };
        // The middles of the four sides are mapped, not the corners, because that is where the
        // inscribed ellipse touches the box. The left and right ones supply x, the top and bottom
        // ones y. A mapped x of 150.3 micrometres at s = 0.5 is pixel 300.6 and becomes 301.
        const double midY = 0.5 * (y0 + y1), midX = 0.5 * (x0 + x1);
        const long xmin = roundHalfUp(map(x0, midY)[0] / s[0]);
        const long xmax = roundHalfUp(map(x1, midY)[0] / s[0]);
        const long ymin = roundHalfUp(map(midX, y0)[1] / s[1]);
        const long ymax = roundHalfUp(map(midX, y1)[1] / s[1]);
        QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                    QStringLiteral("Map bbox: [%1,%2], [%3,%4]").arg(xmin).arg(ymin).arg(xmax).arg(ymax));
        // With bit 2 the overlap with the parent's box is kept: 100 to 500 against a mapped 104 to
        // 510 gives 104 to 500. Without it the mapped box replaces p1 and p2 altogether.
        if (mode & 2) {
            p1[0] = std::max(p1[0], static_cast<float>(xmin));
            p1[1] = std::max(p1[1], static_cast<float>(ymin));
            p2[0] = std::min(p2[0], static_cast<float>(xmax));
            p2[1] = std::min(p2[1], static_cast<float>(ymax));
        } else {
            p1[0] = static_cast<float>(xmin);
            p1[1] = static_cast<float>(ymin);
            p2[0] = static_cast<float>(xmax);
            p2[1] = static_cast<float>(ymax);
        }
    }

    // A new object, so a box handed out earlier keeps its values. The parent holds it too:
    // transformBaseCal() derives its ellipse from it, and the next calibration starts from it
    // unless another box is set.
    BundleBoxType::Pointer finalBox = BundleBoxType::New();
    finalBox->SetMinimum(p1);
    finalBox->SetMaximum(p2);
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Final bbox: [%1,%2], [%3,%4]")
                    .arg(static_cast<double>(p1[0]))
                    .arg(static_cast<double>(p1[1]))
                    .arg(static_cast<double>(p2[0]))
                    .arg(static_cast<double>(p2[1])));
    if (_calib)
        _calib->setBundleBoundingBox(finalBox);
    parent->_bbox = finalBox;
    parent->_bboxIsValid = true;

    // The mask source gets its spacing in micrometres per pixel, so the box is scaled to
    // micrometres as well.
    BundleBoxType::Pointer physical = BundleBoxType::New();
    BundleBoxType::PointType q1, q2;
    for (unsigned int d = 0; d < 2; ++d) {
        q1[d] = static_cast<float>(p1[d] * s[d]);
        q2[d] = static_cast<float>(p2[d] * s[d]);
    }
    physical->SetMinimum(q1);
    physical->SetMaximum(q2);
    MaskSourceType::Pointer source = MaskSourceType::New();
    source->SetBoundingBox(physical);
    source->SetIn(1);
    source->SetOut(0);
    source->SetSpacing(s);
    const itk::SizeValueType maskSize[2] = {size[0], size[1]};
    source->SetSize(maskSize);
    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    // The box describes the corrected image, whereas the mask is laid over raw pixels and is later
    // applied to labels in raw layout. The direct transform makes the link between the two, with a
    // grid spacing of one pixel.
    if (disto->isValid()) {
        DistoTransform<double, 2>::Pointer direct = disto->getDirectTransform<double>(region, s, raw->GetOrigin());
        DistoTransform<double, 2>::GridArrayType grid;
        grid[0] = s[0];
        grid[1] = s[1];
        direct->SetGridSpacing(grid);
        source->SetTransform(direct);
    }
    source->UpdateLargestPossibleRegion();
    _mask = source->GetOutput();
    _mask->DisconnectPipeline();
    writeCastShort(_mask.GetPointer(), QFile::encodeName(folder + QStringLiteral("/mask.zrv")).toStdString());
}

void GeoCalibWorkerAUTO::transformBaseCal()
{
    const std::clock_t start = std::clock();
    GeoCalib* parent = _myParent;
    if (!_affinei || !_polyi)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                 QStringLiteral("Base calibration transformed before any registration"), QString());
    if (!_baseCal || !_baseCal->_fiber || !parent->_rawFiber || !parent->_bbox)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                 QStringLiteral("Base calibration transformed without base calibration, raw image or bundle box"),
                 QString());
    if (!_calib)
        _calib = CalibGeoType::New();
    parent->_prog.setReportStyleToDirect(1.0f);

    RawImage2DType* raw = parent->_rawFiber;
    const itk::Size<2> size = raw->GetLargestPossibleRegion().GetSize();
    const double w = static_cast<double>(size[0]), h = static_cast<double>(size[1]);
    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    SpacingType s;
    s[0] = static_cast<double>(pfx) / w;
    s[1] = static_cast<double>(pfy) / h;
    raw->SetSpacing(s);
    // The mask is read below by the linear index of the label image, which has the raw image's
    // size. With another size the index would point at the wrong pixels.
    if (_mask && _mask->GetLargestPossibleRegion().GetSize() != size)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_MASKSIZE"),
                 QStringLiteral("The bundle mask and the raw image differ in size"), QString());

    const FiberMeshType* baseMesh = _baseCal->_meshRaw;
    // A base without a mesh or points counts as having no fibre: the loops over n do nothing and
    // the remapping stays empty.
    const std::size_t n = baseMesh && baseMesh->GetPoints() ? baseMesh->GetNumberOfPoints() : 0;
    const SpacingType sm = _baseCal->_fiber->GetSpacing();
    FiberMeshType::Pointer physical = FiberMeshType::New();
    physical->SetPoints(FiberMeshType::PointsContainer::New());
    physical->GetPoints()->Reserve(n);
    // The base mesh is in raw pixels, the transforms expect micrometres: x = 200 at a spacing of
    // 0.5 becomes 100.
    for (std::size_t i = 0; i < n; ++i) {
        const FiberMeshType::PointType p = baseMesh->GetPoint(i);
        FiberMeshType::PointType q;
        q[0] = p[0] * sm[0];
        q[1] = p[1] * sm[1];
        physical->SetPoint(i, q);
    }

    typedef itk::TransformMeshFilter<FiberMeshType, FiberMeshType, RigidTransformDoubleType> RigidMeshType;
    RigidMeshType::Pointer rigid = RigidMeshType::New();
    rigid->SetInput(physical);
    rigid->SetTransform(_affinei);
    typedef itk::TransformMeshFilter<FiberMeshType, FiberMeshType, DeformationDoubleType> DeformMeshType;
    DeformMeshType::Pointer deform = DeformMeshType::New();
    // The filters are chained, so updating the second runs the rigid step first, the same order as
    // for the box in masking(). Points keep their numbers through both, and the selection below
    // relies on that to name a base fibre by i.
    deform->SetInput(rigid->GetOutput());
    deform->SetTransform(_polyi);
    deform->Update();
    const FiberMeshType* moved = deform->GetOutput();

    const DistoMgr* disto = SimpleSingleton<DistoMgr>::instance();
    DistoMgr::RegionType pixelRegion;
    pixelRegion.SetSize(size);
    // These two work on pixel coordinates, unlike the transforms used for the images, so points
    // are divided by s before they pass through.
    DistoTransform<double, 2>::Pointer reverse =
        disto->getReverseMeshTransform(pixelRegion, DistoMgr::DefaultSpacing, DistoMgr::DefaultOrigin);
    DistoTransform<double, 2>::Pointer direct =
        disto->getDirectMeshTransform(pixelRegion, DistoMgr::DefaultSpacing, DistoMgr::DefaultOrigin);

    const BundleBoxType* box = parent->_bbox;
    const double a = (static_cast<double>(box->GetMaximum()[0]) - box->GetMinimum()[0]) / 2.0;
    const double b = (static_cast<double>(box->GetMaximum()[1]) - box->GetMinimum()[1]) / 2.0;
    const double cx = (static_cast<double>(box->GetMinimum()[0]) + box->GetMaximum()[0]) / 2.0;
    const double cy = (static_cast<double>(box->GetMinimum()[1]) + box->GetMaximum()[1]) / 2.0;
    // Tests against the ellipse inscribed in the box. For a box from (100, 120) to (500, 480) the
    // half axes are 200 and 180 around (300, 300): (440, 390) gives 0.49 + 0.25 = 0.74 and is
    // inside, (460, 420) gives 0.64 + 0.44 = 1.08 and is outside. A box of zero width or height
    // gives infinity or NaN, so no point is inside.
    auto inEllipse = [&](double x, double y) {
        const double u = (x - cx) / a, v = (y - cy) / b;
        return u * u + v * v <= 1.0;
    };

    std::vector<FiberMeshType::PointType> keptPoints;
    keptPoints.reserve(n);
    std::vector<std::uint32_t> remapping;
    remapping.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const FiberMeshType::PointType m = moved->GetPoint(i);
        FiberMeshType::PointType p;
        p[0] = m[0] / s[0];
        p[1] = m[1] / s[1];
        // Strictly inside the outermost pixel centres: for w = 600, x must lie between 0 and 599.
        // The negated form drops NaN as well.
        if (!(p[0] > 0.0 && p[0] < w - 1.0 && p[1] > 0.0 && p[1] < h - 1.0))
            continue;
        // The point goes to the raw image and back, so it is judged where it arrives after both
        // distortion transforms. The exact and the rounded position must both be inside: with a
        // centre of 300 and a half axis of 199.8, x = 499.7 is inside but rounds to 500, which is
        // not, and the fibre is dropped. The stored point is p, not the result of the round trip.
        const FiberMeshType::PointType q = direct->TransformPoint(reverse->TransformPoint(p));
        if (!inEllipse(q[0], q[1]) || !inEllipse(std::floor(q[0] + 0.5), std::floor(q[1] + 0.5)))
            continue;
        keptPoints.push_back(p);
        // Entry k names the base fibre behind label k + 1. If fibres 1 and 3 out of 0 to 4 are
        // dropped, the entries are 0, 2, 4, and label 2 stands for base fibre 2.
        remapping.push_back(static_cast<std::uint32_t>(i));
    }
    const std::size_t count = remapping.size();
    FiberMeshType::Pointer kept = FiberMeshType::New();
    kept->SetPoints(FiberMeshType::PointsContainer::New());
    kept->SetPointData(FiberMeshType::PointDataContainer::New());
    kept->GetPoints()->Reserve(count);
    kept->GetPointData()->Reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        kept->SetPoint(k, keptPoints[k]);
        kept->SetPointData(k, static_cast<LabelPixelType>(k + 1));
    }

    // The kept centres are in corrected pixels, and `reverse` moves them to where the fibres
    // appear in the raw image. The point data goes along, so each label stays with its centre.
    typedef itk::TransformMeshFilter<FiberMeshType, FiberMeshType, DistoTransform<double, 2>> DistortMeshType;
    DistortMeshType::Pointer distort = DistortMeshType::New();
    distort->SetInput(kept);
    distort->SetTransform(reverse);
    distort->Update();
    FiberMeshType::Pointer centres = distort->GetOutput();
    centres->DisconnectPipeline();

    typedef MeshToImageMosaicFilter<FiberMeshType, LabelImage2DType> MosaicType;
    MosaicType::Pointer mosaic = MosaicType::New();
    mosaic->SetInput(centres);
    mosaic->SetOutputRegion(MosaicType::RegionType(size));
    mosaic->Update();
    LabelImage2DType::Pointer labels = mosaic->GetOutput();
    labels->DisconnectPipeline();
    labels->SetSpacing(s);
    // Pixels outside the bundle get 0, which is no fibre's label since labels start at 1. The
    // centres and the remapping are not shortened: a fibre whose pixels are all cleared keeps its
    // entry.
    if (_mask) {
        LabelPixelType* l = labels->GetBufferPointer();
        const RawPixelType* m = _mask->GetBufferPointer();
        for (std::size_t i = 0, pixels = labels->GetBufferedRegion().GetNumberOfPixels(); i < pixels; ++i)
            if (m[i] == 0)
                l[i] = 0;
    }

    // These three go together: mesh point k, label k + 1 and remapping entry k describe the same
    // fibre. A change in numbering has to reach all of them.
    _calib->setFiberMapping(labels);
    _calib->setRawRasterFiberContinuousIndexesMesh(centres);
    _calib->setFiberRemapping(remapping);
    parent->_prog.reportPercent(0.99f);
    logDebugTime("Transform base calibration time", start);
}

// Compares the automatic centres with those of a standard calibration of the same image and writes
// the distances to the log and to files. The distances are only reported; no threshold on them
// rejects the calibration.
void GeoCalibWorkerAUTO::checkRegistration()
{
    GeoCalib* parent = _myParent;
    if (!_calib || !_calib->_meshRaw || !parent->_rawFiber)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                 QStringLiteral("Registration checked without an automatic calibration"), QString());
    writableFolder();

    // The standard worker takes its image from the parent, so a duplicate is put there for it to
    // work on, and `original` holds the image that is put back afterwards.
    RawImage2DType::Pointer original = parent->_rawFiber;
    typedef itk::ImageDuplicator<RawImage2DType> DuplicatorType;
    DuplicatorType::Pointer duplicator = DuplicatorType::New();
    duplicator->SetInputImage(original);
    duplicator->Update();
    parent->_rawFiber = duplicator->GetOutput();

    FiberMeshType::Pointer reference;
    {
        // Leaving this block puts the forced keys back and then deletes the worker, in reverse
        // order of declaration. `reference` holds the mesh beyond that.
        std::unique_ptr<GeoCalibWorkerSTD> worker(new GeoCalibWorkerSTD(parent));
        worker->initialization();
        RestoreStandardKeys forced(calibrationConfig().standard,
                                   {"do_zoom", "use_bandpass_filter", "use_matlab_watershed"});
        worker->calibrate();
        parent->_rawFiber = original;
        reference = worker->getCalibData()->_meshRaw;
    }

    const itk::Size<2> size = original->GetLargestPossibleRegion().GetSize();
    const SpacingType sp = original->GetSpacing();
    const double w = static_cast<double>(size[0]), h = static_cast<double>(size[1]);
    const double kArea = 127305.73435631247;
    // fx and fy scale raw pixels to a finer or coarser grid on which neighbours are looked up. For
    // w = h = 601 and a spacing of 1, fx = 600 / 356.8 = 1.6816, and the grid is round(600 *
    // 1.6816) + 5 = 1009 + 5 = 1014 wide. The extra 5 leaves room past the last scaled centre.
    const double fx = (w - 1.0) * sp[0] / std::sqrt((w / h) * kArea);
    const double fy = (h - 1.0) * sp[1] / std::sqrt(kArea * h / w);
    const long gw = roundHalfUp((w - 1.0) * fx) + 5, gh = roundHalfUp((h - 1.0) * fy) + 5;

    typedef itk::Image<unsigned int, 2u> GridType;
    GridType::Pointer grid = GridType::New();
    GridType::RegionType gridRegion;
    gridRegion.SetSize(0, static_cast<itk::SizeValueType>(gw));
    gridRegion.SetSize(1, static_cast<itk::SizeValueType>(gh));
    grid->SetRegions(gridRegion);
    grid->Allocate();
    grid->FillBuffer(0);
    const std::size_t nRef = reference && reference->GetPoints() ? reference->GetNumberOfPoints() : 0;
    // Labels are k + 1 because 0 marks an empty grid pixel. When two centres round to the same
    // pixel, the later one stays.
    for (std::size_t k = 0; k < nRef; ++k) {
        const FiberMeshType::PointType p = reference->GetPoint(k);
        const long ix = roundHalfUp(fx * p[0]), iy = roundHalfUp(fy * p[1]);
        if (ix >= 0 && ix < gw && iy >= 0 && iy < gh)
            grid->GetBufferPointer()[iy * gw + ix] = static_cast<unsigned int>(k + 1);
    }
    // Only the Voronoi map is read from this filter. It names the closest marked centre for a grid
    // pixel, so each lookup below is a single read instead of a search through all reference
    // centres.
    typedef itk::DistanceMapImageFilter<GridType, GridType, GridType> DistanceType;
    DistanceType::Pointer distance = DistanceType::New();
    distance->SetInput(grid);
    distance->SquaredDistanceOn();
    distance->Update();
    const unsigned int* voronoi = distance->GetVoronoiMap()->GetBufferPointer();

    // Micrometres per grid pixel, here 356.8 / 600 = 0.595 for the size above. The x value serves
    // both axes of the picture; the y value differs from it only by the factor h / (h - 1) in
    // place of w / (w - 1).
    const double ratio = sp[0] / fx;
    std::vector<double> distances;
    FiberMeshType::Pointer check = FiberMeshType::New();
    check->SetPoints(FiberMeshType::PointsContainer::New());
    check->SetPointData(FiberMeshType::PointDataContainer::New());
    const FiberMeshType* automatic = _calib->_meshRaw;
    const std::size_t nAuto = automatic->GetPoints() ? automatic->GetNumberOfPoints() : 0;
    for (std::size_t i = 0; i < nAuto; ++i) {
        const FiberMeshType::PointType p = automatic->GetPoint(i);
        const double x = fx * p[0], y = fy * p[1];
        const long ix = roundHalfUp(x), iy = roundHalfUp(y);
        if (ix < 0 || ix >= gw || iy < 0 || iy >= gh)
            continue;
        const unsigned int k = voronoi[iy * gw + ix];
        // Label 0 names no reference centre (none in the grid): nothing to compare with.
        if (k == 0)
            continue;
        const FiberMeshType::PointType r = reference->GetPoint(k - 1);
        // The grid only picks the partner; the distance comes from the unrounded centres. At a
        // spacing of 0.5, offsets of 3 and 4 pixels are 1.5 and 2 micrometres, so d = 2.5.
        const double dx = (p[0] - r[0]) * sp[0], dy = (p[1] - r[1]) * sp[1];
        const double d = std::sqrt(dx * dx + dy * dy);
        // Points are numbered by the distances stored so far, so centres that were skipped leave
        // no gaps in the mesh.
        const std::size_t index = distances.size();
        distances.push_back(d);
        FiberMeshType::PointType at;
        at[0] = x;
        at[1] = y;
        check->SetPoint(index, at);
        // The distance becomes a whole number of thousandths of a micrometre: 0.8754 is drawn as
        // 875.
        check->SetPointData(index, static_cast<LabelPixelType>(std::floor(1000.0 * d)));
    }

    typedef itk::Image<unsigned short, 2u> CheckImageType;
    typedef MeshToImageMosaicFilter<FiberMeshType, CheckImageType> MosaicType;
    MosaicType::Pointer mosaic = MosaicType::New();
    mosaic->SetInput(check);
    mosaic->SetOutputRegion(MosaicType::RegionType(gridRegion.GetSize()));
    mosaic->Update();
    CheckImageType::Pointer picture = mosaic->GetOutput();
    picture->DisconnectPipeline();
    SpacingType pictureSpacing;
    pictureSpacing.Fill(ratio);
    picture->SetSpacing(pictureSpacing);
    writeRaw(picture.GetPointer(), writablePath("autocalib_check.zrv"));

    // Kept as a double: without any pair the divisions below give NaN in the log rather than an
    // integer division by zero.
    const double c = static_cast<double>(distances.size());
    double sum = 0.0;
    std::size_t third = 0, quarter = 0;
    for (double d : distances) {
        sum += d;
        // The two counts nest: a distance of 0.8 enters both, 1.0 only the first and 1.2 neither.
        third += d < 1.1666666666666667 ? 1 : 0;
        quarter += d < 0.875 ? 1 : 0;
    }
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(), QStringLiteral("Mean estimated error in um: %1").arg(sum / c));
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Fraction of fibers better than ditc/3: %1").arg(static_cast<double>(third) / c));
    QV_LOG_INFO(geoCalibWorkerAUTOLogger(), IMPROCESS, QString(),
                QStringLiteral("Fraction of fibers better than ditc/4: %1").arg(static_cast<double>(quarter) / c));

    {
        // Distances are in micrometres, in the order of the automatic centres that found a
        // partner. The second file lists all reference centres in raw pixels, one per line.
        std::ofstream out(writablePath("autocalib_distances.dat"), std::ios::out | std::ios::trunc);
        for (double d : distances)
            out << static_cast<float>(d) << ' ';
    }
    {
        std::ofstream out(writablePath("autocalib_fibers.dat"), std::ios::out | std::ios::trunc);
        for (std::size_t k = 0; k < nRef; ++k) {
            const FiberMeshType::PointType p = reference->GetPoint(k);
            out << p[0] << ' ' << p[1] << '\n';
        }
    }
}

// Brings another image that lies in the frame of the base raw image into the frame of the parent's
// image, with the transforms of the last registration. `raw` needs the base image's spacing, since
// the chain ends in base micrometres. The parent's field of view must still be the one used for
// that registration, because the spacing is computed anew while _poly and _affine stay in the old
// micrometres.
void GeoCalibWorkerAUTO::resampleRawImage(RawImage2DType* raw, RawImage2DType::Pointer& out) const
{
    const std::clock_t start = std::clock();
    GeoCalib* parent = _myParent;
    Progressor& prog = parent->_prog;
    prog._verbose = false;
    prog.reset();
    prog.setReportStyleToStep(1.0f, 1);
    if (!raw || !parent->_rawFiber || !_poly || !_affine)
        QV_THROW(ProcessingException, geoCalibWorkerAUTOLogger(), IMPROCESS, QStringLiteral("AUTOCALIB_NOINPUT"),
                 QStringLiteral("Raw image resampled without an image or before any automatic calibration"), QString());

    RawImage2DType* image = parent->_rawFiber;
    const RawImage2DType::RegionType region = image->GetLargestPossibleRegion();
    float pfx, pfy;
    parent->getProximalFov(pfx, pfy);
    SpacingType s;
    s[0] = static_cast<double>(pfx) / static_cast<double>(region.GetSize()[0]);
    s[1] = static_cast<double>(pfy) / static_cast<double>(region.GetSize()[1]);
    image->SetSpacing(s);

    typedef itk::CompositionTransform<float, 2u> CompositionType;
    CompositionType::Pointer chain = CompositionType::New();
    // The same three transforms in the same order as at the end of registerBaseCal(), so `out`
    // lines up with the raw image stored on the record. It is created with its origin at 0.
    chain->_transforms.push_back(
        SimpleSingleton<DistoMgr>::instance()->getDirectTransform<float>(region, s, image->GetOrigin()).GetPointer());
    chain->_transforms.push_back(_poly.GetPointer());
    chain->_transforms.push_back(_affine.GetPointer());
    out = resample<RawImage2DType, RawImage2DType>(raw, chain, region.GetSize(), s, OriginType());
    prog.reportStep();
    logDebugTime("Resample raw image time", start);
}

} // namespace qv
