/*
 * Runs the two scene-finding tasks on small generated movies and checks their signals, their
 * previews and the scene information files they leave. scenesMovie writes most of the inputs,
 * connectLog copies a task's signals into a TaskSignalLog, and the usual path is then
 * setArguments, a run on the pool and a look at the one completion. The log is cleared between
 * runs of the same task, because only() is asked for a single completion. For TaskFindScenes, the
 * information file left by one run is the starting point of the next run on the same movie.
 */
#include <libtilemergeui/taskfindscenes.h>

#include "tasktestutil.h"

#include <scenemovie.h>
#include <testenv.h>

#include <libjournal/logcapture.h>
#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/sceneinfofilesorganizer.h>

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A 96 x 96 display movie of scenes that pan by a few pixels a frame, separated by dark
// frames; scene i spans lengths[i] frames and pans by steps[i] pixels per frame.
qv::test::SceneMovieTruth scenesMovie(const QString& path, const std::vector<int>& lengths,
                                      const std::vector<double>& steps, QVImagePixelType type = QV_SHORT)
{
    // The unsigned movie gets a raised black level of 300; the signed one has its black at 0.
    qv::test::SceneMovieSpec spec;
    spec.pixType = type;
    spec.black = type == QV_USHORT ? 300 : 0;
    spec.frames = qv::test::darkPartedScenes(spec, lengths, steps);
    return qv::test::writeSceneMovie(spec, path);
}

// The lambdas have no receiver object, so they run directly in the thread that emits, a pool
// thread during a pooled run. They hold a reference to log, which therefore has to live until the
// last signal.
void connectLog(qv::TaskFindScenes& task, qv::test::TaskSignalLog& log)
{
    QObject::connect(&task, &qv::TaskFindScenes::findScenesInProgress, [&log](float p) { log.progress(p); });
    QObject::connect(&task, &qv::TaskFindScenes::findScenesComplete,
                     [&log](int r, const QString& m) { log.complete(r, m); });
}

// This task also passes itself with the completion; a different pointer is turned into the text
// "wrong task", which the message checks then catch.
void connectLog(qv::TaskFindOneScene& task, qv::test::TaskSignalLog& log)
{
    QObject::connect(&task, &qv::TaskFindOneScene::findSceneInProgress, [&log](float p) { log.progress(p); });
    QObject::connect(&task, &qv::TaskFindOneScene::findSceneComplete,
                     [&log, &task](int r, const QString& m, qv::TaskFindOneScene* t) {
                         log.complete(r, t == &task ? m : QStringLiteral("wrong task"));
                     });
}

// The scene information calls take a std::string, so the name is first put into the local file
// name encoding.
std::string localPath(const QString& p) { return QFile::encodeName(p).toStdString(); }

} // namespace

