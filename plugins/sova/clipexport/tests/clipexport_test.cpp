// The movie export plug-in: image series, videos and the wait for the process's video lock.
#include "clipexporttest.h"

#include "videodecode.h"

#include <ffmpegwaiterthread.h>

#include <libbasics/baseexception.h>
#include <libcontrols/runningwork.h>
#include <libjournal/logcapture.h>
#include <libmediaout/encoderffmpeg.h>
#include <libutilkit/stringmanip.h>

#include <filesizelimit.h>
#include <progressprobe.h>
#include <readonlyfolder.h>

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace clipexportplug {

using namespace clipexporttest;

class ClipExportPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        m = std::make_unique<MountedExport>();
        m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
        m->host.nbFrames = 120;
    }
    void TearDown() override
    {
        m.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qv::WClipExport* openWindow()
    {
        m->plugin->activate(true);
        return m->plugin->exportWidget();
    }

    qv::test::WritableFolders folders;
    FixtureLogo logo;
    qv::test::TempDir dir;
    std::unique_ptr<MountedExport> m;
};

TEST_F(ClipExportPlugin, SeriesNamesPadToTheDigitsOfTheLastIndexAndHoldTheMarkedGrabs)
{
    const struct
    {
        int first, last;
        std::vector<const char*> names; // first, second and last of the series
        int count;
    } cases[] = {
        {0, 9, {"s_f1.png", "s_f2.png", "s_f10.png"}, 10},
        {0, 99, {"s_f01.png", "s_f02.png", "s_f100.png"}, 100},
        {5, 7, {"s_f6.png", "s_f7.png", "s_f8.png"}, 3},
    };
    for (const auto& c : cases) {
        qv::test::TempDir out;
        EXPECT_TRUE(
            m->plugin->exportToFrames(out.filePath(QStringLiteral("s")), QStringLiteral("PNG"), c.first, c.last));
        const QStringList files = filesIn(out.path());
        ASSERT_EQ(files.size(), c.count) << c.first << ".." << c.last;
        for (const char* name : c.names)
            EXPECT_TRUE(files.contains(QString::fromLatin1(name))) << name;
        // Lossless: each file is the viewer's picture of its frame with the logo.
        for (int i : {c.first, c.last}) {
            const QString name =
                QStringLiteral("s_f%1.png").arg(i + 1, QString::number(c.last).size(), 10, QLatin1Char('0'));
            const QImage saved(out.filePath(name));
            EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), markedPicture(m->host.viewSize, i))
                << name.toStdString();
        }
        EXPECT_EQ(m->host.currentFrame, c.last); // the player stays on the last frame
    }
}

TEST_F(ClipExportPlugin, SingleFramesEmptyRangesAndTooLongNames)
{
    // One frame: exactly the given name, format as given, no length test.
    const QString one = dir.filePath(QStringLiteral("one.bmp"));
    EXPECT_TRUE(m->plugin->exportToFrames(one, QStringLiteral("BMP"), 4, 4));
    EXPECT_EQ(QImage(one).convertToFormat(QImage::Format_RGB32), markedPicture(m->host.viewSize, 4));
    EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("one.bmp")});
    // A failed save of the single frame is the result.
    EXPECT_FALSE(
        m->plugin->exportToFrames(dir.filePath(QStringLiteral("missing/one.png")), QStringLiteral("PNG"), 1, 1));

    // First after last: nothing written, success.
    qv::test::TempDir empty;
    EXPECT_TRUE(m->plugin->exportToFrames(empty.filePath(QStringLiteral("s")), QStringLiteral("PNG"), 7, 3));
    EXPECT_TRUE(filesIn(empty.path()).isEmpty());

    // A file name part over 255 characters stops the series with its exception.
    qv::test::TempDir longDir;
    const QString base = longDir.filePath(QString(248, QLatin1Char('x')));
    try {
        m->plugin->exportToFrames(base, QStringLiteral("PNG"), 0, 9); // "_f1.png" fits, "_f10.png" does not
        ADD_FAILURE() << "no exception";
    } catch (const qv::IOFileException& e) {
        EXPECT_EQ(e.msg(), QStringLiteral("destination file name exceeds 255 characters"));
        EXPECT_EQ(e.code(), QStringLiteral("TOOLONGFILENAME"));
    }
    EXPECT_EQ(filesIn(longDir.path()).size(), 9); // written so far, kept
}

