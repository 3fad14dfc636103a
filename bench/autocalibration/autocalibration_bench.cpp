// Frame: 20,401 fibres on a jittered hexagonal lattice of pitch 4 (3.3 µm, so 0.825 µm per
// pixel), 640 x 640 pixels. The base calibration holds the true centres; the new frame shows
// the same fibres rotated by 3°, shifted by (7, -4) pixels and warped by up to 0.8 pixel.
// Argument: threads (1, or 0 for all: the rigid search's ideal count, ITK and FFT left free).
// Counters: milliseconds per stage (mean over the iterations), kept fibres and their error.
// Reference: the standard calibration (fibre detection) of the same frame.
#include <libimagecore/blockmatchingmstransform.h>
#include <libimagecore/threadingguards.h>
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/geocalib.h>
#include <libprobefit/geocalibworkerauto.h>

#include <fibrebundle.h>

#include <benchmark/benchmark.h>

#include <itkCastImageFilter.h>
#include <itkExtractImageFilter.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkResampleImageFilter.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace {

using Worker = qv::GeoCalibWorkerAUTO;
using FloatImage = Worker::FloatImage2DType;
using Clock = std::chrono::steady_clock;
// The 640-pixel frame therefore spans 640 x 0.825 = 528 µm, which is the field of view given to
// the front end in prepare().
const double kMicronsPerPixel = 3.3 / 4.0;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// A worker whose rigid search runs on a fixed number of threads (0: the ideal count).
class BenchWorker : public Worker
{
public:
    // The GeoCalib passed as parent goes straight to the base class; only the thread count is kept
    // here.
    BenchWorker(qv::GeoCalib* parent, int threads) : Worker(parent), _threads(threads) {}

protected:
    // Any count above zero replaces the worker's own choice. Zero falls through to the base class,
    // so the "all threads" run uses the count that a plain worker would pick.
    int searchThreadCount() const override { return _threads > 0 ? _threads : Worker::searchThreadCount(); }

private:
    int _threads;
};

// Holds the inputs shared by the benchmarks: the base bundle with its calibration, and the moved
// fibres with their rendered frame. The moved centres double as the ground truth for the quality
// counters.
struct Scene
{
    qv::test::FibreBundleSpec spec;
    qv::test::FibreBundle base;
    std::vector<qv::test::SyntheticFibre> moved;
    qv::RawImage2DType::Pointer image;
    qv::CalibGeoType::Pointer baseCalibration;

    Scene()
    {
        base = qv::test::makeFibreBundle(spec);
        qv::test::FibreMotion motion;
        motion.degrees = 3.0;
        motion.dx = 7.0;
        motion.dy = -4.0;
        motion.warp = 0.8;
        // reportQuality() looks up moved fibres by base index, so moved[i] has to stay the same
        // fibre as base.fibres[i].
        moved = qv::test::moveFibres(spec, base.fibres, motion);
        // The seed derives from the spec, so repeated runs draw the same random sequence and their
        // timings and errors can be compared.
        std::mt19937 rng(spec.seed + 17);
        image = qv::test::renderFibres(spec, moved, rng);

        qv::RawImage2DType::SpacingType spacing;
        spacing.Fill(kMicronsPerPixel);
        base.image->SetSpacing(spacing);
        baseCalibration = qv::CalibGeoType::New();
        baseCalibration->setRawFiberImage(base.image);
        qv::FiberMeshType::Pointer mesh = qv::FiberMeshType::New();
        for (std::size_t i = 0; i < base.fibres.size(); ++i) {
            qv::FiberMeshType::PointType p;
            p[0] = base.fibres[i].x;
            p[1] = base.fibres[i].y;
            mesh->SetPoint(i, p);
            // Labels are one above the point index: point 0 gets label 1, and no fibre gets label
            // 0.
            mesh->SetPointData(i, qv::LabelPixelType(i + 1));
        }
        baseCalibration->setRawRasterFiberContinuousIndexesMesh(mesh);
        baseCalibration->setBundleBoundingBox(boxOf(base.fibres));
    }

