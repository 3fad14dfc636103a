/*
 * Builds one fused fluorescence image, its matching background and a 16-bit fibre map from six
 * groups of raw frames, and does so inside the constructor of BundleStitcher. One array of six
 * strips runs through the stages, mostly in place: even entries are background, odd ones
 * fluorescence, and entries 2k and 2k + 1 form a pair that keeps a common geometry. compute() runs
 * stitchImages(), which leaves _inj and _bkg, then _calibrateInjection(), which needs _inj and
 * fills _bbox, _fibers and _map for writeFiles(). The stages also talk through the process-wide
 * DistoMgr, Calibrator and GeoCalib instances, so their order matters and compute() puts the
 * distortion model back when a run fails or refuses it.
 */
#include <libprobefit/bundlestitcher_imp.h>

#include <libprobefit/calibgeotype.h>
#include <libprobefit/calibrator.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/distotransform.h>
#include <libprobefit/fiberbundleboundingboxfilter.h>
#include <libprobefit/geocalib.h>

#include <libimagecore/backgroundhistcutfilter.h>
#include <libimagecore/bundlecenterfilter.h>
#include <libimagecore/cloneimage.h>
#include <libimagecore/equalizeimagefilter.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/fastimagereading.h>
#include <libimagecore/fastimagewriting.h>
#include <libimagecore/imagestripfilter.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/regblockinterpfilter3.h>
#include <libimagecore/regfuse.h>
#include <libimagecore/threadingguards.h>
#include <libimagecore/tpsregistration.h>
#include <libitkextras/itkFastBSplineInterpolateImageFunction.h>
#include <libjournal/logger.h>
#include <libjournal/logthrow.h>
#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>
#include <libsettings/configexception.h>
#include <libsettings/configstitcher.h>
#include <libsettings/env.h>

#include <libbasics/qvpalette.h>
#include <libbasics/safesave.h>

#include <itkAffineTransform.h>
#include <itkCropImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNearestNeighborInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>
#include <itkRigid2DTransform.h>

#include <QFile>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>

