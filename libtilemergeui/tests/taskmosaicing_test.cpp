/*
 * Runs the mosaicing on small synthetic movies whose pan is known and checks the files, messages
 * and progress that come out. Some tests call makeMosaic, mosaicPicturePath or exportMosaicPicture
 * directly. The others drive a TaskMosaicing: connectLog ties its signals to a TaskSignalLog,
 * setArguments prepares the run, a pool thread executes it, and the log is read afterwards. The
 * signals have to be connected before setArguments, because refused arguments already emit the
 * completion signal. Results are told apart by number: 1 for success, 0 for an interrupted run, -1
 * for an error.
 */
#include <libtilemergeui/taskmosaicing.h>

#include "tasktestutil.h"

#include <expectthrown.h>
#include <filesizelimit.h>
#include <readonlyfolder.h>
#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/qvpalette.h>
#include <libjournal/logcapture.h>
#include <libjournal/logger.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmoviestore/imagereader.h>
#include <libtilemerge/moviesceneinfo.h>
#include <libutilkit/progressreporter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <utility>

namespace {

// The Thrown values expected further down carry this same logger name, so the two have to change
// together.
qv::Logger& mosaicingTestLogger() { return *qv::Logger::logger("mosaicing.taskmosaicing"); }

// n display frames of 96 x 96 over 240 x 240 micrometres, panning by (12.5, -7.5) micrometres a
// frame at the matching scan speeds, the bundle cut by the frame edge.
qv::test::SceneMovieTruth panningMovie(const QString& path, int n)
{
    // A pixel covers 240 / 96 = 2.5 micrometres, so the pan moves 5 pixels in x and -3 in y per
    // frame. Six frames thus span about 96 + 5 * 5 = 121 pixels in x.
    qv::test::SceneMovieSpec spec;
    spec.frames = qv::test::sceneTranslations(n, 12.5, -7.5);
    for (auto& f : spec.frames) {
        // Each speed is the step of one frame divided by 262.5, here about 0.0476 and -0.0286.
        // Both numerators repeat the translation given above; a changed pan step must be changed
        // in both places, or the distortion within a frame no longer fits its motion.
        f.vx = 12.5 / (255.0 + 7.5);
        f.vy = -7.5 / (255.0 + 7.5);
    }
    spec.bundleRadius = 70.0;
    return qv::test::writeSceneMovie(spec, path);
}

// The smallest run the tests start from: one speed update, with the other iteration counts left at
// their defaults. Tests that need more stages or videos raise single fields afterwards.
qv::MosaicingArguments previewArgs(const QString& movie, const QString& prefix)
{
    qv::MosaicingArguments a;
    a.fileIn = movie;
    a.fileOutPrefix = prefix;
    a.outtype = 0;
    a.numspeedupdates = 1;
    return a;
}

// Cumulative progress after each callback of a reporter; the builder calls from several threads.
struct ProgressTrail
{
    // Held while a callback appends. passesThrough takes no lock, so it may be called only once
    // the reporting run has returned.
    QMutex mutex;
    std::vector<double> cumulative;
    qv::ProgressReporter reporter(double total)
    {
        // The callback captures this trail by address, so the trail must be declared before the
        // reporter and outlive it.
        return qv::ProgressReporter(
            [this](double x) {
                QMutexLocker lock(&mutex);
                // The callback receives increments, not positions, so each entry is the previous
                // sum plus x: increments 0.5, 0.5, 1.0 are stored as 0.5, 1.0, 2.0.
                cumulative.push_back((cumulative.empty() ? 0.0 : cumulative.back()) + x);
            },
            total);
    }
    bool passesThrough(double v) const
    {
        // Looks for a recorded sum at v, not for a crossing: a jump from 0.4 to 0.6 does not pass
        // through 0.5. The tolerance only absorbs the rounding of the additions.
        return std::any_of(cumulative.begin(), cumulative.end(), [v](double c) { return std::fabs(c - v) < 1e-9; });
    }
};

void connectLog(qv::TaskMosaicing& task, qv::test::TaskSignalLog& log)
{
    // Without a context object the lambda runs directly in the emitting thread, so values are
    // logged during the run and no event loop is needed. The signal carries no value; it is read
    // back from the task.
    QObject::connect(&task, &qv::TaskMosaicing::mosaicingInProgress,
                     [&log, &task] { log.progress(task.getProgressValue()); });
    QObject::connect(&task, &qv::TaskMosaicing::mosaicingComplete,
                     [&log, &task](int r, const QString& m, const QString& file, qv::TaskMosaicing* t) {
                         // A completion signal that names another task gets its message replaced,
                         // which makes the message checks of the tests fail without a separate
                         // check of the pointer.
                         log.complete(r, t == &task ? m : QStringLiteral("wrong task"), file);
                     });
}

} // namespace