    // Bounding box of the fibre centres, widened by 2 pixels on each side. A single fibre at (10,
    // 20) gives (8, 18) to (12, 22).
    static qv::BundleBoxType::Pointer boxOf(const std::vector<qv::test::SyntheticFibre>& fibres)
    {
        qv::BundleBoxType::PointType lo, hi;
        // The box starts inverted so that the first fibre replaces both corners. An empty list
        // would leave it inverted.
        lo.Fill(1e9f);
        hi.Fill(-1e9f);
        for (const auto& f : fibres) {
            lo[0] = std::min(lo[0], float(f.x) - 2.f), lo[1] = std::min(lo[1], float(f.y) - 2.f);
            hi[0] = std::max(hi[0], float(f.x) + 2.f), hi[1] = std::max(hi[1], float(f.y) + 2.f);
        }
        qv::BundleBoxType::Pointer box = qv::BundleBoxType::New();
        box->SetMinimum(lo);
        box->SetMaximum(hi);
        return box;
    }
};

const Scene& scene()
{
    // Built on the first call and then shared. The benchmarks call scene() before they set a
    // thread limit or start their loop, so building it is neither restricted nor timed.
    static const Scene s;
    return s;
}

// The front end, set for one calibration of the new frame in `mode`.
qv::GeoCalib* prepare(qv::GeoCalib_Mode mode, int threads)
{
    // Static, so the directory outlives this call and is still there while the calibrations run;
    // it is removed at program exit.
    static QTemporaryDir folder;
    // The last argument decides about overwriting: 0 keeps a resource directory already set in the
    // environment, whereas 1 below forces output into the temporary folder.
    setenv("VOVOVUVU_VIVO", QV_BENCH_RESOURCES_DIR, 0);
    setenv("QVLUMORA_WRITE", folder.path().toLocal8Bit().constData(), 1);
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
    // The front end is a singleton, so its state carries over from one benchmark to the next. That
    // is why the mode, base, field of view, image and box are all set again here.
    qv::GeoCalib* g = qv::SimpleSingleton<qv::GeoCalib>::instance();
    g->_paramFile = QStringLiteral(QV_BENCH_RESOURCES_DIR "/etc/config/calibration.xml");
    if (mode == qv::GC_AUTO)
        g->_geoCalibWorker.reset(new BenchWorker(g, threads));
    g->selectGeoCalibMode(mode);
    g->setBaseCalibration(scene().baseCalibration);
    g->initialize();
    g->setProximalFov(float(scene().spec.width * kMicronsPerPixel), float(scene().spec.height * kMicronsPerPixel));
    g->setRawImage(scene().image);
    // The box comes from the known moved centres and is flagged valid by hand, so both fields must
    // be set together.
    g->_bbox = Scene::boxOf(scene().moved);
    g->_bboxIsValid = true;
    return g;
}

// Compares each point of the calibration with the true centre of the same fibre. It sees only the
// last calibration made, not a mean over the iterations.
void reportQuality(benchmark::State& state, const qv::CalibGeoType* calib)
{
    const auto* mesh = calib->_meshRaw.GetPointer();
    std::size_t within = 0;
    double sum = 0.0;
    const std::size_t n = mesh->GetNumberOfPoints();
    for (std::size_t k = 0; k < n; ++k) {
        // Kept points are numbered without gaps, so k is not a fibre index; _fiberRemapping leads
        // back to it. If fibre 5 was dropped, point 5 may map to fibre 6 and must be compared with
        // moved[6].
        const auto& truth = scene().moved[calib->_fiberRemapping[k]];
        const auto p = mesh->GetPoint(k);
        const double e = std::hypot(p[0] - truth.x, p[1] - truth.y);
        within += e <= 1.0 ? 1 : 0;
        sum += e;
    }
    state.counters["fibres"] = double(scene().moved.size());
    state.counters["kept"] = double(n);
    // The divisor is the full fibre count, so a lost fibre counts as a miss: 19,900 good points
    // out of 20,401 fibres give 0.975 however many were kept. The mean error below covers kept
    // points only, and is 0 when there are none.
    state.counters["within_1px"] = double(within) / double(scene().moved.size());
    state.counters["mean_px"] = n ? sum / double(n) : 0.0;
}

// Holds the ITK and FFT guards for the lifetime of a benchmark function. They are optional because
// constructing one already applies a limit; for any argument other than 1 both stay empty.
struct ThreadLimit
{
    explicit ThreadLimit(int threads)
    {
        if (threads == 1) {
            itk.emplace(1);
            fft.emplace(1);
        }
    }
    std::optional<qv::ITKThreadingGuard> itk;
    std::optional<qv::FFTThreadingGuard> fft;
};