TEST(TaskFindScenes, PreviewsOfTheLargestScenesAndTheSceneInformationFile)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    // Four scenes; the longest pans farthest and covers the largest area.
    const auto truth = scenesMovie(dir.filePath(QStringLiteral("exam.1.zrv")), {8, 6, 4, 3}, {5.0, 4.0, 3.0, 2.0});
    for (QVImagePixelType type : {QV_SHORT, QV_USHORT}) {
        SCOPED_TRACE(type);
        const QString movie =
            type == QV_SHORT ? truth.path
                             : scenesMovie(dir.filePath(QStringLiteral("raw.zrv")), {8, 6, 4, 3}, {5.0, 4.0, 3.0, 2.0}, type).path;
        qv::TaskFindScenes task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        // Three of the four scenes are asked for, so one has to be left out. The work amount of 2
        // shows that the progress is scaled and does not simply end at 1.
        ASSERT_TRUE(task.setArguments(movie, 3, 2.0f));
        qv::test::runOnPool(task);

        const qv::test::TaskCompletion done = log.only();
        EXPECT_EQ(done.result, 1) << qPrintable(done.msg);
        EXPECT_TRUE(done.msg.isEmpty());
        const std::vector<qv::ScenePreviewProps>& props = task.previewProps();
        ASSERT_EQ(props.size(), 3u);
        for (std::size_t i = 0; i < props.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_FALSE(props[i].image.isNull());
            // The longer side of a preview is brought to 400 although the frames are just 96 x 96,
            // so small mosaics are enlarged.
            EXPECT_EQ(std::max(props[i].image.width(), props[i].image.height()), 400);
            EXPECT_EQ(props[i].filePath, movie);
            EXPECT_EQ(props[i].sceneInfoFilePath, task.getSceneInfoFileName());
            EXPECT_TRUE(props[i].sceneFinder);
            EXPECT_LT(props[i].first, props[i].last);
            if (i > 0) {
                EXPECT_GE(props[i - 1].mosaic_pixarea, props[i].mosaic_pixarea);
            }
        }
        // The longest scene is the 8 frames at the start of the movie, hence 0 to 7.
        EXPECT_EQ(props[0].first, 0u);
        EXPECT_EQ(props[0].last, 7u);

        // The information file lies in the movie's folder of the writable tree, named after the
        // whole name up to the last point.
        const QFileInfo info(task.getSceneInfoFileName());
        EXPECT_TRUE(info.exists());
        EXPECT_TRUE(info.filePath().startsWith(folders.write()));
        // For exam.1.zrv the complete base name is exam.1, which gives .scinfo_exam.1_scfinder.
        EXPECT_EQ(info.fileName(), QStringLiteral(".scinfo_%1_scfinder").arg(QFileInfo(movie).completeBaseName()));

        // At most one signal per step, increasing, ending at the work amount.
        const std::vector<double> p = log.progressValues();
        ASSERT_FALSE(p.empty());
        // Steps of 0.01 up to a work amount of 2 allow 200 signals.
        EXPECT_LE(p.size(), 200u);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end()));
        // Sorted and without equal neighbours means strictly increasing.
        EXPECT_EQ(std::adjacent_find(p.begin(), p.end()), p.end());
        EXPECT_NEAR(p.back(), 2.0, 1e-3);
        for (double v : p)
            EXPECT_NEAR(v * 100.0, std::round(v * 100.0), 1e-3);
    }
}

TEST(TaskFindScenes, ASecondRunStartsFromTheSceneInformationFile)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = scenesMovie(dir.filePath(QStringLiteral("m.zrv")), {7, 5}, {4.0, 3.0});
    qv::TaskFindScenes task;
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    ASSERT_TRUE(task.setArguments(truth.path, 20, 1.0f));
    qv::test::runOnPool(task);
    ASSERT_EQ(log.only().result, 1);
    const QString file = task.getSceneInfoFileName();
    // The ranges are copied out, because previewProps refers to the task's own vector and the task
    // is run again below.
    const std::vector<std::pair<unsigned, unsigned>> firstRanges = [&] {
        std::vector<std::pair<unsigned, unsigned>> r;
        for (const auto& p : task.previewProps())
            r.emplace_back(p.first, p.last);
        return r;
    }();
    // A limit of 20 above the number of scenes gives just the scenes there are.
    ASSERT_EQ(firstRanges.size(), 2u);

    // Mark the file: a run that detected afresh would write it again without the comment.
    qv::MovieSceneInfo info = qv::MovieSceneInfo::LoadFromFile(localPath(file));
    info.SetComment("kept");
    info.SaveToFile(localPath(file));
    log.clear();
    ASSERT_TRUE(task.setArguments(truth.path, 20, 1.0f));
    qv::test::runOnPool(task);
    ASSERT_EQ(log.only().result, 1);
    EXPECT_EQ(qv::MovieSceneInfo::LoadFromFile(localPath(file)).GetComment(), "kept");
    ASSERT_EQ(task.previewProps().size(), firstRanges.size());
    for (std::size_t i = 0; i < firstRanges.size(); ++i)
        EXPECT_EQ(std::make_pair(unsigned(task.previewProps()[i].first), unsigned(task.previewProps()[i].last)),
                  firstRanges[i]);

    // A file that cannot be read is logged and replaced by a fresh detection.
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("22 serialization::archive 17 garbage\n");
    }
    // The capture has to exist before the run, or the message logged during it is missed.
    qv::LogCapture capture;
    log.clear();
    ASSERT_TRUE(task.setArguments(truth.path, 20, 1.0f));
    qv::test::runOnPool(task);
    ASSERT_EQ(log.only().result, 1);
    EXPECT_TRUE(capture.contains(QStringLiteral("MOSAICFINDSCENES_FAILED")));
    // The 13 frames are the scenes of 7 and 5 and the dark frame between them; reading them back
    // shows that a valid file has replaced the garbage.
    EXPECT_EQ(qv::MovieSceneInfo::LoadFromFile(localPath(file)).GetNumFrames(), 13u);
    EXPECT_EQ(task.previewProps().size(), 2u);
}

