/*
 * Checks the small pictures the browser shows in place of a movie's file icon, with movies drawn
 * from a seed into a temporary folder. Each test lists that folder, lets the worker reads report,
 * and compares a row's icon with either the style's file icon or a thumbnail read directly through
 * qv::ImageReader. The comparisons are pixel by pixel, so both sides use the same size and format.
 * The tests differ mainly in when they look: before the reads report, after them, or while they
 * may still be running.
 */
#include <libfilenav/moviethumbnails.h>
#include <libfilenav/wbrowser.h>

#include "browsertest.h"

#include <libbasics/qvpalette.h>
#include <libmoviestore/imagereader.h>

#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QIcon>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace browserthumbnails {

// A probe's frame: cores on a hexagonal lattice (pitch in pixels) inside a disc that the frame's
// edge cuts, dark gaps between them, seeded noise.
template <class T>
std::vector<T> fibreFrame(int width, int height, double pitch, double peak, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, peak / 60.0);
    // The disc reaches past the top and bottom edges but just misses the corners: at 64 x 48 the
    // radius is 39.68 and a corner lies 40 from the centre. Outside it pixels stay exactly 0,
    // without noise.
    const double cx = width / 2.0, cy = height / 2.0, radius = 0.62 * width;
    const double rowStep = pitch * std::sqrt(3.0) / 2.0;
    std::vector<T> frame(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0.0;
            if (std::hypot(x - cx, y - cy) < radius) {
                const int row = int(std::lround(y / rowStep));
                const double shift = (row % 2) ? pitch / 2.0 : 0.0;
                // Centre of the nearest core in this row. With pitch 5, pixel (9, 4) falls in row
                // 1 (4 / 4.33 rounds to 1), shifted by 2.5; (9 - 2.5) / 5 = 1.3 rounds to 1, so
                // the core is at x = 7.5.
                const double nx = std::round((x - shift) / pitch) * pitch + shift;
                const double r = std::hypot(x - nx, y - row * rowStep);
                // Cores have five brightness levels, from 0.5 to 1.0 of the peak, chosen by row
                // and position. For pixel (9, 4) above, (7 + 7) % 5 = 4 gives the full peak, which
                // falls to about 0.31 of it at distance 1.54.
                v = peak * (0.5 + 0.5 * ((row * 7 + int(nx)) % 5) / 4.0) * std::exp(-r * r / 2.0) + noise(rng);
            }
            // Noise can push a value below 0, which an unsigned pixel cannot hold. The upper bound
            // also has to fit T: a peak of 200 allows 240 in 8 bits.
            frame[std::size_t(y) * std::size_t(width) + std::size_t(x)] = T(std::clamp(v, 0.0, peak * 1.2));
        }
    return frame;
}

QString sixteenBitMovie(const QString& path, std::uint32_t seed)
{
    qv::QvPalette palette;
    palette.initDefault();
    return qv::test::TestMovie(64, 48)
        .pixType(QV_USHORT)
        .palette(palette)
        .frame(fibreFrame<std::uint16_t>(64, 48, 5.0, 3000.0, seed))
        .write(path);
}

// Differs from sixteenBitMovie() in size, pixel type and pattern, so writing it over such a movie
// gives a visibly different thumbnail.
QString eightBitMovie(const QString& path)
{
    return qv::test::TestMovie(40, 40)
        .pixType(QV_UCHAR)
        .frame(fibreFrame<std::uint8_t>(40, 40, 3.5, 200.0, 9))
        .write(path);
}

// QImage's comparison takes the format into account, so both sides go through this conversion
// first.
QImage rgb(const QImage& img) { return img.convertToFormat(QImage::Format_RGB32); }

