// The snapshot plug-in on a fake host whose viewer shows each frame in its own colour.
#include <pluginguisnapshot.h>
#include <plugsnapshot.h>

#include <libmediaout/qvqimageextractor.h>

#include <fibrepicture.h>
#include <filesizelimit.h>
#include <plugintestsupport.h>
#include <qstringprint.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QToolButton>
#include <gtest/gtest.h>

namespace snapshottest {

class ColourHost : public qv::test::FakeHost
{
public:
    QImage grabViewerImage(qv::GrabViewerType) override
    {
        calls.push_back("grabViewerImage");
        if (!picture.isNull())
            return picture;
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(qRgb(10 * currentFrame % 256, 100, 200));
        return image;
    }
    QImage picture; // shown instead of the coloured frames when set
};

using MountedSnapshot = qv::test::Mounted<qv::PlugSnapshot, qv::PluginGuiSnapshot, ColourHost>;

class Snapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        m = std::make_unique<MountedSnapshot>();
    }
    // Clicks the button, answering the chooser with `answer` (empty: cancel) and the box after
    // it; returns the proposal.
    QString click(const QString& answer, QMessageBox::StandardButton box = QMessageBox::Ok)
    {
        qv::test::ScriptedDialogs dialogs;
        QString proposal;
        dialogs.answerDialog([&](QDialog& d) {
            auto& f = static_cast<QFileDialog&>(d);
            proposal = f.selectedFiles().value(0);
            if (answer.isEmpty())
                return int(QDialog::Rejected);
            f.selectFile(answer);
            return int(QDialog::Accepted);
        });
        if (!answer.isEmpty())
            dialogs.answerBox(box);
        m->gui->button()->click();
        boxes = dialogs.boxes();
        return proposal;
    }

    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    std::unique_ptr<MountedSnapshot> m;
    std::vector<qv::test::ScriptedDialogs::Shown> boxes;
};

TEST_F(Snapshot, ProposalsFromTheMovieNameAndFrame)
{
    const struct
    {
        const char* movie;
        int index;
        unsigned count;
        const char* proposal;
    } cases[] = {
        {"a.zrv", 0, 9, "a_f1.png"}, {"a.zrv", 9, 10, "a_f10.png"},         {"a.zrv", 0, 10, "a_f01.png"},
        {"A.ZRV", 0, 5, "A_f1.png"}, {"case.zrv", 6, 120, "case_f007.png"}, {"a\\b.zrv", 0, 5, ""},
    };
    for (const auto& c : cases) {
        m->host.moviePath = dir.filePath(QString::fromLatin1(c.movie));
        m->host.currentFrame = c.index;
        m->host.nbFrames = c.count;
        const QString expected = *c.proposal ? dir.filePath(QString::fromLatin1(c.proposal)) : dir.path();
        EXPECT_EQ(click(QString()), expected) << c.movie;
    }
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("PNG"));
}

TEST_F(Snapshot, SavesTheFrameShownAtTheClickAndRemembersTheType)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 20;
    m->host.currentFrame = 3;
    const QString out = dir.filePath(QStringLiteral("shot.jpg"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerDialog([&](QDialog& d) {
        m->host.currentFrame = 12; // the player moves on while the dialog is open
        auto& f = static_cast<QFileDialog&>(d);
        f.selectNameFilter(QStringLiteral("JPEG"));
        f.selectFile(out);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox(QMessageBox::Ok);
    m->gui->button()->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving done"));
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("File shot.jpg saved."));
    EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {out});
    EXPECT_TRUE(m->host.called("stopPlaying"));
    QImage expected(40, 30, QImage::Format_RGB32);
    expected.fill(qRgb(30, 100, 200));
    qv::QvQImageExtractor::drawBrxLogo(expected);
    const QImage saved = QImage(out).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(saved.size(), expected.size());
    EXPECT_NEAR(qRed(saved.pixel(30, 5)), 30, 4); // frame 3's colour, not frame 12's
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("JPEG"));

    // The next proposal follows the remembered type, also for a new plug-in object.
    EXPECT_EQ(click(QString()), dir.filePath(QStringLiteral("seq_f13.jpeg")));
    m = std::make_unique<MountedSnapshot>();
    EXPECT_EQ(m->plugin->fileType(), QStringLiteral("JPEG"));
}

TEST_F(Snapshot, FailuresCancelsAndTheMovieItself)
{
    // A failed save says so and still remembers the type.
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    click(dir.filePath(QStringLiteral("missing/shot.png")));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Saving failed"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot create file shot.png: check permission."));
    EXPECT_TRUE(m->host.notifiedFiles.empty());

    // A movie not named ".zrv" is proposed as its own snapshot: refused, asked again.
    const QString movie = dir.filePath(QStringLiteral("movie.png"));
    {
        QFile f(movie);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a movie that happens to end in .png");
    }
    m->host.moviePath = movie;
    qv::test::ScriptedDialogs dialogs;
    QString proposal;
    dialogs.answerDialog([&](QDialog& d) {
        proposal = static_cast<QFileDialog&>(d).selectedFiles().value(0);
        static_cast<QFileDialog&>(d).selectFile(proposal);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox(QMessageBox::Ok);
    dialogs.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    m->gui->button()->click();
    EXPECT_EQ(proposal, movie);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Bad file name"));
    QFile f(movie);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("a movie that happens to end in .png"));
    EXPECT_TRUE(m->host.notifiedFiles.empty());
}

// A cut write or a folder that takes no file: "Saving failed", the old picture byte for byte.
TEST_F(Snapshot, AFailedSaveKeepsTheOldPicture)
{
    m->host.moviePath = dir.filePath(QStringLiteral("seq.zrv"));
    m->host.nbFrames = 2;
    m->host.picture = qv::test::fibrePicture();
    const QString folder = dir.filePath(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray old = "an older snapshot";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* type : {"BMP", "JPEG", "PNG"}) {
            SCOPED_TRACE(std::string(failure) + " " + type);
            const QString out = QDir(folder).filePath(QStringLiteral("shot.") + QString::fromLatin1(type).toLower());
            {
                QFile f(out);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
            }
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerDialog([&](QDialog& d) {
                auto& f = static_cast<QFileDialog&>(d);
                f.selectNameFilter(QString::fromLatin1(type));
                f.selectFile(out);
                return int(QDialog::Accepted);
            });
            dialogs.answerBox(QMessageBox::Ok);
            if (QByteArray(failure) == "size limit") {
                const qv::test::FileSizeLimit limit(1024);
                m->gui->button()->click();
            } else {
                const qv::test::ReadOnlyFolder readOnly(folder);
                ASSERT_TRUE(readOnly.isEffective());
                m->gui->button()->click();
            }
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving failed"));
            QFile f(out);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
            EXPECT_TRUE(m->host.notifiedFiles.empty());
            f.close();
            QFile::remove(out);
        }
    }
}

} // namespace snapshottest
