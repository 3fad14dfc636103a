// The video encoder, read back in-process with libavformat.

#include "videodecode.h"

#include <libjournal/logcapture.h>
#include <libmediaout/encoderffmpeg.h>
#include <libmoviestore/dataiocommon.h>

#include <expectthrown.h>
#include <filesizelimit.h>
#include <testenv.h>
#include <testmovie.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace {

using qv::EncoderFFMpeg;
using namespace qv::mediaouttest;

// A smooth colour picture that changes with k, so that decoded frames can be compared.
QImage picture(int w, int h, int k)
{
    // Red runs from 40 to below 190, green from 60 to below 180, and blue is one value per
    // picture: 110 for k = 0, 119 for k = 1. No pixel comes near black, which lets the padding
    // tests tell picture from border, and the smooth ramps survive lossy coding well.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(
                x, y, qRgb(40 + (x * 150) / std::max(w, 1), 60 + (y * 120) / std::max(h, 1), (80 + 9 * k) % 200 + 30));
    return img;
}

// Writes n pictures to a new file with the encoder of the extension; the file path.
QString writeVideo(const qv::test::TempDir& dir, const char* name, int w, int h, int n, int rate = 12)
{
    const QString path = dir.filePath(QString::fromLatin1(name));
    // The suffix alone picks the encoder. An unknown one gives no instance; the MPEG4 object used
    // instead then has to deal with that name in createOutput.
    std::unique_ptr<EncoderFFMpeg> enc(EncoderFFMpeg::createInstance(QFileInfo(path).suffix().toLatin1()));
    if (!enc)
        enc.reset(new EncoderFFMpeg(EncoderFFMpeg::MPEG4));
    // EXPECT and not ASSERT, as the fatal form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(enc->createOutput(path, w, h, rate));
    for (int k = 0; k < n; ++k)
        EXPECT_TRUE(enc->addImage(picture(w, h, k)));
    // Closing comes before the path is handed back, as the callers decode the file at once.
    EXPECT_TRUE(enc->closeOutput());
    return path;
}

TEST(EncoderFFMpeg, FormatsFromExtensions)
{
    // Upper and lower case are both accepted. "mov" is unknown here, although the demuxer that
    // later reads the mp4 files carries that word in its name.
    EXPECT_EQ(EncoderFFMpeg::formatFromExtension("avi"), EncoderFFMpeg::AVI);
    EXPECT_EQ(EncoderFFMpeg::formatFromExtension("mpg"), EncoderFFMpeg::MPEG1);
    EXPECT_EQ(EncoderFFMpeg::formatFromExtension("MP4"), EncoderFFMpeg::MPEG4);
    EXPECT_EQ(EncoderFFMpeg::formatFromExtension("swf"), EncoderFFMpeg::SWF);
    EXPECT_EQ(EncoderFFMpeg::formatFromExtension("mov"), EncoderFFMpeg::UNKNOWNFMT);
    // An unknown format gives a null pointer, not a default encoder: the caller must check.
    EXPECT_EQ(EncoderFFMpeg::createInstance(EncoderFFMpeg::UNKNOWNFMT), nullptr);
    EXPECT_EQ(EncoderFFMpeg::createInstance(QByteArray("mov")), nullptr);
    std::unique_ptr<EncoderFFMpeg> avi(EncoderFFMpeg::createInstance(QByteArray("AVI")));
    // Fatal on failure, since the next line uses the pointer. The casts check that the factory
    // made the class of the format and not just a base object.
    ASSERT_NE(dynamic_cast<qv::EncoderAvi*>(avi.get()), nullptr);
    EXPECT_EQ(avi->dimMultipleOf(), 16);
    std::unique_ptr<EncoderFFMpeg> mpg(EncoderFFMpeg::createInstance(EncoderFFMpeg::MPEG1));
    ASSERT_NE(dynamic_cast<qv::EncoderMpeg1*>(mpg.get()), nullptr);
    EXPECT_EQ(mpg->dimMultipleOf(), 16);
    std::unique_ptr<EncoderFFMpeg> swf(EncoderFFMpeg::createInstance(EncoderFFMpeg::SWF));
    EXPECT_EQ(swf->dimMultipleOf(), 2);
}