namespace qv {

namespace {

const Logger* logger()
{
    // The function-local static looks the logger up at the first call and reuses the pointer
    // afterwards.
    static const Logger* l = Logger::logger("calibration.bundlestitcher");
    return l;
}

void logAt(const LogLevel& level, const QString& code, const QString& message, const LocationInfo& location)
{
    // The message is already formatted when this test runs, so a disabled level saves the output
    // but not the building of the text.
    if (logger()->isEnabledFor(level))
        logger()->forceLog(level, IMPROCESS, code, message, location);
}

// The level argument is the name of a static LogLevel function, such as getInfo. Being a macro, it
// lets QV_LOCATION expand at the line that logs instead of inside logAt.
#define QV_STITCH_LOG(level, code, message) logAt(::qv::LogLevel::level(), QStringLiteral(code), (message), QV_LOCATION)
#define QV_STITCH_THROW(code, message)                                                                                 \
    QV_THROW(::qv::ProcessingException, logger(), ::qv::IMPROCESS, QStringLiteral(code), (message), QString())

// Processor time of a phase, logged at info as "<what> time: <ms> ms".
class PhaseTimer
{
public:
    PhaseTimer() : _start(std::clock()) {}
    void log(const char* what, const LocationInfo& location) const
    {
        // Multiplying by 1000.0 first keeps the division in floating point: 2500 ticks at 1000000
        // ticks per second give 2.5 ms. Where clock() adds up the time of all threads, a threaded
        // phase can show more than its elapsed time.
        const double ms = 1000.0 * static_cast<double>(std::clock() - _start) / CLOCKS_PER_SEC;
        logAt(LogLevel::getInfo(), QString(),
              QStringLiteral("%1 time: %2 ms").arg(QLatin1String(what)).arg(ms, 0, 'g', 6), location);
    }

private:
    std::clock_t _start;
};

// The file names held as std::string are bytes in the system's file name encoding. Paths that
// start as QString therefore go through QFile::encodeName before they reach a function that calls
// this one.
QString fileNameOf(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

// A step of 0 or less would never end the rotation search.
void checkAngleSteps(const ConfigStitcher& c)
{
    // Written as !(step > 0), the test also catches NaN; infinity is left to isfinite. The two
    // steps are tried in order, so the message names the first bad one.
    for (const auto& step :
         {std::make_pair("angle_step1", c._value_angle_step1), std::make_pair("angle_step2", c._value_angle_step2)})
        if (!(step.second > 0.0f) || !std::isfinite(step.second))
            QV_STITCH_THROW("BADSTITCHCONFIG", QStringLiteral("%1 must be positive (%2)")
                                                   .arg(QLatin1String(step.first))
                                                   .arg(static_cast<double>(step.second)));
}

using FloatImageType = BundleStitcher::Imp::FloatImageType;
using RawImageType = BundleStitcher::Imp::RawImageType;

itk::Point<double, 2u> zeroOrigin()
{
    itk::Point<double, 2u> origin;
    origin.Fill(0.0);
    return origin;
}

void setUnitGeometry(FloatImageType* image)
{
    // Changes metadata alone, no pixel. For an image whose index starts at (0, 0), physical
    // coordinates and pixel indices are then the same numbers, which the later resampling relies
    // on.
    image->SetSpacing(1.0);
    image->SetOrigin(zeroOrigin());
}

// The image with its regions moved to index (0, 0).
void reindex(FloatImageType* image)
{
    // A crop keeps the index at which it was cut out. Only the region is renumbered here: the
    // buffer does not move and the origin is not adjusted, so the physical position of a pixel
    // shifts by the old start index.
    itk::ImageRegion<2u> r = image->GetLargestPossibleRegion();
    r.SetIndex({{0, 0}});
    image->SetRegions(r);
}

// The 16-bit pixels' palette, cropped at their smallest and largest value, as attributes.
void mergePalette(const unsigned short* pixels, std::size_t count, AttributeChunk& target)
{
    QvPalette palette;
    palette.initDefault();
    // For an empty range minmax_element returns the end pointer, which must not be read. Without
    // pixels the crop limits set by initDefault stay.
    if (count > 0) {
        const auto range = std::minmax_element(pixels, pixels + count);
        palette._cropMinInt = *range.first;
        palette._cropMaxInt = *range.second;
    }
    palette._name = QStringLiteral("Default");
    AttributeChunk attributes;
    AttributePaletteAdaptor::paletteToAttributes(palette, attributes, QString());
    target.merge(attributes);
}

// Shift d, below a pixel, that best lays moved(p + d) on fix(p) over the pixels of both closer
// than radius to the centre: the normalised cross-correlation at 0 and one pixel either side
// along each axis, a parabola through each axis' three values. False when too few pixels take part.
bool subPixelShift(const FloatImageType* fix, const FloatImageType* moved, double radius, double& dx, double& dy)
{
    const auto size = fix->GetLargestPossibleRegion().GetSize();
    const long w = static_cast<long>(size[0]), h = static_cast<long>(size[1]);
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    const float* f = fix->GetBufferPointer();
    const float* m = moved->GetBufferPointer();
    std::vector<long> taken;
    // The outermost rows and columns are left out because correlation() reads the neighbours at i
    // - 1, i + 1, i - w and i + w without any check of its own.
    for (long y = 1; y + 1 < h; ++y)
        for (long x = 1; x + 1 < w; ++x) {
            const long i = y * w + x;
            // Pixels of value 0 lie outside the bundle or were never filled by the resampling.
            // Counting them would make the match follow the outline of the disc and not the
            // fibres.
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius && f[i] > 0.0f && m[i] > 0.0f)
                taken.push_back(i);
        }
    if (taken.size() < 64)
        return false;
    double sf = 0.0, sff = 0.0;
    for (long i : taken) {
        sf += f[i];
        sff += double(f[i]) * f[i];
    }
    const double n = static_cast<double>(taken.size());
    // Sum of squared deviations, not divided by n. varM and the mixed term lack the same factor,
    // so it cancels in the quotient.
    const double varF = sff - sf * sf / n;
    // Correlation of fix(p) with moved(p + offset).
    const auto correlation = [&](long offset) {
        // The same pixel list serves all five offsets, so the sums over fix are computed once and
        // the five correlations can be compared with one another.
        double sm = 0.0, smm = 0.0, sfm = 0.0;
        for (long i : taken) {
            const double v = m[i + offset];
            sm += v;
            smm += v * v;
            sfm += f[i] * v;
        }
        const double varM = smm - sm * sm / n;
        // A flat image has no correlation; 0 stands in for it and avoids a division by zero.
        return varF > 0.0 && varM > 0.0 ? (sfm - sf * sm / n) / std::sqrt(varF * varM) : 0.0;
    };
    const auto vertex = [](double before, double at, double after) {
        const double curvature = before - 2.0 * at + after;
        // Without a downward curve the parabola has no maximum, so the answer is one whole pixel
        // towards the better neighbour, or 0 when both are equal.
        if (!(curvature < 0.0))
            return before > after ? -1.0 : (after > before ? 1.0 : 0.0);
        // For the values 0.80, 0.90, 0.85 the curvature is -0.15 and the vertex lies at 0.5 *
        // (-0.05) / (-0.15) = 0.17, a little towards the larger neighbour. The clamp holds the
        // result within one pixel.
        return std::max(-1.0, std::min(1.0, 0.5 * (before - after) / curvature));
    };
    const double at = correlation(0);
    dx = vertex(correlation(-1), at, correlation(1));
    dy = vertex(correlation(-w), at, correlation(w));
    return std::isfinite(dx) && std::isfinite(dy);
}

} // namespace

// The configuration is kept by address and must stay alive until compute() has returned. The lower
// bound of 1 gives the rotation search a usable thread count whatever idealThreadCount() reports.
BundleStitcher::Imp::Imp(const std::vector<std::string>& files, const QString& refFile, const ConfigStitcher& config,
                         const std::string& calibGeoParamFile)
    : _files(files), _refFile(refFile), _config(&config), _calibGeoParamFile(calibGeoParamFile),
      _searchThreads(static_cast<unsigned int>(std::max(1, QThread::idealThreadCount())))
{}

BundleStitcher::Imp::~Imp() = default;

QString BundleStitcher::Imp::_writablePath(const QString& pattern, int index) const
{
    // An empty result means that QVLUMORA_WRITE is unset. _dump then writes nothing, whereas
    // _estimateDistortions treats it as an error, because the model is read back from the file it
    // writes.
    const QString folder = Env::getQVar("QVLUMORA_WRITE");
    if (folder.isEmpty())
        return QString();
    // The folder fills %1 and the index %2. A negative index is for patterns that have no %2.
    return index >= 0 ? pattern.arg(folder).arg(index) : pattern.arg(folder);
}

void BundleStitcher::Imp::_dump(const FloatImageType* image, const QString& pattern, int index) const
{
    // Tested first so that a normal run neither reads the environment nor converts an image for
    // these intermediate pictures.
    if (!logger()->isDebugEnabled())
        return;
    const QString path = _writablePath(pattern, index);
    if (!path.isEmpty())
        writeCastUshort(image, QFile::encodeName(path).toStdString());
}

void BundleStitcher::Imp::_checkSettings() const
{
    // Must run before any file is touched: reading _files[0], picking the middle frame and the
    // index g * n + j in _makeStrips all rely on n > 0 and on exactly 6 n files.
    const ConfigStitcher& c = *_config;
    const int n = c._value_n_images_per_strip;
    if (n <= 0)
        QV_STITCH_THROW("FILECOUNT",
                        QStringLiteral("Invalid number of images per strip for bundlestitching (%1)").arg(n));
    // The product is formed in 64 bits. With n = 400000000 it is 2400000000, which no longer fits
    // a 32-bit int.
    const long long expected = 6LL * n;
    if (static_cast<long long>(_files.size()) != expected)
        QV_STITCH_THROW("FILECOUNT", QStringLiteral("Invalid number of files for bundlestitching (%1 instead of %2)")
                                         .arg(_files.size())
                                         .arg(expected));
    const float q = c._value_quantile_for_min_estimation;
    // The negated form refuses NaN as well. The range keeps the rank computed in _blackOffset
    // inside the vector.
    if (!(q >= 0.0f && q <= 1.0f))
        QV_STITCH_THROW(
            "BADSTITCHCONFIG",
            QStringLiteral("quantile_for_min_estimation must lie in [0, 1] (%1)").arg(static_cast<double>(q)));
    // _searchRotation makes the same test, but only after the strips have been read and corrected;
    // here a bad step stops the run before that work.
    checkAngleSteps(c);
}

void BundleStitcher::Imp::_readFirstFile()
{
    // The first file speaks for the whole series: its frame time and unit id go into the files
    // written at the end, and its black level may serve all six strips.
    ImageReader reader(fileNameOf(_files[0]), boost::shared_ptr<IReconstructionService>());
    reader.frameTiming(_acqtime);
    QString uid;
    // An empty id or the placeholder "?" is not passed on, so the written files then carry no id
    // from here.
    if (reader.attribute(QStringLiteral("eocu_uid"), uid) && !uid.isEmpty() && uid != QLatin1String("?"))
        _attributes.set(QStringLiteral("eocu_uid"), uid);
    // 0 is the value that _makeStrips takes as "no black level", which makes it estimate the
    // offset from the pixels.
    _blackLevel = 0;
    reader.attribute(QStringLiteral("black"), _blackLevel);
}

void BundleStitcher::Imp::_readFieldOfView(const ImageReader& reader, const QString& fileName)
{
    float fx = 0.0f, fy = 0.0f;
    // The two proximal values count as a pair. If one is missing, both are read again from the
    // distal attributes, so a proximal width is never combined with a distal height.
    if (!reader.attribute(QStringLiteral("pfovx"), fx) || !reader.attribute(QStringLiteral("pfovy"), fy)) {
        if (!reader.attribute(QStringLiteral("fovx"), fx) || !reader.attribute(QStringLiteral("fovy"), fy))
            QV_STITCH_THROW("BADFOV", QStringLiteral("File %1 contains no fov information").arg(fileName));
        QV_STITCH_LOG(getWarning, "NOPFOV",
                      QStringLiteral("File %1 contains no proximal fov, using distal fov instead").arg(fileName));
    }
    // _estimateDistortions hands these to the calibrator, and _centeringAndCropping uses the width
    // to turn a margin in field-of-view units into pixels.
    _fovx = fx;
    _fovy = fy;
    if (!std::isfinite(_fovx) || !std::isfinite(_fovy))
        QV_STITCH_THROW("BADFOV", QStringLiteral("File %1 contains infinite fov").arg(fileName));
}

void BundleStitcher::Imp::_createDistortionFile()
{
    const PhaseTimer timer;
    const int n = _config->_value_n_images_per_strip;
    // The index falls in the second group, the fluorescence strip of the first pair, near its
    // middle. With n = 4 it is 6, the third frame of files 4 to 7; with n = 5 it is 7, the third
    // of files 5 to 9.
    const QString fileName = fileNameOf(_files[static_cast<std::size_t>(3 * n / 2)]);
    ImageReader reader(fileName, boost::shared_ptr<IReconstructionService>());
    _readFieldOfView(reader, fileName);

    if (_config->_value_estimate_distortions) {
        _estimateDistortions(fileName);
    } else {
        // Without an estimate the model comes from the unit that took the frame. Either way
        // DistoMgr must hold a model when this returns, since _distortionsCorrection takes it from
        // there; no model ends the run.
        QString uid;
        if (!reader.attribute(QStringLiteral("eocu_uid"), uid) ||
            !DistoMgr::instance()->loadDistortionsFromEocuUID(uid))
            QV_STITCH_THROW("NODISTO", QStringLiteral("Unable to load distortion file"));
    }
    timer.log("_createDistortionFile", QV_LOCATION);
}

void BundleStitcher::Imp::_estimateDistortions(const QString& fileName)
{
    QV_STITCH_LOG(getInfo, "", QStringLiteral("Using %1 to compute distortion file.").arg(fileName));
    const QString distoFile = _writablePath(QStringLiteral("%1/disto.zrv"));
    if (distoFile.isEmpty())
        QV_THROW(ConfigException, logger(), CONFIG, QStringLiteral("ENV_VARIABLE_UNSET"),
                 QStringLiteral("QVLUMORA_WRITE is not set: no folder for the distortion file"), QString());
    // A square of side 1100 centred on (448, 320): wider than any raw frame.
    const BoundingBoxType::Pointer box = BoundingBoxType::New();
    BoundingBoxType::PointType lo, hi;
    lo[0] = -102.0f;
    lo[1] = -230.0f;
    hi[0] = 998.0f;
    hi[1] = 870.0f;
    box->SetMinimum(lo);
    box->SetMaximum(hi);
    RawImageType::Pointer image;
    readInto2dImage<unsigned short>(fileName, image);

    // The calibrator is a shared instance, so every input is set before calibrate() and nothing is
    // assumed about values left by an earlier user. The result is not returned: it is fetched from
    // GeoCalib and saved as the file that the distortion fit reads.
    Calibrator* calibrator = Calibrator::instance();
    calibrator->setBundleBoundingBox(box);
    calibrator->setCalibGeoParam(fileNameOf(_calibGeoParamFile));
    calibrator->setCalibGeoMode(GC_STD);
    calibrator->setProximalFov(_fovx, _fovy);
    calibrator->setFiberImage(image);
    calibrator->calibrate();
    GeoCalib::instance()->getCalibData()->saveRawImage(distoFile);
    // A failed fit would leave the previous model to correct the strips.
    if (!DistoMgr::instance()->computeDistortionsFromZrvFile(distoFile))
        QV_STITCH_THROW("NODISTO", QStringLiteral("Unable to load distortion file"));
}

void BundleStitcher::Imp::_makeStrips(StripArray& img)
{
    const PhaseTimer timer;
    const ConfigStitcher& c = *_config;
    const int n = c._value_n_images_per_strip;
    using StripFilter = ImageStripFilter<RawImageType, FloatImageType>;
    // One filter serves all six groups. Its n inputs are replaced in each round, which works
    // because the groups all have the same number of frames.
    const StripFilter::Pointer strip = StripFilter::New();
    strip->SetWinFixStrip(c._value_win_fix_strip);
    strip->SetWinMovStrip(c._value_win_mov_strip);

    std::vector<unsigned short> values;
    // Only a capacity, so that collecting the pixels of a group seldom reallocates. clear() keeps
    // it for the next group, and larger frames simply make the vector grow.
    values.reserve(static_cast<std::size_t>(n) * 573440u);
    // With a usable black level this value is subtracted from all six groups. Otherwise it is
    // replaced at g = 0, unless that group has no pixels.
    unsigned short minVal = static_cast<unsigned short>(_blackLevel);
    const bool useBlackLevel = c._value_substract_black_level && _blackLevel != 0;
    std::vector<RawImageType::Pointer> frames(static_cast<std::size_t>(n));

    for (int g = 0; g < 6; ++g) {
        // The offset is estimated on the background group and kept for the fluorescence group
        // after it: the value found at g = 2 is also subtracted at g = 3. Both strips of a pair
        // thus lose the same amount and stay comparable.
        const bool estimate = g % 2 == 0 && !useBlackLevel;
        values.clear();
        for (int j = 0; j < n; ++j) {
            const QString name = fileNameOf(_files[static_cast<std::size_t>(g * n + j)]);
            QV_STITCH_LOG(getDebug, "", QStringLiteral("_makeStrip: reading %1").arg(name));
            RawImageType::Pointer& frame = frames[static_cast<std::size_t>(j)];
            frame = nullptr;
            readInto2dImage<unsigned short>(name, frame);
            if (estimate) {
                const unsigned short* p = frame->GetBufferPointer();
                values.insert(values.end(), p, p + frame->GetBufferedRegion().GetNumberOfPixels());
            }
            strip->SetInput(static_cast<unsigned int>(j), frame);
        }
        if (estimate && !values.empty())
            minVal = _blackOffset(values, c._value_quantile_for_min_estimation);
        QV_STITCH_LOG(getInfo, "", QStringLiteral("_makeStrips: min of strip %1=%2").arg(g).arg(minVal));
        // The subtraction needs its own loop, after the reading loop, because the offset depends
        // on the pixels of all frames in the group.
        for (const RawImageType::Pointer& frame : frames) {
            unsigned short* p = frame->GetBufferPointer();
            const std::size_t count = frame->GetBufferedRegion().GetNumberOfPixels();
            // Clamped at 0 because the type is unsigned: with an offset of 100 a pixel of 130
            // becomes 30 and one of 90 becomes 0, where a plain subtraction would wrap to 65526.
            for (std::size_t i = 0; i < count; ++i)
                p[i] = p[i] > minVal ? static_cast<unsigned short>(p[i] - minVal) : 0;
            // Writing through the raw pointer does not change the ITK time stamp. This call tells
            // the pipeline that the input is new, so that Update() cannot reuse an older result.
            frame->Modified();
        }
        QV_STITCH_LOG(getDebug, "", QStringLiteral("_makeStrip: starting to collate images"));
        strip->Update();
        FloatImageType::Pointer out = strip->GetOutput();
        // Detaches the result from the filter, which makes itself a new output for the next group.
        // Otherwise all entries of img would point to one image that the next Update() overwrites.
        out->DisconnectPipeline();
        out->SetSpacing(1.0);
        img[static_cast<std::size_t>(g)] = out;
        _dump(out, QStringLiteral("%1/strip_%2.zrv"), g);
    }
    timer.log("_makeStrip", QV_LOCATION);
}

BundleStitcher::Imp::FloatImageType::Pointer BundleStitcher::Imp::_prepareReferenceImage(const QString& filename) const
{
    FloatImageType::Pointer image;
    readInto2dImage<float>(filename, image);
    using Interpolator = itk::FastBSplineInterpolateImageFunction<FloatImageType, float>;
    using Resampler = itk::ResampleImageFilter<FloatImageType, FloatImageType, float>;
    const Resampler::Pointer resampler = Resampler::New();
    resampler->SetInterpolator(Interpolator::New());
    resampler->SetDefaultPixelValue(0.0f);
    resampler->SetOutputOrigin(image->GetOrigin());
    resampler->SetSize(image->GetLargestPossibleRegion().GetSize());
    // ResampleImageFilter asks its transform where in the input an output pixel comes from. The
    // output is the corrected image and the input the raw one, hence the reverse transform.
    // Positions that fall outside the input become 0.
    resampler->SetTransform(DistoMgr::instance()->getReverseTransform<float>(image->GetLargestPossibleRegion(),
                                                                             image->GetSpacing(), image->GetOrigin()));
    resampler->SetInput(image);
    resampler->Update();
    FloatImageType::Pointer out = resampler->GetOutput();
    out->DisconnectPipeline();
    return out;
}

unsigned short BundleStitcher::Imp::_blackOffset(std::vector<unsigned short>& values, float quantile)
{
    // Rounded down to an existing element: 10 values and a quantile of 0.25 give 9 * 0.25 = 2.25,
    // so rank 2, the third smallest. The vector must not be empty, since size() - 1 would wrap;
    // the caller tests that.
    const auto rank = static_cast<std::size_t>(std::floor(static_cast<double>(values.size() - 1) * quantile));
    // Puts the wanted element in its sorted place without sorting the rest. The caller's vector is
    // reordered, which does no harm because it is cleared before the next group.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank), values.end());
    return values[rank];
}

void BundleStitcher::Imp::_distortionsCorrection(StripArray& input, StripArray& output)
{
    const PhaseTimer timer;
    using Interpolator = itk::FastBSplineInterpolateImageFunction<FloatImageType, float>;
    using Resampler = itk::ResampleImageFilter<FloatImageType, FloatImageType, float>;
    const Interpolator::Pointer interpolator = Interpolator::New();
    const Resampler::Pointer resampler = Resampler::New();
    // stitchImages passes the same array as input and output. That works because the origin is
    // read here, before the loop, and each round replaces just the entry it has already read.
    resampler->SetOutputOrigin(input[0]->GetOrigin());
    resampler->SetInterpolator(interpolator);
    resampler->SetDefaultPixelValue(0.0f);
    const DistoMgr* disto = DistoMgr::instance();
    double t0 = 0.0, t1 = 0.0;
    disto->getDistortionParameters(t0, t1);
    const auto usable = [t0, t1](const FloatImageType::Pointer& strip) {
        return _usableDistortion(t0, t1, strip->GetLargestPossibleRegion().GetSize()[0]);
    };
    // One refused strip is enough to leave all six uncorrected, so corrected and raw geometry are
    // never mixed in the registration. The flag also tells compute() to give the manager its
    // former model back.
    _distortionRefused = !std::all_of(input.begin(), input.end(), usable);
    if (_distortionRefused)
        QV_STITCH_LOG(getWarning, "BADDISTO",
                      QStringLiteral("Distortion model t0=[%1],t1=[%2] refused: its angles must increase within "
                                     "[-pi/2, pi/2], far enough apart for the correction to place every column "
                                     "within half a pixel; the strips are not corrected for scan distortion")
                          .arg(t0)
                          .arg(t1));
    for (std::size_t g = 0; g < 6; ++g) {
        const FloatImageType::Pointer strip = input[g];
        if (_distortionRefused) {
            // The strip is handed on as it is, sharing the image and not copying it, so the later
            // stages find six filled entries in both cases.
            output[g] = strip;
            _dump(strip, QStringLiteral("%1/strip_disto_corrected_%2.zrv"), static_cast<int>(g));
            continue;
        }
        resampler->SetSize(strip->GetLargestPossibleRegion().GetSize());
        resampler->SetInput(strip);
        // Built for each strip from its own region, spacing and origin, since the strips need not
        // have the same size.
        const auto transform = disto->getReverseTransform<float>(strip->GetLargestPossibleRegion(), strip->GetSpacing(),
                                                                 strip->GetOrigin());
        resampler->SetTransform(transform);
        // A strip smaller than the one before must not inherit its requested region.
        resampler->UpdateLargestPossibleRegion();
        FloatImageType::Pointer out = resampler->GetOutput();
        out->DisconnectPipeline();
        output[g] = out;
        _dump(out, QStringLiteral("%1/strip_disto_corrected_%2.zrv"), static_cast<int>(g));
    }
    timer.log("_distortionsCorrection", QV_LOCATION);
}

bool BundleStitcher::Imp::_usableDistortion(double t0, double t1, itk::SizeValueType width)
{
    // Two zeros are accepted ahead of the t0 < t1 test, which would refuse them.
    if (t0 == 0.0 && t1 == 0.0)
        return true;
    // Beyond +-pi/2 the sine turns back and the model has no inverse.
    const double halfPi = 1.57079632679489661923;
    // The finite test comes first and rejects NaN and infinity; equal or decreasing angles would
    // make the divisor t1 - t0 zero or negative.
    if (!(std::isfinite(t0) && std::isfinite(t1) && t0 < t1 && t0 >= -halfPi && t1 <= halfPi))
        return false;
    // A single column has nothing to misplace, and last would be 0, a divisor in the loop below.
    if (width < 2)
        return true;
    // Near +-pi/2 a narrow pair (where a fit to fibres without visible distortion drifts)
    // moves the sine from one column to the next by about what single precision resolves:
    // the correction then lays columns onto their neighbours.
    using Transform = ReverseDistoTransform<float, 2u>;
    // The transform under test is set up on a grid one row high with unit spacing and origin 0, so
    // the columns go in and come out as plain pixel numbers.
    const Transform::Pointer transform = Transform::New();
    transform->SetAngles(t0, t1);
    transform->SetInternalFactors();
    transform->SetGridOrigin(Transform::GridArrayType(0.0));
    transform->SetGridSpacing(Transform::GridArrayType(1.0));
    Transform::RegionType grid;
    grid.SetSize({{width, 1}});
    transform->SetGridRegion(grid);
    const double last = static_cast<double>(width - 1);
    const double s0 = std::sin(t0), s1 = std::sin(t1);
    for (itk::SizeValueType x = 0; x < width; ++x) {
        // Rounding can push the sum slightly past 1, where asin returns NaN.
        const double sine = std::clamp(s0 + (static_cast<double>(x) / last) * (s1 - s0), -1.0, 1.0);
        // The same mapping in double precision, as the reference. With 101 columns and angles of
        // -pi/2 and pi/2, column 75 has the sine 0.5, the angle pi/6 and so the raw position 100 *
        // 2/3 = 66.67. The first and last columns map onto themselves.
        const double model = last * (std::asin(sine) - t0) / (t1 - t0);
        Transform::InputPointType p;
        p[0] = static_cast<float>(x);
        p[1] = 0.0f;
        const double raw = static_cast<double>(transform->TransformPoint(p)[0]);
        // Compared as !(difference <= 0.5), so a NaN from the transform also refuses the model.
        if (!(std::fabs(raw - model) <= 0.5))
            return false;
    }
    return true;
}

void BundleStitcher::Imp::_registerBackgrounds(StripArray& img)
{
    const PhaseTimer timer;
    QV_STITCH_LOG(getInfo, "", QStringLiteral("Registering background on fluo images"));
    TpsRegistration<float, float> registration;
    registration.setConfig(_config->blockmatching);
    // Set after setConfig so that the value from the settings does not replace it.
    registration.config().set(QStringLiteral("number_of_scales"), 2);
    for (std::size_t k = 0; k < 3; ++k) {
        bool flag = false;
        // The fluorescence strip of the pair is the fixed image and the registered background
        // takes the place of the old one. From here on both strips of a pair can share one centre
        // and one rotation.
        img[2 * k] = registration.registrate(img[2 * k + 1], img[2 * k], flag);
        // The first pair assigns and the other two add to it: the flag ends up true when at least
        // one pair reported motion, whatever it held before.
        _motion = k == 0 ? flag : (_motion || flag);
    }
    timer.log("Background registration", QV_LOCATION);
    for (int g = 0; g < 6; g += 2)
        _dump(img[static_cast<std::size_t>(g)], QStringLiteral("%1/strip_bkgreg_%2.zrv"), g);
}

void BundleStitcher::Imp::_centeringAndCropping(StripArray& input, StripArray& output)
{
    const PhaseTimer timer;
    const ConfigStitcher& c = *_config;
    const auto size0 = input[0]->GetBufferedRegion().GetSize();
    const double w = static_cast<double>(size0[0]), h = static_cast<double>(size0[1]);
    using BoxFilter = FiberBundleBoundingBoxFilter<float>;
    BoxFilter::Pointer boxFilter;
    if (!c._value_use_matlab_centering) {
        boxFilter = BoxFilter::New();
        boxFilter->SetRefineRadius(true);
        boxFilter->SetCorrectDistortions(false);
        boxFilter->SetConstrainRadius(true);
        boxFilter->SetAngleStep(0.05);
        // A strip wider than tall has no cut sides to avoid.
        const double start = std::acos(std::min(1.0, w / h)) - 0.1;
        // The arc searched is symmetric about pi/2. With w = 600 and h = 1000, acos(0.6) = 0.927,
        // so it runs from 0.827 to 2.314. For w >= h it starts at -0.1 and covers slightly more
        // than half a turn.
        boxFilter->SetAngleStart(start);
        boxFilter->SetAngleEnd(3.1416 - start);
        // w / _fovx is the number of pixels per field-of-view unit. With w = 600, _fovx = 300 and
        // h = 640, the 20 units make 40 pixels and the expected radius is 300.
        boxFilter->SetExpectedRadius(0.5 * (h - 20.0 * w / static_cast<double>(_fovx)));
        boxFilter->SetOuterRadius(1.0e6);
    }
    const BundleCenterFilter<float> centerFinder;
    const double margin = c._value_centering_margin;
    long s = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        // The bundle is looked for in one strip of the pair, and both strips are then cropped
        // around that centre. Separate centres would undo the alignment between fluorescence and
        // background.
        const std::size_t d = c._value_center_on_bkg ? 2 * k : 2 * k + 1;
        double cx = 0.0, cy = 0.0, r = 0.0;
        if (c._value_use_matlab_centering) {
            BundleCenterFilter<float>::PointType centre;
            centerFinder.findBundle(input[d], centre, r);
            cx = centre[0];
            cy = centre[1];
        } else {
            const QString picture =
                logger()->isDebugEnabled()
                    ? _writablePath(QStringLiteral("%1/strip_centering_%2.png"), static_cast<int>(d))
                    : QString();
            // Set in every round, also to an empty name, so that the picture of the strip before
            // is not named again.
            boxFilter->SetDebugOutputFileName(QFile::encodeName(picture).constData());
            boxFilter->SetInput(input[d]);
            boxFilter->Update();
            const BoxFilter::BoundingBoxType* box = boxFilter->GetOutput()->Get();
            const auto lo = box->GetMinimum(), hi = box->GetMaximum();
            // The centre uses both axes of the box, the radius its width alone.
            cx = 0.5 * (static_cast<double>(lo[0]) + hi[0]);
            cy = 0.5 * (static_cast<double>(lo[1]) + hi[1]);
            r = 0.5 * (static_cast<double>(hi[0]) - lo[0]);
        }
        QV_STITCH_LOG(getInfo, "",
                      QStringLiteral("Bundle detection of strip %1: center=[%2,%3], radius=%4 pixels")
                          .arg(d)
                          .arg(cx)
                          .arg(cy)
                          .arg(r));
        // The first pair fixes the side of the square for all three, because registration,
        // refinement and fusion work on strips of equal size.
        if (k == 0)
            s = _cropSize(r);
        // The first pair passes by construction, so this guards the other two: after a first
        // radius of 250 the side is 600, and a later radius must stay below 299.5.
        if (!(2.0 * r < static_cast<double>(s - 1)))
            QV_STITCH_THROW("RADIUSTOOLARGE", QStringLiteral("Detected radius too large, bad bundle detection"));

        // Pair k reads only its own two entries, so overwriting them is harmless when input and
        // output are the same array.
        for (std::size_t g : {2 * k, 2 * k + 1}) {
            const FloatImageType::Pointer out = _cropDisc(input[g], cx, cy, margin + r, s);
            output[g] = out;
            if (logger()->isDebugEnabled()) {
                const QString path = _writablePath(QStringLiteral("%1/strip_centered_%2.zrv"), static_cast<int>(g));
                if (!path.isEmpty())
                    _writeImageWithBundle(out, QFile::encodeName(path).toStdString(), r);
            }
        }
    }
    timer.log("_centeringAndCropping", QV_LOCATION);
}