TEST(TaskMosaicing, MosaicAndPictureOfAMovieInAFolderWithAnAccent)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    // The folder name contains the movie extension and a non-ASCII letter, and the file name has
    // an inner dot. Code that cuts at the first ".zrv" or the first dot, or that loses the
    // encoding of the path, would miss the files.
    const QString folder = dir.filePath(QString::fromUtf8("x.zrv.d/\xC3\xA9"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const auto truth = panningMovie(folder + QStringLiteral("/exam.2.zrv"), 6);

    qv::TaskMosaicing task;
    qv::test::TaskSignalLog log;
    connectLog(task, log);
    qv::MosaicingArguments args = previewArgs(truth.path, folder + QStringLiteral("/exam.2_mosaic"));
    args.exportvideoformat = "MP4"; // the match ignores case
    // 2.5 is the share of progress this task has to deliver, not a fraction of 1; the final value
    // and the limit on the number of signals below both follow from it.
    ASSERT_TRUE(task.setArguments(args, 2.5));
    EXPECT_EQ(task.currentArgs().fileOutPrefix, args.fileOutPrefix);
    qv::test::runOnPool(task);

    const qv::test::TaskCompletion done = log.only();
    ASSERT_EQ(done.result, 1) << qPrintable(done.msg);
    EXPECT_TRUE(done.msg.isEmpty());
    EXPECT_TRUE(done.file.startsWith(folder + QStringLiteral("/exam.2_mosaic_mos")));
    EXPECT_TRUE(done.file.endsWith(QStringLiteral("_preview.zrv")));
    EXPECT_NEAR(task.getProgressValue(), 2.5, 1e-6);

    // At most one signal per step of 0.01.
    const std::vector<double> p = log.progressValues();
    // A total of 2.5 in steps of 0.01 gives 250 steps. The loop then demands that each signal lies
    // in a later step than the one before: 0.019 followed by 0.021 passes, 0.021 followed by 0.029
    // does not. The added 1e-9 keeps a value that rounding left just under a step boundary in the
    // step it belongs to.
    ASSERT_FALSE(p.empty());
    EXPECT_LE(p.size(), 250u);
    for (std::size_t i = 1; i < p.size(); ++i)
        EXPECT_GE(std::floor(p[i] / 0.01 + 1e-9), std::floor(p[i - 1] / 0.01 + 1e-9) + 1) << i;

    // The reader opens the mosaic; the picture beside it has the mosaic's size.
    qv::ImageReader reader;
    reader.open(done.file);
    int w = 0, h = 0;
    ASSERT_TRUE(reader.width(w) && reader.height(h));
    EXPECT_GT(w, 96); // wider than one frame: the pan runs mostly along x
    EXPECT_GT(h, 0);
    EXPECT_GE(reader.nbFrames(), 1u);
    // Drops the four characters of ".zrv", which the check of the ending above has established.
    const QString picture = done.file.left(done.file.size() - 4) + QStringLiteral(".png");
    QImage image;
    ASSERT_TRUE(image.load(picture, "png"));
    EXPECT_EQ(image.size(), QSize(w, h));
}

TEST(TaskMosaicing, SuffixOfTheOutputNames)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir.filePath(QStringLiteral("m.zrv")), 3);
    struct Case
    {
        unsigned s, l, f;
        const char* suffix;
    };
    // Two combinations of speed, linear and free-form counts have names of their own. Other
    // combinations spell out the counts: 2, 0, 10 is the full mosaic, while 2, 0, 0 becomes
    // s2l0f0.
    const Case cases[] = {{1, 0, 0, "_preview.zrv"}, {2, 0, 10, "_fullMosaic.zrv"}, {2, 0, 0, "_s2l0f0.zrv"},
                          {1, 1, 0, "_s1l1f0.zrv"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        qv::MosaicingArguments args = previewArgs(truth.path, dir.filePath(QStringLiteral("out")));
        args.numspeedupdates = c.s;
        args.numlineariter = c.l;
        args.numfreeformiter = c.f;
        qv::ProgressReporter reporter;
        QString written;
        // The unqualified call is found through the namespace of its qv arguments. Only the end of
        // the name is compared, since the part between prefix and suffix is also chosen by the
        // callee.
        makeMosaic(args, reporter, mosaicingTestLogger(), written);
        EXPECT_TRUE(written.endsWith(QString::fromLatin1(c.suffix))) << qPrintable(written);
        EXPECT_TRUE(QFile::exists(written));
    }
}