// The icon as drawn at the list's icon size. A missing or duplicate name fails the test without
// ending it, since a function that returns a value cannot use ASSERT; a missing one gives a null
// image.
QImage iconImage(qv::WBrowser& browser, const QString& name)
{
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    const auto found = list->findItems(name, Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << name.toStdString();
    return found.isEmpty() ? QImage() : rgb(found.first()->icon(0).pixmap(list->iconSize()).toImage());
}

QImage plainIcon(qv::WBrowser& browser)
{
    auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
    return rgb(browser.style()->standardIcon(QStyle::SP_FileIcon).pixmap(list->iconSize()).toImage());
}

// Reads in the calling thread, past the browser and its cache. The box must be the one the
// browser's thumbnails use, or the sizes differ and the comparison fails.
QImage expectedThumbnail(const QString& path, const QSize& box)
{
    qv::ImageReader reader(path);
    QImage img;
    EXPECT_TRUE(reader.thumbnail(img, box.width(), box.height(), 0));
    return rgb(img);
}

// Runs the event loop until every read asked for has reported (10 s at most).
bool waitForThumbnails(qv::WBrowser& browser)
{
    QElapsedTimer clock;
    clock.start();
    while (browser.thumbnails()->pending() > 0 && clock.elapsed() < 10000) {
        QApplication::processEvents();
        QThread::msleep(2);
    }
    // One more pass, so that events still queued when the count reached zero are handled before a
    // caller looks at the icons.
    QApplication::processEvents();
    return browser.thumbnails()->pending() == 0;
}

class BrowserThumbnails : public ::testing::Test
{
protected:
    // The browser is a member of the fixture and so is built before SetUp() runs; a widget needs
    // the application to exist by then.
    static void SetUpTestSuite() { qv::test::ensureGuiApplication(); }
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        root = QDir(tmp.path()).canonicalPath();
        browser.setRoot(root);
    }
    // Declared before the browser and therefore destroyed after it: the folder outlives the
    // browser that shows it.
    qv::test::TempDir tmp;
    QString root;
    qv::WBrowser browser;
};

TEST_F(BrowserThumbnails, AMoviesIconBecomesItsThumbnailAndFollowsAChange)
{
    const QString movie = sixteenBitMovie(root + QStringLiteral("/probe.zrv"), 1);
    const QSize box = browser.thumbnails()->box();
    const QImage first = expectedThumbnail(movie, box);
    ASSERT_FALSE(first.isNull());

    browser.openDirectory(root);
    ASSERT_TRUE(qv::test::justListed(browser));
    // Read in a worker: the list is there before the thumbnail.
    EXPECT_EQ(iconImage(browser, QStringLiteral("probe.zrv")), plainIcon(browser));
    ASSERT_TRUE(waitForThumbnails(browser));
    EXPECT_EQ(iconImage(browser, QStringLiteral("probe.zrv")), first);

    // Listed again unchanged: the cached thumbnail at once, no read.
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    EXPECT_EQ(browser.thumbnails()->pending(), 0);
    EXPECT_EQ(iconImage(browser, QStringLiteral("probe.zrv")), first);

    // Rewritten as an 8-bit movie with a later time: read again.
    const QDateTime before = QFileInfo(movie).lastModified();
    eightBitMovie(movie);
    {
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // An explicit step of 60 s makes the change visible however coarse the file system's times
        // are and however quickly the rewrite follows the first write.
        ASSERT_TRUE(f.setFileTime(before.addSecs(60), QFileDevice::FileModificationTime));
    }
    const QImage second = expectedThumbnail(movie, box);
    // Without this difference the last comparison would also pass with the old thumbnail still
    // shown.
    ASSERT_NE(second, first);
    browser.refresh();
    ASSERT_TRUE(qv::test::listed(browser));
    ASSERT_TRUE(waitForThumbnails(browser));
    EXPECT_EQ(iconImage(browser, QStringLiteral("probe.zrv")), second);
}