// The largest even number not above 2 r + 100.5, which leaves about 50 pixels on each side of the
// bundle: r = 250 gives 2 * floor(300.25) = 600.
long BundleStitcher::Imp::_cropSize(double r) { return 2 * static_cast<long>(std::floor((2.0 * r + 100.5) / 2.0)); }

BundleStitcher::Imp::FloatImageType::Pointer BundleStitcher::Imp::_cropDisc(const FloatImageType* in, double cx,
                                                                            double cy, double reach, long s)
{
    // The shift is a whole number of pixels, so values are copied without interpolation and the
    // bundle centre lands within half a pixel of the middle of the square. With s = 600 and cx =
    // 320.3 it is floor(-20.3) = -21, which puts the centre at 299.3 against the middle 299.5.
    const long ox = static_cast<long>(std::floor((s - 1) / 2.0 - cx + 0.5));
    const long oy = static_cast<long>(std::floor((s - 1) / 2.0 - cy + 0.5));
    const double reach2 = reach * reach;
    const auto inSize = in->GetBufferedRegion().GetSize();
    const long iw = static_cast<long>(inSize[0]), ih = static_cast<long>(inSize[1]);
    FloatImageType::Pointer out = FloatImageType::New();
    FloatImageType::RegionType region;
    region.SetSize({{static_cast<itk::SizeValueType>(s), static_cast<itk::SizeValueType>(s)}});
    out->SetRegions(region);
    out->Allocate();
    out->FillBuffer(0.0f);
    out->SetSpacing(in->GetSpacing());
    const float* src = in->GetBufferPointer();
    float* dst = out->GetBufferPointer();
    // Clipped to the square: of a disc wider than the square only what fits is kept.
    const long y0 = std::max(0L, -oy), y1 = std::min(ih, s - oy);
    // Limits in input coordinates, chosen so that source and target indices both stay in range.
    // For a shift of -21, a width of 640 and s = 600 they are 21 and 621, which fill columns 0 to
    // 599. An empty range leaves the square at 0.
    const long x0 = std::max(0L, -ox), x1 = std::min(iw, s - ox);
    for (long y = y0; y < y1; ++y)
        for (long x = x0; x < x1; ++x) {
            const double dx = x - cx, dy = y - cy;
            if (dx * dx + dy * dy < reach2)
                dst[(y + oy) * s + x + ox] = src[y * iw + x];
        }
    return out;
}

