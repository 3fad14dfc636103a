/*
 * Saves one picture through four writers (PNG, JPEG, BMP and PDF) and inspects what is left on
 * disk. The writers share one signature, so the success, failure and file mode tests can loop over
 * the same list. Every test works in a temporary folder, and most put an old file in place first,
 * to see whether it is replaced whole or left untouched. Folder listings include hidden files, so
 * that a forgotten temporary file shows up.
 */
#include <libcontrols/safeimagesave.h>

#include "fibrepicture.h"
#include "filesizelimit.h"
#include "readonlyfolder.h"
#include "scopedumask.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>

#include <sys/stat.h>

namespace {

using qv::test::TempDir;

// Returns false when painting cannot begin or end properly, which the PDF writer's caller sees as
// a failed save. The orientation is set before begin(), since a later change would not reach the
// first page. The picture is stretched to the whole viewport, whatever its aspect ratio.
bool drawPicture(QPdfWriter& pdf, const QImage& picture)
{
    pdf.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (!painter.begin(&pdf))
        return false;
    painter.drawImage(painter.viewport(), picture);
    return painter.end();
}

// One way of saving: the file name to use, whose suffix the tests also look at to choose their
// checks, and the call that saves to a path and may fill an error text.
struct Writer
{
    const char* file;
    std::function<bool(const QString&, QString*)> save;
};

// Each function holds its own QImage, which shares its pixels implicitly, so the list does not
// depend on the argument staying alive. Quality -1 stands for the encoder's default.
std::vector<Writer> writers(const QImage& picture)
{
    return {
        {"grab.png", [picture](const QString& p, QString* e) { return qv::saveImageSafely(picture, p, "PNG", -1, e); }},
        {"grab.jpg", [picture](const QString& p, QString* e) { return qv::saveImageSafely(picture, p, "JPEG", 100, e); }},
        {"grab.bmp", [picture](const QString& p, QString* e) { return qv::saveImageSafely(picture, p, nullptr, -1, e); }},
        {"grab.pdf",
         [picture](const QString& p, QString* e) {
             return qv::savePdfSafely(p, [&](QPdfWriter& pdf) { return drawPicture(pdf, picture); }, e);
         }},
    };
}

TEST(SafeImageSave, WritesTheWholeFileThatReadsBack)
{
    qv::test::ensureGuiApplication();
    const QImage picture = qv::test::fibrePicture();
    TempDir dir;
    for (const Writer& w : writers(picture)) {
        SCOPED_TRACE(w.file);
        const QString path = dir.filePath(QLatin1String(w.file));
        // An existing file makes the save a replacement, so leftovers of the old content would
        // show.
        qv::test::writeBytes(path, "old picture");
        QString error;
        ASSERT_TRUE(w.save(path, &error)) << error.toStdString();
        const QByteArray bytes = qv::test::fileBytes(path);
        // QImage is not used to read the PDF back. Its header and its end marker are checked
        // instead; the marker comes last, so a cut file would lack it.
        if (QByteArray(w.file).endsWith(".pdf")) {
            EXPECT_TRUE(bytes.startsWith("%PDF"));
            EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
            continue;
        }
        const QImage back(path);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), picture.size());
        // JPEG is lossy, so only its size is compared. The others must match pixel for pixel,
        // after conversion, because QImage equality also fails on differing formats.
        if (!QByteArray(w.file).endsWith(".jpg")) {
            EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), picture);
        }
    }
    // One file per writer: a fifth entry would be a temporary file left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

// Exporters and snapshots ask for quality 100, which Qt's PNG writer takes as "no
// compression": PNG is lossless at every level, so it is compressed whatever the quality,
// and reads back pixel for pixel. JPEG keeps the quality asked.
TEST(SafeImageSave, PngIsCompressedWhateverTheQualityAndJpegKeepsIt)
{
    qv::test::ensureGuiApplication();
    const QImage frame = qv::test::fibrePicture(256, 256);
    const int rawBytes = 256 * 256 * 3;
    TempDir dir;
    for (int quality : {100, 90, 50, 0, -1}) {
        SCOPED_TRACE(quality);
        // Adding 1 gives every quality its own name without a minus sign: 100 becomes f101 and -1
        // becomes f0.
        const QString png = dir.filePath(QStringLiteral("frame_f%1.png").arg(quality + 1));
        QString error;
        ASSERT_TRUE(qv::saveImageSafely(frame, png, "PNG", quality, &error)) << error.toStdString();
        // The raw pixels take 256 * 256 * 3 = 196608 bytes, so the PNG must stay below 147456. An
        // uncompressed one would be larger than the raw data.
        EXPECT_LT(QFileInfo(png).size(), rawBytes * 3 / 4);
        const QImage back(png);
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), frame);

        const QString jpeg = dir.filePath(QStringLiteral("frame_f%1.jpg").arg(quality + 1));
        ASSERT_TRUE(qv::saveImageSafely(frame, jpeg, "JPEG", quality, &error)) << error.toStdString();
        // Encodes the same frame directly with QImageWriter at the same quality. Equal bytes show
        // that the quality reached the encoder unchanged, which a mere size check could not.
        QByteArray direct;
        QBuffer buffer(&direct);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        writer.setQuality(quality);
        ASSERT_TRUE(writer.write(frame));
        EXPECT_EQ(qv::test::fileBytes(jpeg), direct);
    }
}