TEST_F(BrowserThumbnails, AMovieWithoutThumbnailKeepsThePlainIcon)
{
    sixteenBitMovie(root + QStringLiteral("/good.zrv"), 2);
    QFile bad(root + QStringLiteral("/bad.zrv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(QByteArray(300, '\x5a'));
    bad.close();
    // Cut after its header: the frame cannot be read.
    const QString cut = sixteenBitMovie(root + QStringLiteral("/cut.zrv"), 3);
    ASSERT_TRUE(QFile::resize(cut, QFileInfo(cut).size() - 2000));
    // A pixel type the thumbnail does not draw.
    qv::test::TestMovie(8, 8)
        .pixType(QV_FLOAT)
        .frame(std::vector<float>(64, 1.5f))
        .write(root + QStringLiteral("/float.zrv"));

    browser.openDirectory(root);
    ASSERT_TRUE(qv::test::listed(browser));
    ASSERT_TRUE(waitForThumbnails(browser));
    // The readable movie shows that thumbnails do arrive in this listing, so the plain icons below
    // come from the files themselves.
    EXPECT_EQ(iconImage(browser, QStringLiteral("good.zrv")),
              expectedThumbnail(root + QStringLiteral("/good.zrv"), browser.thumbnails()->box()));
    for (const char* name : {"bad.zrv", "cut.zrv", "float.zrv"}) {
        EXPECT_EQ(iconImage(browser, QString::fromLatin1(name)), plainIcon(browser)) << name;
        QImage img;
        // A failed read is remembered too: cached() returns true with a null image, which tells
        // "read, nothing to show" from "not read yet".
        EXPECT_TRUE(browser.thumbnails()->cached(root + QLatin1Char('/') + QString::fromLatin1(name), img)) << name;
        EXPECT_TRUE(img.isNull()) << name;
    }
}

// The file operations refuse a movie held open; a thumbnail being read must not be the reason.
TEST_F(BrowserThumbnails, AMovieWhoseThumbnailIsBeingReadCanBeMovedAtOnce)
{
    QDir(root).mkpath(QStringLiteral("Trash"));
    browser.setTrashPath(root + QStringLiteral("/Trash"));
    browser.createMenuBar();
    browser.initAction();
    // Whether a read is under way at the moment of the move is a matter of timing, so the attempt
    // is repeated, each time with another movie and fewer left in the folder.
    const int rounds = 30;
    for (int i = 0; i < rounds; ++i)
        qv::test::TestMovie(320, 240)
            .pixType(QV_USHORT)
            .frame(fibreFrame<std::uint16_t>(320, 240, 6.0, 3000.0, std::uint32_t(i)))
            .write(root + QStringLiteral("/m%1.zrv").arg(i, 2, 10, QLatin1Char('0')));
    qv::test::ScriptedDialogs dialogs;
    for (int i = 0; i < rounds; ++i) {
        // Listing starts the reads; the first movie is deleted (moved to the trash) at once.
        browser.openDirectory(root);
        // listed() could run the loop long enough for the reads to finish, and the move would then
        // no longer compete with them.
        ASSERT_TRUE(qv::test::justListed(browser));
        const QString name = QStringLiteral("m%1.zrv").arg(i, 2, 10, QLatin1Char('0'));
        auto* list = browser.findChild<QTreeWidget*>(QStringLiteral("browserList"));
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        list->setCurrentItem(found.first());
        found.first()->setSelected(true);
        // Queued before the trigger, because the box is answered while trigger() is still running.
        dialogs.answerBox(QMessageBox::Yes); // "Move confirmation!"
        browser.deleteAction()->trigger();
        ASSERT_TRUE(qv::test::listed(browser));
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/Trash/") + name)) << name.toStdString();
        // A step left over means the confirmation never appeared, and its answer would go to a box
        // of the next round.
        ASSERT_EQ(dialogs.pendingSteps(), 0);
    }
    // A refused move would show a box of its own, which this check on the titles would catch.
    for (const auto& shown : dialogs.boxes())
        EXPECT_EQ(shown.title, QStringLiteral("Move confirmation!"));
}

} // namespace browserthumbnails
