// A raw 640 x 640 frame of 20,401 fibres (jittered hexagonal lattice, pitch 4) turned into a
// 512 x 512 display frame by the calibrator's processRawToDisp (fluorescence model,
// Delaunay worker), one thread and all threads. Goal: at most 1.2 times the reference, the
// vectoriser then the same worker on the same display, run in the same process.
#include <libimagecore/meshtoimagemosaicfilter.h>
#include <libimagecore/threadingguards.h>
#include <libprobefit/calibrator.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/vectorisator.h>
#include <libsettings/configmgr.h>

#include <fibrebundle.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Builds one synthetic bundle scene, sets up the process-wide Calibrator singleton with it, and
// times two routes from the same raw frame to a display of the same size. scene() does the
// building on its first call, which main() makes before the benchmarks run, so set-up stays out of
// the timed loops. Both benchmarks then share the Scene and the singleton: one calls
// processRawToDisp, the other fills a vector with its own Vectorisator and passes it to the
// calibrator's image stream. main() sets the writable folder and the identity distortions ahead of
// all this.
constexpr unsigned kRaw = 640;
constexpr int kDisplay = 512;

struct Scene
{
    qv::test::FibreBundle bundle;
    qv::LabelImage2DType::Pointer labels; // fibre k + 1 where the frame shows fibre k, else 0
    std::vector<qv::RawPixelType> background, injection;
    // Read back from the calibrator after its last stream initialisation, so buffers sized from
    // them fit even if the search for 512 stops early.
    int width = 0, height = 0; // display
};

Scene& scene()
{
    // The lambda runs on the first call only; later calls return the same object, so every thread
    // count measures one and the same calibration.
    static const std::unique_ptr<Scene> s = [] {
        std::unique_ptr<Scene> out(new Scene);
        out->bundle = qv::test::makeFibreBundle();
        const std::vector<qv::test::SyntheticFibre>& fibres = out->bundle.fibres;

        // Labels: the nearest fibre centre's, inside the bundle.
        typedef qv::MeshToImageMosaicFilter<qv::MeshToImageMosaicMeshType, qv::LabelImage2DType> MosaicType;
        qv::MeshToImageMosaicMeshType::Pointer centres = qv::MeshToImageMosaicMeshType::New();
        std::vector<float> xy;
        for (std::size_t k = 0; k < fibres.size(); ++k) {
            qv::MeshToImageMosaicMeshType::PointType p;
            p[0] = fibres[k].x;
            p[1] = fibres[k].y;
            centres->SetPoint(k, p);
            // Data k + 1 keeps 0 free for pixels outside the bundle: fibre 0 gets label 1.
            centres->SetPointData(k, static_cast<unsigned>(k + 1));
            // Interleaved coordinates: fibre k sits at indices 2k and 2k + 1.
            xy.push_back(float(fibres[k].x));
            xy.push_back(float(fibres[k].y));
        }
        MosaicType::Pointer mosaic = MosaicType::New();
        mosaic->SetInput(centres);
        MosaicType::RegionType region;
        region.SetSize(0, kRaw);
        region.SetSize(1, kRaw);
        mosaic->SetOutputRegion(region);
        mosaic->Update();
        out->labels = mosaic->GetOutput();
        // Detaches the image from the filter, so that no later pipeline update can regenerate it
        // over the labels edited below.
        out->labels->DisconnectPipeline();
        const unsigned short* raw = out->bundle.image->GetBufferPointer();
        unsigned* labels = out->labels->GetBufferPointer();
        const std::size_t pixels = std::size_t(kRaw) * kRaw;
        // A raw value of 0 counts as outside the bundle; the label which the mosaic gave that
        // pixel is dropped.
        for (std::size_t p = 0; p < pixels; ++p)
            if (raw[p] == 0)
                labels[p] = 0;
        out->background.assign(pixels, 0);
        for (std::size_t p = 0; p < pixels; ++p)
            out->background[p] = labels[p] ? 40 : 0;

        qv::CalibGeoType::Pointer calib = qv::CalibGeoType::New();
        qv::BundleBoxType::Pointer box = qv::BundleBoxType::New();
        qv::BundleBoxType::PointType lo, hi;
        lo.Fill(0.f);
        // The box ends on the last pixel index, 639, not on the side length.
        hi.Fill(float(kRaw - 1));
        box->SetMinimum(lo);
        box->SetMaximum(hi);
        calib->loadCalibFromData(out->bundle.image, out->labels, xy, box);

        // Copies a flat buffer into a new ITK image, which therefore does not depend on the
        // vector's lifetime. The vector must hold exactly 640 x 640 values, as the copy is not
        // checked against the allocated size.
        auto image = [](const std::vector<qv::RawPixelType>& values) {
            qv::RawImage2DType::Pointer img = qv::RawImage2DType::New();
            qv::RawImage2DType::RegionType r;
            r.SetSize(0, kRaw);
            r.SetSize(1, kRaw);
            img->SetRegions(r);
            img->Allocate();
            std::copy(values.begin(), values.end(), img->GetBufferPointer());
            return img;
        };

        // Set-up: dark background, the calibration frame as injection, the display width
        // brought to 512 by the pixels per fibre.
        qv::Calibrator* cal = qv::SimpleSingleton<qv::Calibrator>::instance();
        cal->setProximalFov(528.f, 528.f);
        cal->setBundleBoundingBox(box);
        cal->setCalibGeoMode(qv::GC_STD);
        cal->setCalibGeoParam(QString());
        cal->forceCalibration(calib);
        cal->setBackgroundImage(image(out->background));
        cal->setInjectionReferenceImage(out->bundle.image);
        cal->setOpticalModelMode(qv::OM_FLUO, qv::RICE_DISABLED);
        // Static, because QTemporaryDir deletes its folder on destruction and the calibrator has
        // been given a path inside it.
        static QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("opticalmodel.xml"));
        // The file has to exist before its path is passed on and the model initialised.
        qv::SimpleSingleton<qv::ConfigMgr>::instance()->save(QStringLiteral("opticalmodel"), file);
        cal->setOpticalModelParam(file);
        cal->setMagnification(1.f);
        cal->initOpticalModel();
        qv::ConfigImageProcStream& ips = qv::SimpleSingleton<qv::ConfigMgr>::instance()->ips;
        // The width is taken to grow with the square root of the pixels per fibre, so the setting
        // is scaled by the square of the missing ratio: a width of 400 gives r = 1.28 and a factor
        // of 1.6384. Rounding can miss the target, hence the new initialisation and measurement on
        // each of up to six attempts.
        for (int attempt = 0; attempt < 6; ++attempt) {
            cal->setImageProcStreamMode(qv::IPS_DELAUNAY);
            cal->initImageProcStream();
            cal->getDispDataSize(out->width, out->height);
            if (out->width == kDisplay)
                break;
            const double r = double(kDisplay) / out->width;
            ips._value_nbpix_per_fiber = float(ips._value_nbpix_per_fiber * r * r);
        }
        std::printf("display %d x %d\n", out->width, out->height);
        return out;
    }();
    return *s;
}