// A cut write or a folder that takes no file: the export fails and every older picture,
// single frame or series, is kept byte for byte.
TEST_F(ClipExportPlugin, AFailedPictureExportKeepsTheOlderPictures)
{
    m->host.fibreGrabs = true;
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(out));
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* format : {"PNG", "JPEG", "BMP"}) {
            for (const bool series : {false, true}) {
                SCOPED_TRACE(std::string(failure) + " " + format + (series ? " series" : " single"));
                const QString suffix = QString::fromLatin1(format).toLower();
                const QStringList names = series ? QStringList {QStringLiteral("s_f1.") + suffix,
                                                                QStringLiteral("s_f2.") + suffix}
                                                 : QStringList {QStringLiteral("one.") + suffix};
                for (const QString& name : names) {
                    QFile f(QDir(out).filePath(name));
                    ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("older " + name.toLatin1()) > 0);
                }
                const auto exportFrames = [&] {
                    return series ? m->plugin->exportToFrames(QDir(out).filePath(QStringLiteral("s")),
                                                              QString::fromLatin1(format), 0, 1)
                                  : m->plugin->exportToFrames(QDir(out).filePath(names[0]), QString::fromLatin1(format),
                                                              3, 3);
                };
                bool exported = true;
                if (QByteArray(failure) == "size limit") {
                    const qv::test::FileSizeLimit limit(1024);
                    exported = exportFrames();
                } else {
                    const qv::test::ReadOnlyFolder readOnly(out);
                    ASSERT_TRUE(readOnly.isEffective());
                    exported = exportFrames();
                }
                EXPECT_FALSE(exported);
                for (const QString& name : names) {
                    QFile f(QDir(out).filePath(name));
                    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
                    EXPECT_EQ(f.readAll(), "older " + name.toLatin1());
                    f.close();
                    f.remove();
                }
                EXPECT_TRUE(filesIn(out).isEmpty());
            }
        }
    }
}

TEST_F(ClipExportPlugin, ATenFrameVideoDecodesToTheMarkedGrabs)
{
    qv::test::ScriptedDialogs dialogs;
    qv::WClipExport* w = openWindow();
    ASSERT_NE(w, nullptr);
    w->_spanSlider->setSpan(20, 29);
    const QString out = dir.filePath(QStringLiteral("clip.mp4"));
    dialogs.answerBox(QMessageBox::Ok);
    m->plugin->exportToMovieBegin(out, QStringLiteral("MP4"));
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
    ASSERT_EQ(dialogs.shown()[0].icon, QMessageBox::Information);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Frames selection successfully exported to ") +
                                           qv::StringManip::formatPath(QStringLiteral("clip.mp4"), false));
    EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {dir.path()});
    // Back to active with the window shown.
    EXPECT_TRUE(m->plugin->isActivated());
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(m->plugin->isWaitingDlgVisible());

    const auto video = qv::mediaouttest::decodeVideo(out);
    ASSERT_TRUE(video.ok);
    ASSERT_EQ(video.frames.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(video.frames[std::size_t(k)].size(), m->host.viewSize);
        EXPECT_GE(qv::mediaouttest::psnr(markedPicture(m->host.viewSize, 20 + k), video.frames[std::size_t(k)],
                                         QRect(QPoint(0, 0), m->host.viewSize)),
                  30.0)
            << k;
    }
}