// A cut write or a folder that takes no file: failure reported, the old file byte for byte,
// no temporary left.
TEST(SafeImageSave, AFailedSaveKeepsTheOldFile)
{
    qv::test::ensureGuiApplication();
    const QImage picture = qv::test::fibrePicture();
    const QByteArray old = "old picture, kept";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const Writer& w : writers(picture)) {
            SCOPED_TRACE(std::string(failure) + " " + w.file);
            // A fresh folder for each combination, so that the listing at the end can expect
            // exactly one file.
            TempDir dir;
            const QString path = dir.filePath(QLatin1String(w.file));
            qv::test::writeBytes(path, old);
            QString error;
            bool saved = true;
            if (QByteArray(failure) == "size limit") {
                // The limit lives only for this block, so the checks below run without it.
                const qv::test::FileSizeLimit limit(1024);
                saved = w.save(path, &error);
            } else {
                const qv::test::ReadOnlyFolder readOnly(dir.path());
                // Some accounts, such as root, can write in a folder despite its permission bits.
                // The save would then succeed and the case would test nothing, so the test stops
                // here.
                ASSERT_TRUE(readOnly.isEffective());
                saved = w.save(path, &error);
            }
            EXPECT_FALSE(saved);
            // The message has to name the target path, so that a user can tell which file was not
            // saved.
            EXPECT_TRUE(error.contains(path)) << error.toStdString();
            EXPECT_EQ(qv::test::fileBytes(path), old);
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QLatin1String(w.file)});
        }
    }
}

// Three ways to have nothing to write: a null image, an unknown format and a drawing callback that
// reports failure. All aim at the same path, so one check at the end shows that none of them
// touched the old file.
TEST(SafeImageSave, RefusesWhatCannotBeEncoded)
{
    qv::test::ensureGuiApplication();
    TempDir dir;
    const QString path = dir.filePath(QStringLiteral("grab.png"));
    qv::test::writeBytes(path, "old");
    QString error;
    EXPECT_FALSE(qv::saveImageSafely(QImage(), path, "PNG", -1, &error));
    EXPECT_FALSE(qv::saveImageSafely(qv::test::fibrePicture(), path, "no-such-format", -1, &error));
    EXPECT_FALSE(qv::savePdfSafely(path, [](QPdfWriter&) { return false; }, &error));
    EXPECT_EQ(qv::test::fileBytes(path), QByteArray("old"));
}

TEST(SafeImageSave, NewFilesTakeTheUmaskModeAndRewrittenFilesKeepTheirs)
{
    qv::test::ensureGuiApplication();
    const QImage picture = qv::test::fibrePicture(40, 30);
    // Pairs of umask and the mode expected for a new file: 0666 without the bits of 022 is 0644,
    // and without those of 077 it is 0600.
    for (const auto& c : {std::make_pair(mode_t(022), 0644), std::make_pair(mode_t(077), 0600)}) {
        for (const Writer& w : writers(picture)) {
            // The trace prints the mask in decimal, so 022 appears as 18 and 077 as 63.
            SCOPED_TRACE(std::string(w.file) + " umask " + std::to_string(c.first));
            TempDir dir;
            const QString created = dir.filePath(QLatin1String(w.file));
            const QString rewritten = dir.filePath(QStringLiteral("old-") + QLatin1String(w.file));
            qv::test::writeBytes(rewritten, "old");
            // chmod() ignores the umask, so the old file starts with exactly 0664. Neither mask
            // would give a new file that mode, so finding it afterwards means it was carried over.
            ASSERT_EQ(::chmod(QFile::encodeName(rewritten).constData(), 0664), 0);
            // Set only after the old file is prepared, so that it governs nothing but the two
            // saves.
            const qv::test::ScopedUmask mask(c.first);
            ASSERT_TRUE(w.save(created, nullptr));
            ASSERT_TRUE(w.save(rewritten, nullptr));
            EXPECT_EQ(qv::test::fileMode(created), c.second);
            EXPECT_EQ(qv::test::fileMode(rewritten), 0664);
        }
    }
}

} // namespace