TEST(TaskMosaicing, ProgressSplitBetweenComputingAndWriting)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const int n = 5;
    const auto truth = panningMovie(dir.filePath(QStringLiteral("m.zrv")), n);

    // N used frames: computing takes N / (N + 1), writing the rest.
    {
        ProgressTrail trail;
        qv::ProgressReporter reporter = trail.reporter(3.0);
        QString written;
        makeMosaic(previewArgs(truth.path, dir.filePath(QStringLiteral("a"))), reporter, mosaicingTestLogger(),
                   written);
        // With n = 5 and a total of 3.0 the boundary lies at 3.0 * 5 / 6 = 2.5. The sum must stop
        // exactly there, so computing may neither overrun its share nor leave a rest for the
        // writing to make up.
        EXPECT_TRUE(trail.passesThrough(3.0 * n / (n + 1.0)));
        EXPECT_NEAR(trail.cumulative.back(), 3.0, 1e-9);
    }
    // A trusted scene information without any iteration: half and half.
    {
        // The information covers frames 0 to n - 1, and the list built below supplies one
        // translation for each of them, taken from the known truth of the movie.
        qv::MovieSceneInfo info(0, n - 1, 0);
        std::vector<std::pair<double, double>> trans;
        for (const auto& f : truth.frames)
            trans.emplace_back(f.tx, f.ty);
        info.SetGlobalTransOnlyParameters(trans);
        const QString infoFile = dir.filePath(QStringLiteral("scinfo"));
        // The path is encoded the way Qt encodes file names on this platform, so that the file is
        // found again when the same QString is handed over in args.infoFile.
        info.SaveToFile(QFile::encodeName(infoFile).toStdString());
        qv::MosaicingArguments args = previewArgs(truth.path, dir.filePath(QStringLiteral("b")));
        args.infoFile = infoFile;
        // previewArgs asks for one speed update; it has to be cleared here, or the run would
        // iterate and not show the half and half split.
        args.numspeedupdates = 0;
        ProgressTrail trail;
        qv::ProgressReporter reporter = trail.reporter(1.0);
        QString written;
        makeMosaic(args, reporter, mosaicingTestLogger(), written);
        EXPECT_TRUE(trail.passesThrough(0.5));
        // The 5 / 6 boundary of the first block must not appear, which shows that the split was
        // really chosen anew and 0.5 was not just one of many recorded sums.
        EXPECT_FALSE(trail.passesThrough(n / (n + 1.0)));
        EXPECT_TRUE(QFile::exists(written));
    }
}