TEST_F(ClipExportPlugin, ACancelledOrFailingVideoLeavesNoFile)
{
    qv::WClipExport* w = openWindow();
    w->_spanSlider->setSpan(0, 59);
    {
        CancellingDialogs dialogs;
        dialogs.answerBox(QMessageBox::Ok);
        m->plugin->exportToMovieBegin(dir.filePath(QStringLiteral("cancel.mp4")), QStringLiteral("MP4"));
        ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
        EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export canceled"));
        EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Export cancelled: nothing was written."));
    }
    {
        // A full disk: the frames or the trailer cannot be written.
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Ok);
        qv::test::FileSizeLimit limit(3000);
        m->plugin->exportToMovieBegin(dir.filePath(QStringLiteral("full.mp4")), QStringLiteral("MP4"));
        ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
        EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export failed"));
        // The specified text, then the file and the system's reason.
        EXPECT_EQ(dialogs.shown()[0].text,
                  QStringLiteral("Frames selection not exported.\nCannot write %1: %2")
                      .arg(dir.filePath(QStringLiteral("full.mp4")), QString::fromLocal8Bit(std::strerror(EFBIG))));
    }
    {
        // An output that cannot be opened.
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Ok);
        m->plugin->exportToMovieBegin(dir.filePath(QStringLiteral("missing/no.mp4")), QStringLiteral("MP4"));
        ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
        EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export failed"));
        EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Cannot create output file"));
        EXPECT_EQ(dialogs.shown()[0].informative, QStringLiteral("Please check permissions of output folder."));
        EXPECT_TRUE(m->plugin->isActivated());
    }
    EXPECT_EQ(filesIn(dir.path()), QStringList());
    EXPECT_TRUE(m->host.notifiedFiles.empty());
}

TEST_F(ClipExportPlugin, AFormatWithoutEncoderReportsNoOutput)
{
    qv::FFmpegWaiterThread thread(dir.filePath(QStringLiteral("a.xyz")), QStringLiteral("xyz"), 64, 48);
    QSignalSpy spy(&thread, &qv::FFmpegWaiterThread::lockAcquired);
    thread.start();
    ASSERT_TRUE(spy.wait(10000));
    EXPECT_FALSE(spy.front().front().toBool());
    thread.quit();
    thread.wait();
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
}

// Holds the process's video lock with an output of its own until released.
struct LockHolder
{
    explicit LockHolder(const QString& path) : encoder(qv::EncoderFFMpeg::createInstance(QByteArray("mp4")))
    {
        held = encoder->createOutput(path, 32, 32, 12);
    }
    void releaseFromAnotherThread()
    {
        std::thread([this] { encoder->closeOutput(); }).join();
    }
    std::unique_ptr<qv::EncoderFFMpeg> encoder;
    bool held = false;
};

TEST_F(ClipExportPlugin, AnExportWaitsForTheVideoLockWithoutBlockingTheGui)
{
    qv::test::ScriptedDialogs dialogs;
    qv::WClipExport* w = openWindow();
    w->_spanSlider->setSpan(0, 4);
    LockHolder other(dir.filePath(QStringLiteral("other.mp4")));
    ASSERT_TRUE(other.held);

    dialogs.answerBox(QMessageBox::Ok);
    const QString out = dir.filePath(QStringLiteral("waited.mp4"));
    m->plugin->exportToMovieBegin(out, QStringLiteral("MP4"));
    // Waiting: the GUI keeps handling events (a timer fires), the button is off.
    bool timerFired = false;
    QTimer::singleShot(50, [&] { timerFired = true; });
    EXPECT_TRUE(waitFor([&] { return timerFired; }));
    EXPECT_TRUE(m->plugin->isWaitingDlgVisible());
    EXPECT_FALSE(m->gui->button()->isEnabled());
    EXPECT_FALSE(m->gui->button()->isChecked());
    EXPECT_FALSE(m->plugin->isActivated());
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.shown().empty());

    // The range shown when the lock arrives is the one encoded.
    w->_spanSlider->setSpan(2, 4);
    other.releaseFromAnotherThread();
    ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
    EXPECT_EQ(dialogs.shown()[0].icon, QMessageBox::Information);
    EXPECT_TRUE(m->gui->button()->isEnabled());
    EXPECT_TRUE(m->gui->button()->isChecked());
    const auto video = qv::mediaouttest::decodeVideo(out);
    ASSERT_TRUE(video.ok);
    EXPECT_EQ(video.frames.size(), 3u);
}

QByteArray md5Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