void BundleStitcher::Imp::_histogramEqualization(StripArray& input, StripArray& output)
{
    const ConfigStitcher& c = *_config;
    using Equalizer = EqualizeImageFilter<FloatImageType, FloatImageType>;
    const Equalizer::Pointer equalizer = Equalizer::New();
    const FloatImageType::SpacingType spacing = input[0]->GetSpacing();

    const std::size_t count = input[0]->GetBufferedRegion().GetNumberOfPixels();
    // count comes from strip 0 and is used below to read strip 1 as well, so a shorter buffer
    // there would be read past its end.
    if (input[1]->GetBufferedRegion().GetNumberOfPixels() < count)
        QV_STITCH_THROW("EQUALIZATION", QStringLiteral("Strips 0 and 1 differ in size"));
    std::array<float, 2> medians {};
    for (std::size_t g = 0; g < 2; ++g) {
        const float* p = input[g]->GetBufferPointer();
        std::vector<float> positive;
        // The zeros around the cropped disc are left out; they would pull the median down by an
        // amount that depends on the margin.
        std::copy_if(p, p + count, std::back_inserter(positive), [](float v) { return v > 0.0f; });
        if (positive.empty())
            QV_STITCH_THROW("EQUALIZATION", QStringLiteral("Strip %1 has no positive pixel to equalise on").arg(g));
        // For an even number of values this is the upper of the two middle ones: 1, 2, 3, 4 give
        // 3.
        const auto mid = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
        std::nth_element(positive.begin(), mid, positive.end());
        medians[g] = *mid;
    }
    for (std::size_t g = 0; g < 6; ++g) {
        equalizer->SetInput(input[g]);
        equalizer->SetSigma(c._value_bias_correction_sigma);
        equalizer->SetOff(c._value_bias_correction_border);
        // The strips of the first pair set the level for their kind: 2 and 4 are brought to the
        // median of strip 0, 3 and 5 to that of strip 1.
        equalizer->SetEqualizingFactor(medians[g % 2]);
        equalizer->Update();
        FloatImageType::Pointer out = equalizer->GetOutput();
        out->DisconnectPipeline();
        out->SetSpacing(spacing);
        output[g] = out;
    }
}