TEST(TaskMosaicing, UnsupportedVideoFormatFailsBeforeComputing)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir.filePath(QStringLiteral("m.zrv")), 3);
    qv::MosaicingArguments args = previewArgs(truth.path, dir.filePath(QStringLiteral("out")));
    // The format is refused even though previewArgs leaves outtype at 0.
    args.exportvideoformat = "mov";
    ProgressTrail trail;
    qv::ProgressReporter reporter = trail.reporter(1.0);
    QString written;
    qv::test::expectThrown<qv::BaseException>(
        [&] { makeMosaic(args, reporter, mosaicingTestLogger(), written); },
        qv::test::Thrown {QStringLiteral("EXPORTFAILED"), "Mosaic export: unsupported movie format mov.",
                          qv::FILESYSTEM, "mosaicing.taskmosaicing"});
    // No progress and no file besides the input: the check has to come before any work, not after
    // a long computation.
    EXPECT_TRUE(trail.cumulative.empty());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList {QStringLiteral("m.zrv")});
}

TEST(TaskMosaicing, PicturePaths)
{
    struct Case
    {
        const char* movie;
        const char* format;
        const char* picture;
    };
    // Only one lower-case ".zrv" at the very end is replaced. An earlier one in a folder or file
    // name stays, and a name with another ending, ".ZRV" included, gets the picture extension
    // appended.
    const Case cases[] = {
        {"/d/x.zrv.d/a_mos1x9_preview.zrv", "png", "/d/x.zrv.d/a_mos1x9_preview.png"},
        {"/d/a.zrv.zrv", "jpg", "/d/a.zrv.jpg"},
        {"/d/A.ZRV", "png", "/d/A.ZRV.png"},
        {"/d/plain", "bmp", "/d/plain.bmp"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::mosaicPicturePath(QString::fromLatin1(c.movie), c.format), QString::fromLatin1(c.picture))
            << c.movie;
}

TEST(TaskMosaicing, ScaleBarOnlyWithBothFieldsOfView)
{
    qv::test::TempDir dir;
    qv::QvPalette grey;
    std::vector<short> frame(120 * 90);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = short(200 + (i * 37) % 900);
    // The movies differ only in the two field of view attributes; pixels, palette and fibres are
    // the same. Any difference between the pictures therefore comes from those attributes.
    const auto movie = [&](const char* name, bool fovx, bool fovy) {
        qv::test::TestMovie m(120, 90);
        m.pixType(QV_SHORT).palette(grey).fibres({30.f, 30.f, 60.f, 45.f, 90.f, 60.f});
        if (fovx)
            m.attr("fovx", 300.0f);
        if (fovy)
            m.attr("fovy", 225.0f);
        return m.frame(frame).write(dir.filePath(QString::fromLatin1(name)));
    };
    const auto picture = [&](const QString& path) {
        const QString out = path + QStringLiteral(".png");
        qv::exportMosaicPicture(path, out, "png", QStringLiteral("in.zrv"), mosaicingTestLogger());
        QImage image;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a lambda that returns an image. A failed load yields a null image, which the
        // size check of the first picture catches.
        EXPECT_TRUE(image.load(out));
        return image;
    };
    const QImage none = picture(movie("none.zrv", false, false));
    EXPECT_EQ(none.size(), QSize(120, 90));
    EXPECT_EQ(picture(movie("x.zrv", true, false)), none);
    EXPECT_EQ(picture(movie("y.zrv", false, true)), none);
    EXPECT_NE(picture(movie("both.zrv", true, true)), none);

    // A picture that cannot be written.
    qv::test::expectThrown<qv::BaseException>(
        [&] {
            // The input is the movie already exported successfully above, so the failure can only
            // come from the output folder "no", which was never created.
            qv::exportMosaicPicture(dir.filePath(QStringLiteral("none.zrv")), dir.filePath(QStringLiteral("no/p.png")),
                                    "png", QStringLiteral("in.zrv"), mosaicingTestLogger());
        },
        qv::test::Thrown {QStringLiteral("EXPORTFAILED"),
                          qv::test::MessageMatch(QStringLiteral("Cannot save file %1.")
                                                     .arg(dir.filePath(QStringLiteral("no/p.png")))),
                          qv::FILESYSTEM, "mosaicing.taskmosaicing"});
}

// A cut write or a folder that takes no file: the export fails, the older picture is kept.
TEST(TaskMosaicing, AFailedPictureExportKeepsTheOlderPicture)
{
    qv::test::TempDir dir;
    // A noisy mosaic: its picture stays above the size limit once compressed.
    std::vector<short> frame(120 * 90);
    // The fixed seed gives the same sequence of random numbers in every run.
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(650.0, 150.0);
    for (short& v : frame)
        v = short(std::clamp(std::floor(noise(rng) + 0.5), 0.0, 4095.0));
    qv::test::TestMovie m(120, 90);
    m.pixType(QV_SHORT).palette(qv::QvPalette()).fibres({30.f, 30.f, 60.f, 45.f, 90.f, 60.f});
    const QString movie = m.frame(frame).write(dir.filePath(QStringLiteral("mosaic.zrv")));
    // The pictures get a folder apart from the source movie, so the folder can be made read-only
    // and its files counted without the movie getting in the way.
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    const QByteArray old = "an older mosaic picture";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* format : {"png", "jpg", "bmp"}) {
            SCOPED_TRACE(std::string(failure) + " " + format);
            const QString picture = QDir(out).filePath(QStringLiteral("mosaic.") + QLatin1String(format));
            {
                // The inner block closes the file, which flushes the old content to disk before
                // the export starts and before a limit or a read-only folder is in force.
                QFile f(picture);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
            }
            const auto exportPicture = [&] {
                qv::exportMosaicPicture(movie, picture, format, QStringLiteral("in.zrv"), mosaicingTestLogger());
            };
            const qv::test::Thrown failed {QStringLiteral("EXPORTFAILED"),
                                           qv::test::MessageMatch(QStringLiteral("Cannot save file %1.").arg(picture)),
                                           qv::FILESYSTEM, "mosaicing.taskmosaicing"};
            if (QByteArray(failure) == "size limit") {
                // Lives only for this block, so the restriction is lifted before the old picture
                // is read back and removed.
                const qv::test::FileSizeLimit limit(1024);
                qv::test::expectThrown<qv::BaseException>(exportPicture, failed);
            } else {
                const qv::test::ReadOnlyFolder readOnly(out);
                // Some accounts may write to a read-only folder all the same; the test stops here
                // then, since the export would succeed and prove nothing.
                ASSERT_TRUE(readOnly.isEffective());
                qv::test::expectThrown<qv::BaseException>(exportPicture, failed);
            }
            QFile f(picture);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            // Hidden files are counted as well, so a temporary file left by the failed export
            // would show up.
            EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden).size(), 1);
            f.close();
            // Leaves the folder empty for the next format, on which the count of one file depends.
            QFile::remove(picture);
        }
    }
}