TEST(TaskFindScenes, AStillProbeGivesItsScenesOnBothRuns)
{
    // The probe rests on one spot, lifted twice (dark frames): all scenes, the dark frames' too,
    // cover one frame's area. Where the still runs are cut besides the dark frames depends on
    // the frames' noise and on the mask, which differs between the two runs; each run must still
    // preview its longest scenes.
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.width = 128;
    spec.height = 112;
    spec.pitch = 4.5;
    spec.coreRadius = 0.35;
    spec.bundleRadius = 62.0; // cut by the frame's top and bottom
    spec.noise = 6.0;
    spec.signal = 1200.0;
    // One dark frame, 9 still ones, another dark one at index 10, then 5 still ones: 16 frames in
    // all.
    spec.frames.resize(1 + 9 + 1 + 5);
    spec.frames[0].dark = spec.frames[10].dark = true;
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("still.zrv")));

    qv::TaskFindScenes task;
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    const auto runAndCheck = [&] {
        log.clear();
        // Both runs get the same arguments, so what differs is the information file, absent at
        // first and present later.
        ASSERT_TRUE(task.setArguments(truth.path, 3, 1.0f));
        task(); // on this thread: nothing to wait for
        ASSERT_EQ(log.only().result, 1) << qPrintable(log.only().msg);
        const std::vector<qv::ScenePreviewProps>& props = task.previewProps();
        ASSERT_FALSE(props.empty());
        for (const auto& p : props) {
            EXPECT_LT(p.first, p.last);
            EXPECT_FALSE(p.image.isNull());
            // With equal areas the area cannot rank the scenes, so the length has to: the first
            // preview must be at least as long as the others.
            EXPECT_EQ(p.mosaic_pixarea, props[0].mosaic_pixarea);
            EXPECT_LE(p.last - p.first, props[0].last - props[0].first);
        }
    };
    {
        SCOPED_TRACE("detection");
        runAndCheck();
    }
    // Marked, so that a second detection (which would write the file again) shows.
    const std::string file = localPath(task.getSceneInfoFileName());
    qv::MovieSceneInfo info = qv::MovieSceneInfo::LoadFromFile(file);
    info.SetComment("kept");
    info.SaveToFile(file);
    {
        SCOPED_TRACE("from the scene information file");
        runAndCheck();
    }
    EXPECT_EQ(qv::MovieSceneInfo::LoadFromFile(file).GetComment(), "kept");
}

TEST(TaskFindScenes, PreviewSizes)
{
    struct Case
    {
        unsigned w, h, ow, oh;
    };
    // The longer side becomes 400 and the other follows in proportion, as a whole pixel count with
    // 1 as the least: 201 x 1000 gives 80.4 and is expected as 80, 130 x 97 gives about 298.5 and
    // is expected as 298, and 1 x 1000 gives 0.4, which is held at 1. Smaller input such as 96 x
    // 96 is enlarged.
    const Case cases[] = {{800, 200, 400, 100}, {201, 1000, 80, 400}, {1, 1000, 1, 400},
                          {1000, 1, 400, 1},    {96, 96, 400, 400},   {130, 97, 400, 298}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(qv::scenePreviewOutputSize(c.w, c.h), std::make_pair(c.ow, c.oh));
    }
}

