// The mosaicing launcher on a fake host: the checks that refuse a movie, the probe file it
// writes, and the wizard it opens on a movie fit for mosaicing.
#include <plugaftermerge.h>
#include <pluginguiaftermerge.h>

#include <libaddonapi/configtoolbutton.h>
#include <libtilemergeui/wmosaicingafterwizard.h>

#include <plugintestsupport.h>
#include <qstringprint.h>
#include <readonlyfolder.h>
#include <scenemovie.h>
#include <scripteddialogs.h>
#include <testenv.h>
#include <testmovie.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

namespace aftermergetest {

// Stands in for the viewer: it answers the mosaicing query from a flag the test sets, records the
// movies it is asked to open and lends a plain widget as the player window, so that no real player
// is needed.
class MosaicHost : public qv::test::FakeHost
{
public:
    bool isMosaicingEnabled() override { return mosaicing; }
    bool openMovieFile(const QString& path) override
    {
        // Only the path is kept and success reported, so a mosaic path sent through the wizard's
        // signal need not exist on disk.
        opened.push_back(path);
        return true;
    }
    QWidget* playerWidget() override { return &player; }

    // True from the start, so a test that leaves it alone gets past the miniprobe check.
    bool mosaicing = true;
    std::vector<QString> opened;
    QWidget player;
};

using MountedAfterMerge = qv::test::Mounted<qv::PlugAfterMerge, qv::PluginGuiAfterMerge, MosaicHost>;

// A small probe movie: fibres on a hexagonal lattice, the bundle box set, gaps between cores.
QString probeMovie(const QString& path, int frames)
{
    // Callers vary only the path and the frame count: one frame is refused as too few, two or
    // three are enough for the wizard to open.
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 48;
    spec.pitch = 4.5;
    spec.coreRadius = 0.35;
    spec.noise = 6.0;
    spec.frames = qv::test::sceneTranslations(frames, 3.0, 1.5);
    return qv::test::writeSceneMovie(spec, path).path;
}

// Mounts the plug-in, its button and the fake host afresh for each test; press() drives them
// through the button's click.
class AfterMerge : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mount holds a QWidget, which Qt allows only once the application object exists.
        qv::test::ensureGuiApplication();
        m = std::make_unique<MountedAfterMerge>();
    }
    void TearDown() override
    {
        // The plug-in's destructor leaves the wizard alone, so one still open is deleted here
        // while plug-in, button and host are all alive.
        if (m->plugin->wizard())
            delete m->plugin->wizard();
    }
    // Presses the button on the movie at path, answering the refusal box when one is
    // expected; returns what was shown.
    std::vector<qv::test::ScriptedDialogs::Shown> press(const QString& path, bool refusal = true)
    {
        // The path has to be in place first: the click runs toggled, activate() and the movie
        // checks before it returns.
        m->host.moviePath = path;
        qv::test::ScriptedDialogs dialogs;
        if (refusal)
            dialogs.answerBox(QMessageBox::Ok);
        m->gui->button()->click();
        return dialogs.shown();
    }
    bool refused() const
    {
        // A click checks the button before the plug-in has judged the movie, so a refusal has to
        // undo that too, not just leave the wizard unopened.
        return !m->plugin->isActivated() && !m->gui->button()->isChecked() && !m->plugin->wizard();
    }

    // Members are destroyed in reverse order: the mount goes first, then the temporary folder its
    // movie lies in.
    qv::test::WritableFolders folders;
    qv::test::TempDir dir;
    std::unique_ptr<MountedAfterMerge> m;
};