void BM_AutoCalibration(benchmark::State& state)
{
    const int threads = int(state.range(0));
    scene();
    ThreadLimit limit(threads);
    qv::GeoCalib* g = prepare(qv::GC_AUTO, threads);
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration starts from the same box, whatever the previous calibration left in this
        // field. The timer is paused so that the loop over 20,401 fibres is not counted.
        g->_bbox = Scene::boxOf(scene().moved);
        state.ResumeTiming();
        g->calibrate();
    }
    reportQuality(state, g->getCalibData());
    state.SetLabel(threads == 1 ? "one thread" : "all threads");
}
// The iteration count is fixed at 3 instead of being chosen by the library. Real time is the
// reported measure, while the CPU column sums all threads of the process.
BENCHMARK(BM_AutoCalibration)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Each stage on its own, on inputs made from a first calibration: rigid search on the two
// windows, block matching, B-spline fit of its thin-plate spline and of the inverse, transform
// of the base.
void BM_AutoCalibrationStages(benchmark::State& state)
{
    const int threads = int(state.range(0));
    scene();
    ThreadLimit limit(threads);
    qv::GeoCalib* g = prepare(qv::GC_AUTO, threads);
    // This untimed run fills the worker's state, such as _affine, which the resampling below
    // needs.
    g->calibrate();
    auto* worker = dynamic_cast<Worker*>(g->_geoCalibWorker.get());
    const qv::AutocalConfiguration& config = qv::calibrationConfig().autocal;

    // The corrected new image (no distortion here) and the rigidly aligned base with its border.
    using CastType = itk::CastImageFilter<qv::RawImage2DType, FloatImage>;
    auto cast = CastType::New();
    cast->SetInput(scene().image);
    cast->Update();
    FloatImage::Pointer corrected = cast->GetOutput();
    // Detaches the image from its filter, so that it stands alone as an input and no later
    // pipeline update regenerates it.
    corrected->DisconnectPipeline();
    const auto size = corrected->GetLargestPossibleRegion().GetSize();
    const auto spacing = corrected->GetSpacing();
    // Signed on purpose: the origin below uses -border, which would wrap around in an unsigned
    // type.
    const long border = config.blockproc.blockmatching._value_block_size;
    using ResampleType = itk::ResampleImageFilter<qv::RawImage2DType, FloatImage, float>;
    auto resample = ResampleType::New();
    resample->SetInput(scene().base.image);
    // ITK's resampling maps output points to input points, so _affine must lead from the new frame
    // to the base.
    resample->SetTransform(worker->_affine);
    resample->SetInterpolator(itk::LinearInterpolateImageFunction<qv::RawImage2DType, float>::New());
    resample->SetSize({{size[0] + 2 * border, size[1] + 2 * border}});
    resample->SetOutputSpacing(spacing);
    FloatImage::PointType origin;
    // Shifts the grid so that pixel (border, border) lies at the physical origin, in line with
    // pixel (0, 0) of the new image. With a border of 128 and a side of 640, the output is 896
    // pixels wide and its image part starts at pixel 128.
    origin[0] = -border * spacing[0];
    origin[1] = -border * spacing[1];
    resample->SetOutputOrigin(origin);
    resample->Update();
    FloatImage::Pointer aligned = resample->GetOutput();
    aligned->DisconnectPipeline();

    // The two windows of the rigid search, centred as the worker centres them.
    auto window = [](const FloatImage* image, long side, long cx, long cy) {
        using ExtractType = itk::ExtractImageFilter<FloatImage, FloatImage>;
        auto extract = ExtractType::New();
        extract->SetInput(image);
        FloatImage::RegionType region;
        // A side of 256 centred on 319 covers pixels 191 to 446. The region has to lie inside the
        // image, or the extraction fails.
        region.SetIndex(0, cx - side / 2);
        region.SetIndex(1, cy - side / 2);
        region.SetSize(0, side);
        region.SetSize(1, side);
        extract->SetExtractionRegion(region);
        extract->SetDirectionCollapseToIdentity();
        extract->Update();
        FloatImage::Pointer out = extract->GetOutput();
        out->DisconnectPipeline();
        // Extraction keeps the index of the region within the source. Resetting index and origin
        // to zero makes each window an image of its own; the size is unchanged, so the buffer
        // still fits.
        out->SetRegions(FloatImage::RegionType(region.GetSize()));
        out->SetOrigin(FloatImage::PointType());
        return out;
    };
    const int winF = Worker::fixedWindowSize(config._value_win_fix_rigid, config.exsearch._value_min_angle,
                                             config.exsearch._value_max_angle);
    FloatImage::Pointer fixedWindow = window(corrected, winF, 326, 319);
    auto baseCast = CastType::New();
    baseCast->SetInput(scene().base.image);
    baseCast->Update();
    FloatImage::Pointer movingWindow = window(baseCast->GetOutput(), config._value_win_mov_rigid, 319, 319);

    // The grid covers the bordered image, not just the frame, and is computed once because the
    // sizes do not change between iterations.
    const Worker::SplineGrid grid =
        Worker::splineGrid(aligned->GetLargestPossibleRegion().GetSize(), spacing, int(border),
                           config.blockproc.blockmatching._value_cubic_spline_grid_size);
    double rigidMs = 0, matchMs = 0, splineMs = 0, transformMs = 0;
    for (auto _ : state) {
        auto t = Clock::now();
        float angle = 0, tx = 0, ty = 0;
        // The angle and shift found here are not passed on: the next stage uses the base aligned
        // before the loop, so every iteration matches the same images.
        benchmark::DoNotOptimize(worker->_rigidRegistration(fixedWindow, movingWindow, angle, tx, ty));
        rigidMs += msSince(t);

        t = Clock::now();
        // A new filter each time, because an ITK filter whose inputs and settings are unchanged
        // would skip the work on a second update.
        auto matcher = qv::BlockMatchingMSTransform<FloatImage, FloatImage, float>::New();
        matcher->GetConfig() = config.blockproc.blockmatching;
        matcher->SetInput(corrected);
        matcher->SetInputFix(aligned);
        matcher->UpdateLargestPossibleRegion();
        matchMs += msSince(t);

        t = Clock::now();
        // The fit is given the worker's own _poly and _polyi, and has to come before
        // transformBaseCal(), which takes no arguments and works from the worker's state.
        Worker::fitSplines(matcher->GetTransform(), grid, worker->_poly, worker->_polyi);
        splineMs += msSince(t);

        t = Clock::now();
        worker->transformBaseCal();
        transformMs += msSince(t);
    }
    const double n = double(state.iterations());
    state.counters["rigid_search_ms"] = rigidMs / n;
    state.counters["block_matching_ms"] = matchMs / n;
    state.counters["spline_fit_ms"] = splineMs / n;
    state.counters["transform_base_ms"] = transformMs / n;
    reportQuality(state, worker->_calib);
    state.SetLabel(threads == 1 ? "one thread" : "all threads");
}
BENCHMARK(BM_AutoCalibrationStages)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// Reference: the fibres detected again from scratch.
void BM_StandardCalibrationReference(benchmark::State& state)
{
    const int threads = int(state.range(0));
    scene();
    ThreadLimit limit(threads);
    qv::GeoCalib* g = prepare(qv::GC_STD, threads);
    for (auto _ : state) {
        state.PauseTiming();
        // The standard worker blanks the raw image outside the bundle: work on a copy.
        qv::RawImage2DType::Pointer image = qv::RawImage2DType::New();
        image->SetRegions(scene().image->GetLargestPossibleRegion());
        image->Allocate();
        std::copy_n(scene().image->GetBufferPointer(), scene().image->GetLargestPossibleRegion().GetNumberOfPixels(),
                    image->GetBufferPointer());
        // Replaces the image set by prepare(). A fresh copy per iteration keeps the blanking out
        // of the shared scene and gives each run the same input.
        g->setRawImage(image);
        g->_bbox = Scene::boxOf(scene().moved);
        state.ResumeTiming();
        g->calibrate();
    }
    const auto* mesh = g->getCalibData()->_meshRaw.GetPointer();
    std::vector<std::pair<double, double>> found;
    for (unsigned int i = 0; i < mesh->GetNumberOfPoints(); ++i)
        found.emplace_back(mesh->GetPoint(i)[0], mesh->GetPoint(i)[1]);
    // Detected fibres carry no index into the true ones, so they are paired by position rather
    // than through _fiberRemapping as in the automatic mode.
    const auto m = qv::test::matchCentres(scene().moved, found);
    state.counters["fibres"] = double(m.fibres);
    state.counters["found"] = double(m.found);
    state.counters["within_1px"] = double(m.matched) / double(m.fibres);
    state.SetLabel(threads == 1 ? "one thread" : "all threads");
}
BENCHMARK(BM_StandardCalibrationReference)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
