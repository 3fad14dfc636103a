/*
 * Runs the shadow remover on synthetic movies with strong fibre offsets and checks its results,
 * its output files and its behaviour on stop and destruction. Each task is connected to a
 * TaskSignalLog first, then gets its arguments and runs on another thread; the log is cleared
 * before a task is used again. The completion result is 1 for success, 2 when the removal is not
 * necessary and the task was told to stop then, 0 for an interruption and -1 for an error. The
 * helpers probe and contents look at the output from outside, by its attributes or byte by byte.
 */
#include <libtilemergeui/taskshadowremover.h>

#include "tasktestutil.h"

#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libmoviestore/imagereader.h>

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A 64 x 64 movie of a faint signal under strong fixed fibre offsets, many fibres sitting well
// below black (the removal is advised), panning over `frames` frames.
QString shadedMovie(const QString& path, int frames, QVImagePixelType type = QV_SHORT)
{
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 64;
    spec.pixType = type;
    // Unsigned pixels cannot go below zero, so black is raised to leave room under it: a fibre 250
    // below black can be stored as 50, but not with black at 0.
    spec.black = type == QV_USHORT ? 300 : 0;
    spec.signal = 100.0;
    spec.contrast = 0.3;
    // Equal limits give all fibres the same gain, so the shading consists of offsets alone.
    spec.gainMin = spec.gainMax = 1.0;
    spec.offsetMin = -600.0;
    spec.offsetMax = 200.0;
    // Width of one pixel in units of the field of view. The pan is thus 5 pixels in x and 2 in y
    // per frame, whatever the default field of view is.
    const double sx = double(spec.fovx) / spec.width;
    spec.frames = qv::test::sceneTranslations(frames, 5.0 * sx, 2.0 * sx);
    return qv::test::writeSceneMovie(spec, path).path;
}

void connectLog(qv::TaskShadowRemover& task, qv::test::TaskSignalLog& log)
{
    // Here the signal carries the progress itself, and the lambda runs in the emitting thread.
    QObject::connect(&task, &qv::TaskShadowRemover::shadowRemoverInProgress, [&log](float p) { log.progress(p); });
    QObject::connect(&task, &qv::TaskShadowRemover::shadowRemoverComplete,
                     [&log, &task](int r, const QString& m, qv::TaskShadowRemover* t) {
                         log.complete(r, t == &task ? m : QStringLiteral("wrong task"));
                     });
}

struct Probe
{
    int frames = -1, width = -1, height = -1;
    bool marked = false;
};

