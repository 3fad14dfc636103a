// The export and snapshot plug-ins in the player: what they write is the viewer's grab with
// the logo.
#include "playerplugintest.h"
#include "videodecode.h"

#include <libmediaout/qvqimageextractor.h>
#include <libqxtbuild/qxtspanslider.h>

#include <closedbywindowmanager.h>
#include <progressprobe.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPainter>
#include <QPointer>
#include <QProcessEnvironment>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest/QTest>

#include <tiffio.h>

#include <cstdlib>

namespace clipexportgl {

class ExportInPlayer : public qv::test::PlayerPluginTest
{
protected:
    void SetUp() override
    {
        PlayerPluginTest::SetUp();
        if (IsSkipped())
            return;
        // A known logo under a temporary resource folder.
        QDir().mkpath(res.filePath(QStringLiteral("share/icon/software")));
        QImage logo(12, 6, QImage::Format_ARGB32);
        logo.fill(qRgb(60, 60, 60));
        QPainter(&logo).fillRect(0, 0, 12, 3, QColor(200, 200, 200));
        logo.save(res.filePath(QStringLiteral("share/icon/software/logo_brx.png")));
        env = std::make_unique<qv::test::ScopedEnv>("VOVOVUVU_VIVO", res.path());
        qv::QvQImageExtractor::resetBrxLogo();
    }
    void TearDown() override
    {
        qv::QvQImageExtractor::resetBrxLogo();
        PlayerPluginTest::TearDown();
    }

    // 12 frames of 96 x 64: a ramp that moves with the frame.
    std::unique_ptr<qv::MoviePlayer> openRamps()
    {
        const int w = 96, h = 64;
        qv::test::TestMovie movie(w, h);
        movie.pixType(QV_SHORT).palette(pal).withoutFrameTimes();
        for (int i = 0; i < 12; ++i) {
            std::vector<std::int16_t> v(std::size_t(w) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    v[std::size_t(y) * w + x] = std::int16_t(5 * x + 6 * y + 40 * i);
            movie.frame(v);
        }
        return openMovie(movie.write(dir.filePath(QStringLiteral("ramps.zrv"))));
    }
    static QImage marked(qv::MoviePlayer& p, int frame)
    {
        p.host().setCurrentFrame(frame);
        p.host().refreshFrame();
        waitExposed(&p);
        QImage grab = p.host().grabViewerImage(qv::GRAB_ROOT);
        qv::QvQImageExtractor::drawBrxLogo(grab);
        return grab.convertToFormat(QImage::Format_RGB32);
    }
    static QWidget* window()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WClipExportBase"))
                return w;
        return nullptr;
    }
    static void select(QWidget* w, const char* key)
    {
        auto* combo = w->findChild<QComboBox*>(QStringLiteral("formatsCombo"));
        for (int i = 0; i < combo->count(); ++i)
            if (combo->itemData(i).toList().value(0).toStringList().value(0) == QLatin1String(key))
                combo->setCurrentIndex(i);
    }
    // The next file or folder chooser answers path.
    static void answerChooser(qv::test::ScriptedDialogs& dialogs, const QString& path)
    {
        dialogs.answerDialog([path](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(path);
            return int(QDialog::Accepted);
        });
    }
    static bool waitFor(const std::function<bool()>& done)
    {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    qv::test::TempDir res;
    std::unique_ptr<qv::test::ScopedEnv> env;
};

TEST_F(ExportInPlayer, APngSeriesAndAVideoAreTheViewersGrabsWithTheLogo)
{
    auto p = openRamps();
    ASSERT_TRUE(p);
    focus(*p);
    button("clipexport")->click();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->isVisible());
    auto* span = w->findChild<QxtSpanSlider*>(QStringLiteral("_spanSlider"));
    auto* save = w->findChild<QPushButton*>(QStringLiteral("btnSave"));