TEST(TaskFindOneScene, SceneAroundACentreFrame)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    // Frames 0-1 one scene, a dark frame, a lone frame (3), a dark frame, frames 5-12 panning.
    const auto truth = scenesMovie(dir.filePath(QStringLiteral("snap.a.zrv")), {2, 1, 8}, {3.0, 3.0, 4.0});
    struct Case
    {
        int centre;
        int result;
        unsigned first, last;
    };
    // Centre 8 lies in the panning scene and gives its whole range, 5 to 12. The lone frame 3 and
    // the two-frame scene around frame 1 end with status 2, without a scene; their zeros are not
    // compared.
    const Case cases[] = {{8, 1, 5, 12}, {3, 2, 0, 0}, {1, 2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        qv::TaskFindOneScene task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        ASSERT_TRUE(task.setArguments(truth.path, c.centre, 1.0f));
        qv::test::runOnPool(task);
        const qv::test::TaskCompletion done = log.only();
        EXPECT_EQ(done.result, c.result) << qPrintable(done.msg);
        EXPECT_TRUE(done.msg.isEmpty());
        // Status 2 is a normal end too: the progress reaches the full work amount either way.
        EXPECT_NEAR(task.getProgressValue(), 1.0, 1e-5);
        const qv::ScenePreviewProps found = task.getFoundScene();
        // The centre is part of the name, so searches around different frames of one movie keep
        // separate files: centre 8 gives scinfo_snap.a_8_scfinder.
        const QString infoFile = qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(truth.path) +
                                 QStringLiteral("/scinfo_snap.a_%1_scfinder").arg(c.centre);
        if (c.result == 1) {
            EXPECT_EQ(found.first, c.first);
            EXPECT_EQ(found.last, c.last);
            EXPECT_FALSE(found.image.isNull());
            EXPECT_EQ(found.filePath, truth.path);
            EXPECT_EQ(found.sceneInfoFilePath, infoFile);
            // The saved information starts at the scene's first frame, 5, and not at the movie's.
            EXPECT_EQ(qv::MovieSceneInfo::LoadFromFile(localPath(infoFile)).GetFirstIdx(), c.first);
            // The search reports nothing: 0.1, then 0.3, then the search's 0.6.
            const std::vector<double> p = log.progressValues();
            ASSERT_EQ(p.size(), 3u);
            // The signals carry running totals: 0.1, then 0.1 + 0.3, then 0.4 + 0.6.
            EXPECT_NEAR(p[0], 0.1, 1e-5);
            EXPECT_NEAR(p[1], 0.4, 1e-5);
            EXPECT_NEAR(p[2], 1.0, 1e-5);
        } else {
            EXPECT_TRUE(found.image.isNull());
            EXPECT_FALSE(QFile::exists(infoFile));
        }
    }
}