TEST(EncoderFFMpeg, EachFormatsContainerCodecAndRate)
{
    struct Case
    {
        const char* file;
        const char* container; // start of the demuxer's name
        const char* codec;
        const char* pixelFormat;
        // rate is what the file must report, inputRate what createOutput is given, and
        // framesPerImage how many coded frames one added picture becomes.
        int rate, inputRate, framesPerImage;
    };
    // The mpg rows show the fitting of rates: 12 pictures a second become 24 frames with each
    // picture written twice, while 25 become 24 with each written once.
    const Case cases[] = {
        {"v.avi", "avi", "msmpeg4", "yuv420p", 12, 12, 1},       {"v.mpg", "mpeg", "mpeg1video", "yuv420p", 24, 12, 2},
        {"v25.mpg", "mpeg", "mpeg1video", "yuv420p", 24, 25, 1}, {"v.mp4", "mov,mp4", "mpeg4", "yuv420p", 12, 12, 1},
        {"v.swf", "swf", "mjpeg", "yuvj420p", 12, 12, 1},
    };
    qv::test::TempDir dir;
    const int n = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // 64 x 48 is a multiple of 16 both ways, so no encoder here pads or cuts the picture and
        // the sizes below must come back unchanged.
        const QString path = writeVideo(dir, c.file, 64, 48, n, c.inputRate);
        const DecodedVideo v = decodeVideo(path);
        ASSERT_TRUE(v.ok);
        // Only the start is compared, as a demuxer's name may list several formats separated by
        // commas.
        EXPECT_TRUE(v.container.startsWith(QString::fromLatin1(c.container))) << v.container.toStdString();
        EXPECT_TRUE(v.codec.startsWith(QString::fromLatin1(c.codec))) << v.codec.toStdString();
        EXPECT_EQ(v.pixelFormat, QString::fromLatin1(c.pixelFormat));
        EXPECT_NEAR(v.rate, c.rate, 0.01);
        EXPECT_EQ(v.audioStreams, 0);
        // For v.mpg, 6 pictures at two frames each make 12.
        EXPECT_EQ(int(v.frames.size()), n * c.framesPerImage);
        EXPECT_EQ(v.width, 64);
        EXPECT_EQ(v.height, 48);
        // Compares the first frame of each picture: with two frames per picture, k = 5 is frame
        // 10. The size test in the condition keeps the index in range when the count check above
        // has already failed.
        for (int k = 0; k < n && std::size_t(k * c.framesPerImage) < v.frames.size(); ++k)
            EXPECT_GE(psnr(picture(64, 48, k), v.frames[std::size_t(k * c.framesPerImage)], QRect(0, 0, 64, 48)), 30.0)
                << k;
    }
}

TEST(EncoderFFMpeg, SizesAreFittedToTheCodec)
{
    qv::test::TempDir dir;
    {
        // 500 x 375 in AVI: 512 x 384, 6 black columns each side, 4 rows above and 5 below.
        const DecodedVideo v = decodeVideo(writeVideo(dir, "a.avi", 500, 375, 2));
        ASSERT_TRUE(v.ok);
        ASSERT_EQ(v.width, 512);
        ASSERT_EQ(v.height, 384);
        ASSERT_FALSE(v.frames.empty());
        const QImage& f = v.frames[0];
        // Picture pixel (8, 8) lies at (14, 12) after the shift by 6 columns and 4 rows. The outer
        // 8 pixels are left out, as lossy coding blurs the picture into the black border there.
        EXPECT_GE(psnr(picture(500, 375, 0).copy(8, 8, 484, 359), f, QRect(14, 12, 484, 359)), 30.0);
        // The darkest corner of picture 0 has a grey value of 60, so 24 separates border from
        // picture with room for coding errors.
        auto dark = [&](int x, int y) { return qGray(f.pixel(x, y)) < 24; };
        // The picture covers columns 6 to 505. The probes at 4 and 7, and at 504 and 507, leave
        // the columns right at the edge untested, where the codec may mix both sides.
        for (int y : {40, 200, 330}) {
            EXPECT_TRUE(dark(0, y) && dark(4, y));
            EXPECT_FALSE(dark(7, y));
            EXPECT_TRUE(dark(511, y) && dark(507, y));
            EXPECT_FALSE(dark(504, y));
        }
        // The same for rows: the picture covers 4 to 378, so 377 must be bright and 380 dark.
        for (int x : {40, 250, 470}) {
            EXPECT_TRUE(dark(x, 0) && dark(x, 2));
            EXPECT_FALSE(dark(x, 5));
            EXPECT_TRUE(dark(x, 383) && dark(x, 380));
            EXPECT_FALSE(dark(x, 377));
        }
    }
    {
        // 501 x 375 in MP4: 500 x 374, last column and row dropped.
        const DecodedVideo v = decodeVideo(writeVideo(dir, "b.mp4", 501, 375, 2));
        ASSERT_TRUE(v.ok);
        EXPECT_EQ(v.width, 500);
        EXPECT_EQ(v.height, 374);
        ASSERT_FALSE(v.frames.empty());
        // Compared from the corner (0, 0): a cut that took the first column or row instead of the
        // last would shift the picture.
        EXPECT_GE(psnr(picture(501, 375, 0).copy(0, 0, 500, 374), v.frames[0], QRect(0, 0, 500, 374)), 30.0);
    }
    {
        // The smallest picture: rounding 1 down to an even size would leave nothing, so it has to
        // become 2 x 2.
        const DecodedVideo v = decodeVideo(writeVideo(dir, "c.mp4", 1, 1, 2));
        ASSERT_TRUE(v.ok);
        EXPECT_EQ(v.width, 2);
        EXPECT_EQ(v.height, 2);
        EXPECT_EQ(v.frames.size(), 2u);
    }
}