void writeRandom(const QString& path, int bytes)
{
    QByteArray data(bytes, '\0');
    std::uint32_t seed = 4242;
    for (char& c : data) {
        seed = seed * 1664525u + 1013904223u;
        c = char(seed >> 24);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(data), data.size());
}

// A video export that replaces a file and ends early, whichever way, leaves that file byte for
// byte and nothing beside it: the user's Cancel (its button, Escape, the window closed), a full
// disk, its player gone. Cancels say so and that nothing was written, in the box and the log.
TEST_F(ClipExportPlugin, AVideoThatEndsEarlyLeavesTheFileItWasToReplace)
{
    qv::Logger::logger("clipexport.plugclipexport")->setLevel(qv::LogLevel::getInfo()); // as the programs log
    struct Way
    {
        const char* name;
        const char* title; // of the box at the end
        std::function<void(QProgressDialog&)> act;
        bool diskFull = false;
    };
    const Way ways[] = {
        {"its Cancel button", "Export canceled", nullptr},
        {"Escape", "Export canceled", [](QProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"its window closed", "Export canceled", [](QProgressDialog& d) { d.close(); }},
        {"a full disk", "Export failed", [](QProgressDialog&) {}, true},
        {"its player gone", "Export failed", [this](QProgressDialog&) { m.reset(); }},
    };
    for (const char* format : {"MP4", "AVI"}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(format) + ", " + way.name);
            if (!m)
                SetUp();
            qv::test::TempDir out;
            const QString video = out.filePath(QStringLiteral("clip.") + QString::fromLatin1(format).toLower());
            writeRandom(video, 2000);
            const QByteArray before = md5Of(video);
            m->host.fibreGrabs = true; // frames no codec makes small
            openWindow()->_spanSlider->setSpan(0, 119);
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerBox(QMessageBox::Ok);
            qv::LogCapture capture;
            {
                std::unique_ptr<qv::test::FileSizeLimit> limit;
                if (way.diskFull)
                    limit = std::make_unique<qv::test::FileSizeLimit>(20000); // the header fits, the frames do not
                qv::test::ProgressProbe user(way.act);
                m->plugin->exportToMovieBegin(video, QString::fromLatin1(format));
                ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
                user.stop();
                ASSERT_TRUE(user.seen()) << user.describe();
            }
            EXPECT_EQ(dialogs.shown()[0].title, QString::fromLatin1(way.title));
            EXPECT_EQ(md5Of(video), before);
            EXPECT_EQ(filesIn(out.path()), QStringList {QFileInfo(video).fileName()});
            if (QByteArray(way.title) == "Export canceled") {
                EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Export cancelled: nothing was written."));
                const auto lines = capture.withCode(QStringLiteral("EXPORT_CANCELLED"));
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_TRUE(
                    lines[0].message.endsWith(QStringLiteral("nothing was written, %1 is as it was").arg(video)))
                    << lines[0].message.toStdString();
            }
        }
    }
}

// Every export is listed, while it runs, as work of its player, and a cancel from outside (the
// end of the program, the player's close) ends it as its Cancel does; another window's cancel
// leaves it alone.
TEST_F(ClipExportPlugin, AnExportIsTheWorkOfItsPlayerAndEndsAsItsCancel)
{
    QWidget player, other;
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "image series");
        m.reset();
        SetUp();
        m->host.player = &player;
        qv::test::TempDir out;
        const QString old = out.filePath(QStringLiteral("clip.mp4"));
        if (video)
            writeRandom(old, 1000);
        openWindow()->_spanSlider->setSpan(0, 119);
        qv::test::ScriptedDialogs dialogs;
        CancelFromOutside outside(&player, &other);
        const QString shown = video ? old : out.path() + QLatin1Char('/');
        if (video) {
            dialogs.answerBox(QMessageBox::Ok);
            m->plugin->exportToMovieBegin(old, QStringLiteral("MP4"));
            ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
        } else {
            qv::PlugClipExport::FramesWritten written;
            EXPECT_FALSE(
                m->plugin->exportToFrames(out.filePath(QStringLiteral("s")), QStringLiteral("PNG"), 0, 119, &written));
            EXPECT_TRUE(written.canceled);
        }
        outside.user.stop();
        ASSERT_TRUE(outside.user.seen()) << outside.user.describe();
        EXPECT_EQ(outside.listed, QStringList {QStringLiteral("Export of seq.zrv to ") + shown});
        EXPECT_EQ(outside.listedElsewhere, QStringList());
        if (video) {
            ASSERT_EQ(dialogs.shown().size(), 1u);
            EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export canceled"));
            EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Export cancelled: nothing was written."));
            EXPECT_EQ(filesIn(out.path()), QStringList {QStringLiteral("clip.mp4")});
        } else {
            EXPECT_LT(filesIn(out.path()).size(), 10);
        }
        EXPECT_EQ(qv::RunningWork::running(), QStringList());
    }
}

