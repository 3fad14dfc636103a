/*
 * Drives the palette chooser of a plug-in through its combo box and checks what reaches the host,
 * the box and the stored settings. Chooser mounts plug-in, panel and a fake host. A test fills the
 * host's palettes, picks an entry with choose(), then reads the host's palette and the entry texts
 * back. Because the host's fields are assigned directly, a test that depends on the labels calls
 * updateGuiState() or setPalette() afterwards. Answers to file dialogs and message boxes are
 * queued before the choice that opens them.
 */
#include "palettehost.h"
#include "pluginguiswapcolours.h"
#include "plugintestsupport.h"
#include "plugswapcolours.h"

#include <libaddonapi/palettemgr.h>
#include <libcontrols/savefiledialog.h>

#include <testenv.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
namespace swapcolourstest {

using qv::test::PaletteHost;
using qv::test::ScriptedDialogs;

struct Chooser
{
    // Declared before `m`, so the resources exist before the plug-in is built and outlast it.
    qv::test::SourceResources resources;
    qv::test::Mounted<qv::PlugSwapColours, qv::PluginGuiSwapColours, PaletteHost> m;

    QComboBox* box() const { return m.gui->comboBox(); }
    void choose(const QString& text)
    {
        // findText() gives -1 for an absent text. The assertion then leaves only this function, so
        // the calling test runs on with the failure recorded.
        const int i = box()->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box()->setCurrentIndex(i);
        // Qt emits textActivated only for a user's pick, not for setCurrentIndex(), so it is
        // emitted by hand after the index has moved.
        emit box()->textActivated(text);
    }
    // Reads through a storage object of its own, so it sees what was really stored and not the
    // plug-in's memory. The name stays empty when there is no `palName`.
    QString stored() const
    {
        qv::PlugDataStorage store(QStringLiteral("swapcolours"));
        QString name;
        store.attributeChunk().get(QStringLiteral("palName"), name);
        return name;
    }
};

// A palette with a recognisable crop range (100 to 900), node span (0.2 to 0.6) and end colours.
// Only the first and last nodes are changed; any between them keep what initDefault() gave.
qv::QvPalette inUse()
{
    qv::QvPalette p;
    p.initDefault();
    p._name = QStringLiteral("Current");
    p._cropMinInt = 100;
    p._cropMaxInt = 900;
    p._nodes.front()._val = 0.2f;
    p._nodes.back()._val = 0.6f;
    p._nodes.front()._col = qv::PalColor(0.1f, 0.2f, 0.3f);
    p._nodes.back()._col = qv::PalColor(0.9f, 0.8f, 0.7f);
    return p;
}

TEST(SwapColours, EntriesAreDefaultManagedPalettesThenTheActions)
{
    Chooser c;
    // Five is the least possible: the default, one managed palette and the three closing entries.
    // It also keeps the `n - 3` index below valid.
    ASSERT_GE(c.box()->count(), 5);
    EXPECT_TRUE(c.box()->itemText(0).startsWith(QStringLiteral("Default")));
    EXPECT_GE(c.box()->findText(QStringLiteral("Hot")), 1);
    const int n = c.box()->count();
    EXPECT_EQ(c.box()->itemText(n - 3), QStringLiteral("__________"));
    EXPECT_EQ(c.box()->itemText(n - 2), QStringLiteral("Save current LUT"));
    EXPECT_EQ(c.box()->itemText(n - 1), QStringLiteral("Load LUT"));
}

TEST(SwapColours, ChoiceKeepsTheDisplayRangeOfThePaletteInUse)
{
    Chooser c;
    c.m.host.palette = inUse();
    c.choose(QStringLiteral("Hot"));
    const qv::QvPalette& p = c.m.host.palette;
    EXPECT_EQ(p._name, QStringLiteral("Hot"));
    EXPECT_EQ(p._cropMinInt, 100);
    EXPECT_EQ(p._cropMaxInt, 900);
    ASSERT_EQ(p._nodes.size(), 4u);
    EXPECT_FLOAT_EQ(p._nodes.front()._val, 0.2f);
    EXPECT_FLOAT_EQ(p._nodes.back()._val, 0.6f);
    // Inner nodes are rescaled into the span in use: a node at 0.4 of the way through 0.2 to 0.6
    // lands at 0.2 + 0.4 * 0.4 = 0.36.
    EXPECT_FLOAT_EQ(p._nodes[1]._val, 0.2f + 0.4f * 0.4f);
    // The end colours of the replaced palette live on as the colours for signals below and above
    // the range.
    EXPECT_EQ(p._lowSignalCol, qv::PalColor(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(p._highSignalCol, qv::PalColor(0.9f, 0.8f, 0.7f));
    EXPECT_EQ(c.box()->currentText(), QStringLiteral("Hot"));
    EXPECT_TRUE(c.stored().isEmpty());
}

TEST(SwapColours, RulesTable)
{
    struct Case
    {
        const char* environment;
        const char* defaultName;
        const char* current;
        const char* chosen;
        const char* expectedPalette; // name of the host's palette afterwards
        const char* expectedEntry0;
        const char* expectedStored;
    };
    // An unnamed default reads "Default (Grey)". Text holding a run of underscores, or naming no
    // palette, changes nothing, while any text that merely starts with "Default" applies the
    // default, hence the empty name expected for "Default-like". Only the acquisition rows differ
    // in storage: "Green" is remembered, and "Default" leaves nothing remembered and entry 0
    // renamed to "Blue".
    const Case cases[] = {
        {"", "", "Current", "__________", "Current", "Default (Grey)", ""},
        {"", "", "Current", "x___y", "Current", "Default (Grey)", ""},
        {"", "Blue", "Current", "Default (Blue)", "Blue", "Default (Blue)", ""},
        {"", "", "Current", "Default-like", "", "Default (Grey)", ""},
        {"acquisition", "Blue", "Current", "Green", "Green", "Default", "Green"},
        {"acquisition", "Blue", "Current", "Default", "Blue", "Blue", ""},
        {"", "", "Current", "Unknown palette", "Current", "Default (Grey)", ""},
    };
    for (const Case& k : cases) {
        // New for each row and declared before the chooser, so the "Green" stored by one row
        // cannot reach the next, which expects nothing stored.
        qv::test::WritableFolders folders;
        Chooser c;
        c.m.host.environment = QString::fromLatin1(k.environment);
        c.m.host.defaultPal = inUse();
        c.m.host.defaultPal._name = QString::fromLatin1(k.defaultName);
        c.m.host.palette = inUse();
        c.m.host.palette._name = QString::fromLatin1(k.current);
        c.m.gui->updateGuiState();
        const QString chosen = QString::fromLatin1(k.chosen);
        // A text the box lacks, such as "Unknown palette", takes the place of the separator, third
        // from the end, so that choose() can find it.
        if (c.box()->findText(chosen) < 0)
            c.box()->setItemText(c.box()->count() - 3, chosen);
        c.choose(chosen);
        const std::string label = std::string(k.environment) + "/" + k.chosen;
        EXPECT_EQ(c.m.host.palette._name, QString::fromLatin1(k.expectedPalette)) << label;
        EXPECT_EQ(c.box()->itemText(0), QString::fromLatin1(k.expectedEntry0)) << label;
        // The plug-in is destroyed before the storage is read, so anything it writes on its way
        // out is counted.
        c.m.plugin.reset();
        EXPECT_EQ(c.stored(), QString::fromLatin1(k.expectedStored)) << label;
    }
}

// Every entry shows whole in the box the panel shows, in the box's 12-point font: entry 0
// among them once it names the default palette, which happens only when a movie is shown.
TEST(SwapColours, EveryEntryShowsWholeOnceTheDefaultIsNamed)
{
    for (const char* name : {"", "Rainbow"}) {
        SCOPED_TRACE(name);
        Chooser c;
        c.m.host.defaultPal = inUse();
        c.m.host.defaultPal._name = QString::fromLatin1(name);
        c.m.host.palette = c.m.host.defaultPal;
        c.m.panel->show();
        c.m.gui->updateGuiState();
        ASSERT_TRUE(c.box()->itemText(0).startsWith(QStringLiteral("Default (")));
        for (int i = 0; i < c.box()->count(); ++i) {
            // Moves the index without textActivated, unlike choose(), as the loop also passes over
            // the save and load entries.
            c.box()->setCurrentIndex(i);
            QCoreApplication::processEvents();
            EXPECT_LE(c.box()->fontMetrics().horizontalAdvance(c.box()->currentText()),
                      qv::test::comboTextWidth(*c.box()))
                << c.box()->currentText().toStdString();
        }
    }
}

TEST(SwapColours, UnknownCurrentNameRenamesTheSelectedEntry)
{
    Chooser c;
    c.m.host.environment = QStringLiteral("acquisition");
    c.m.host.palette = inUse();
    c.m.host.palette._name = QStringLiteral("Custom");
    // Handing the palette over through setPalette() is what tells the plug-in; the assignments
    // above only fill the host's fields.
    c.m.host.setPalette(c.m.host.palette);
    EXPECT_EQ(c.box()->currentIndex(), 0);
    EXPECT_EQ(c.box()->itemText(0), QStringLiteral("Custom"));
}

TEST(SwapColours, AcquisitionReappliesTheRememberedPaletteAtStart)
{
    qv::test::WritableFolders folders;
    qv::test::SourceResources resources;
    {
        qv::PlugDataStorage store(QStringLiteral("swapcolours"));
        store.attributeChunk().set(QStringLiteral("palName"), QStringLiteral("Green"));
        ASSERT_TRUE(store.save());
    }
    for (const char* env : {"acquisition", "elsewhere"}) {
        qv::test::ensureGuiApplication();
        PaletteHost host;
        host.environment = QString::fromLatin1(env);
        host.palette = inUse();
        qv::PlugSwapColours plugin(&host);
        plugin.init();
        // qstrcmp() is 0 for equal strings, so "acquisition" expects "Green" and "elsewhere" keeps
        // "Current".
        EXPECT_EQ(host.palette._name, QString::fromLatin1(qstrcmp(env, "acquisition") ? "Current" : "Green")) << env;
    }
}

TEST(SwapColours, SaveThenLoadThroughTheDialogs)
{
    Chooser c;
    c.m.host.palette = inUse();
    ScriptedDialogs dialogs;
    const QString folder = qv::PaletteMgr::userFolder();
    const QString file = QDir(folder).filePath(QStringLiteral("Saved.PAL"));
    dialogs.answerDialog([&](QDialog& d) {
        // A cast to a reference throws when another kind of dialog opens, so the wrong dialog
        // cannot pass unnoticed.
        auto& f = dynamic_cast<qv::SaveFileDialog&>(d);
        EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(QDir(f.directory()).absolutePath(), QDir(folder).absolutePath());
        f.selectFile(file);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox();
    c.choose(QStringLiteral("Save current LUT"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().back().title, QStringLiteral("Saving done"));
    EXPECT_EQ(c.m.host.palette._name, QStringLiteral("Current"));

    c.m.host.palette = qv::QvPalette();
    c.m.host.palette.initDefault();
    // Differs from the 900 in the saved file, so the 77 found after loading shows that the crop
    // range stays the host's, while the first node's 0.2 comes from the file.
    c.m.host.palette._cropMaxInt = 77;
    dialogs.answerDialog([&](QDialog& d) {
        auto& f = dynamic_cast<qv::SaveFileDialog&>(d);
        EXPECT_EQ(f.acceptMode(), QFileDialog::AcceptOpen);
        f.selectFile(file);
        return int(QDialog::Accepted);
    });
    c.choose(QStringLiteral("Load LUT"));
    QCoreApplication::processEvents();
    // The loaded palette is named after the chosen entry, not after the file or the name it was
    // saved under.
    EXPECT_EQ(c.m.host.palette._name, QStringLiteral("Load LUT"));
    EXPECT_EQ(c.m.host.palette._cropMaxInt, 77);
    EXPECT_FLOAT_EQ(c.m.host.palette._nodes.front()._val, 0.2f);
    EXPECT_EQ(c.box()->currentText(), QStringLiteral("Load LUT"));
}

TEST(SwapColours, MalformedFileIsAFailedLoad)
{
    Chooser c;
    c.m.host.palette = inUse();
    qv::test::TempDir dir;
    const QString file = QDir(dir.path()).filePath(QStringLiteral("Broken.PAL"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Announces 99 colours but gives a value for one node only.
        f.write("pal_nbcols=99\npal_n0_val=0\n");
    }
    ScriptedDialogs dialogs;
    dialogs.answerDialog([&](QDialog& d) {
        dynamic_cast<qv::SaveFileDialog&>(d).selectFile(file);
        return int(QDialog::Accepted);
    });
    dialogs.answerBox();
    c.choose(QStringLiteral("Load LUT"));
    QCoreApplication::processEvents();
    ASSERT_FALSE(dialogs.boxes().empty());
    EXPECT_EQ(dialogs.boxes().back().title, QStringLiteral("Loading failed"));
    EXPECT_EQ(dialogs.boxes().back().text, QStringLiteral("Could not load palette from file Broken.PAL."));
    // A failed load leaves the palette in use as it was.
    EXPECT_EQ(c.m.host.palette._name, QStringLiteral("Current"));
}

} // namespace swapcolourstest
} // namespace