TEST(EncoderFFMpeg, UnknownExtensionIsWrittenAsMpeg)
{
    qv::test::TempDir dir;
    // Must exist before the video is written, as the warning is expected during that call.
    qv::LogCapture capture;
    const QString path = writeVideo(dir, "clip.xyz", 64, 48, 3);
    const auto warnings = capture.withCode(QStringLiteral("EXPORTMPG_ERROR"));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
    EXPECT_EQ(
        warnings[0].message,
        QStringLiteral("Could not deduce output format from file extension: using MPEG. File name: %1").arg(path));
    const DecodedVideo v = decodeVideo(path);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.container, QStringLiteral("mpeg"));
    // Three pictures give three frames: the doubling seen for ".mpg" at the same rate of 12 does
    // not happen here.
    EXPECT_EQ(v.frames.size(), 3u);
}

TEST(EncoderFFMpeg, AddImageRefusals)
{
    qv::test::TempDir dir;
    EncoderFFMpeg enc(EncoderFFMpeg::MPEG4);
    EXPECT_FALSE(enc.addImage(picture(64, 48, 0))); // nothing open
    ASSERT_TRUE(enc.createOutput(dir.filePath(QStringLiteral("r.mp4")), 64, 48, 12));
    // The size must be that given to createOutput; one column more is refused, and the output
    // stays usable afterwards.
    EXPECT_FALSE(enc.addImage(picture(65, 48, 0)));
    EXPECT_FALSE(enc.addImage(QImage()));
    // Other formats are converted.
    EXPECT_TRUE(enc.addImage(picture(64, 48, 1).convertToFormat(QImage::Format_RGB888)));
    EXPECT_TRUE(enc.addImage(picture(64, 48, 2).convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    EXPECT_TRUE(enc.closeOutput());
    EXPECT_TRUE(enc.closeOutput()); // nothing left to close
    const DecodedVideo v = decodeVideo(dir.filePath(QStringLiteral("r.mp4")));
    // Only the two converted pictures were written: the refused ones left no frame behind. Fatal,
    // since frames[1] is read next.
    ASSERT_EQ(v.frames.size(), 2u);
    EXPECT_GE(psnr(picture(64, 48, 2), v.frames[1], QRect(0, 0, 64, 48)), 30.0);
}

TEST(EncoderFFMpeg, OpeningFailuresReleaseTheLock)
{
    qv::test::TempDir dir;
    EncoderFFMpeg enc(EncoderFFMpeg::MPEG4);
    {
        // The capture is confined to this block, so that only the first failure is counted.
        qv::LogCapture capture;
        EXPECT_FALSE(enc.createOutput(dir.filePath(QStringLiteral("missing/folder/x.mp4")), 64, 48, 12));
        // Exactly one entry, with the system's own text for ENOENT; that text is built the same
        // way here, so the check holds in any language.
        const auto errors = capture.withCode(QStringLiteral("ENCODERFFMPEG_ERROR"));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].message, QStringLiteral("Could not open '%1': %2")
                                         .arg(dir.filePath(QStringLiteral("missing/folder/x.mp4")),
                                              QString::fromLocal8Bit(std::strerror(ENOENT))));
        EXPECT_EQ(errors[0].origin, qv::FILESYSTEM);
    }
    // The same encoder is used again after its failure, now with a width of 0.
    EXPECT_FALSE(enc.createOutput(dir.filePath(QStringLiteral("y.mp4")), 0, 48, 12));
    EXPECT_FALSE(enc.isOpened());
    // The lock is free again: another encoder opens at once.
    EncoderFFMpeg other(EncoderFFMpeg::MPEG4);
    // createOutput waits while another output is open, so a lock kept by either failure would make
    // the test hang here.
    EXPECT_TRUE(other.createOutput(dir.filePath(QStringLiteral("z.mp4")), 64, 48, 12));
    EXPECT_TRUE(other.closeOutput());
}