// While a video export waits for the lock, it is listed too, and a cancel from outside ends it
// at once, as the waiting window has no Cancel: nothing is written when the lock comes.
TEST_F(ClipExportPlugin, AVideoWaitingForTheLockIsListedAndEndsAtOnceWhenCancelled)
{
    QWidget player;
    m->host.player = &player;
    qv::WClipExport* w = openWindow();
    w->_spanSlider->setSpan(0, 4);
    LockHolder other(dir.filePath(QStringLiteral("other.mp4")));
    ASSERT_TRUE(other.held);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    const QString out = dir.filePath(QStringLiteral("waited.mp4"));
    m->plugin->exportToMovieBegin(out, QStringLiteral("MP4"));
    ASSERT_TRUE(m->plugin->isWaitingDlgVisible());
    EXPECT_EQ(qv::RunningWork::runningIn(&player), QStringList {QStringLiteral("Export of seq.zrv to ") + out});

    qv::RunningWork::cancelAll();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export canceled"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Export cancelled: nothing was written."));
    EXPECT_FALSE(m->plugin->isWaitingDlgVisible());
    EXPECT_TRUE(m->plugin->isActivated());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(waitFor([] { return qv::RunningWork::running().isEmpty(); }));

    other.releaseFromAnotherThread();
    // The lock is free for the next export at once: the cancelled one took nothing of it.
    qv::EncoderFFMpeg next(qv::EncoderFFMpeg::MPEG4);
    std::atomic<bool> opened {false};
    std::thread t([&] { opened = next.createOutput(dir.filePath(QStringLiteral("next.mp4")), 32, 32, 12); });
    t.join();
    EXPECT_TRUE(opened);
    next.abortOutput();
    EXPECT_FALSE(QFileInfo::exists(out));
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

// Scripted answers that note the files of a folder as each box appears. An export shows its
// failure once it is done with its output, so the files at its box are the ones it left.
class FilesAtBoxes : public qv::test::ScriptedDialogs
{
public:
    explicit FilesAtBoxes(const QString& folder) : _folder(folder) {}
    QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                           const QString& text, QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) override
    {
        atBoxes.push_back(filesIn(_folder));
        return ScriptedDialogs::messageBox(icon, parent, title, text, buttons, defaultButton);
    }
    std::vector<QStringList> atBoxes;

private:
    QString _folder;
};

TEST_F(ClipExportPlugin, ALockArrivingAfterTheMovieClosedOrThePluginWentRemovesTheOutput)
{
    for (bool destroyPlugin : {false, true}) {
        SCOPED_TRACE(destroyPlugin ? "plug-in gone" : "movie closed");
        if (!m)
            SetUp();
        FilesAtBoxes dialogs(dir.path());
        openWindow()->_spanSlider->setSpan(0, 4);
        LockHolder other(dir.filePath(QStringLiteral("other.mp4")));
        ASSERT_TRUE(other.held);
        dialogs.answerBox(QMessageBox::Ok);
        const QString out = dir.filePath(QStringLiteral("late.mp4"));
        m->plugin->exportToMovieBegin(out, QStringLiteral("MP4"));
        // The lock is held: the export waits for it.
        ASSERT_TRUE(m->plugin->isWaitingDlgVisible());
        if (destroyPlugin)
            TearDown();
        else
            m->plugin->closeMovie();
        other.releaseFromAnotherThread();
        ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
        EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export failed"));
        EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Frames selection not exported."));
        ASSERT_EQ(dialogs.atBoxes.size(), 1u);
        EXPECT_EQ(dialogs.atBoxes[0], QStringList {QStringLiteral("other.mp4")}) << "when the failure showed";
        EXPECT_FALSE(QFileInfo::exists(out));
        EXPECT_EQ(filesIn(dir.path()), QStringList {QStringLiteral("other.mp4")});
        QFile::remove(dir.filePath(QStringLiteral("other.mp4")));
        if (!destroyPlugin) {
            EXPECT_FALSE(m->plugin->isWaitingDlgVisible());
            EXPECT_FALSE(m->plugin->isActivated());
        }
    }
}

