// The export and snapshot plug-ins in the player: what they write is the viewer's grab with
// the logo.
#include "playerplugintest.h"
#include "videodecode.h"

#include <libmediaout/qvqimageextractor.h>
#include <libqxtbuild/qxtspanslider.h>

#include <scripteddialogs.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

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
        dialogs.answerDialog([&](QDialog& d) {
            static_cast<QFileDialog&>(d).selectFile(out);
            return int(QDialog::Accepted);
        });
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
    dialogs.answerDialog([&](QDialog& d) {
        static_cast<QFileDialog&>(d).selectFile(video);
        return int(QDialog::Accepted);
    });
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

} // namespace clipexportgl