// Each case breaks one or two conditions and expects the box of the earliest check that fails,
// which pins down the order of the checks as well as their texts.
TEST_F(AfterMerge, RefusesMoviesThatCannotBeMosaiced)
{
    const QString good = probeMovie(dir.filePath(QStringLiteral("sweep.zrv")), 3);
    const QString single = probeMovie(dir.filePath(QStringLiteral("single.zrv")), 1);
    // Two frames pass the frame count, so this movie fails only for its lack of fibre positions.
    std::vector<std::int16_t> plain(32 * 32, 900);
    const QString bare = qv::test::TestMovie(32, 32).pixType(QV_SHORT).frame(plain).frame(plain).write(
        dir.filePath(QStringLiteral("bare.zrv")));
    const QString broken = dir.filePath(QStringLiteral("broken.zrv"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a movie at all");
    }
    // A movie path of exactly 250 characters, and one of 251.
    auto padded = [&](int length) {
        const QString folder = dir.filePath(QStringLiteral("long"));
        QDir().mkpath(folder);
        // The 1 is the slash and the 4 is ".zrv": with a folder path of 40 characters, 250 leaves
        // 205 letters, and 40 + 1 + 205 + 4 = 250.
        const int nameLength = length - folder.length() - 1 - 4;
        const QString path = folder + QLatin1Char('/') + QString(nameLength, QLatin1Char('m')) + QStringLiteral(".zrv");
        EXPECT_EQ(path.length(), length);
        // A copy of the good movie at both lengths, so that nothing but the length can refuse the
        // longer one.
        QFile::copy(good, path);
        return path;
    };
    const QString at250 = padded(250), at251 = padded(251);

    const QString impossible = QStringLiteral("Mosaicing Impossible");
    const struct
    {
        QString path;
        bool mosaicing;
        bool informative;
        QString title, text, informativeText;
    } cases[] = {
        {at251, true, false, impossible,
         QStringLiteral("Cannot compute mosaic on movie %1.\n\nThe file name is too long. Please rename the file.").arg(at251),
         QString()},
        // 250 characters pass the length test: the later checks run.
        {at250, false, true, impossible,
         QStringLiteral("Cannot compute mosaic on movie %1.").arg(QFileInfo(at250).fileName()),
         QStringLiteral("The miniprobe is not adapted to mosaicing.")},
        {broken, true, false, QStringLiteral("Mosaicing Failed"),
         QStringLiteral("Mosaicing failed. Cannot read movie broken.zrv. Error: "), QString()},
        {single, true, true, impossible, QStringLiteral("Cannot compute mosaic on movie single.zrv."),
         QStringLiteral("The movie does not contain enough frame.")},
        {bare, true, true, impossible, QStringLiteral("Cannot compute mosaic on movie bare.zrv."),
         QStringLiteral("The movie does not contain any fiber position information.")},
        // The frame count is tested before the fibres, the fibres before the probe.
        {single, false, true, impossible, QStringLiteral("Cannot compute mosaic on movie single.zrv."),
         QStringLiteral("The movie does not contain enough frame.")},
        {good, false, true, impossible, QStringLiteral("Cannot compute mosaic on movie sweep.zrv."),
         QStringLiteral("The miniprobe is not adapted to mosaicing.")},
    };
    // The cases share one mounted plug-in: each refusal has to leave it off and the button up, or
    // the next click would switch off instead of on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.right(40).toStdString());
        m->host.mosaicing = c.mosaicing;
        const auto shown = press(c.path);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].icon, QMessageBox::Warning);
        EXPECT_EQ(shown[0].title, c.title);
        // The reader's own error message follows "Error: ", so only the start of this text is
        // compared.
        if (c.title == QStringLiteral("Mosaicing Failed"))
            EXPECT_TRUE(shown[0].text.startsWith(c.text)) << shown[0].text.toStdString();
        else
            EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].informative, c.informativeText);
        EXPECT_TRUE(refused());
        // Holds for refusals that come after the write test too: the probe file must not outlast
        // the check.
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(c.path).path() + QStringLiteral("/.checkPermission")));
    }
}

TEST_F(AfterMerge, ReadOnlyFolderIsRefusedBeforeTheMovieIsRead)
{
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QDir().mkpath(folder);
    // Not a movie: reading it would give another box.
    const QString path = folder + QStringLiteral("/locked.zrv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("unread");
    }
    // Made read-only after the movie file is written, since the folder is to accept no new file
    // from here on.
    qv::test::ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.isEffective());
    const auto shown = press(path);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Mosaicing Impossible"));
    EXPECT_EQ(shown[0].text, QStringLiteral("Cannot write mosaic in directory %1.\nCheck permission.\nIf you can't "
                                            "change directory permission, copy the zrv file in your home.")
                                 .arg(folder));
    EXPECT_TRUE(refused());
    // Hidden is needed in the filter: a probe file left behind begins with a dot and would
    // otherwise go unseen.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("locked.zrv")});
}

TEST_F(AfterMerge, AnExistingProbeNameIsLeftAlone)
{
    const QString good = probeMovie(dir.filePath(QStringLiteral("sweep.zrv")), 2);
    const QString probe = dir.filePath(QStringLiteral(".checkPermission"));
    const QByteArray content("someone else's file\n");
    {
        QFile f(probe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // The write test passes on the folder, the probe name is untouched.
    m->host.mosaicing = false;
    const auto shown = press(good);
    ASSERT_EQ(shown.size(), 1u);
    // The miniprobe is judged after the folder, so this box shows that the write test passed
    // although its probe name was taken.
    EXPECT_EQ(shown[0].informative, QStringLiteral("The miniprobe is not adapted to mosaicing."));
    QFile f(probe);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
    f.close();

    // A link by that name is not followed: its target is neither created nor removed.
    ASSERT_TRUE(QFile::remove(probe));
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    // The target does not exist, so the link dangles: an ordinary create through it would make
    // "elsewhere" appear, whereas an exclusive one fails on the link itself.
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(probe).constData()), 0);
    EXPECT_TRUE(qv::afterMergeFolderIsWritable(dir.path()));
    EXPECT_FALSE(QFileInfo::exists(target));
    // QFileInfo::exists() follows a link and is false for a dangling one, so the link's own
    // survival is tested with isSymLink().
    EXPECT_TRUE(QFileInfo(probe).isSymLink());

    // Only the probe's own file is ever removed, and nothing is left behind.
    ASSERT_TRUE(QFile::remove(probe));
    // Listed before and after, hidden entries included, to catch a leftover probe or temporary
    // file under whatever name.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_TRUE(qv::afterMergeFolderIsWritable(dir.path()));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);

    // With the name taken, a read-only folder still fails the test.
    {
        QFile g(probe);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    }
    qv::test::ReadOnlyFolder readOnly(dir.path());
    ASSERT_TRUE(readOnly.isEffective());
    // A taken name says nothing about permission. The answer has to come from the temporary file,
    // which cannot be created here, so a taken name must not count as writable.
    EXPECT_FALSE(qv::afterMergeFolderIsWritable(dir.path()));
    EXPECT_TRUE(QFileInfo::exists(probe));
}