// A user at the screen: as an image series or a video starts, its progress window shows its
// label, and a click on its Cancel ends the export within a few frames.
TEST_F(ClipExportPlugin, TheProgressWindowShowsItsLabelAndItsCancelEndsTheExport)
{
    const int frames = 300;
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "image series");
        qv::test::TempDir out;
        qv::test::ScriptedDialogs dialogs; // answers the boxes; progress goes to the service itself
        openWindow()->_spanSlider->setSpan(0, frames - 1);
        qv::test::ProgressProbe user;
        if (video) {
            dialogs.answerBox(QMessageBox::Ok);
            m->plugin->exportToMovieBegin(out.filePath(QStringLiteral("clip.mp4")), QStringLiteral("MP4"));
            ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
            user.stop();
            EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export canceled"));
            EXPECT_TRUE(filesIn(out.path()).isEmpty());
        } else {
            EXPECT_FALSE(
                m->plugin->exportToFrames(out.filePath(QStringLiteral("s")), QStringLiteral("PNG"), 0, frames - 1));
            user.stop();
            EXPECT_LT(filesIn(out.path()).size(), 10);
        }
        ASSERT_TRUE(user.seen()) << user.describe();
        EXPECT_LE(user.msToSeen(), 1000) << user.describe();
        EXPECT_TRUE(user.label().startsWith(QStringLiteral("Exporting "))) << user.describe();
        EXPECT_GE(user.labelInk(), 20) << user.describe();
        EXPECT_TRUE(user.cancelClicked()) << user.describe();
    }
}

// The plug-in goes with its player while the progress window processes events: the series or
// the video ends there, and the video's partial file is removed.
TEST_F(ClipExportPlugin, APlayerGoneWhileTheProgressProcessesEventsEndsTheExport)
{
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "image series");
        if (!m)
            SetUp();
        qv::test::TempDir out;
        FilesAtBoxes dialogs(out.path());
        openWindow()->_spanSlider->setSpan(0, 199);
        // The export window has no parent here: it goes later, as it would with the player.
        qv::test::ProgressProbe user([this](QProgressDialog&) { m.reset(); });
        if (video) {
            dialogs.answerBox(QMessageBox::Ok);
            m->plugin->exportToMovieBegin(out.filePath(QStringLiteral("clip.mp4")), QStringLiteral("MP4"));
            ASSERT_TRUE(waitFor([&] { return !dialogs.shown().empty(); }));
            user.stop();
            EXPECT_EQ(dialogs.shown()[0].title, QStringLiteral("Export failed"));
            EXPECT_EQ(dialogs.shown()[0].parent, nullptr);
            ASSERT_EQ(dialogs.atBoxes.size(), 1u);
            EXPECT_TRUE(dialogs.atBoxes[0].isEmpty())
                << "when the failure showed: " << dialogs.atBoxes[0].join(QStringLiteral(", ")).toStdString();
            EXPECT_TRUE(filesIn(out.path()).isEmpty());
        } else {
            EXPECT_FALSE(m->plugin->exportToFrames(out.filePath(QStringLiteral("s")), QStringLiteral("PNG"), 0, 199));
            user.stop();
            EXPECT_LT(filesIn(out.path()).size(), 10);
        }
        EXPECT_TRUE(user.seen()) << user.describe();
        EXPECT_FALSE(m);
    }
}

} // namespace clipexportplug