BundleStitcher::Imp::RigidMatch BundleStitcher::Imp::_searchRotation(const FloatImageType* fix,
                                                                     const FloatImageType* mov, float angleRef) const
{
    const ConfigStitcher& c = *_config;
    checkAngleSteps(c);

    using Crop = itk::CropImageFilter<FloatImageType, FloatImageType>;
    // Cuts the same amount from opposite sides, so the window keeps the centre of the image. The
    // halving rounds down: from 600 pixels a side of 400 loses 100 at each end, while a side of
    // 401 loses 99 and gives a window of 402. The image must be at least as large as the window.
    const auto centralWindow = [](const FloatImageType* image, unsigned long side) {
        const auto sz = image->GetLargestPossibleRegion().GetSize();
        const Crop::Pointer crop = Crop::New();
        FloatImageType::SizeType cut;
        cut[0] = static_cast<itk::SizeValueType>((sz[0] - side) / 2);
        cut[1] = static_cast<itk::SizeValueType>((sz[1] - side) / 2);
        crop->SetInput(image);
        crop->SetLowerBoundaryCropSize(cut);
        crop->SetUpperBoundaryCropSize(cut);
        crop->Update();
        FloatImageType::Pointer window = crop->GetOutput();
        window->DisconnectPipeline();
        reindex(window);
        return window;
    };
    const FloatImageType::Pointer winM = centralWindow(mov, static_cast<unsigned long>(c._value_win_mov_rigid));
    // The window must hold the template turned by up to 125 degrees, with 10 % to spare.
    const double theta = 2.1816615649929116;
    // A square of side a turned by theta fills a box of side a * (|sin| + |cos|), here 1.39 a, and
    // 1.53 a with the reserve. That is also above the 1.41 a needed at the worst angle.
    const double X = 1.1 * c._value_win_fix_rigid * (std::fabs(std::sin(theta)) + std::fabs(std::cos(theta)));
    // Rounded to an even side by clearing the lowest bit: a template side of 200 gives X = 306.4,
    // then 307, then 306.
    const long S = static_cast<long>(std::nearbyint(X + 0.5)) & ~1L;
    const FloatImageType::Pointer winF2 = centralWindow(fix, static_cast<unsigned long>(S));

    // -1 is the lowest value a normalised correlation can take. If no search thread beats it, the
    // reference angle without a shift is returned and _rigidRegistration skips its refinement.
    RigidMatch best {angleRef, 0.0f, 0.0f, -1.0f};
    // The search brings its own threads, so FFT and ITK are held to one thread each while the
    // guards exist; otherwise the processors would be shared among far more threads than there
    // are.
    const FFTThreadingGuard fftGuard(1);
    const ITKThreadingGuard itkGuard(1);
    using SearchThread = ExhaustiveSearchThread<itk::NearestNeighborInterpolateImageFunction<FloatImageType, float>>;
    const auto stage = [&](float centre, float range, float step) {
        const unsigned int T = std::max(1u, _searchThreads);
        // The range is split into equal parts, one for each thread. Around 120 with a range of 10
        // and four threads, the width is 5 and the parts are 110 to 115, 115 to 120, 120 to 125
        // and 125 to 130.
        const float width = 2.0f * range / static_cast<float>(T);
        std::vector<std::unique_ptr<SearchThread>> threads;
        for (unsigned int i = 0; i < T; ++i) {
            const float start = centre - range + static_cast<float>(i) * width;
            threads.emplace_back(new SearchThread(winF2, winM, start, start + width, step,
                                                  static_cast<unsigned int>(c._value_win_fix_rigid)));
            threads.back()->start(QThread::InheritPriority);
        }
        // In index order, so that ties keep the earlier thread.
        for (const auto& thread : threads) {
            // The result may be read only after the thread has ended. Waiting for all of them also
            // lets the thread objects be destroyed at the end of the stage.
            thread->wait();
            RigidMatch m {};
            m.corr = thread->bestTransform(m.angle, m.tx, m.ty);
            if (m.corr > best.corr)
                best = m;
        }
    };
    stage(angleRef, c._value_angle_search_range1, c._value_angle_step1);
    // The second pass searches around the best angle of the first. As best is replaced only by a
    // higher correlation, this pass can refine the result but not worsen it.
    stage(best.angle, c._value_angle_search_range2, c._value_angle_step2);
    return best;
}

