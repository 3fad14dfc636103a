/*
 * Runs the preference managers' start-up and exit steps against temporary folders and checks the
 * result, the message boxes, the loaded values and the files left behind. The fixture writes a
 * read-only configuration tree and names the user; a test then points the environment at its
 * folders, makes a variant and runs it under ScriptedDialogs. The configuration manager and the
 * logged user are process-wide singletons, so they are reset around each fixture test and between
 * the runs of a table.
 */
#include <libsettingspanel/kqviewerpreferencemanager.h>
#include <libsettingspanel/prodviewerpreferencemanager.h>
#include <libsettingspanel/scopedeskpreferencemanager.h>
#include <libsettingspanel/userconfpath.h>

#include <libsettings/configmgr.h>
#include <libuseraccess/useraccess.h>

#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <itkMultiThreaderBase.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <functional>
#include <memory>

namespace {

enum class Variant
{
    Scopedesk,
    KQ,
    Prod
};

std::unique_ptr<qv::ViewerPreferenceManager> make(Variant v)
{
    switch (v) {
    case Variant::KQ: return std::make_unique<qv::KQViewerPreferenceManager>();
    case Variant::Prod: return std::make_unique<qv::ProdViewerPreferenceManager>();
    case Variant::Scopedesk: break;
    }
    return std::make_unique<qv::ScopedeskPreferenceManager>();
}

// Creates the missing parent folders first. ASSERT_TRUE makes the enclosing function return, so it
// needs a void one, and on a failed open it ends this helper alone; the calling test goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Builds the text of a one-section file: the section's element directly inside the configuration
// root. Starting from a QByteArray makes the following + operators join text instead of adding
// pointers.
QByteArray section(const char* name, const char* body)
{
    return QByteArray("<configuration><") + name + ">" + body + "</" + name + "></configuration>";
}

// Every file below WRITE, relative to it, sorted.
QStringList writableTree(const QString& write)
{
    QStringList out;
    QDirIterator it(write, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(write).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A read-only folder written in code, each section with a value that tells its file
// apart from the built-in defaults; a writable folder; the logged user's name.
class PreferencesTest : public ::testing::Test
{
public:
    // Runs before each test and again for each row of StartUpCases, so it rewrites the whole
    // read-only tree: a row may have deleted or broken one of these files.
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        const QString etc = read.path() + QStringLiteral("/etc/config");
        writeFile(etc + QStringLiteral("/qvmain.xml"), section("main", "<viewer_user_roles>dev</viewer_user_roles>"));
        writeFile(etc + QStringLiteral("/plugins/rendertoggle/rendertoggle.xml"),
                  section("rendertoggle", "<mosaic_enabled>true</mosaic_enabled>"));
        writeFile(etc + QStringLiteral("/qvimageviewer.xml"), section("image_viewer", "<zoom_step>0.5</zoom_step>"));
        // The two automatic LUT files differ in lutmin, 7 against 9, so the loaded number tells
        // which file a variant read.
        writeFile(etc + QStringLiteral("/qvlumautosova.xml"), section("lumauto", "<lut><lutmin>7</lutmin></lut>"));
        writeFile(etc + QStringLiteral("/qvlumautolumora.xml"), section("lumauto", "<lut><lutmin>9</lutmin></lut>"));
        writeFile(etc + QStringLiteral("/qvmodelpref.xml"), section("user_pref", ""));
        writeFile(etc + QStringLiteral("/proddefaultpref.xml"), section("user_pref", ""));
        config()->resetAll();
        setUser(QStringLiteral("alice"));
    }
    void TearDown() override
    {
        config()->resetAll();
        setUser(QString());
    }

    static qv::ConfigMgr* config() { return qv::SimpleSingleton<qv::ConfigMgr>::instance(); }
    static void setUser(const QString& name)
    {
        qv::SimpleSingleton<qv::UserAccess>::instance()->loggedUser()->name(name);
    }
    QString etc(const char* file) const { return read.path() + QStringLiteral("/etc/config/") + QLatin1String(file); }
    // A subfolder that SetUp() does not create: start-up has to make it, and whatever appears
    // beside it in the temporary folder can be noticed.
    QString writePath() const { return write.path() + QStringLiteral("/w"); }

    qv::test::TempDir read;
    qv::test::TempDir write;
};

// What one start-up run shows: the result, the boxes, and which later steps ran.
struct Outcome
{
    bool result;
    std::vector<qv::test::ScriptedDialogs::Shown> boxes;
    bool viewerLoaded; // "image_viewer" came from its file
    int lutmin;
};

// Queues one Ok answer per expected box before the run, since the boxes open inside
// initPreferences(). The values read afterwards come from the shared configuration manager, so
// they outlive the local manager object.
Outcome start(Variant v, int expectedBoxes)
{
    qv::test::ScriptedDialogs dialogs;
    for (int i = 0; i < expectedBoxes; ++i)
        dialogs.answerBox(QMessageBox::Ok);
    auto manager = make(v);
    Outcome out;
    out.result = manager->initPreferences();
    out.boxes = dialogs.boxes();
    qv::ConfigMgr* config = qv::SimpleSingleton<qv::ConfigMgr>::instance();
    // 0.5 is exact in binary, so comparing floats with == is reliable; the fixture's file holds
    // this value.
    out.viewerLoaded = config->imageViewer.zoomStep() == 0.5f;
    out.lutmin = config->lumAuto.lut.lutMin();
    return out;
}

TEST_F(PreferencesTest, StartUpCases)
{
    struct Case
    {
        const char* name;
        Variant variant;
        QString user;
        std::function<void(PreferencesTest&)> prepare; // after the environment is set
        bool result;
        QString boxCode;  // the one box's code word; empty: no box
        QString boxText;  // text the box holds ("%W" = writable folder)
        QStringList tree; // the writable folder afterwards
        int lutmin;
    };
    // A plain file in the place of the writable folder makes it impossible to create userconf/
    // below it, so the user step has to fail.
    const auto plainWrite = [](PreferencesTest& t) { writeFile(t.writePath(), "not a folder"); };
    // Failing rows expect lutmin 0, because the first failing step stops the chain before
    // "lumauto". The KQ row that breaks qvmodelpref.xml still succeeds, which shows that this
    // variant takes no defaults from it. The code word tells the variants' refusals apart:
    // SOVAPREF_CFG_DIR_USER_PREF for Scopedesk, PREF_CFG_USER_PREF for KQ. A refused name shows
    // its path unresolved: "../x" gives "%W/userconf/../x/".
    const Case cases[] = {
        {"first start",
         Variant::Scopedesk,
         QStringLiteral("alice"),
         nullptr,
         true,
         QString(),
         QString(),
         {QStringLiteral("userconf"), QStringLiteral("userconf/alice"), QStringLiteral("userconf/alice/pref.xml")},
         7},
        {"missing qvmain.xml",
         Variant::Scopedesk,
         QStringLiteral("alice"),
         [](PreferencesTest& t) { QFile::remove(t.etc("qvmain.xml")); },
         false,
         QStringLiteral("CONFIG_FILE_OPEN"),
         QString(),
         {},
         0},
        {"malformed qvmain.xml",
         Variant::Scopedesk,
         QStringLiteral("alice"),
         [](PreferencesTest& t) { writeFile(t.etc("qvmain.xml"), "<configuration><main>"); },
         false,
         QStringLiteral("CONFIG_FILE_PARSE"),
         QString(),
         {},
         0},
        {"writable folder a plain file",
         Variant::Scopedesk,
         QStringLiteral("alice"),
         plainWrite,
         false,
         QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"),
         QStringLiteral("Directory %W/userconf/alice/ unknown."),
         {},
         0},
        {"KQ, plain file",
         Variant::KQ,
         QStringLiteral("alice"),
         plainWrite,
         false,
         QStringLiteral("PREF_CFG_USER_PREF"),
         QStringLiteral("Directory %W/userconf/alice/ unknown."),
         {},
         0},
        {"KQ without pref.xml, no defaults file read",
         Variant::KQ,
         QStringLiteral("bob"),
         [](PreferencesTest& t) { writeFile(t.etc("qvmodelpref.xml"), "broken"); },
         true,
         QString(),
         QString(),
         {QStringLiteral("userconf"), QStringLiteral("userconf/bob"), QStringLiteral("userconf/bob/pref.xml")},
         9},
        {"Prod without prefprod.xml",
         Variant::Prod,
         QStringLiteral("alice"),
         nullptr,
         true,
         QString(),
         QString(),
         {QStringLiteral("userconf"), QStringLiteral("userconf/pref.xml")},
         9},
        {"nobody logged in",
         Variant::Scopedesk,
         QString(),
         nullptr,
         true,
         QString(),
         QString(),
         {QStringLiteral("userconf"), QStringLiteral("userconf/pref.xml")},
         7},
        {"name ../x",
         Variant::Scopedesk,
         QStringLiteral("../x"),
         nullptr,
         false,
         QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"),
         QStringLiteral("Directory %W/userconf/../x/ unknown."),
         {},
         0},
        {"name a/b",
         Variant::Scopedesk,
         QStringLiteral("a/b"),
         nullptr,
         false,
         QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"),
         QStringLiteral("Directory %W/userconf/a/b/ unknown."),
         {},
         0},
        {"name ..",
         Variant::Scopedesk,
         QStringLiteral(".."),
         nullptr,
         false,
         QStringLiteral("SOVAPREF_CFG_DIR_USER_PREF"),
         QStringLiteral("Directory %W/userconf/../ unknown."),
         {},
         0},
        {"name .. with KQ",
         Variant::KQ,
         QStringLiteral(".."),
         nullptr,
         false,
         QStringLiteral("PREF_CFG_USER_PREF"),
         QStringLiteral("Directory %W/userconf/../ unknown."),
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
        qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
        // The row before may have left either a folder or a plain file here; removeRecursively()
        // clears the one and remove() the other.
        QDir(writePath()).removeRecursively();
        QFile::remove(writePath());
        // The order matters: SetUp() names the user alice and writes intact files, so the row's
        // own user and its prepare step must follow.
        SetUp();
        setUser(c.user);
        if (c.prepare)
            c.prepare(*this);
        // Taken after prepare, so it holds what the row itself put there; a plain file or a
        // missing folder counts as an empty list.
        const QStringList before = QFileInfo(writePath()).isDir() ? writableTree(writePath()) : QStringList();

        const Outcome out = start(c.variant, c.boxCode.isEmpty() ? 0 : 1);
        EXPECT_EQ(out.result, c.result);
        ASSERT_EQ(out.boxes.size(), c.boxCode.isEmpty() ? 0u : 1u);
        if (!c.boxCode.isEmpty()) {
            EXPECT_TRUE(out.boxes[0].text.contains(QStringLiteral("Code: ") + c.boxCode))
                << out.boxes[0].text.toStdString();
            QString text = c.boxText;
            text.replace(QStringLiteral("%W"), writePath());
            EXPECT_TRUE(out.boxes[0].text.contains(text)) << out.boxes[0].text.toStdString();
        }
        // A failed start runs no later step.
        EXPECT_EQ(out.viewerLoaded, c.result);
        EXPECT_EQ(out.lutmin, c.lutmin);
        // A successful run must leave exactly the listed entries, a failed one what was there
        // before. Without a folder there is nothing to compare, as after a refused name, which is
        // rejected before anything is created.
        if (QFileInfo(writePath()).isDir()) {
            EXPECT_EQ(writableTree(writePath()), c.result ? c.tree : before);
        }
        // Nothing appears beside the writable folder.
        const QStringList beside = QDir(write.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        EXPECT_TRUE(beside.isEmpty() || beside == QStringList {QStringLiteral("w")}) << beside.join(',').toStdString();
        // With a refused name, saving at exit touches nothing either.
        if (!qv::UserConfPath::isUsableName(c.user)) {
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerBox(QMessageBox::Ok);
            // A new manager has read no preferences, so _saveUserPref() falls back to the logged
            // user's name, which is still the refused one, and reports it in the one box answered
            // here.
            make(c.variant)->savePreferences();
            EXPECT_EQ(writableTree(writePath()), before);
        }
        TearDown();
    }
}

// Follows a truncated pref.xml through two starts: the first warns, loads the model defaults and
// writes them over the file, the second finds a file that loads and shows no box.
TEST_F(PreferencesTest, CorruptedPrefFileWarnsOnceAndIsRewrittenFromTheModel)
{
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    const QString pref = writePath() + QStringLiteral("/userconf/alice/pref.xml");
    writeFile(pref, "<configuration><user_pref>");

    // One box and still a true result: the failed load is caught inside the step, so the later
    // ones run and lutmin arrives at 7.
    const Outcome first = start(Variant::Scopedesk, 1);
    EXPECT_TRUE(first.result);
    ASSERT_EQ(first.boxes.size(), 1u);
    EXPECT_EQ(first.boxes[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(first.boxes[0].text.startsWith(
        QStringLiteral("Your personal preferences have been lost. They will be restored to default.\n")));
    EXPECT_TRUE(first.boxes[0].text.contains(QStringLiteral("Code: PREF_FILE_CORRUPTED")));
    EXPECT_TRUE(first.viewerLoaded);
    EXPECT_EQ(first.lutmin, 7);
    qv::ConfigMgr check;
    EXPECT_NO_THROW(check.load(QStringLiteral("user_pref"), pref));

    const Outcome second = start(Variant::Scopedesk, 0);
    EXPECT_TRUE(second.result);
    EXPECT_TRUE(second.boxes.empty());
}

TEST_F(PreferencesTest, ProdSavesProdPrefEvenWhenNoneWasLoaded)
{
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    auto manager = make(Variant::Prod);
    {
        qv::test::ScriptedDialogs dialogs;
        ASSERT_TRUE(manager->initPreferences());
    }
    const QString prod = writePath() + QStringLiteral("/userconf/prefprod.xml");
    // Starting must not create the file; its appearance after the save is then the work of
    // savePreferences() alone.
    EXPECT_FALSE(QFileInfo::exists(prod));
    manager->savePreferences();
    EXPECT_TRUE(QFileInfo(prod).isFile());
    EXPECT_TRUE(QFileInfo(writePath() + QStringLiteral("/userconf/pref.xml")).isFile());
    // The next start loads both files.
    qv::test::ScriptedDialogs dialogs;
    EXPECT_TRUE(make(Variant::Prod)->initPreferences());
}

// The match is case-sensitive, so the unreadable Pref.xml is passed over. Had it been loaded, the
// step would have shown the corruption warning, for which no answer is queued.
TEST_F(PreferencesTest, PrefFileMustBeTheOnlyMatchToBeLoaded)
{
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    // "Pref.xml" differs in case only: pref.xml is still the one match.
    writeFile(writePath() + QStringLiteral("/userconf/alice/Pref.xml"), "garbage");
    writeFile(writePath() + QStringLiteral("/userconf/alice/pref.xml"), section("user_pref", ""));
    const Outcome out = start(Variant::Scopedesk, 0);
    EXPECT_TRUE(out.result);
    EXPECT_TRUE(out.boxes.empty());
}

// Another user logs in while the program runs (its Users menu): the preferences read at
// start go back to the files they came from, and no other user's folder is written.
TEST_F(PreferencesTest, ALoginAfterStartSavesIntoTheFilesReadAtStart)
{
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    const struct
    {
        const char* name;
        Variant variant;
        const char* startUser;
        const char* pref; // under userconf/
    } cases[] = {
        {"nobody logged in at start", Variant::Scopedesk, "", "pref.xml"},
        {"a user logged in at start", Variant::Scopedesk, "alice", "alice/pref.xml"},
        {"base variant", Variant::KQ, "alice", "alice/pref.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(writePath()).removeRecursively();
        config()->resetAll();
        setUser(QString::fromLatin1(c.startUser));
        auto manager = make(c.variant);
        {
            qv::test::ScriptedDialogs dialogs;
            ASSERT_TRUE(manager->initPreferences());
        }
        const QString pref = writePath() + QStringLiteral("/userconf/") + QLatin1String(c.pref);
        // The file written at start is deleted, so that finding it again below proves that
        // savePreferences() wrote to this very path.
        ASSERT_TRUE(QFile::remove(pref));
        // In the first row the kept name is empty, not unset: with nobody logged in at start and
        // BOB logged in now, the save must still go to userconf/pref.xml.
        setUser(QStringLiteral("BOB"));

        qv::test::ScriptedDialogs dialogs; // no box expected
        EXPECT_TRUE(manager->savePreferences());
        EXPECT_TRUE(dialogs.shown().empty());
        qv::ConfigMgr check;
        EXPECT_NO_THROW(check.load(QStringLiteral("user_pref"), pref));
        EXPECT_FALSE(QFileInfo::exists(writePath() + QStringLiteral("/userconf/BOB")));
    }
    setUser(QStringLiteral("alice"));
}

// Loads the project's own resource files in place of the fixture's. The expected values tell them
// apart: the fixture has zoom step 0.5 and the role dev, here the step is 1/350 and the role list
// is empty.
TEST_F(PreferencesTest, ShippedResourcesLoadEverySectionAndReadPrefBack)
{
    qv::test::SourceResources resources;
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    QDir().mkpath(writePath());
    // Run 0 finds no pref.xml and writes one from the model defaults; run 1 starts from reset
    // values and loads that file back.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        config()->resetAll();
        qv::test::ScriptedDialogs dialogs;
        qv::ScopedeskPreferenceManager manager;
        ASSERT_TRUE(manager.initPreferences());
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_TRUE(QFileInfo(writePath() + QStringLiteral("/userconf/alice/pref.xml")).isFile());
        EXPECT_FLOAT_EQ(config()->imageViewer.zoomStep(), 1.0f / 350.0f);
        EXPECT_FLOAT_EQ(config()->imageViewer.maximumZoomToImageWidthRatio(), 0.02f);
        EXPECT_TRUE(config()->renderToggle.mosaicEnabled());
        EXPECT_TRUE(config()->configMain().viewerUserRoles().isEmpty());
        manager.savePreferences();
    }
}

TEST(ViewerPreferenceManager, ItkThreadCountsFollowTheIdealThreadCount)
{
    struct Case
    {
        int ideal;
        int threads;
    };
    for (const Case& c : {Case {1, 1}, Case {0, 1}, Case {-1, 1}, Case {2, 2}, Case {8, 8}})
        EXPECT_EQ(qv::ViewerPreferenceManager::itkThreadCount(c.ideal), c.threads) << c.ideal;
}

TEST_F(PreferencesTest, StartUpSetsBothItkThreadCounts)
{
    qv::test::ScopedEnv vivo("VOVOVUVU_VIVO", read.path());
    qv::test::ScopedEnv w("QVLUMORA_WRITE", writePath());
    // The number asked for is never the ideal count: 2 when that is 3, and 3 otherwise. On a
    // machine with 8 threads, a start that left ITK's default alone would leave 3 and fail below.
    itk::MultiThreaderBase::SetGlobalDefaultNumberOfThreads(QThread::idealThreadCount() == 3 ? 2 : 3);
    {
        qv::test::ScriptedDialogs dialogs;
        ASSERT_TRUE(make(Variant::Scopedesk)->initPreferences());
    }
    // Computed without itkThreadCount(), so an error in that function cannot hide on both sides of
    // the comparison.
    const unsigned expected = static_cast<unsigned>(std::max(1, QThread::idealThreadCount()));
    EXPECT_EQ(itk::MultiThreaderBase::GetGlobalDefaultNumberOfThreads(), expected);
    EXPECT_EQ(itk::MultiThreaderBase::GetGlobalMaximumNumberOfThreads(), expected);
}

} // namespace