Probe probe(const QString& path)
{
    qv::ImageReader r;
    r.open(path);
    Probe p;
    p.frames = int(r.nbFrames());
    r.width(p.width);
    r.height(p.height);
    int skip = 0;
    // The presence of the attribute marks a corrected movie; its value is read only because the
    // call needs a target.
    p.marked = r.attribute(QStringLiteral("shadowrem_skipest"), skip);
    return p;
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, just as an empty file does. A comparison
    // of contents means something only when one side is known to hold data.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(TaskShadowRemover, KeptFramesAndOwnOutput)
{
    qv::test::TempDir dir;
    const QString m19 = shadedMovie(dir.filePath(QStringLiteral("m19.zrv")), 19);
    const QString m20 = shadedMovie(dir.filePath(QStringLiteral("m20.zrv")), 20, QV_USHORT);
    struct Case
    {
        const char* name;
        QString in;
        bool stopIfNotNecessary;
        int result;
        bool necessary;
        bool written;
    };
    // The limit lies between 19 and 20 frames: the shorter movie counts as not necessary in spite
    // of its shading. Without the stop option it is corrected and written all the same, but
    // isShadowRemoverNecessary stays false.
    const Case cases[] = {
        {"19 frames, stop", m19, true, 2, false, false},
        {"19 frames, go on", m19, false, 1, false, true},
        {"20 frames, stop", m20, true, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Named after the first two characters of the case, so both 19-frame cases share
        // out_19.zrv and it is removed before each run. The result of the last case, out_20.zrv,
        // is needed again below.
        const QString out = dir.filePath(QStringLiteral("out_%1.zrv").arg(QString::fromLatin1(c.name).left(2)));
        QFile::remove(out);
        qv::TaskShadowRemover task(nullptr, c.stopIfNotNecessary);
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        ASSERT_TRUE(task.setArguments(c.in, out, 1.0f));
        qv::test::runOnPool(task);
        const qv::test::TaskCompletion done = log.only();
        EXPECT_EQ(done.result, c.result) << qPrintable(done.msg);
        EXPECT_EQ(done.msg, c.result == 2 ? QStringLiteral("Shadow Remover not necessary.") : QString());
        EXPECT_EQ(task.isShadowRemoverNecessary(), c.necessary);
        // Full progress is due even when the run ends early with result 2, so that an overall
        // progress built from several tasks still adds up.
        EXPECT_NEAR(task.getProgressValue(), 1.0, 1e-4);
        EXPECT_EQ(QFile::exists(out), c.written);
        if (c.written) {
            const Probe p = probe(out);
            EXPECT_TRUE(p.marked);
            EXPECT_EQ(p.frames, c.in == m19 ? 19 : 20);
        }
    }

    // Its own output as input: nothing to do.
    const QString corrected = dir.filePath(QStringLiteral("out_20.zrv"));
    ASSERT_TRUE(QFile::exists(corrected));
    // The movie still has 20 frames, enough for a correction above, so here it is the earlier
    // correction that makes a new one unnecessary. The stop option then decides between results 2
    // and 1.
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop);
        const QString out = dir.filePath(QStringLiteral("again.zrv"));
        QFile::remove(out);
        qv::TaskShadowRemover task(nullptr, stop);
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        ASSERT_TRUE(task.setArguments(corrected, out, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, stop ? 2 : 1);
        EXPECT_FALSE(task.isShadowRemoverNecessary());
        EXPECT_EQ(task.getFileIn(), corrected);
        EXPECT_EQ(task.getFileOut(), out);
    }
}

TEST(TaskShadowRemover, ExistingOutputs)
{
    qv::test::TempDir dir;
    const QString in = shadedMovie(dir.filePath(QStringLiteral("a.1.zrv")), 24);
    const QString out = dir.filePath(QStringLiteral("a.1_shadowremoved.zrv"));
    qv::TaskShadowRemover task(nullptr, true);
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    ASSERT_TRUE(task.setArguments(in, out, 1.0f));
    qv::test::runOnPool(task);
    ASSERT_EQ(log.only().result, 1) << qPrintable(log.only().msg);
    const QByteArray first = contents(out);
    ASSERT_FALSE(first.isEmpty());

    // A second run reuses the matching output: full progress, success, the file untouched.
    log.clear();
    // A different total than in the first run shows that the reused output reports the whole new
    // share and not a value left from before.
    ASSERT_TRUE(task.setArguments(in, out, 3.0f));
    qv::test::runOnPool(task);
    EXPECT_EQ(log.only().result, 1);
    EXPECT_NEAR(task.getProgressValue(), 3.0, 1e-4);
    EXPECT_NEAR(log.progressValues().back(), 3.0, 1e-4);
    EXPECT_EQ(contents(out), first);

    // Outputs that do not match the input are refused by name and left in place.
    struct Case
    {
        const char* name;
        QString file;
    };
    const QString other = dir.filePath(QStringLiteral("sub/b_shadowremoved.zrv"));
    // The folder has to exist before the array below is initialised, since its entries write their
    // movies into it.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const Case cases[] = {
        {"fewer frames", shadedMovie(other, 22)},
        {"not corrected", shadedMovie(dir.filePath(QStringLiteral("sub/c.zrv")), 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = contents(c.file);
        log.clear();
        ASSERT_TRUE(task.setArguments(in, c.file, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, -1);
        // The message holds the bare file name without its folder.
        EXPECT_EQ(log.only().msg, QStringLiteral("File %1 exists but seems incorrect. Please remove the file.")
                                      .arg(QFileInfo(c.file).fileName()));
        EXPECT_EQ(contents(c.file), before);
    }
}

TEST(TaskShadowRemover, StopRemovesOnlyWhatTheRunWrote)
{
    qv::test::TempDir dir;
    const QString in = shadedMovie(dir.filePath(QStringLiteral("m.zrv")), 24);
    const QString out = dir.filePath(QStringLiteral("m_shadowremoved.zrv"));

    // Stopped while writing (past the statistics' share): nothing is left behind.
    {
        // With the stop option off the run goes on to write in any case, so there is an output to
        // interrupt.
        qv::TaskShadowRemover task(nullptr, false);
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        QObject::connect(
            &task, &qv::TaskShadowRemover::shadowRemoverInProgress, &task,
            [&task](float p) {
                if (p >= 0.6f)
                    task.stopShadowRemover();
            },
            Qt::DirectConnection);
        ASSERT_TRUE(task.setArguments(in, out, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, 0);
        EXPECT_EQ(log.only().msg, QStringLiteral("Computation interrupted."));
        EXPECT_LT(task.getProgressValue(), 1.0f);
        EXPECT_FALSE(QFile::exists(out));
        // Only the input is left, so no partial output under another name remains either.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }
    // A file of that name made by the user, which passes for a corrected movie of the range,
    // survives a stop.
    {
        qv::test::TestMovie user(64, 64);
        // The marker attribute, the 64 x 64 size and the 24 frames match what a corrected version
        // of the input would have. The task cannot tell the file from its own earlier output and
        // must not delete it on a stop.
        user.pixType(QV_SHORT).attr("shadowrem_skipest", -200);
        for (int k = 0; k < 24; ++k)
            user.frame(std::vector<short>(64 * 64, short(k)));
        user.write(out);
        const QByteArray users = contents(out);
        qv::TaskShadowRemover task(nullptr, false);
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        // Stops at the first progress signal. The direct connection runs the stop in the working
        // thread; a queued one would wait for the event loop of the test thread.
        QObject::connect(&task, &qv::TaskShadowRemover::shadowRemoverInProgress, &task,
                         &qv::TaskShadowRemover::stopShadowRemover, Qt::DirectConnection);
        ASSERT_TRUE(task.setArguments(in, out, 1.0f));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, 0);
        EXPECT_EQ(contents(out), users);
    }
}

TEST(TaskShadowRemover, PixelTypesAndRunsAfterAFailure)
{
    qv::test::TempDir dir;
    const QString floats = qv::test::floatMovie(dir.filePath(QStringLiteral("f.zrv")));
    const QString untyped = qv::test::untypedMovie(dir.filePath(QStringLiteral("u.zrv")));
    const QString good = shadedMovie(dir.filePath(QStringLiteral("g.zrv")), 12);
    qv::TaskShadowRemover task(nullptr, true);
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    // The two bad inputs fail at different points: the untyped movie is refused by setArguments,
    // while the float movie is accepted there and fails only during the run.
    EXPECT_FALSE(task.setArguments(untyped, dir.filePath(QStringLiteral("o.zrv")), 1.0f));
    EXPECT_EQ(log.only().result, -1);
    EXPECT_EQ(log.only().msg, QStringLiteral("Unknown pixel type"));

    log.clear();
    ASSERT_TRUE(task.setArguments(floats, dir.filePath(QStringLiteral("o.zrv")), 1.0f));
    qv::test::runOnPool(task);
    EXPECT_EQ(log.only().result, -1);
    EXPECT_EQ(log.only().msg, QStringLiteral("Unsupported pixel type"));

    // The same task object runs again and ends with its own completion signal.
    log.clear();
    ASSERT_TRUE(task.setArguments(good, dir.filePath(QStringLiteral("o.zrv")), 1.0f));
    qv::test::runOnPool(task);
    // The movie has 12 frames, fewer than the 20 that led to a correction above, and the task
    // stops when none is necessary. Result 2 shows that neither failure has left a state behind.
    EXPECT_EQ(log.only().result, 2);
}

TEST(TaskShadowRemover, DestructorWaitsForTheRun)
{
    qv::test::TempDir dir;
    const QString in = shadedMovie(dir.filePath(QStringLiteral("m.zrv")), 24);
    // The log and the semaphore are declared before the task is created, as its callbacks use both
    // until the destructor has finished.
    qv::test::TaskSignalLog log;
    QSemaphore started;
    auto* task = new qv::TaskShadowRemover(nullptr, false);
    connectLog(*task, log);
    QObject::connect(task, &qv::TaskShadowRemover::shadowRemoverInProgress, [&started](float p) {
        // Early signals may release the semaphore more than once; the test acquires it once and
        // further releases do no harm.
        if (p < 0.15f) {
            started.release();
            QThread::msleep(100); // lets the test reach the destructor before the next call
        }
    });
    ASSERT_TRUE(task->setArguments(in, dir.filePath(QStringLiteral("o.zrv")), 1.0f));
    qv::SimpleTaskManager manager;
    manager.queueTask(boost::ref(*task));
    started.acquire();
    delete task;
    // The run must have ended as interrupted by the time the delete returns, because the manager
    // holds only a reference to the task.
    EXPECT_EQ(log.only().result, 0);
    manager.waitCompletion();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("o.zrv"))));
}