void BundleStitcher::Imp::_rigidRegistration(const FloatImageType* fix, FloatImageType::Pointer& mov,
                                             FloatImageType::Pointer* optMov, float angleRef)
{
    const auto size = mov->GetLargestPossibleRegion().GetSize();
    const unsigned long W = size[0], H = size[1];
    const RigidMatch best = _searchRotation(fix, mov, angleRef);
    const float bestAngle = best.angle, bestTx = best.tx, bestTy = best.ty, bestCorr = best.corr;
    QV_STITCH_LOG(getInfo, "",
                  QStringLiteral("_rigidRegistration: angle=%1, t=[%2,%3], corr=%4")
                      .arg(static_cast<double>(bestAngle))
                      .arg(static_cast<double>(bestTx))
                      .arg(static_cast<double>(bestTy))
                      .arg(static_cast<double>(bestCorr)));

    using Transform = itk::Rigid2DTransform<float>;
    const Transform::Pointer transform = Transform::New();
    Transform::InputPointType centre;
    // The middle between the first and last pixel, 299.5 for 600 columns. It is the point on which
    // _cropDisc centres the bundle, so the rotation turns the bundle about its own centre.
    centre[0] = static_cast<float>((W - 1) / 2.0);
    centre[1] = static_cast<float>((H - 1) / 2.0);
    transform->SetCenter(centre);
    Transform::OutputVectorType translation;
    translation[0] = -bestTx;
    translation[1] = -bestTy;
    transform->SetTranslation(translation);
    // Angle and translation are negated because the resampler needs the way back, from the fixed
    // frame into the moving one. The factor is pi/4 per 45 degrees, so 120 degrees become -2.094
    // radians.
    transform->SetAngle(static_cast<float>(-(0.7853981633974483 * bestAngle / 45.0)));

    using Interpolator = itk::FastBSplineInterpolateImageFunction<FloatImageType, float>;
    using Resampler = itk::ResampleImageFilter<FloatImageType, FloatImageType, float>;
    // Takes the transform by reference, so each call uses its current state. The output has the
    // size of the moving strip, and places without a source pixel become 0.
    const auto resampled = [&](const FloatImageType* image) {
        const Resampler::Pointer resampler = Resampler::New();
        resampler->SetInterpolator(Interpolator::New());
        resampler->SetTransform(transform);
        resampler->SetDefaultPixelValue(0.0f);
        resampler->SetOutputOrigin(zeroOrigin());
        resampler->SetOutputSpacing(1.0);
        resampler->SetSize(size);
        resampler->SetInput(image);
        resampler->Update();
        FloatImageType::Pointer out = resampler->GetOutput();
        out->DisconnectPipeline();
        out->SetOrigin(zeroOrigin());
        return out;
    };

    // The search places the strips to the whole pixel; fibres a few pixels apart need the
    // rest: the translation is refined below the pixel on the central window the search
    // looked in. A refinement that wanders off by more than a pixel is not taken.
    if (best.corr > -1.0f) {
        // Half the window of the moving strip, but no more than the image can hold with a rim left
        // for the neighbours: a side of 600 limits it to 298.5.
        const double radius = std::min(0.5 * _config->_value_win_mov_rigid, 0.5 * (std::min(W, H) - 3.0));
        double shiftX = 0.0, shiftY = 0.0;
        // Each pass resamples the original strip with the improved transform and not the result of
        // the pass before, so the blur of the interpolation does not add up. Four passes at most;
        // a failed estimate ends the loop and keeps what was gained so far.
        for (int pass = 0; pass < 4; ++pass) {
            double dx = 0.0, dy = 0.0;
            if (!subPixelShift(fix, resampled(mov), radius, dx, dy))
                break;
            // moved(p) = mov(T(p)); moved(p + d) = mov(T(p) + R d): the translation takes R d.
            Transform::InputPointType shifted = centre;
            shifted[0] += static_cast<float>(dx);
            shifted[1] += static_cast<float>(dy);
            // The difference of two transformed points removes centre and translation and leaves
            // the rotated shift R d.
            translation += transform->TransformPoint(shifted) - transform->TransformPoint(centre);
            transform->SetTranslation(translation);
            shiftX += dx;
            shiftY += dy;
            if (std::hypot(dx, dy) < 0.02)
                break;
        }
        // The sum over all passes is tested, not the last step, since several small steps can also
        // lead away from the position that the search found.
        if (std::hypot(shiftX, shiftY) > 1.0) {
            translation[0] = -bestTx;
            translation[1] = -bestTy;
            transform->SetTranslation(translation);
        } else {
            QV_STITCH_LOG(getDebug, "",
                          QStringLiteral("_rigidRegistration: shift below the pixel [%1,%2]").arg(shiftX).arg(shiftY));
        }
    }
    // The final image is again made from the untouched strip, in a single interpolation.
    mov = resampled(mov);
    // The background of the pair was not searched for itself: it gets exactly the transform of its
    // fluorescence strip, which keeps the two aligned.
    if (optMov && *optMov)
        *optMov = resampled(*optMov);
}