    // Frames 3 to 7 as PNG images.
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);
    select(w, "PNG");
    span->setSpan(2, 6);
    {
        qv::test::ScriptedDialogs dialogs;
        answerChooser(dialogs, out);
        dialogs.answerBox(QMessageBox::Ok);
        save->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Export done"));
    }
    const QString series = out + QStringLiteral("/ramps_png/ramps");
    for (int i = 2; i <= 6; ++i) {
        const QImage saved(series + QStringLiteral("_f%1.png").arg(i + 1));
        ASSERT_FALSE(saved.isNull()) << i;
        EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), marked(*p, i)) << i;
    }

    // Ten frames as MPEG-4: ten decoded frames of the grab's size, close to the grabs.
    select(w, "MP4");
    span->setSpan(1, 10);
    const QString video = dir.filePath(QStringLiteral("ramps.mp4"));
    qv::test::ScriptedDialogs dialogs;
    answerChooser(dialogs, video);
    dialogs.answerBox(QMessageBox::Ok);
    save->click();
    ASSERT_TRUE(waitFor([&] { return dialogs.pendingSteps() == 0; }));
    const auto decoded = qv::mediaouttest::decodeVideo(video);
    ASSERT_TRUE(decoded.ok);
    ASSERT_EQ(decoded.frames.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        const QImage expected = marked(*p, 1 + k);
        ASSERT_EQ(decoded.frames[std::size_t(k)].size(), expected.size());
        EXPECT_GE(qv::mediaouttest::psnr(expected, decoded.frames[std::size_t(k)], expected.rect()), 30.0) << k;
    }
}

TEST_F(ExportInPlayer, TheSnapshotIsTheGrabOfTheShownFrame)
{
    auto p = openRamps();
    ASSERT_TRUE(p);
    focus(*p);
    p->host().setCurrentFrame(4);
    p->host().refreshFrame();
    waitExposed(p.get());
    const QString shot = dir.filePath(QStringLiteral("shot.png"));
    qv::test::ScriptedDialogs dialogs;
    QString proposal;
    dialogs.answerDialog([&](QDialog& d) {
        proposal = static_cast<QFileDialog&>(d).selectedFiles().value(0);
        static_cast<QFileDialog&>(d).selectFile(shot);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox(QMessageBox::Ok);
    button("snapshot")->click();
    EXPECT_EQ(proposal, dir.filePath(QStringLiteral("ramps_f05.png")));
    EXPECT_EQ(QImage(shot).convertToFormat(QImage::Format_RGB32), marked(*p, 4));
}

// Frames 3 to 7 in each of the thirteen formats, read back: videos decoded, images and TIFF
// files opened (libtiff), volumes' files present, the movie cut read by the movie reader.
TEST_F(ExportInPlayer, EachOfTheThirteenFormatsWritesAReadableRange)
{
    auto p = openRamps();
    ASSERT_TRUE(p);
    focus(*p);
    button("clipexport")->click();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    w->findChild<QCheckBox*>(QStringLiteral("synchroPlayerBox"))->setChecked(false);
    const struct
    {
        const char* key;
        bool data;
        bool folder;
        std::vector<const char*> files; // relative to the output folder
    } formats[] = {
        {"AVI", false, false, {"v.avi"}},
        {"MPG", false, false, {"v.mpg"}},
        {"MP4", false, false, {"v.mp4"}},
        {"SWF", false, false, {"v.swf"}},
        {"BMP", false, true, {"ramps_bmp/ramps_f3.bmp", "ramps_bmp/ramps_f7.bmp"}},
        {"JPG", false, true, {"ramps_jpg/ramps_f3.jpg", "ramps_jpg/ramps_f7.jpg"}},
        {"PNG", false, true, {"ramps_png/ramps_f3.png", "ramps_png/ramps_f7.png"}},
        {"GIPL", true, false, {"v.gipl"}},
        {"HDR", true, false, {"v.hdr", "v.img"}},
        {"MHD", true, false, {"v.mhd", "v.raw"}},
        {"ZRV", true, false, {"v.zrv"}},
        {"TIFF", true, true, {"ramps_tiff/ramps_f3.tiff", "ramps_tiff/ramps_f7.tiff"}},
        {"VTK", true, false, {"v.vtk"}},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.key);
        qv::test::TempDir out;
        (f.data ? w->findChild<QRadioButton*>(QStringLiteral("quantifFormatBut"))
                : w->findChild<QRadioButton*>(QStringLiteral("visuFormatBut")))
            ->click();
        select(w, f.key);
        w->findChild<QxtSpanSlider*>(QStringLiteral("_spanSlider"))->setSpan(2, 6);
        const QString chosen =
            f.folder ? out.path() : out.filePath(QStringLiteral("v.") + QString::fromLatin1(f.key).toLower());
        qv::test::ScriptedDialogs dialogs;
        answerChooser(dialogs, chosen);
        dialogs.answerBox(QMessageBox::Ok);
        w->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        ASSERT_TRUE(waitFor([&] { return dialogs.pendingSteps() == 0; }));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Information) << dialogs.boxes()[0].text.toStdString();
        for (const char* file : f.files) {
            const QString path = out.filePath(QString::fromLatin1(file));
            ASSERT_TRUE(QFileInfo::exists(path)) << file;
            const QString suffix = QFileInfo(path).suffix();
            if (f.files.size() == 1 && !f.data) {
                const auto v = qv::mediaouttest::decodeVideo(path);
                ASSERT_TRUE(v.ok);
                EXPECT_GE(v.frames.size(), 5u);
            } else if (suffix == QLatin1String("bmp") || suffix == QLatin1String("jpg") ||
                       suffix == QLatin1String("png")) {
                EXPECT_FALSE(QImage(path).isNull());
            } else if (suffix == QLatin1String("tiff")) {
                TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
                ASSERT_NE(tif, nullptr);
                std::uint32_t width = 0;
                std::uint16_t bits = 0;
                TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
                TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
                EXPECT_EQ(width, 96u);
                EXPECT_EQ(bits, 16);
                TIFFClose(tif);
            } else if (suffix == QLatin1String("zrv")) {
                qv::ImageReader cut(path);
                EXPECT_EQ(cut.nbFrames(), 5u);
            } else {
                EXPECT_GT(QFileInfo(path).size(), 0);
            }
        }
    }
}

