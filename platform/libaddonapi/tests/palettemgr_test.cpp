/*
 * Exercises the palette manager on real folders: palettes reach the disk through savePalette or as
 * raw bytes, and load(), a second manager or readPaletteFile reads them back. A second manager
 * shares only the folder with the first, so what it finds must have come from the files. The last
 * test leaves out the folder argument and needs the redirected user folder in place before a
 * manager exists.
 */
#include <libaddonapi/palettemgr.h>
#include <libaddonapi/plugininterface.h>

#include <readonlyfolder.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <list>

namespace {
namespace palettemgrtest {

using qv::PalColor;
using qv::PaletteMgr;
using qv::QvPalette;

// Puts a node at 0.25 directly behind the first one, so initDefault() must leave at least one node
// for begin() + 1 to be valid. The crop bounds 10 and 900 are reused below as a text to replace
// and as a value to recognise.
QvPalette threeNodes(const QString& name)
{
    QvPalette p;
    p.initDefault();
    p._name = name;
    p._cropMinInt = 10;
    p._cropMaxInt = 900;
    p._nodes.insert(p._nodes.begin() + 1, qv::PalNode(0.25f, PalColor(1.f, 0.5f, 0.f)));
    return p;
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper only, and the calling test runs on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

} // namespace palettemgrtest
} // namespace

using namespace palettemgrtest;

TEST(PaletteMgr, SavedPaletteLoadsBackByName)
{
    qv::test::TempDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("pals"));
    // Nothing creates "pals" beforehand, so the save has to make the folder itself.
    PaletteMgr mgr(folder);
    ASSERT_TRUE(mgr.savePalette(threeNodes(QStringLiteral("Mine"))));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("Mine.PAL"))));

    PaletteMgr again(folder);
    EXPECT_EQ(again.load(), 1);
    std::list<QString> names;
    again.paletteList(names);
    EXPECT_EQ(names, std::list<QString> {QStringLiteral("Mine")});
    EXPECT_TRUE(again.palette(QStringLiteral("Mine")).isCloseTo(threeNodes(QStringLiteral("Mine")), 1e-6f));
    // An unknown name gives a palette without name or nodes, not an error.
    const QvPalette unknown = again.palette(QStringLiteral("Other"));
    EXPECT_TRUE(unknown._name.isEmpty());
    EXPECT_TRUE(unknown._nodes.empty());
}

TEST(PaletteMgr, BadFilesAreLeftOut)
{
    qv::test::TempDir dir;
    const QDir d(dir.path());
    const QByteArray good = PaletteMgr::paletteFileContent(threeNodes(QStringLiteral("x")));
    struct Case
    {
        const char* file;
        QByteArray bytes;
    };
    // Each bad file breaks one thing. Binary.PAL passes its length, 13 text bytes plus 3, because
    // a plain C string would stop at the zero byte. Huge.PAL starts with valid content and exceeds
    // the limit by exactly that content's size. Crop.PAL raises the lower bound to 5000, above the
    // upper bound of 900.
    const Case cases[] = {
        {"Empty.PAL", QByteArray()},
        {"Text.PAL", QByteArray("hello\nworld\n")},
        {"Binary.PAL", QByteArray("pal_nbcols=2\n\0\x01\x02", 16)},
        {"Missing.PAL", QByteArray("pal_nbcols=3\npal_n0_val=0\npal_n0_r=0\npal_n0_g=0\npal_n0_b=0\n")},
        {"Huge.PAL", good + QByteArray(int(PaletteMgr::kMaxFileSize), '#')},
        {"Count.PAL", QByteArray("pal_nbcols=2000000000\n")},
        {"Zero.PAL", QByteArray("pal_nbcols=0\n")},
        {"Crop.PAL", QByteArray(good).replace("pal_cropMin=10", "pal_cropMin=5000")},
        {"Good.PAL", good},
        {"NotAPalette.txt", good},
    };
    for (const Case& c : cases)
        writeFile(d.filePath(QString::fromLatin1(c.file)), c.bytes);
    PaletteMgr mgr(dir.path());
    // Two files hold valid content, but the .txt one does not count because of its extension.
    EXPECT_EQ(mgr.load(), 1);
    EXPECT_TRUE(mgr.hasPalette(QStringLiteral("Good")));
    // The content was built from a palette named "x", so the name must come from the file name.
    EXPECT_EQ(mgr.palette(QStringLiteral("Good"))._name, QStringLiteral("Good"));
    for (const Case& c : cases) {
        QvPalette p;
        if (QByteArray(c.file) != "Good.PAL" && QByteArray(c.file) != "NotAPalette.txt") {
            EXPECT_FALSE(PaletteMgr::readPaletteFile(d.filePath(QString::fromLatin1(c.file)), p)) << c.file;
        }
    }
}

TEST(PaletteMgr, RefusedSavesKeepTheFormerFile)
{
    qv::test::TempDir dir;
    PaletteMgr mgr(dir.path());
    // An empty name, the parent folder and a name with a separator cannot serve as a plain file
    // name.
    for (const char* bad : {"", "..", "a/b"})
        EXPECT_FALSE(mgr.savePalette(threeNodes(QString::fromLatin1(bad)))) << bad;
    QvPalette empty;
    empty._name = QStringLiteral("Empty");
    EXPECT_FALSE(mgr.savePalette(empty));

    ASSERT_TRUE(mgr.savePalette(threeNodes(QStringLiteral("Kept"))));
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Kept.PAL"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    // Closed here because f is opened again below, and QFile::open fails on a file that is already
    // open.
    f.close();
    {
        qv::test::ReadOnlyFolder ro(dir.path());
        QvPalette changed = threeNodes(QStringLiteral("Kept"));
        changed._cropMaxInt = 4000;
        EXPECT_FALSE(mgr.savePalette(changed));
    }
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
}

TEST(PaletteMgr, DefaultListsShippedThenUserPalettes)
{
    // Both guards must exist before the first manager, which is built without a folder and finds
    // its places by itself.
    qv::test::WritableFolders folders;
    qv::test::SourceResources resources;
    PaletteMgr mgr;
    EXPECT_GE(mgr.load(), 1);
    EXPECT_TRUE(mgr.hasPalette(QStringLiteral("Grey")));
    ASSERT_FALSE(PaletteMgr::userFolder().isEmpty());
    EXPECT_TRUE(PaletteMgr::userFolder().startsWith(folders.write()));
    ASSERT_TRUE(mgr.savePalette(threeNodes(QStringLiteral("Zz user"))));
    std::list<QString> names;
    PaletteMgr fresh;
    fresh.load();
    fresh.paletteList(names);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), QStringLiteral("Zz user"));

    // A plain host finds the user palette by name as well; 900 is the upper crop bound from
    // threeNodes.
    qv::PluginInterface host;
    EXPECT_EQ(host.palette(QStringLiteral("Zz user"))._cropMaxInt, 900);
    EXPECT_TRUE(host.palette(QStringLiteral("none"))._nodes.empty());
}