void BundleStitcher::Imp::_imageRescaling(FloatImageType* inj, FloatImageType* bkg)
{
    // With a spacing of 1 the limits found below, which are pixel indices, can be used directly as
    // coordinates of the transform.
    inj->SetSpacing(1.0);
    bkg->SetSpacing(1.0);
    const auto size = inj->GetLargestPossibleRegion().GetSize();
    const long width = static_cast<long>(size[0]), height = static_cast<long>(size[1]);
    // The start values are reversed on purpose: if no pixel is positive, the differences below
    // become negative and the run ends with an error and no division by zero.
    long minx = width, miny = height, maxx = 0, maxy = 0;
    const float* p = inj->GetBufferPointer();
    for (long y = 0; y < height; ++y)
        for (long x = 0; x < width; ++x)
            if (p[y * width + x] > 0.0f) {
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
    const long Dx = maxx - minx, Dy = maxy - miny;
    if (Dx <= 0 || Dy <= 0)
        QV_STITCH_THROW("RESCALING", QStringLiteral("The injection image has no bundle to rescale (%1 x %2 pixels)")
                                         .arg(std::max(0L, Dx + 1))
                                         .arg(std::max(0L, Dy + 1)));

    using Affine = itk::AffineTransform<float, 2u>;
    const Affine::Pointer A = Affine::New();
    Affine::ParametersType parameters(6);
    parameters[0] = 1.0f;
    parameters[1] = 0.0f;
    parameters[2] = 0.0f;
    // Stretches the bundle vertically until it is as high as it is wide, since x is left alone.
    // With columns 50 to 550 and rows 60 to 540 the factor is 500 / 480 = 1.0417.
    parameters[3] = static_cast<float>(static_cast<double>(Dx) / Dy);
    parameters[4] = 0.0f;
    // Chosen so that row miny moves to minx and row maxy to maxx. In the same example it is (540 *
    // 50 - 60 * 550) / 480 = -12.5, so row 60 goes to 50 and row 540 to 550.
    parameters[5] = static_cast<float>(static_cast<double>(maxy * minx - miny * maxx) / Dy);
    A->SetParameters(parameters);
    const Affine::Pointer B = Affine::New();
    // A leads from the input to the rescaled image, but the resampler looks up input positions for
    // output pixels, so it gets the inverse.
    A->GetInverse(B);
    QV_STITCH_LOG(getDebug, "", QStringLiteral("bbox=[%1,%2]x[%3,%4]").arg(minx).arg(miny).arg(maxx).arg(maxy));

    using Resampler = itk::ResampleImageFilter<FloatImageType, RawImageType, float, float>;
    using Interpolator = itk::LinearInterpolateImageFunction<FloatImageType, float>;
    RawImageType::SpacingType finalSpacing;
    // The bundle is now Dx pixels across in both directions and stands for the probe diameter: 500
    // pixels for a diameter of 250 give a spacing of 0.5.
    finalSpacing.Fill(static_cast<double>(_config->_value_probe_diameter) / static_cast<double>(Dx));
    const auto rescale = [&](FloatImageType* input) {
        const Resampler::Pointer resampler = Resampler::New();
        resampler->SetInterpolator(Interpolator::New());
        resampler->SetTransform(B);
        resampler->SetDefaultPixelValue(0);
        resampler->SetOutputOrigin(zeroOrigin());
        resampler->SetOutputSpacing(1.0);
        resampler->SetSize(size);
        resampler->SetInput(input);
        resampler->Update();
        RawImageType::Pointer out = resampler->GetOutput();
        out->DisconnectPipeline();
        // The physical spacing is attached only now, because the resampling itself was done in
        // pixel units.
        out->SetSpacing(finalSpacing);
        return out;
    };
    // Both images go through the transform measured on the injection image, so a fibre keeps the
    // same place in both.
    _inj = rescale(inj);
    _bkg = rescale(bkg);
}

void BundleStitcher::Imp::_detectInjectionBundle()
{
    using BoxFilter = FiberBundleBoundingBoxFilter<unsigned short>;
    const BoxFilter::Pointer filter = BoxFilter::New();
    // Half the probe diameter, in the physical units that _imageRescaling gave to _inj; the
    // detection therefore has to follow it. The box found goes to the calibrator and into the
    // written files.
    filter->SetExpectedRadius(static_cast<double>(_config->_value_probe_diameter) * 0.5);
    filter->SetOuterRadius(10000.0);
    filter->SetCorrectDistortions(false);
    filter->SetConstrainRadius(true);
    filter->SetRefineRadius(true);
    filter->SetInput(_inj);
    filter->Update();
    _bbox = filter->GetUndistortedBoundingBox();
}

void BundleStitcher::Imp::_calibrateInjection()
{
    const PhaseTimer timer;
    _detectInjectionBundle();
    const auto size = _inj->GetLargestPossibleRegion().GetSize();
    // The field of view is the pixel count times the spacing, for example 600 * 0.5 = 300, as the
    // values read from the raw frame no longer fit the rescaled image.
    const float fovx = static_cast<float>(size[0] * _inj->GetSpacing()[0]);
    const float fovy = static_cast<float>(size[1] * _inj->GetSpacing()[1]);
    Calibrator* calibrator = Calibrator::instance();
    // The calibrator works on its own copy, while _inj stays as it is for getInj() and
    // writeFiles().
    const RawImageType::Pointer copy = CloneImage<RawImageType>(_inj);
    // The stitched image is corrected already.
    DistoMgr::instance()->setValid(false);
    calibrator->setBundleBoundingBox(_bbox);
    calibrator->setProximalFov(fovx, fovy);
    calibrator->setFiberImage(copy);
    calibrator->setCalibGeoMode(GC_STD);
    calibrator->setCalibGeoParam(fileNameOf(_calibGeoParamFile));
    calibrator->calibrate();
    // The calibrator's front end is the process-wide one.
    CalibGeoType* calib = GeoCalib::instance()->getCalibData();
    // Read right after calibrate(), because the calibration data is shared and a later calibration
    // may replace it. The fibre positions and the converted label map are kept in this object.
    calib->getRawRasterFiberContinuousIndexesTab(_fibers);
    _map = _labelsTo16Bits(calib->_label);
    timer.log("bundle detection and calibration", QV_LOCATION);
}

void BundleStitcher::Imp::compute()
{
    // Only a run that corrected its strips with the unit's model leaves it in the manager,
    // flag cleared; other users rely on the model they loaded themselves.
    DistoMgr* disto = DistoMgr::instance();
    // Taken before the first stage, since both loading and estimating the distortions change the
    // manager's model.
    const DistoMgr::Model found = disto->model();
    try {
        stitchImages();
        _calibrateInjection();
    } catch (const itk::ExceptionObject& e) {
        // The model goes back before the exception leaves. ITK errors are turned into a
        // ProcessingException so that callers meet one family of errors.
        disto->restoreModel(found);
        QV_THROW(ProcessingException, logger(), IMPROCESS, QStringLiteral("BUNDLESTITCHER"),
                 QStringLiteral("Caught itk::Exception: %1").arg(QLatin1String(e.GetNameOfClass())),
                 QString::fromLocal8Bit(e.GetDescription()));
    } catch (...) {
        disto->restoreModel(found);
        // Exceptions of other types keep their type and code and pass on unchanged.
        throw;
    }
    // The run ended normally but left the strips uncorrected, so the model it brought in is not
    // kept either.
    if (_distortionRefused)
        disto->restoreModel(found);
}

// An empty reference file is what permits the background registration in stitchImages.
BundleStitcher::BundleStitcher(std::vector<std::string>& files, const ConfigStitcher& config,
                               const std::string& calibGeoParamFile)
    : BundleStitcher(files, QString(), config, calibGeoParamFile)
{}

BundleStitcher::BundleStitcher(std::vector<std::string>& files, const QString& refFile, const ConfigStitcher& config,
                               const std::string& calibGeoParamFile)
    : _pimp(new Imp(files, refFile, config, calibGeoParamFile))
{
    // All the work happens here, on the calling thread apart from the search threads. If it throws
    // there is no object, so the accessors can count on a complete run.
    _pimp->compute();
}

BundleStitcher::~BundleStitcher() = default;

// The accessors hand out the image itself through a smart pointer, not a copy. A caller that
// changes its pixels before writeFiles() changes what is written.
BundleStitcher::ImageType::Pointer BundleStitcher::getBkg() const { return _pimp->_bkg; }

BundleStitcher::ImageType::Pointer BundleStitcher::getInj() const { return _pimp->_inj; }

BundleStitcher::ImageType::Pointer BundleStitcher::getMap() const { return _pimp->_map; }

// Set in _registerBackgrounds alone, so the answer carries no information when the settings or a
// reference file skip that step.
bool BundleStitcher::motionBetweenFluoAndBackground() const { return _pimp->_motion; }

void BundleStitcher::writeFiles(const std::string& bkgFile, const std::string& injFile, const std::string& mapFile)
{
    // All three or none: temporaries beside the files, renamed over them once all are
    // complete, the map last.
    SafeSaveGroup group;
    QString error;
    // An exception on the way leaves before commit(), so at that point none of the three targets
    // has been replaced.
    const auto write = [&](const RawImageType* img, const std::string& target) {
        const QString path = group.temporaryFor(fileNameOf(target), &error);
        if (path.isEmpty())
            QV_STITCH_THROW("BUNDLESTITCHERWRITE", error);
        _pimp->_writeFileWithFibers(img, QFile::encodeName(path).toStdString(), _pimp->_fibers);
    };
    write(_pimp->_bkg, bkgFile);
    write(_pimp->_inj, injFile);
    write(_pimp->_map, mapFile);
    if (!group.commit(&error))
        QV_STITCH_THROW("BUNDLESTITCHERWRITE", error);
}

BundleStitcher::Imp::RawImageType::Pointer BundleStitcher::Imp::_labelsTo16Bits(const LabelImageType* labels)
{
    const std::size_t count = labels->GetBufferedRegion().GetNumberOfPixels();
    const unsigned int* src = labels->GetBufferPointer();
    // An empty image counts as 0, because max_element would return the end pointer, which must not
    // be read.
    const unsigned int largest = count ? *std::max_element(src, src + count) : 0u;
    // Checked for the whole image before converting: 65535 still fits, while 65536 would become 0
    // and could no longer be told from a pixel without that label.
    if (largest > std::numeric_limits<unsigned short>::max())
        QV_STITCH_THROW("LABELOVERFLOW",
                        QStringLiteral("Too many fibres for a 16-bit fibre map (label %1 above 65535)").arg(largest));
    RawImageType::Pointer map = RawImageType::New();
    map->CopyInformation(labels);
    // CopyInformation brings spacing and origin; the regions are then set to the buffered one, so
    // that the new buffer holds exactly count pixels.
    map->SetRegions(labels->GetBufferedRegion());
    map->Allocate();
    std::transform(src, src + count, map->GetBufferPointer(),
                   [](unsigned int v) { return static_cast<unsigned short>(v); });
    return map;
}

void BundleStitcher::Imp::_writeFileWithFibers(const RawImageType* img, const std::string& filename,
                                               const std::vector<float>& fibers)
{
    ImageWriter writer;
    writer.create(fileNameOf(filename), false);
    AttributeChunk::AttributeMap& map = writer.attributeChunk().attributes();
    // std::map::insert keeps a key the new file already holds.
    map.insert(_attributes.attributes().cbegin(), _attributes.attributes().cend());
    const auto size = img->GetLargestPossibleRegion().GetSize();
    const auto spacing = img->GetSpacing();
    const int w = static_cast<int>(size[0]), h = static_cast<int>(size[1]);
    const float fovx = static_cast<float>(w * spacing[0]), fovy = static_cast<float>(h * spacing[1]);
    // addFrame gets a bare pointer without a size, so width, height, pixel type and dimension are
    // all given before it.
    writer.width(w);
    writer.height(h);
    writer.attribute(QStringLiteral("fovx"), fovx);
    writer.attribute(QStringLiteral("fovy"), fovy);
    writer.attribute(QStringLiteral("pfovx"), fovx);
    writer.attribute(QStringLiteral("pfovy"), fovy);
    if (_bbox) {
        _bbox->ComputeBoundingBox();
        const auto lo = _bbox->GetMinimum(), hi = _bbox->GetMaximum();
        writer.addBundleBoundingBoxCoords(lo[0], lo[1], hi[0], hi[1]);
    }
    writer.pixType(QV_USHORT);
    writer.dimension(2);
    writer.addFrame(img->GetBufferPointer(), _acqtime, -1.0f);
    if (!fibers.empty())
        writer.addRasterFiberContinuousIndexes(fibers);
    mergePalette(img->GetBufferPointer(), img->GetBufferedRegion().GetNumberOfPixels(), writer.attributeChunk());
    writer.close();
}

void BundleStitcher::Imp::_writeImageWithBundle(const FloatImageType* img, const std::string& filename, double radius)
{
    ImageWriter writer;
    writer.create(fileNameOf(filename), true);
    const auto size = img->GetLargestPossibleRegion().GetSize();
    const auto spacing = img->GetSpacing();
    const int w = static_cast<int>(size[0]), h = static_cast<int>(size[1]);
    const float fovx = static_cast<float>(w * spacing[0]), fovy = static_cast<float>(h * spacing[1]);
    writer.width(w);
    writer.height(h);
    writer.attribute(QStringLiteral("fovx"), fovx);
    writer.attribute(QStringLiteral("fovy"), fovy);
    writer.attribute(QStringLiteral("pfovx"), fovx);
    writer.attribute(QStringLiteral("pfovy"), fovy);
    // _cropDisc has put the bundle in the middle of the square, to within half a pixel, so the box
    // needs the radius alone.
    const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
    writer.addBundleBoundingBoxCoords(static_cast<float>(cx - radius), static_cast<float>(cy - radius),
                                      static_cast<float>(cx + radius), static_cast<float>(cy + radius));
    writer.pixType(QV_USHORT);
    writer.dimension(2);
    const std::size_t count = img->GetBufferedRegion().GetNumberOfPixels();
    std::vector<unsigned short> pixels(count);
    const float* src = img->GetBufferPointer();
    // Adding 0.5 before floor rounds to the nearest integer: 12.5 becomes 13, where a plain cast
    // would give 12.
    for (std::size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<unsigned short>(std::floor(src[i] + 0.5f));
    writer.addFrame(pixels.data(), -1.0f);
    mergePalette(pixels.data(), count, writer.attributeChunk());
    writer.close();
}

void BundleStitcher::Imp::stitchImages()
{
    QV_STITCH_LOG(getInfo, "", QStringLiteral("Starting bundlemapping"));
    _checkSettings();
    _readFirstFile();
    _createDistortionFile();

    StripArray strips;
    _makeStrips(strips);
    // Kept for the end of the method: the cuts reset spacing and origin, and the fused images get
    // these values back before they are rescaled.
    FloatImageType::SpacingType spacingProx = strips[0]->GetSpacing();
    const itk::Point<double, 2u> origin0 = zeroOrigin();
    _distortionsCorrection(strips, strips);

    if (_config->_value_register_bkg && _refFile.isEmpty())
        _registerBackgrounds(strips);
    if (_motion)
        QV_STITCH_LOG(getWarning, "MOTION", QStringLiteral("Motion detected between fluo and background images"));

    // Has to precede the rotation search, which expects squares of one size with the bundle in the
    // middle.
    _centeringAndCropping(strips, strips);
    if (_config->_value_correct_image_bias)
        _histogramEqualization(strips, strips);
    // Strip 1 is the fixed reference, and strips 0 and 1 are not moved. The other pairs are
    // searched around +120 and -120 degrees, each background following its fluorescence strip.
    _rigidRegistration(strips[1], strips[3], &strips[2], 120.0f);
    _rigidRegistration(strips[1], strips[5], &strips[4], -120.0f);

    using BackgroundCut = BackgroundHistCutFilter<FloatImageType, FloatImageType>;
    const BackgroundCut::Pointer cut = BackgroundCut::New();
    // The fused images are made of strips cut already: their own cut may find its valley
    // inside the bundle (dark gaps against cores, gains) and clear most fibres, or find none.
    // Such an image is cut at the highest threshold of its strips instead.
    const auto cutOf = [this, &cut](const FloatImageType* image, double strips) {
        // Inside this function strips is a threshold, not the array of the same name. Infinity
        // means that there is nothing to fall back on: the cut's own threshold is then accepted
        // and a failure is passed on.
        cut->SetInput(image);
        FloatImageType::Pointer out;
        QString failure;
        try {
            cut->Update();
            // With a highest strip threshold of 100, a cut at 90 is accepted, while a cut at 120
            // is dropped and the image is cut at 100 below.
            if (!(static_cast<double>(cut->GetThreshold()) > strips)) {
                out = cut->GetOutput();
                out->DisconnectPipeline();
                setUnitGeometry(out);
                return out;
            }
            failure = QStringLiteral("threshold %1 above the strips'").arg(static_cast<double>(cut->GetThreshold()));
        } catch (const ProcessingException& e) {
            // Only the failure to find a threshold is replaced by the fallback; other errors, and
            // this one for a single strip, go up to the caller.
            if (e.getCode() != QLatin1String("BKGCUT") || !std::isfinite(strips))
                throw;
            failure = QStringLiteral("no threshold found; the strips'");
        }
        QV_STITCH_LOG(getWarning, "BKGCUT",
                      QStringLiteral("Background cut of a fused image: %1 %2 taken").arg(failure).arg(strips));
        // Works on a copy, so the fused image itself keeps its values. Pixels equal to the
        // threshold are cleared too.
        out = CloneImage<FloatImageType>(image);
        float* p = out->GetBufferPointer();
        for (std::size_t i = 0, n = out->GetBufferedRegion().GetNumberOfPixels(); i < n; ++i)
            if (!(static_cast<double>(p[i]) > strips))
                p[i] = 0.0f;
        setUnitGeometry(out);
        return out;
    };
    // Starting at minus infinity makes the first strip of each kind set the maximum.
    std::array<double, 2> stripCut {{-std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity()}}; // background, fluorescence
    for (std::size_t g = 0; g < 6; ++g) {
        strips[g] = cutOf(strips[g], std::numeric_limits<double>::infinity());
        // The filter is shared by all calls, so its threshold has to be read before the next strip
        // goes through it.
        stripCut[g % 2] = std::max(stripCut[g % 2], static_cast<double>(cut->GetThreshold()));
        _dump(strips[g], QStringLiteral("%1/strip_rigid_bkgcut_%2.zrv"), static_cast<int>(g));
    }

    {
        const PhaseTimer timer;
        using Refinement = RegBlockInterpFilter3<FloatImageType, FloatImageType>;
        const Refinement::Pointer refinement = Refinement::New();
        refinement->SetNIter(_config->_value_number_of_iterations);
        refinement->SetCubicSplineGridSize(_config->blockmatching._value_cubic_spline_grid_size);
        refinement->GetConfig() = _config->blockmatching;
        // The refinement sees all six strips together, so all inputs are connected before the one
        // Update() and the outputs come back in the same order.
        for (unsigned int g = 0; g < 6; ++g)
            refinement->SetInput(g, strips[g]);
        refinement->Update();
        for (unsigned int g = 0; g < 6; ++g) {
            FloatImageType::Pointer out = refinement->GetOutput(g);
            out->DisconnectPipeline();
            strips[g] = out;
            _dump(out, QStringLiteral("%1/strip_bm_%2.zrv"), static_cast<int>(g));
        }
        timer.log("regblockinterp", QV_LOCATION);
    }

    FloatImageType::Pointer injCut, bkgCut;
    {
        const PhaseTimer timer;
        using Fusion = Regfuse<FloatImageType, FloatImageType>;
        // Steps through one kind of strip: first = 1 fuses 1, 3 and 5, first = 0 fuses 0, 2 and 4.
        const auto fuse = [](const StripArray& s, std::size_t first) {
            const Fusion::Pointer fusion = Fusion::New();
            fusion->SetInput(s[first]);
            fusion->SetInput(1, s[first + 2]);
            fusion->SetInput(2, s[first + 4]);
            fusion->Update();
            FloatImageType::Pointer out = fusion->GetOutput();
            out->DisconnectPipeline();
            return out;
        };
        const FloatImageType::Pointer injFuse = fuse(strips, 1);
        _dump(injFuse, QStringLiteral("%1/inj_fuse.zrv"));
        injCut = cutOf(injFuse, stripCut[1]);
        _dump(injCut, QStringLiteral("%1/inj_cut.zrv"));
        const FloatImageType::Pointer bkgFuse = fuse(strips, 0);
        _dump(bkgFuse, QStringLiteral("%1/bkg_fuse.zrv"));
        bkgCut = cutOf(bkgFuse, stripCut[0]);
        _dump(bkgCut, QStringLiteral("%1/bkg_cut.zrv"));
        // Only after both cuts, since cutOf resets spacing and origin on whatever it returns.
        for (FloatImageType* image : {injCut.GetPointer(), bkgCut.GetPointer()}) {
            image->SetSpacing(spacingProx);
            image->SetOrigin(origin0);
        }
        timer.log("regfuse", QV_LOCATION);
    }

    {
        const PhaseTimer timer;
        // Fills _inj and _bkg, the results of this method that _calibrateInjection and the
        // accessors use.
        _imageRescaling(injCut, bkgCut);
        if (logger()->isDebugEnabled()) {
            for (const auto& out :
                 {std::make_pair(_inj, "%1/inj_rescaled.zrv"), std::make_pair(_bkg, "%1/bkg_rescaled.zrv")}) {
                const QString path = _writablePath(QLatin1String(out.second));
                if (!path.isEmpty())
                    writeCastUshort(out.first.GetPointer(), QFile::encodeName(path).toStdString());
            }
        }
        timer.log("rescaling", QV_LOCATION);
    }
}

} // namespace qv

#undef QV_STITCH_LOG
#undef QV_STITCH_THROW