unsigned threadsOf(const benchmark::State& state)
{
    // Argument 0 means all hardware threads. hardware_concurrency() may return 0 when the count is
    // unknown, and max() then makes it 1.
    return state.range(0) > 0 ? unsigned(state.range(0)) : std::max(1u, std::thread::hardware_concurrency());
}

void BM_CalibratorRawToDisp(benchmark::State& state)
{
    Scene& s = scene();
    const unsigned threads = threadsOf(state);
    qv::ITKThreadingGuard guard(threads);
    qv::Calibrator* cal = qv::SimpleSingleton<qv::Calibrator>::instance();
    // Allocated outside the loop, with one element per display pixel as the calibrator reported
    // it.
    std::vector<qv::disp_type> disp(std::size_t(s.width) * std::size_t(s.height));
    const qv::RawPixelType* raw = s.bundle.image->GetBufferPointer();
    for (auto _ : state) {
        auto vec = cal->processRawToDisp(raw, disp.data());
        benchmark::DoNotOptimize(vec);
        benchmark::DoNotOptimize(disp.data());
    }
    state.counters["threads"] = threads;
}

// Reference: the vectoriser, then the calibrator's own display worker into an image of the
// same size.
void BM_VectoriseAndReconstruct(benchmark::State& state)
{
    Scene& s = scene();
    const unsigned threads = threadsOf(state);
    qv::ITKThreadingGuard guard(threads);
    qv::Vectorisator vectoriser;
    // Labels run from 1 to the number of fibres, so the highest label is also the component count.
    vectoriser.setComponentImage(s.labels, unsigned(s.bundle.fibres.size()));
    // Asked for only after the component image is set, since that call supplies the number of
    // components.
    std::vector<float> vec(vectoriser.vectorSize());
    qv::DispImage2DType::Pointer img = qv::DispImage2DType::New();
    qv::DispImage2DType::RegionType region;
    region.SetSize(0, s.width);
    region.SetSize(1, s.height);
    img->SetRegions(region);
    img->Allocate();
    // The stream which scene() initialised in the singleton; it is borrowed here, not owned.
    qv::ImageProcStream* stream = qv::SimpleSingleton<qv::Calibrator>::instance()->getImageProcStream();
    for (auto _ : state) {
        vectoriser.vectoriseOneFrameShifted(s.bundle.image, vec, 0, 0);
        stream->processVecToDisp(vec, img);
        benchmark::DoNotOptimize(img->GetBufferPointer());
    }
    state.counters["threads"] = threads;
}

void threadArgs(benchmark::internal::Benchmark* b)
{
    // CPU time is summed over all threads of the process, while wall time decides the reported
    // rate and the number of iterations. Without this, work done on other threads would be missing
    // from the figures.
    b->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->MeasureProcessCPUTime()->UseRealTime();
}

} // namespace

BENCHMARK(BM_CalibratorRawToDisp)->Apply(threadArgs);
BENCHMARK(BM_VectoriseAndReconstruct)->Apply(threadArgs);

int main(int argc, char** argv)
{
    // Lives until main() returns, so the folder named in the environment exists for the whole run.
    QTemporaryDir writable;
    // Has to precede the first use of a singleton in main(), so that code reading the variable
    // from there on finds it set.
    qputenv("QVLUMORA_WRITE", QFile::encodeName(writable.path()));
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
    scene();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