TEST(TaskMosaicing, StopUnknownPixelTypeAndDestruction)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir.filePath(QStringLiteral("m.zrv")), 4);
    {
        qv::TaskMosaicing task;
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        // The refusal comes from setArguments itself: it returns false and the completion signal
        // has already been logged, although nothing was run.
        EXPECT_FALSE(task.setArguments(previewArgs(qv::test::untypedMovie(dir.filePath(QStringLiteral("u.zrv"))),
                                                   dir.filePath(QStringLiteral("u"))),
                                       1.0));
        EXPECT_EQ(log.only().result, -1);
        EXPECT_EQ(log.only().msg, QStringLiteral("Unknown pixel type"));

        log.clear();
        // The connection must be direct. The task belongs to the test thread, so a queued stop
        // would wait for that thread's event loop, whereas a direct one takes effect inside the
        // running computation.
        QObject::connect(&task, &qv::TaskMosaicing::mosaicingInProgress, &task, &qv::TaskMosaicing::stopMosaicing,
                         Qt::DirectConnection);
        ASSERT_TRUE(task.setArguments(previewArgs(truth.path, dir.filePath(QStringLiteral("s"))), 1.0));
        qv::test::runOnPool(task);
        EXPECT_EQ(log.only().result, 0);
        EXPECT_EQ(log.only().msg, QStringLiteral("Computation interrupted."));
        EXPECT_TRUE(log.only().file.isEmpty());
        EXPECT_LT(task.getProgressValue(), 1.0);
    }
    {
        qv::test::TaskSignalLog log;
        // Tells the test thread that the run is under way. Deleting the task earlier could hit it
        // while still waiting in the queue, which is another case.
        QSemaphore started;
        auto* task = new qv::TaskMosaicing;
        connectLog(*task, log);
        bool once = false;
        QObject::connect(task, &qv::TaskMosaicing::mosaicingInProgress, [&] {
            if (!once) {
                once = true;
                started.release();
                QThread::msleep(100); // lets the test reach the destructor before the next call
            }
        });
        ASSERT_TRUE(task->setArguments(previewArgs(truth.path, dir.filePath(QStringLiteral("d"))), 1.0));
        qv::SimpleTaskManager manager;
        // boost::ref hands over a reference, so the manager works on this very task and not on a
        // copy. The destructor therefore has to keep the object alive until the run has left it.
        manager.queueTask(boost::ref(*task));
        started.acquire();
        delete task;
        // Read straight after the delete: the interrupted completion must have been signalled
        // before the destructor returned.
        EXPECT_EQ(log.only().result, 0);
        manager.waitCompletion();
    }
}