TEST(EncoderFFMpeg, TheVideoLockSerialisesOutputs)
{
    qv::test::TempDir dir;
    // Two formats on purpose: the lock is common to all encoders, not one per format.
    EncoderFFMpeg first(EncoderFFMpeg::MPEG4), second(EncoderFFMpeg::SWF);
    ASSERT_TRUE(first.createOutput(dir.filePath(QStringLiteral("1.mp4")), 32, 32, 12));
    {
        // The same encoder again: refused at once instead of waiting for itself.
        qv::LogCapture capture;
        EXPECT_FALSE(first.createOutput(dir.filePath(QStringLiteral("1b.mp4")), 32, 32, 12));
        EXPECT_TRUE(capture.contains(QStringLiteral("ENCODERFFMPEG_ERROR")));
        // The refusal must not disturb the output that is already open; pictures are still added
        // to it below.
        EXPECT_TRUE(first.isOpened());
    }
    // Atomic, as the waiting thread writes it while this one reads it.
    std::atomic<bool> opened {false};
    std::thread waiter([&] { opened = second.createOutput(dir.filePath(QStringLiteral("2.swf")), 32, 32, 12); });
    // Gives the waiter time to reach the lock. On a slow machine it may not have got there, but
    // the check below then holds as well, so the delay cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(opened);
    EXPECT_TRUE(first.addImage(picture(32, 32, 0)));
    EXPECT_TRUE(first.closeOutput());
    // Returns only after createOutput of the second encoder has, so from here on that encoder can
    // be used on this thread.
    waiter.join();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(second.addImage(picture(32, 32, 0)));

    // Taken on this thread, released on another: a third output then opens.
    std::thread([&] { EXPECT_TRUE(second.closeOutput()); }).join();
    // The second output was opened by the waiter, which has ended, and closed by yet another
    // thread. The lock therefore cannot belong to a thread, as a std::mutex does, which must be
    // unlocked by the thread that locked it.
    EncoderFFMpeg third(EncoderFFMpeg::AVI);
    auto done = std::async(std::launch::async,
                           [&] { return third.createOutput(dir.filePath(QStringLiteral("3.avi")), 32, 32, 12); });
    // The time limit turns a lock that was never released into a reported failure.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(done.get());
    // Destruction releases the lock of an open output.
}

// A movie of n signed frames of 64 x 48 with a field of view and fibre centres.
QString writeMovie(const qv::test::TempDir& dir, int n, float fov = 300.f)
{
    // x and y alternate in one list. The loops give 10 columns and 7 rows, 70 centres, all inside
    // the 64 x 48 frame.
    std::vector<float> fibres;
    for (int y = 4; y < 44; y += 6)
        for (int x = 4; x < 60; x += 6)
            fibres.insert(fibres.end(), {float(x), float(y)});
    qv::test::TestMovie movie(64, 48);
    // 0.75 is 48 / 64, which makes the pixels square. A fov of 0 makes both sides 0, which one
    // test uses to have the scale bar refused.
    movie.pixType(QV_SHORT).attr("fovx", fov).attr("fovy", fov * 0.75f).fibres(fibres);
    for (int k = 0; k < n; ++k) {
        std::vector<short> f(64 * 48);
        // Values stay within 0 to 2999 and move by 50 from frame to frame, so that successive
        // frames differ.
        for (std::size_t i = 0; i < f.size(); ++i)
            f[i] = short((i * 13 + std::size_t(k) * 50) % 3000);
        movie.frame(f);
    }
    return movie.write(dir.filePath(QStringLiteral("movie.zrv")));
}

