// Run under xvfb-run -a -s "-screen 0 1280x1024x24" (Mesa's software renderer).
#include <libtilemergeui/taskfindscenes.h>
#include <libtilemergeui/taskmosaicing.h>
#include <libtilemergeui/taskshadowremover.h>
#include <libtilemergeui/wautomosaicparam.h>
#include <libtilemergeui/wmosaicingafterwizard.h>
#include <libutilkit/simpletaskmanager.h>

#include <scenemovie.h>
#include <testenv.h>

#include <benchmark/benchmark.h>
#include <boost/ref.hpp>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

// Holds the input movie both benchmarks share. Members are built in declaration order before the
// constructor body runs, so the temporary folder exists when the movie is written into it.
struct WizardBenchSetup
{
    WizardBenchSetup()
    {
        qv::test::SceneMovieSpec spec;
        spec.width = spec.height = 256;
        spec.fovx = spec.fovy = 480.0f;
        spec.pitch = 5.0;
        spec.coreRadius = 0.35;
        spec.noise = 6.0;
        spec.offsetMin = -300.0;
        spec.offsetMax = 150.0;
        // Field units per pixel, 480 / 256 = 1.875. The steps of 1.5 and 0.8 pixels thus become
        // 2.8125 and 1.5 units.
        const double sx = double(spec.fovx) / spec.width;
        spec.frames = qv::test::sceneTranslations(200, 1.5 * sx, 0.8 * sx);
        movie = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("road.zrv"))).path;
    }
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    QString movie;
};

// Built on the first call and kept until the program exits, so the movie is written once. Both
// benchmarks call this ahead of their loops, which keeps the writing out of the timing.
WizardBenchSetup& wizardBenchSetup()
{
    static WizardBenchSetup setup;
    return setup;
}

// Every run starts from nothing: no scene-information file, no outputs.
void clearWizardBenchOutputs(const QString& sceneInfoFile)
{
    const WizardBenchSetup& s = wizardBenchSetup();
    // The name is empty before the first pass, when no scene search has reported one yet. Removing
    // files that do not exist is harmless here, as the results are ignored.
    if (!sceneInfoFile.isEmpty())
        QFile::remove(sceneInfoFile);
    QFile::remove(s.dir.filePath(QStringLiteral("road_shadowremoved.zrv")));
    QDir(s.dir.filePath(QStringLiteral("road_mosaic"))).removeRecursively();
}

// Finds the concrete task type at run time, because QObject has no call operator to share. The
// queued function holds only a reference: the task must stay alive until waitCompletion returns.
// An object of another type is passed over without any work.
void runWizardBenchTask(qv::SimpleTaskManager& manager, QObject& task)
{
    manager.queueTask([&task] {
        if (auto* t = qobject_cast<qv::TaskShadowRemover*>(&task))
            (*t)();
        else if (auto* f = qobject_cast<qv::TaskFindScenes*>(&task))
            (*f)();
        else if (auto* m = qobject_cast<qv::TaskMosaicing*>(&task))
            (*m)();
    });
}

