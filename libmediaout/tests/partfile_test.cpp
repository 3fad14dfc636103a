// Outputs that replace a user's file, ended midway: killed (a logout's SIGKILL, a crash), or the
// program ending at once (a lost display). The writers are the export and join code itself,
// caught inside their work in a child process.
#include <libmediaout/encoderffmpeg.h>
#include <libmediaout/exporterzrv.h>
#include <libmediaout/moviejoiner.h>
#include <libmediaout/partfile.h>
#include <libmoviestore/dataiocommon.h>
#include <libsettings/env.h>

#include <exfatfolder.h>
#include <heldrun.h>
#include <syscallrefusals.h>
#include <testenv.h>
#include <testmovie.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <unistd.h>

namespace partfiletest {

// A 64 x 48 16-bit movie of n frames with noise (a cut or a join of it takes a while).
QString noisyMovie(const QString& path, int n)
{
    const int w = 64, h = 48;
    qv::test::TestMovie movie(w, h);
    movie.pixType(QV_SHORT).withoutFrameTimes();
    std::uint32_t seed = 99;
    for (int i = 0; i < n; ++i) {
        std::vector<std::int16_t> v(std::size_t(w) * h);
        for (auto& s : v) {
            seed = seed * 1664525u + 1013904223u;
            s = std::int16_t(300 + int(seed >> 22));
        }
        movie.frame(v);
    }
    return movie.write(path);
}

QByteArray md5Of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5) : QByteArray();
}

QStringList everything(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// In the child: says it got here (a file `marker`), then waits to be killed, its output open.
[[noreturn]] void holdHere(const QString& marker)
{
    QFile(marker).open(QIODevice::WriteOnly);
    for (;;)
        ::pause();
}

bool waitForFile(const QString& path)
{
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path) && t.elapsed() < 30000)
        ::usleep(10000);
    return QFileInfo::exists(path);
}

QImage noisePicture(int k)
{
    QImage image(64, 48, QImage::Format_RGB32);
    std::uint32_t seed = 7u + unsigned(k);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            seed = seed * 1664525u + 1013904223u;
            image.setPixel(x, y, seed >> 8);
        }
    return image;
}

// The outputs, each caught halfway: `output` is the file it replaces, `marker` tells that the
// child got there.
struct Writer
{
    const char* name;
    const char* output;
    std::function<void(const QString& folder, const QString& movie, const QString& marker)> runAndHold;
};

const Writer kWriters[] = {
    {"video", "v.mp4",
     [](const QString& folder, const QString&, const QString& marker) {
         auto* encoder = new qv::EncoderFFMpeg(qv::EncoderFFMpeg::MPEG4);
         if (!encoder->createOutput(folder + QStringLiteral("/v.mp4"), 64, 48, 12))
             ::_exit(5);
         for (int k = 0; k < 40; ++k)
             encoder->addImage(noisePicture(k));
         holdHere(marker);
     }},
    {"movie cut", "cut.zrv",
     [](const QString& folder, const QString& movie, const QString& marker) {
         qv::ExporterZrv cut(qv::ExporterZrv::CompatibilityFormat);
         QObject::connect(&cut, &qv::ExporterBase::progress, [marker](float done) {
             if (done > 0.2f)
                 holdHere(marker);
         });
         cut.exportZrvFile(movie, folder + QStringLiteral("/cut"), QStringLiteral("zrv"), -1, -1);
         ::_exit(5);
     }},
    // As the concatenation window joins: into a part file beside the output.
    {"join", "joined.zrv",
     [](const QString& folder, const QString& movie, const QString& marker) {
         const QString output = folder + QStringLiteral("/joined.zrv");
         auto* part = new qv::PartFile(output);
         if (!part->open())
             ::_exit(5);
         double done = 0.0;
         const auto report = [&done, marker](double step) {
             done += step;
             if (done > 0.3)
                 holdHere(marker);
         };
         qv::MovieJoiner::join({movie, movie}, part->path(), 5.0, false, qv::MovieJoiner::Pad,
                               qv::ProgressReporter(report, 1.0), output);
         ::_exit(5);
     }},
};

struct Folder
{
    const char* name;
    bool refuseUnnamed; // as network and FUSE file systems do
};