TEST_F(AfterMerge, OpensTheWizardAndTheMosaicsItReports)
{
    const QString good = probeMovie(dir.filePath(QStringLiteral("sweep.zrv")), 3);
    // Gives the plug-in something to stop; the stopPlaying call is checked below.
    m->host.playing = true;
    EXPECT_TRUE(press(good, false).empty());
    qv::WMosaicingAfterWizard* wizard = m->plugin->wizard();
    ASSERT_NE(wizard, nullptr);
    EXPECT_TRUE(m->plugin->isActivated());
    EXPECT_TRUE(m->gui->button()->isChecked());
    EXPECT_TRUE(m->host.called("stopPlaying"));
    EXPECT_EQ(wizard->windowTitle(), QStringLiteral("Mosaicing Tool - Movie: sweep.zrv"));
    EXPECT_EQ(wizard->parentWidget(), &m->host.player);
    // With this attribute close() also schedules the wizard's deletion, after which the plug-in's
    // QPointer reads null.
    EXPECT_TRUE(wizard->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(wizard->size(), QSize(1000, 700));
    // An open but idle wizard does not hold the viewer; only a running task does.
    EXPECT_TRUE(m->plugin->isViewerClosable());

    // Each reported mosaic opens in the player and the host hears of the file.
    const QString mosaic = dir.filePath(QStringLiteral("sweep_mosaic/sweep_mosaic.zrv"));
    // Emitted by hand in place of a mosaicing run; the host's records are read straight after, so
    // the slots must run within the emit.
    emit wizard->mosaicComputed(mosaic);
    EXPECT_EQ(m->host.opened, std::vector<QString> {mosaic});
    EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {mosaic});
    emit wizard->notifyFileSystemModification(dir.path());
    EXPECT_EQ(m->host.notifiedFiles.back(), dir.path());

    // Pressing again asks; No keeps the wizard and the button.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::No);
        // The click has already unchecked the button when the question comes, so No must check it
        // again as well as keep the wizard.
        m->gui->button()->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Mosaicing is running"));
        EXPECT_EQ(dialogs.boxes()[0].text,
                  QStringLiteral("Mosaicing is running. Do you really want to cancel mosaicing?"));
    }
    EXPECT_EQ(m->plugin->wizard(), wizard);
    EXPECT_TRUE(m->gui->button()->isChecked());

    // Yes closes it; once destroyed the plug-in is off.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes);
        m->gui->button()->click();
    }
    // Deletion on close is posted as a DeferredDelete event, and no event loop runs here to
    // deliver it; without this line the wizard would still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m->plugin->wizard(), nullptr);
    EXPECT_FALSE(m->plugin->isActivated());
    EXPECT_FALSE(m->gui->button()->isChecked());
}

TEST_F(AfterMerge, ClosingTheMovieOrTheWizardSwitchesOff)
{
    const QString good = probeMovie(dir.filePath(QStringLiteral("sweep.zrv")), 2);
    EXPECT_TRUE(press(good, false).empty());
    ASSERT_NE(m->plugin->wizard(), nullptr);
    // closeMovie() is called by hand next, so the subscription through which the host would call
    // it is checked separately.
    EXPECT_TRUE(m->host.subscribed(m->plugin.get(), qv::PCB_CLOSEMOVIE));
    m->plugin->closeMovie();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m->plugin->wizard(), nullptr);
    EXPECT_FALSE(m->gui->button()->isChecked());

    // A second press on the same plug-in: closing the movie must leave it ready to open a new
    // wizard.
    EXPECT_TRUE(press(good, false).empty());
    ASSERT_NE(m->plugin->wizard(), nullptr);
    // Now the window itself is closed, without the button; its destruction has to switch the
    // plug-in off and raise the button.
    m->plugin->wizard()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m->plugin->isActivated());
    EXPECT_FALSE(m->gui->button()->isChecked());
}

} // namespace aftermergetest