TEST(EncoderFFMpeg, ExportProgressCadence)
{
    qv::test::TempDir dir;
    const QString movie = writeMovie(dir, 150);
    EncoderFFMpeg enc(EncoderFFMpeg::MPEG4);
    std::vector<float> seen;
    QObject::connect(&enc, &qv::ExporterBase::progress, [&](float f) { seen.push_back(f); });
    const QString base = dir.filePath(QStringLiteral("out"));
    // Both ends count: 100 to 149 are 50 frames. The third argument does not name the file, which
    // gets the base name and the format's extension.
    ASSERT_TRUE(enc.exportZrvFile(movie, base, QStringLiteral("ignored"), 100, 149));
    std::vector<float> want;
    // The first value is 2 / 50 = 0.04 and the last before the end 48 / 50 = 0.96; with the
    // closing 1 that makes 25 signals.
    for (int frame = 102; frame <= 148; frame += 2)
        want.push_back(float(frame - 100) / 50.f);
    want.push_back(1.f);
    // Compared exactly, so both the number of signals and each float must match.
    EXPECT_EQ(seen, want);
    const DecodedVideo v = decodeVideo(base + QStringLiteral(".mp4"));
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.frames.size(), 50u);
    EXPECT_EQ(v.width, 64);
    EXPECT_FALSE(enc.isOpened());
}

TEST(EncoderFFMpeg, ExportOfTheWholeMovieInEachFormat)
{
    qv::test::TempDir dir;
    const QString movie = writeMovie(dir, 5);
    for (EncoderFFMpeg::ExportFormat ef :
         {EncoderFFMpeg::AVI, EncoderFFMpeg::MPEG1, EncoderFFMpeg::MPEG4, EncoderFFMpeg::SWF}) {
        SCOPED_TRACE(int(ef));
        std::unique_ptr<EncoderFFMpeg> enc(EncoderFFMpeg::createInstance(ef));
        std::vector<float> seen;
        QObject::connect(enc.get(), &qv::ExporterBase::progress, [&](float f) { seen.push_back(f); });
        const QString base = dir.filePath(QStringLiteral("whole"));
        // -1 for both ends asks for the whole movie.
        ASSERT_TRUE(enc->exportZrvFile(movie, base, QString(), -1, -1));
        EXPECT_EQ(seen, (std::vector<float> {0.f, 1.f})); // fewer than 20 frames: the first only
        const DecodedVideo v =
            decodeVideo(base + QLatin1Char('.') + QString::fromLatin1(EncoderFFMpeg::extensionForFormat(ef)));
        ASSERT_TRUE(v.ok);
        // MPEG1 writes each of the 5 frames twice.
        EXPECT_EQ(int(v.frames.size()), ef == EncoderFFMpeg::MPEG1 ? 10 : 5);
    }
}

// The folder's file names other than the movie's.
QStringList outputs(const qv::test::TempDir& dir)
{
    // Sorted by name, so that the result can be compared with a literal list. Names that begin
    // with a dot are not listed, as QDir::Hidden is not asked for.
    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    names.removeAll(QStringLiteral("movie.zrv"));
    return names;
}

void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A failure here leaves only this helper; the calling test goes on, marked as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A missing file gives an empty array, which differs from the text the tests expect, so a lost
    // file is noticed too.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(EncoderFFMpeg, CancelledExportLeavesNoFile)
{
    qv::test::TempDir dir;
    const QString movie = writeMovie(dir, 60);
    EncoderFFMpeg enc(EncoderFFMpeg::MPEG4);
    // The first progress signal cancels the export from within, while frames are still to come.
    // The connection stays, so the second export below is cancelled in the same way.
    QObject::connect(&enc, &qv::ExporterBase::progress, &enc, &qv::ExporterBase::cancel);
    const QString base = dir.filePath(QStringLiteral("cancelled"));
    EXPECT_FALSE(enc.exportZrvFile(movie, base, QString(), -1, -1));
    // Not even a partly written video may be left under the final name.
    EXPECT_EQ(outputs(dir), QStringList());
    EXPECT_FALSE(enc.isOpened());

    // A video of that name from before is kept as it was.
    writeText(base + QStringLiteral(".mp4"), "earlier video");
    EXPECT_FALSE(enc.exportZrvFile(movie, base, QString(), -1, -1));
    EXPECT_EQ(readAll(base + QStringLiteral(".mp4")), QByteArray("earlier video"));
    EXPECT_EQ(outputs(dir), QStringList {QStringLiteral("cancelled.mp4")});
}