// A stop reaches a run inside the builder's parallel free-form stage, where every queued
// registration meets it, or while the growing video is written, the mosaic and the keyhole
// video already finished: the run ends interrupted, leaves none of the mosaic's files and
// logs no error (the interruptions of the parallel stage are no task failures).
TEST(TaskMosaicing, AStoppedRunLeavesNoneOfItsFilesAndLogsNoError)
{
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir.filePath(QStringLiteral("m.zrv")), 8);
    const struct
    {
        const char* name;
        // Asked at each progress signal of the run, in the emitting thread.
        std::function<bool(const qv::TaskMosaicing&, const QDir&)> stopNow;
    } cases[] = {
        // Free-form runs from about 0.21 to 0.89 of the work: 1 + 5 + 11 of 72 shares of
        // computing before it, computing 8 / 9 of the whole.
        {"free-form stage", [](const qv::TaskMosaicing& t, const QDir&) { return t.getProgressValue() > 0.4; }},
        // The growing video comes after the keyhole one and has no name until it is complete.
        {"growing video",
         [](const qv::TaskMosaicing&, const QDir& out) {
             // Both conditions are needed: the held lock says that a video is being encoded, the
             // finished keyhole file says that it is the later one.
             return qv::EncoderFFMpeg::isVideoLockHeld() &&
                    !out.entryList({QStringLiteral("*_keyhole.mp4")}, QDir::Files).isEmpty();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder without the source movie, so an empty listing at the end
        // proves that nothing of the run is left.
        const QString folder = dir.filePath(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QDir out(folder);
        qv::TaskMosaicing task;
        // The stop condition is looked at only when a signal arrives, so coarse reporting could
        // step over the short time in which the growing video is written.
        task.setReportingInterval(1e-6); // every progress call reports
        qv::test::TaskSignalLog log;
        connectLog(task, log);
        QObject::connect(
            &task, &qv::TaskMosaicing::mosaicingInProgress, &task,
            [&task, &c, &out] {
                if (c.stopNow(task, out))
                    task.stopMosaicing();
            },
            Qt::DirectConnection);
        qv::MosaicingArguments args = previewArgs(truth.path, out.filePath(QStringLiteral("m")));
        args.outtype = 3; // the mosaic, the keyhole and the growing video
        args.exportvideoformat = "mp4";
        // Without this iteration the free-form stage would not run and the first case would have
        // nothing to interrupt.
        args.numfreeformiter = 1;
        // Starts before setArguments, so messages logged while the arguments are taken are checked
        // too.
        qv::LogCapture capture;
        ASSERT_TRUE(task.setArguments(args, 1.0));
        qv::test::runOnPool(task);

        EXPECT_EQ(log.only().result, 0) << qPrintable(log.only().msg);
        EXPECT_EQ(log.only().msg, QStringLiteral("Computation interrupted."));
        EXPECT_TRUE(log.only().file.isEmpty());
        EXPECT_EQ(out.entryList(QDir::Files | QDir::Hidden), QStringList());
        EXPECT_FALSE(capture.contains(QStringLiteral("TASK_EXCEPTION")));
        for (const qv::LogRecord& r : capture.records())
            EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();
    }
}
