// makeMosaic against the builder called directly, on a 256 x 256 display movie of 100 frames
// panning over a smooth texture (preview settings: one speed update, no frame-to-mosaic loops,
// the mosaic file only). The stage files of the builder are removed before every run, so that
// each run computes the whole mosaic.

#include <scenemovie.h>

#include <libjournal/logger.h>
#include <libtilemerge/sceneinfofilesorganizer.h>
#include <libtilemerge/zrvmosaicmaker.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libutilkit/progressreporter.h>

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <mutex>

namespace {

constexpr int kFrames = 100;

struct Movie
{
    QTemporaryDir dir;
    qv::test::SceneMovieTruth truth;
    // The write directory is redirected into the temporary directory before the movie is written
    // or a builder runs. The last setenv argument overwrites a value already present in the
    // environment.
    Movie()
    {
        ::setenv("QVLUMORA_WRITE", QFile::encodeName(dir.filePath(QStringLiteral("write"))).constData(), 1);
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 256;
        spec.fovx = spec.fovy = 400.0f;
        spec.pitch = 4.5;
        spec.bundleRadius = 150.0; // cut by the frame edge
        spec.coreRadius = 0.0;
        // Three pixels in field-of-view units: 3 * 400 / 256 = 4.6875 in x, and -2.8125 in y per
        // frame.
        const double step = 3.0 * spec.fovx / spec.width;
        spec.frames = qv::test::sceneTranslations(kFrames, step, -0.6 * step);
        for (auto& f : spec.frames) { // the scan speeds of that motion
            // The step divided by the field height minus the vertical step, which is negative and
            // so enlarges the divisor: 4.6875 / 402.8125 is about 0.0116, and vy is about -0.0070.
            // Changing the step without these speeds would make them disagree with the
            // translations.
            f.vx = step / (spec.fovy + 0.6 * step);
            f.vy = -0.6 * step / (spec.fovy + 0.6 * step);
        }
        truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("pan.zrv")));
    }
    QString out(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Deletes the whole stage directory that belongs to the movie path. It is const because it
    // changes files, not members; a directory that does not exist is no error.
    void clearStages() const
    {
        QDir(qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(truth.path)).removeRecursively();
    }
};

const Movie& movie()
{
    static const Movie m;
    return m;
}

// Both the task and the direct builder take their settings from here, which keeps the comparison
// even. Fields not set keep the defaults of MosaicingArguments, and the prefix keeps the outputs
// of the benchmarks apart.
qv::MosaicingArguments benchArgs(const char* prefix)
{
    qv::MosaicingArguments a;
    a.fileIn = movie().truth.path;
    a.fileOutPrefix = movie().out(prefix);
    a.outtype = 0;
    a.numspeedupdates = 1;
    return a;
}

// QFile::remove just returns false for a missing file, so this also serves the direct builder,
// which writes no picture.
void removeOutputs(const QString& file)
{
    QFile::remove(file);
    QFile::remove(qv::mosaicPicturePath(file, "png"));
}

void BM_MakeMosaic(benchmark::State& state)
{
    const qv::MosaicingArguments args = benchArgs("task");
    std::mutex mutex; // the builder reports from several threads
    // Sums the increments of all runs and is divided by the number of iterations at the end,
    // giving the progress reported per run.
    double reported = 0.0;
    for (auto _ : state) {
        // Deleting the old stage files is preparation and is kept out of the measured time.
        state.PauseTiming();
        movie().clearStages();
        state.ResumeTiming();
        QString written;
        {
            // The reporter is destroyed at the end of this block, still inside the timed part. Its
            // callback refers to mutex and reported, which are declared outside the loop and
            // outlive it.
            qv::ProgressReporter reporter(
                [&](double x) {
                    std::lock_guard<std::mutex> lock(mutex);
                    reported += x;
                },
                1.0);
            makeMosaic(args, reporter, *qv::Logger::logger("mosaicing.taskmosaicing"), written);
        }
        state.PauseTiming();
        removeOutputs(written);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["reported"] = reported / double(state.iterations());
}
// Three fixed iterations, since each one builds a full mosaic. Real time is used because the
// builder works in several threads, and the CPU time of the main thread would miss their share;
// the frames/s figure follows wall time as well.
BENCHMARK(BM_MakeMosaic)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Reference: the same builder settings, no progress reporter, no picture.
void BM_BuilderDirect(benchmark::State& state)
{
    const qv::MosaicingArguments args = benchArgs("direct");
    typedef qv::ZRVMosaicMaker<float, short> Maker;
    for (auto _ : state) {
        state.PauseTiming();
        movie().clearStages();
        state.ResumeTiming();
        QString written;
        {
            // Created and destroyed inside the timed block, so setup and teardown of the builder
            // count. The settings must be in place before ComputeMosaic, and WriteMosaic needs its
            // result.
            Maker maker(args.fileIn, args.fileOutPrefix, QStringLiteral("preview"));
            maker.SetFirstFrameIdx(args.first);
            maker.SetLastFrameIdx(args.last);
            maker.SetSkippedFrames(args.skip);
            maker.UseTempFilesIfPossibleOn();
            maker.SetUseStrictFrameTimer(args.strictft);
            maker.SetNumberOfSpeedUpdates(args.numspeedupdates);
            maker.SetNumberOfFrameToMosaicLinearRegistrationLoops(args.numlineariter);
            maker.SetNumberOfFrameToMosaicFreeFormRegistrationLoops(args.numfreeformiter);
            maker.SetVerbosity(0);
            maker.SetMaskingErosionRadius(args.maskingerosionradius);
            maker.ComputeAndUseMask();
            maker.SetVideoExportFormat(qv::EncoderFFMpeg::AVI);
            maker.PutLogoOnExportsOn();
            maker.ComputeMosaic(nullptr);
            // Fills in the path of the file it wrote, which the cleanup below relies on.
            maker.WriteMosaic(Maker::OneFrameZRV, written, nullptr);
        }
        state.PauseTiming();
        removeOutputs(written);
        state.ResumeTiming();
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuilderDirect)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// The picture step alone, on a mosaic built once.
void BM_PictureExport(benchmark::State& state)
{
    // Start from an empty stage directory; the mosaic is then built once, before the loop, and is
    // not timed.
    movie().clearStages();
    QString written;
    {
        qv::ProgressReporter reporter;
        makeMosaic(benchArgs("picture"), reporter, *qv::Logger::logger("mosaicing.taskmosaicing"), written);
    }
    // The same file is written again in each iteration. Its name is not derived from the mosaic
    // path, so it needs its own removal at the end.
    const QString picture = movie().out("bench_picture.png");
    for (auto _ : state)
        qv::exportMosaicPicture(written, picture, "png", movie().truth.path,
                                *qv::Logger::logger("mosaicing.taskmosaicing"));
    removeOutputs(written);
    QFile::remove(picture);
}
BENCHMARK(BM_PictureExport)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