TEST(SceneTasks, PixelTypesTheyCannotProcess)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const QString floats = qv::test::floatMovie(dir.filePath(QStringLiteral("f.zrv")));
    const QString untyped = qv::test::untypedMovie(dir.filePath(QStringLiteral("u.zrv")));
    {
        qv::TaskFindScenes task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        // An untyped movie is refused here, and the completion is signalled from inside
        // setArguments, so it can be checked without a run.
        EXPECT_FALSE(task.setArguments(untyped, 20, 1.0f));
        EXPECT_EQ(log.only().result, -1);
        EXPECT_EQ(log.only().msg, QStringLiteral("Unknown pixel type"));
        log.clear();
        // A float type is known, so setArguments accepts it; the refusal comes from the run.
        ASSERT_TRUE(task.setArguments(floats, 20, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, -1);
        EXPECT_EQ(log.only().msg, QStringLiteral("Unsupported pixel type"));
    }
    {
        qv::TaskFindOneScene task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        EXPECT_FALSE(task.setArguments(untyped, 1, 1.0f));
        EXPECT_EQ(log.only().msg, QStringLiteral("Unknown pixel type"));
        log.clear();
        ASSERT_TRUE(task.setArguments(floats, 1, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, -1);
        EXPECT_EQ(log.only().msg, QStringLiteral("Unsupported pixel type"));
    }
}

TEST(TaskFindScenes, StopAndDestruction)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = scenesMovie(dir.filePath(QStringLiteral("m.zrv")), {9}, {4.0});

    // A stop asked at the first progress signal ends the run at the next progress call.
    {
        qv::TaskFindScenes task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        // The task belongs to this thread while the signal comes from the pool. A default
        // connection would queue the stop for this thread's event loop, where it would come too
        // late; a direct one sets it within the emitting call.
        QObject::connect(&task, &qv::TaskFindScenes::findScenesInProgress, &task, &qv::TaskFindScenes::stopFindScenes,
                         Qt::DirectConnection);
        ASSERT_TRUE(task.setArguments(truth.path, 20, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, 0);
        EXPECT_EQ(log.only().msg, QStringLiteral("Computation interrupted."));
        // The flag tells that a run was started, not that it is still going; it stays set until
        // the next setArguments.
        EXPECT_TRUE(task.isLaunched());
        // A stop before the run starts is cleared by the run.
        log.clear();
        // Without this the next run would again be stopped at its first signal.
        QObject::disconnect(&task, &qv::TaskFindScenes::findScenesInProgress, &task,
                            &qv::TaskFindScenes::stopFindScenes);
        ASSERT_TRUE(task.setArguments(truth.path, 20, 1.0f));
        EXPECT_FALSE(task.isLaunched());
        task.stopFindScenes();
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, 1);
    }
    // The destructor stops a running task and waits for its completion.
    {
        // Declared before the task is made, since the completion arrives while the destructor is
        // waiting and still has to find the log.
        qv::test::TaskSignalLog log;
        QSemaphore started;
        auto* task = new qv::TaskFindScenes;
        connectLog(*task, log);
        // Limits the release and the pause to the first signal.
        bool once = false;
        QObject::connect(task, &qv::TaskFindScenes::findScenesInProgress, [&](float) {
            if (!once) {
                once = true;
                started.release();
                QThread::msleep(100); // lets the test reach the destructor before the next call
            }
        });
        ASSERT_TRUE(task->setArguments(truth.path, 20, 1.0f));
        qv::SimpleTaskManager manager;
        // A QObject cannot be copied, so the pool is given a reference to the task.
        manager.queueTask(boost::ref(*task));
        // Waits for the first progress signal; a deletion before that could come ahead of the run
        // itself.
        started.acquire();
        delete task;
        // Checked right after the deletion: once the destructor has returned, the completion must
        // already be in the log.
        EXPECT_EQ(log.only().result, 0);
        manager.waitCompletion();
    }
}

TEST(TaskFindOneScene, StopIsSeenAfterTheSearch)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = scenesMovie(dir.filePath(QStringLiteral("m.zrv")), {6}, {4.0});
    qv::TaskFindOneScene task;
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    // Direct again, so that the stop is set while the first signal, at 0.1, is still being
    // emitted.
    QObject::connect(&task, &qv::TaskFindOneScene::findSceneInProgress, &task, &qv::TaskFindOneScene::stopFindScene,
                     Qt::DirectConnection);
    ASSERT_TRUE(task.setArguments(truth.path, 2, 1.0f));
    qv::test::runOnPool(task);
    EXPECT_EQ(log.only().result, 0);
    EXPECT_EQ(log.only().msg, QStringLiteral("Computation interrupted."));
    // The run ends without a further signal, so 0.1 stays the one value reported and the total
    // remains below the work amount of 1.
    ASSERT_EQ(log.progressValues().size(), 1u);
    EXPECT_NEAR(log.progressValues()[0], 0.1, 1e-5);
    EXPECT_LT(task.getProgressValue(), 1.0f);
}