// Players are children of the browser, as the program opens them. While one player exports, in
// any format, the browser and the other players are not held: another player closes when the
// window manager closes it (a window-modal progress window dropped that close, and handed the
// activation to itself, whose next Alt+F4 cancelled the export), and the export goes on to its
// end.
TEST_F(ExportInPlayer, AnotherPlayersCloseNeverTouchesAnExport)
{
    const int frames = 150;
    const int w = 96, h = 64;
    qv::test::TestMovie movie(w, h);
    movie.pixType(QV_SHORT).palette(pal).withoutFrameTimes();
    for (int i = 0; i < frames; ++i)
        movie.frame(std::vector<std::int16_t>(std::size_t(w) * h, std::int16_t(40 * (i % 50))));
    const QString first = movie.write(dir.filePath(QStringLiteral("first.zrv")));
    const QString second = movie.write(dir.filePath(QStringLiteral("second.zrv")));
    QWidget browser;
    browser.resize(200, 100);
    showExposed(&browser);
    const struct
    {
        const char* key;
        bool data;
        const char* output;  // the file or folder chosen
        const char* written; // what the export wrote, checked
    } formats[] = {
        {"MP4", false, "v.mp4", "v.mp4"},
        {"PNG", false, "", "first_png"},
        {"ZRV", true, "v.zrv", "v.zrv"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.key);
        std::unique_ptr<qv::MoviePlayer> exporting(qv::MoviePlayer::open(first, &browser));
        ASSERT_TRUE(exporting);
        exporting->setAttribute(Qt::WA_DeleteOnClose, false);
        exporting->pause();
        QPointer<qv::MoviePlayer> other = qv::MoviePlayer::open(second, &browser);
        ASSERT_TRUE(other);
        other->pause();
        showExposed(other);
        showExposed(exporting.get());
        focus(*exporting);
        button("clipexport")->click();
        QWidget* win = window();
        ASSERT_NE(win, nullptr);
        (f.data ? win->findChild<QRadioButton*>(QStringLiteral("quantifFormatBut"))
                : win->findChild<QRadioButton*>(QStringLiteral("visuFormatBut")))
            ->click();
        select(win, f.key);
        win->findChild<QxtSpanSlider*>(QStringLiteral("_spanSlider"))->setSpan(0, frames - 1);
        qv::test::TempDir out;
        qv::test::ScriptedDialogs dialogs;
        answerChooser(dialogs, *f.output ? out.filePath(QString::fromLatin1(f.output)) : out.path());
        dialogs.answerBox(QMessageBox::Ok);
        bool closed = false;
        qv::test::ProgressProbe user([&](QProgressDialog&) {
            qv::test::closeAsWindowManager(*other);
            QElapsedTimer t;
            t.start();
            while (other && other->isVisible() && t.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            closed = !other || !other->isVisible();
        });
        win->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        ASSERT_TRUE(waitFor([&] { return dialogs.pendingSteps() == 0; }));
        user.stop();
        ASSERT_TRUE(user.seen()) << user.describe();
        EXPECT_TRUE(closed) << "the other player was held by the export";
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Information) << dialogs.boxes()[0].text.toStdString();
        const QString written = out.filePath(QString::fromLatin1(f.written));
        if (QByteArray(f.key) == "MP4")
            EXPECT_EQ(qv::mediaouttest::decodeVideo(written).frames.size(), std::size_t(frames));
        else if (QByteArray(f.key) == "PNG")
            EXPECT_EQ(QDir(written).entryList(QDir::Files).size(), frames);
        else
            EXPECT_EQ(qv::ImageReader(written).nbFrames(), unsigned(frames));
        delete other;
        exporting.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Set in the run of a test on a desktop of its own, under a window manager.
constexpr const char* kManagedDesktop = "QV_CLIPEXPORT_MANAGED_DESKTOP";

// The export window moved to the top of the screen opens its folder chooser and its file
// chooser over it, frame and title bar within the screen's available area: the choosers were
// centred over the window with their client area where Qt meant their frame to be, and a
// window near the top left their title bars above the screen. A user's run, through Qt's own
// dialog service, on a desktop of its own under openbox.
TEST_F(ExportInPlayer, TheChoosersOpenWithinTheScreenUnderAWindowManager)
{
    if (!std::getenv(kManagedDesktop)) {
        if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "xvfb-run or openbox missing (scripts/install-deps.sh installs them)";
        // This very test again, on an X server of its own with a window manager.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QString::fromLatin1(kManagedDesktop), QStringLiteral("1"));
        const qv::test::TestRun run = qv::test::runThisTestAgain(
            env, {QStringLiteral("xvfb-run"), QStringLiteral("-a"), QStringLiteral("-s"),
                  QStringLiteral("-screen 0 1280x1024x24"), QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("openbox --sm-disable >/dev/null 2>&1 & exec \"$0\" \"$@\"")});
        ASSERT_TRUE(run.finished) << run.output.toStdString();
        EXPECT_TRUE(run.passed) << run.output.toStdString();
        return;
    }

    // The window manager frames windows.
    QWidget probe;
    probe.resize(200, 100);
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.frameGeometry() != probe.geometry(); }, 20000))
        << "no window manager frames windows";
    probe.hide();

    const qv::test::ScopedEnv attended("QV_NONINTERACTIVE", QStringLiteral("0")); // Qt's own service shows them
    auto p = openRamps();
    ASSERT_TRUE(p);
    focus(*p);
    button("clipexport")->click();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isVisible() && w->frameGeometry() != w->geometry(); }, 20000));
    const QRect available = w->screen()->availableGeometry();
    w->move(available.topLeft()); // the frame's corner, once framed
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->frameGeometry().topLeft() == available.topLeft(); }, 20000))
        << qPrintable(QStringLiteral("%1,%2").arg(w->frameGeometry().x()).arg(w->frameGeometry().y()));

    struct Case
    {
        const char* name;
        bool singleFrame; // one image: the file chooser; a range: the folder chooser
    };
    for (const Case& c : {Case {"folder chooser", false}, Case {"file chooser", true}}) {
        SCOPED_TRACE(c.name);
        w->findChild<QCheckBox*>(QStringLiteral("singleFrameBox"))->setChecked(c.singleFrame);
        select(w, "PNG");
        // Once the chooser is framed: where its frame is; then it is closed as a user would.
        QRect shown;
        bool framed = false;
        QTimer look;
        look.setInterval(20);
        QElapsedTimer since;
        since.start();
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* chooser = qobject_cast<QFileDialog*>(top);
                if (!chooser || !chooser->isVisible())
                    continue;
                framed = chooser->frameGeometry() != chooser->geometry();
                if (framed || since.elapsed() > 20000) {
                    shown = chooser->frameGeometry();
                    look.stop();
                    chooser->reject();
                }
            }
        });
        look.start();
        w->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        look.stop();
        ASSERT_TRUE(shown.isValid()) << "no chooser showed";
        EXPECT_TRUE(framed);
        EXPECT_TRUE(available.contains(shown))
            << qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5,%6 %7x%8")
                              .arg(shown.x())
                              .arg(shown.y())
                              .arg(shown.width())
                              .arg(shown.height())
                              .arg(available.x())
                              .arg(available.y())
                              .arg(available.width())
                              .arg(available.height()));
    }
}

} // namespace clipexportgl