TEST(EncoderFFMpeg, ExportReplacesAnEarlierVideo)
{
    qv::test::TempDir dir;
    const QString movie = writeMovie(dir, 3);
    const QString base = dir.filePath(QStringLiteral("again"));
    writeText(base + QStringLiteral(".avi"), "earlier video");
    EncoderFFMpeg* enc = EncoderFFMpeg::createInstance(EncoderFFMpeg::AVI);
    ASSERT_TRUE(enc->exportZrvFile(movie, base, QString(), -1, -1));
    // Deleted before the folder is listed, so that the check also covers what the destructor does
    // to a finished output.
    delete enc;
    EXPECT_EQ(outputs(dir), QStringList {QStringLiteral("again.avi")});
    // Three frames prove that the new video took the place of the text.
    EXPECT_EQ(decodeVideo(base + QStringLiteral(".avi")).frames.size(), 3u);
}

TEST(EncoderFFMpeg, FullDiskGivesFalseAndNoFile)
{
    qv::test::TempDir dir;
    const QString movie = writeMovie(dir, 40);
    const QString base = dir.filePath(QStringLiteral("full"));
    EncoderFFMpeg enc(EncoderFFMpeg::MPEG4);
    // Declared outside the block, so that the result is checked once the limit object is gone.
    bool ok = true;
    {
        qv::test::FileSizeLimit limit(2048); // the video needs several times that
        ok = enc.exportZrvFile(movie, base, QString(), -1, -1);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(outputs(dir), QStringList());
    // An earlier video of that name survives the failure.
    writeText(base + QStringLiteral(".mp4"), "earlier video");
    {
        // The limit covers the export alone; the earlier video has to be written before it.
        qv::test::FileSizeLimit limit(2048);
        ok = enc.exportZrvFile(movie, base, QString(), -1, -1);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(readAll(base + QStringLiteral(".mp4")), QByteArray("earlier video"));
    EXPECT_EQ(outputs(dir), QStringList {QStringLiteral("full.mp4")});
    // The lock was released.
    EncoderFFMpeg other(EncoderFFMpeg::MPEG4);
    // Waits for ever if a failed export kept the lock.
    EXPECT_TRUE(other.createOutput(dir.filePath(QStringLiteral("after.mp4")), 32, 32, 12));
}

TEST(EncoderFFMpeg, ExportFailuresOfTheInput)
{
    qv::test::TempDir dir;
    EncoderFFMpeg enc(EncoderFFMpeg::AVI);
    const QString base = dir.filePath(QStringLiteral("x"));
    // Not a movie: false.
    QFile junk(dir.filePath(QStringLiteral("junk.zrv")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie at all");
    // Closed before the export, so that the bytes are in the file when it is read.
    junk.close();
    EXPECT_FALSE(enc.exportZrvFile(junk.fileName(), base, QString(), -1, -1));

    // A bad range passes as the range check's exception, no file written.
    const QString movie = writeMovie(dir, 5);
    // Frames count from 0, so the last one of a 5-frame movie is 4 and a range of 0 to 5 is one
    // too long.
    qv::test::expectThrown([&] { enc.exportZrvFile(movie, base, QString(), 0, 5); },
                           {QStringLiteral("BADEXPORTRANGE"), "Frames range to export is not valid.", qv::SOFTWARE,
                            "exporter.exporterbase"});
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".avi")));

    // The extractor refuses a zero field of view after the output was opened: the
    // half-written file is removed and the exception passes.
    qv::test::TempDir other;
    // Written to a folder of its own: writeMovie uses one fixed name and would otherwise replace
    // the movie above.
    const QString zeroFov = writeMovie(other, 5, 0.f);
    qv::test::expectThrown(
        [&] { enc.exportZrvFile(zeroFov, base, QString(), -1, -1); },
        {QStringLiteral("QIMAGEEXTRACTOR_ERROR"), "Zero sized scale!", qv::SOFTWARE, "exporter.qvqimageextractor"});
    EXPECT_FALSE(QFile::exists(base + QStringLiteral(".avi")));
    // The junk file is the only one left beside the movie, which outputs() leaves out: none of the
    // three failures added a file.
    EXPECT_EQ(outputs(dir), QStringList {QStringLiteral("junk.zrv")});
    EXPECT_FALSE(enc.isOpened());
    // A new encoder has to get the lock, which shows that the exception released it on its way
    // out.
    EncoderFFMpeg next(EncoderFFMpeg::MPEG4);
    EXPECT_TRUE(next.createOutput(dir.filePath(QStringLiteral("free.mp4")), 32, 32, 12));
}

} // namespace