// Runs the three stages without the wizard pages: shadow removal, scene search, then one mosaic
// per scene. Each stage needs the result of the one before, hence the waitCompletion between them.
void BM_DirectTasks(benchmark::State& state)
{
    const WizardBenchSetup& s = wizardBenchSetup();
    const QFileInfo movie(s.movie);
    const QString removed = s.dir.filePath(QStringLiteral("road_shadowremoved.zrv"));
    qv::WAutoMosaicParam formats(nullptr);
    qv::SimpleTaskManager manager("mosaicing");
    // Lives outside the loop so that the next pass, and the cleanup at the end, can delete the
    // file the last search wrote.
    QString sceneInfo;
    for (auto _ : state) {
        state.PauseTiming();
        clearWizardBenchOutputs(sceneInfo);
        state.ResumeTiming();

        qv::TaskShadowRemover removal(nullptr, true);
        removal.setArguments(movie.absoluteFilePath(), removed, 0.01f);
        runWizardBenchTask(manager, removal);
        manager.waitCompletion();
        // Known only once the removal has finished: the search reads the new movie if removal was
        // needed, otherwise the original.
        const QString input = removal.isShadowRemoverNecessary() ? removed : movie.absoluteFilePath();

        qv::TaskFindScenes finder;
        finder.setArguments(input, 3, 0.04f);
        runWizardBenchTask(manager, finder);
        manager.waitCompletion();
        sceneInfo = finder.getSceneInfoFileName();

        const std::vector<qv::ScenePreviewProps> scenes = finder.previewProps();
        // The queued functions refer to the tasks themselves, so these are held by pointer: the
        // vector may grow without moving them.
        std::vector<std::unique_ptr<qv::TaskMosaicing>> tasks;
        const QString folder = movie.path() + QStringLiteral("/road_mosaic");
        QDir().mkpath(folder);
        for (const qv::ScenePreviewProps& scene : scenes) {
            qv::MosaicingArguments args;
            args.fileIn = scene.filePath;
            args.fileOutPrefix = folder + QLatin1Char('/') + QFileInfo(scene.filePath).baseName();
            args.infoFile = scene.sceneInfoFilePath;
            args.first = scene.first;
            args.last = scene.last;
            args.outtype = std::uint32_t(formats.getExportType());
            args.exportvideoformat = formats.getVideoExportFormat().toLatin1();
            args.exportimageformat = formats.getImageExportFormat().toLatin1();
            args.numspeedupdates = 2;
            args.numlineariter = 0;
            args.numfreeformiter = 10;
            tasks.emplace_back(new qv::TaskMosaicing());
            // The scenes share 0.95 equally, for example 0.475 each for two. With no scenes the
            // loop is not entered, so there is no division by zero.
            tasks.back()->setArguments(args, 0.95 / double(scenes.size()));
            runWizardBenchTask(manager, *tasks.back());
        }
        // Must come before the end of the pass, where the vector destroys the tasks.
        manager.waitCompletion();
        state.counters["scenes"] = double(scenes.size());
    }
    clearWizardBenchOutputs(sceneInfo);
}

// Drives the real wizard from the click on Finish until its window is back. Building the wizard
// and choosing the automatic mode happen with the timer paused.
void BM_WizardAutomaticRoad(benchmark::State& state)
{
    const WizardBenchSetup& s = wizardBenchSetup();
    QString sceneInfo;
    for (auto _ : state) {
        state.PauseTiming();
        clearWizardBenchOutputs(sceneInfo);
        qv::WMosaicingAfterWizard wizard(QFileInfo(s.movie), nullptr);
        wizard.show();
        for (QRadioButton* b : wizard.currentPage()->findChildren<QRadioButton*>())
            if (b->text() == QStringLiteral("Automatic"))
                b->setChecked(true);
        wizard.next();
        // Looked up after next(), because the search starts from the page that is now current, and
        // before the click, which may change the page.
        auto* finder = wizard.currentPage()->findChild<qv::TaskFindScenes*>();
        // Wakes the loop below when no event comes.
        QTimer tick;
        tick.start(2);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        wizard.button(QWizard::FinishButton)->click();
        // Both conditions are needed: the work must be over and the wizard visible again.
        while (wizard.isMosaicingRunning() || !wizard.isVisible())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

        state.PauseTiming();
        // Read while the wizard still exists, since the finder is a child of its page.
        sceneInfo = finder->getSceneInfoFileName();
        // The library expects pause and resume to alternate, and the next pass opens with a pause.
        // Destroying the wizard therefore counts as timed.
        state.ResumeTiming();
    }
    clearWizardBenchOutputs(sceneInfo);
}

} // namespace

// Each pass is a complete run, so the count is fixed at three instead of being left to the library
// to estimate.
BENCHMARK(BM_DirectTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WizardAutomaticRoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    // Boxes are answered unattended; no window waits for a user.
    qputenv("QV_NONINTERACTIVE", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