// A kill halfway leaves the file it was to replace byte for byte. Where the file system has
// unnamed files nothing else is left; elsewhere the hidden output and its record stay while
// the run lives and go at a later run's look, which leaves alone a file of such a name that no
// record proves to be a dead run's.
TEST(Outputs, AKilledRunLeavesTheOldFileAndALaterRunRemovesTheRest)
{
    const qv::test::WritableFolders writable;
    const qv::test::TempDir inputs;
    const QString movie = noisyMovie(inputs.filePath(QStringLiteral("m.zrv")), 300);
    for (const Folder& f : {Folder {"unnamed outputs", false}, Folder {"named outputs", true}}) {
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(f.name) + ", " + w.name);
            const qv::test::TempDir dir;
            const QString old = dir.filePath(QString::fromLatin1(w.output));
            qv::test::writeBytes(old, QByteArray(100000, 'o') + w.name);
            const QByteArray before = md5Of(old);
            // Another program's file, named like an output under way: no record proves it dead.
            const QString foreign =
                dir.filePath(QStringLiteral(".%1.0123456789abcdef").arg(QString::fromLatin1(w.output)));
            qv::test::writeBytes(foreign, "not ours");
            const QString marker = inputs.filePath(QStringLiteral("held"));
            QFile::remove(marker);
            const QStringList startedWith = everything(dir.path());

            qv::test::HeldRun run([&] {
                if (f.refuseUnnamed) {
                    qv::test::Refusals refused;
                    refused.unnamedFiles = true;
                    if (!qv::test::applyRefusals(qv::test::refusalProgram(refused)))
                        ::_exit(6);
                }
                w.runAndHold(dir.path(), movie, marker);
                return false;
            });
            ASSERT_TRUE(waitForFile(marker)) << "the child never got halfway";
            const QStringList live = everything(dir.path());
            if (f.refuseUnnamed)
                EXPECT_EQ(live.size(), startedWith.size() + 2) << live.join(' ').toStdString(); // output, record
            else
                EXPECT_EQ(live, startedWith);
            qv::PartFile::removeLeftoversOfEndedRuns();
            EXPECT_EQ(everything(dir.path()), live) << "a live run's output removed";

            EXPECT_EQ(run.kill(), 128 + SIGKILL);
            EXPECT_EQ(md5Of(old), before);
            qv::PartFile::removeLeftoversOfEndedRuns();
            EXPECT_EQ(everything(dir.path()), startedWith);
            EXPECT_EQ(everything(qv::Env::getQVar("QVLUMORA_WRITE") + QStringLiteral("/unfinished-outputs")),
                      QStringList());
        }
    }
}

// The same on a real folder without unnamed files or links: a later run removes what the
// killed run left.
TEST(Outputs, OnExfatALaterRunRemovesWhatAKilledVideoLeft)
{
    const qv::test::WritableFolders writable;
    const qv::test::TempDir base;
    const qv::test::ExfatFolder exfat(base.filePath(QStringLiteral("card")));
    if (!exfat.mounted())
        GTEST_SKIP() << "no exFAT folder here: " << exfat.why().toStdString();
    const QString folder = base.filePath(QStringLiteral("card"));
    const QString old = folder + QStringLiteral("/v.mp4");
    qv::test::writeBytes(old, QByteArray(50000, 'e'));
    const QByteArray before = md5Of(old);
    const QString marker = base.filePath(QStringLiteral("held"));
    qv::test::HeldRun run([&] {
        kWriters[0].runAndHold(folder, QString(), marker);
        return false;
    });
    ASSERT_TRUE(waitForFile(marker));
    EXPECT_EQ(everything(folder).size(), 3) << everything(folder).join(' ').toStdString();
    EXPECT_EQ(run.kill(), 128 + SIGKILL);
    qv::PartFile::removeLeftoversOfEndedRuns();
    EXPECT_EQ(everything(folder), QStringList {QStringLiteral("v.mp4")});
    EXPECT_EQ(md5Of(old), before);
}

// A program that ends at once (its display lost) first removes the named outputs under way, their
// records and notes: nothing of the export is left for a later run to find.
TEST(Outputs, AProgramEndingAtOnceRemovesItsOutputsUnderWay)
{
    const qv::test::WritableFolders writable;
    const qv::test::TempDir dir;
    const QString old = dir.filePath(QStringLiteral("v.mp4"));
    qv::test::writeBytes(old, "the user's video");
    const QString marker = dir.filePath(QStringLiteral("written"));
    qv::test::HeldRun run([&] {
        qv::test::Refusals refused;
        refused.unnamedFiles = true;
        if (!qv::test::applyRefusals(qv::test::refusalProgram(refused)))
            return false;
        auto* encoder = new qv::EncoderFFMpeg(qv::EncoderFFMpeg::MPEG4);
        if (!encoder->createOutput(old, 64, 48, 12) || !encoder->addImage(noisePicture(0)))
            return false;
        if (QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() != 3)
            return false; // the old file, the output and its record
        qv::PartFile::removeUnfinished();
        ::_exit(0);
    });
    EXPECT_FALSE(run.holding());
    EXPECT_EQ(run.kill(), 0);
    EXPECT_EQ(everything(dir.path()), QStringList {QStringLiteral("v.mp4")});
    EXPECT_EQ(qv::test::fileBytes(old), QByteArray("the user's video"));
    EXPECT_EQ(everything(qv::Env::getQVar("QVLUMORA_WRITE") + QStringLiteral("/unfinished-outputs")), QStringList());
}

} // namespace partfiletest
