/*
 * Follows event flags from the movie file to the editor and back. Flags are loaded from the host's
 * attributes, which mirror the movie's "plug_" ones, into a table by frame; the editor changes
 * that table, and a save writes it to the file and brings the host's attributes up to date.
 * Attributes must be in the host before the plug-in is activated or its editor opened. Frames
 * count from 1 in flags and in the editor, but from 0 in the host. Scripted dialogs are answered
 * in order, so the answers must match the boxes shown.
 */
#include "plugeventmarks.h"
#include "pluginguieventmarks.h"
#include "plugintestsupport.h"
#include "weventspop.h"

#include <libaddonapi/configtoolbutton.h>
#include <libcontrols/dialogservice.h>
#include <libcontrols/programend.h>
#include <libcontrols/runningwork.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/zrvcompressutil.h>

#include <filesizelimit.h>
#include <fulldisk.h>
#include <readonlyfolder.h>
#include <testenv.h>
#include <testmovie.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sys/stat.h>

namespace {
namespace eventmarks {

// Separates the frame number from the text in a stored flag value. This is why a text containing
// it is refused: reading would cut the text there.
const QChar bell(7);

// The "plug_" attributes of a movie, without the prefix, as the player's host gives them.
std::map<QString, QString> plugAttributesOf(const QString& path)
{
    std::map<QString, QString> attributes;
    qv::ImageReader reader(path);
    for (const auto& kv : reader.attributeChunk().attributes())
        if (kv.first.startsWith(QLatin1String("plug_"))) {
            QString value;
            reader.attribute(kv.first, value);
            // Dropping five characters removes "plug_", so "plug_event_1" in the file becomes
            // "event_1" for the host.
            attributes[kv.first.mid(5)] = value;
        }
    return attributes;
}

// A host that, as the player's, reads the movie's header again when asked to.
struct MovieHost : qv::test::FakeHost
{
    // After a save this brings the host in line with the file. Without a movie path the attributes
    // a test has put in by hand stay untouched.
    void reloadUserVars() override
    {
        FakeHost::reloadUserVars();
        if (!moviePath.isEmpty())
            plugAttributes = plugAttributesOf(moviePath);
    }
};

using Marks = qv::test::Mounted<qv::PlugEventMarks, qv::PluginGuiEventMarks, MovieHost>;

// An empty text still gets its separator: flag(7, "") is the digit 7 followed by the bell.
QString flag(int frame, const char* text) { return QString::number(frame) + bell + QString::fromUtf8(text); }

// Keeps the full keys, prefix included, so that the tests compare what really stands in the file
// rather than the host's view of it.
std::map<QString, QString> fileEvents(const QString& path)
{
    qv::ImageReader reader(path);
    std::map<QString, QString> events;
    for (const auto& kv : reader.attributeChunk().attributes())
        if (kv.first.contains(QLatin1String("plug_event"))) {
            QString value;
            reader.attribute(kv.first, value);
            events[kv.first] = value;
        }
    return events;
}

// Used to prove that a failed save leaves every byte alone. A file that cannot be opened reads as
// an empty array.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A 16-frame movie of 32 x 24 16-bit frames carrying the given flag attributes.
struct FlaggedMovie
{
    // The folder is deleted with this object, so the object must live as long as its movie is
    // used.
    QTemporaryDir dir;
    QString path;
    // In `folder` when given, else in a temporary folder of its own.
    explicit FlaggedMovie(const std::vector<QString>& events, const QString& folder = QString())
    {
        qv::test::TestMovie movie(32, 24);
        movie.pixType(QV_SHORT);
        // Ordinals start at 1, so events[0] becomes "plug_event_1".
        for (std::size_t n = 0; n < events.size(); ++n)
            movie.attr(QStringLiteral("plug_event_%1").arg(n + 1).toLatin1().constData(), events[n]);
        for (int f = 0; f < 16; ++f)
            movie.frame(std::vector<std::int16_t>(32 * 24, std::int16_t(100 + 10 * f)));
        path = movie.write((folder.isEmpty() ? dir.path() : folder) + QStringLiteral("/flags.zrv"));
    }
};

// The host as the player gives it after opening `movie`: the "plug_" attributes without prefix.
void hostOn(Marks& m, const FlaggedMovie& movie)
{
    // The attributes are a snapshot of the file at this moment. A save made later by another
    // plug-in does not show up here, which is what the test with two programs builds on.
    m.host.moviePath = movie.path;
    m.host.nbFrames = 16;
    m.host.plugAttributes = plugAttributesOf(movie.path);
}

TEST(EventMarks, FlagsAreLoadedFromTheHostAsATable)
{
    // The rows fix the loading rules. Ordinals are read from 1 up to the first gap, so event_3
    // without event_2 is ignored. On one frame the later ordinal wins. Text ends at the second
    // bell, a value without a bell gets an empty text, and a frame that is no number reads as 0.
    struct Case
    {
        const char* name;
        std::map<QString, QString> attributes;
        QMap<int, QString> expected;
    } cases[] = {
        {"none", {}, {}},
        {"gap after ordinal 1", {{"event_1", flag(4, "a")}, {"event_3", flag(9, "c")}}, {{4, "a"}}},
        {"same frame twice", {{"event_1", flag(4, "a")}, {"event_2", flag(4, "b")}}, {{4, "b"}}},
        {"text up to the next separator",
         {{"event_1", flag(2, "x") + bell + "rest"}, {"event_2", QStringLiteral("7")}},
         {{2, "x"}, {7, ""}}},
        {"frame not a number", {{"event_1", QStringLiteral("abc") + bell + "t"}}, {{0, "t"}}},
    };
    for (const auto& c : cases) {
        Marks m;
        // Set before activation, because activating is what loads the table. Loading must not
        // count as a change, or closing the editor would ask to save flags nobody touched.
        m.host.plugAttributes = c.attributes;
        m.plugin->activate(true);
        EXPECT_EQ(m.plugin->flags(), c.expected) << c.name;
        EXPECT_FALSE(m.plugin->changesMade()) << c.name;
    }
}

TEST(EventMarks, PreviousAndNextKeys)
{
    Marks m;
    // A result of 0 means that there is no such flag, which is unambiguous because frames count
    // from 1. The search leaves out the frame asked about: from 5 the next flag is 9 and there is
    // no previous one, although 5 itself is flagged.
    struct Case
    {
        int frame, previous, next;
    } cases[] = {{1, 0, 5}, {5, 0, 9}, {6, 5, 9}, {9, 5, 0}, {12, 9, 0}};
    EXPECT_EQ(m.plugin->getPreviousKey(3), 0);
    EXPECT_EQ(m.plugin->getNextKey(3), 0);
    m.plugin->addFlag(5, QStringLiteral("a"));
    m.plugin->addFlag(9, QStringLiteral("b"));
    for (const auto& c : cases) {
        EXPECT_EQ(m.plugin->getPreviousKey(c.frame), c.previous) << c.frame;
        EXPECT_EQ(m.plugin->getNextKey(c.frame), c.next) << c.frame;
    }
}

TEST(EventMarks, StoreOperationsAndControlCharacters)
{
    Marks m;
    EXPECT_TRUE(m.plugin->addFlag(3, QStringLiteral("start")));
    EXPECT_TRUE(m.plugin->changesMade());
    // Resets the change mark but keeps the flag, so the next call can show that adding an
    // identical flag is no change.
    m.plugin->editWidgetClosed();
    EXPECT_FALSE(m.plugin->addFlag(3, QStringLiteral("start")));
    EXPECT_FALSE(m.plugin->changesMade());
    // Both refusals leave the store as it was: frame 3 keeps "start", and frame 4 gets no flag.
    EXPECT_FALSE(m.plugin->addFlag(3, QStringLiteral("a\abell")));
    EXPECT_FALSE(m.plugin->addFlag(4, QStringLiteral("two\nlines")));
    EXPECT_FALSE(m.plugin->changesMade());
    QString text;
    EXPECT_TRUE(m.plugin->getFlag(3, text));
    EXPECT_EQ(text, QStringLiteral("start"));
    EXPECT_FALSE(m.plugin->getFlag(4, text));
    // Frame 8 has no flag, yet the call still sets the change mark. The mark records that a
    // removal was made, not that the table differs.
    m.plugin->removeFlag(8);
    EXPECT_TRUE(m.plugin->changesMade());
}

TEST(EventMarks, OverlayShowsTheFlagOfTheFrameAndReplayBeepsOnlyThroughFrameChanges)
{
    Marks m;
    m.host.plugAttributes = {{"event_1", flag(2, "start")}, {"event_2", flag(5, "")}};
    m.gui->button()->setChecked(true);
    EXPECT_TRUE(m.plugin->isActivated());
    EXPECT_TRUE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
    // The host's frame 1 is flag frame 2, so this redraw shows "start". Host frame 4 is flag frame
    // 5, whose empty text adds no line.
    m.host.currentFrame = 1;
    m.plugin->redraw();
    m.host.currentFrame = 4; // empty text: nothing drawn
    m.plugin->redraw();
    EXPECT_EQ(m.host.osdLines, (std::vector<QString> {QStringLiteral("start")}));
    // Giving up the redraw callback is what takes the overlay away, since the text is drawn anew
    // on each redraw.
    m.gui->button()->setChecked(false);
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
}

TEST(EventMarks, SavingWritesOrdinalsInFrameOrderIntoTheFileAndTheHost)
{
    // The movie starts with four flags and is saved with three. A key "plug_event_4" left over
    // from before would therefore fail the comparison.
    FlaggedMovie movie({flag(1, "a"), flag(2, "b"), flag(3, "c"), flag(4, "d")});
    Marks m;
    hostOn(m, movie);
    m.plugin->openEditWidget();
    for (int f = 1; f <= 4; ++f)
        m.plugin->removeFlag(f);
    // Added in the order 12, 3, 7 to show that ordinals follow the frames and not the order of
    // adding: 3 becomes ordinal 1, 7 becomes 2 and 12 becomes 3.
    m.plugin->addFlag(12, QStringLiteral("twelve"));
    m.plugin->addFlag(3, QStringLiteral("three"));
    m.plugin->addFlag(7, QString());
    EXPECT_TRUE(m.plugin->writeInFile());
    EXPECT_FALSE(m.plugin->changesMade());
    const std::map<QString, QString> expected {
        {"plug_event_1", flag(3, "three")}, {"plug_event_2", flag(7, "")}, {"plug_event_3", flag(12, "twelve")}};
    EXPECT_EQ(fileEvents(movie.path), expected);
    EXPECT_EQ(m.host.plugAttributes,
              (std::map<QString, QString> {
                  {"event_1", flag(3, "three")}, {"event_2", flag(7, "")}, {"event_3", flag(12, "twelve")}}));
    {
        // Rewriting the attributes must leave the images alone. The block closes the reader before
        // the file is used again.
        qv::ImageReader reader(movie.path);
        EXPECT_EQ(reader.nbFrames(), 16u);
    }
    // A cut of frames 3 to 11 keeps the flags of frames 3 and 7, renumbered.
    const QString cut = movie.dir.filePath(QStringLiteral("cut.zrv"));
    namespace z = qv::ZRVCompress;
    // The frame bounds here count from 0 and include both ends, so 2 to 10 are the movie's frames
    // 3 to 11. The flag on frame 12 falls just outside.
    z::compressFile(z::_inputFilename = movie.path, z::_outputFilename = cut, z::_firstFrame = 2, z::_lastFrame = 10);
    const std::map<QString, QString> cutEvents = fileEvents(cut);
    ASSERT_EQ(cutEvents.size(), 2u);
    // Only the end of the value is compared, so this line checks the text and leaves the frame
    // number before the bell open.
    EXPECT_TRUE(cutEvents.at(QStringLiteral("plug_event_1")).endsWith(bell + QStringLiteral("three")));

    // All removed: no flag key left.
    m.plugin->removeFlag(3);
    m.plugin->removeFlag(7);
    m.plugin->removeFlag(12);
    EXPECT_TRUE(m.plugin->writeInFile());
    EXPECT_TRUE(fileEvents(movie.path).empty());
    EXPECT_TRUE(m.host.plugAttributes.empty());
}

TEST(EventMarks, AFailedSaveKeepsTheFileTheEditsAndTheEditorOpen)
{
    FlaggedMovie movie({flag(2, "old")});
    const QByteArray before = bytesOf(movie.path);
    Marks m;
    hostOn(m, movie);
    m.plugin->openEditWidget();
    qv::WEventsPop* window = m.plugin->editWindow();
    ASSERT_TRUE(window);
    m.plugin->addFlag(9, QString(60, QChar('x')));
    // The store takes texts longer than the 60 characters the editor's input line allows. A text
    // of 4000 makes the attributes need far more room than the movie has now.
    m.plugin->addFlag(10, QStringLiteral("%1").arg(QString(4000, QChar('y'))));
    {
        qv::test::ScriptedDialogs dialogs;
        // The answers follow the course of the close: save, try again after the first failure,
        // give up after the second. Hence one question and two failure boxes.
        dialogs.answerBox(QMessageBox::Yes); // save?
        dialogs.answerBox(QMessageBox::Retry);
        dialogs.answerBox(QMessageBox::Ok);
        // The limit equals the movie's present size, so whatever would make the file longer fails.
        // It is lifted at the end of the block.
        const qv::test::FileSizeLimit limit(QFileInfo(movie.path).size());
        EXPECT_FALSE(window->close());
        ASSERT_EQ(dialogs.boxes().size(), 3u);
        EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("Cannot write in file flags.zrv."));
        EXPECT_EQ(dialogs.boxes()[1].informative,
                  QStringLiteral("Please check that file exists and that write permissions are correctly set.\n"
                                 "Cannot modify this movie: the file-size limit is below its size."));
    }
    EXPECT_EQ(bytesOf(movie.path), before);
    // A refused close must leave the user where they were: window open, edit mode on and all three
    // flags in the table, the old one and the two added.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m.plugin->editMode());
    EXPECT_TRUE(m.plugin->changesMade());
    EXPECT_EQ(m.plugin->flags().size(), 3);
    // The host's attributes change only after a save that succeeded; otherwise they would show
    // flags the file does not hold.
    EXPECT_EQ(m.host.plugAttributes, (std::map<QString, QString> {{"event_1", flag(2, "old")}}));

    // A movie gone: the same box, no exception.
    QFile::remove(movie.path);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    EXPECT_FALSE(m.plugin->writeInFile());
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// A save that cannot reach the file asks to check it, then gives the reason; the movie and the
// edits stay as they were.
TEST(EventMarks, AFailedSaveGivesItsReasonAfterTheRequestToCheckTheFile)
{
    QTemporaryDir top;
    const QString folder = top.filePath(QStringLiteral("movies"));
    struct Case
    {
        const char* name;
        const char* reason;
    } cases[] = {
        {"a full disk", "Cannot modify this movie: not enough free space on the disk."},
        {"a read-only movie", "Permission denied"},
        {"a read-only folder", "Cannot modify this movie: what the edit overwrites cannot be saved beside it: "
                               "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, because the end of the loop deletes it.
        ASSERT_TRUE(QDir().mkpath(folder));
        std::unique_ptr<qv::test::FullDisk> disk;
        if (c.name == std::string("a full disk")) {
            disk = std::make_unique<qv::test::FullDisk>(folder, "size=20m");
            // Mounting can be refused by the system the tests run on. Only this case is then left
            // out; the others need no mount and still run.
            if (!disk->mounted()) {
                std::cout << "[  SKIPPED ] " << c.name << ": no small tmpfs can be mounted here\n";
                continue;
            }
        }
        // The movie is written and its flags read while the folder is still usable. The disk is
        // filled or the rights are taken away only afterwards, so that the save alone meets the
        // obstacle.
        FlaggedMovie movie({flag(2, "old")}, folder);
        const QByteArray before = bytesOf(movie.path);
        Marks m;
        hostOn(m, movie);
        m.plugin->openEditWidget();
        m.plugin->addFlag(9, QString(60, QChar('x')));
        std::unique_ptr<qv::test::RestrictedFolder> restricted;
        if (disk) {
            ASSERT_TRUE(disk->fill());
        } else if (c.name == std::string("a read-only movie")) {
            // The movie loses its write permission while the folder keeps 0700, so the refusal
            // comes from the movie itself. The last case is the reverse: a normal movie in a
            // folder that takes no new file.
            ASSERT_EQ(::chmod(QFile::encodeName(movie.path).constData(), 0444), 0);
            restricted = std::make_unique<qv::test::RestrictedFolder>(folder, 0700);
        } else {
            restricted = std::make_unique<qv::test::ReadOnlyFolder>(folder);
        }
        {
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerBox(QMessageBox::Ok);
            EXPECT_FALSE(m.plugin->writeInFile());
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot write in file flags.zrv."));
            const QString informative = dialogs.boxes()[0].informative;
            // The request to check the file must come first and the reason last. Comparing the two
            // ends fixes that order without repeating the whole text.
            EXPECT_TRUE(informative.startsWith(
                QStringLiteral("Please check that file exists and that write permissions are correctly set.\n")))
                << informative.toStdString();
            EXPECT_TRUE(informative.endsWith(QString::fromLatin1(c.reason))) << informative.toStdString();
        }
        // The restriction is lifted before the bytes are read, so that it cannot disturb the
        // comparison.
        restricted.reset();
        EXPECT_EQ(bytesOf(movie.path), before);
        EXPECT_TRUE(m.plugin->changesMade());
        ::chmod(QFile::encodeName(movie.path).constData(), 0644);
        // The disk goes before the folder it is mounted on is removed, leaving the path free for
        // the next case.
        disk.reset();
        QDir(folder).removeRecursively();
    }
}

// Reads the values with the plug-in's own parser and sorts them by frame, so that a test can
// compare them with the plug-in's table whatever their ordinals are.
QMap<int, QString> fileFlags(const QString& path)
{
    QMap<int, QString> flags;
    for (const auto& kv : fileEvents(path)) {
        int frame = 0;
        QString text;
        qv::PlugEventMarks::parseFlagValue(kv.second, frame, text);
        flags.insert(frame, text);
    }
    return flags;
}

// Two programs on one movie, each from the flags it read when it opened the movie: A saves, then
// B. What A saved stays, and B is told; a frame both changed differently is asked about (Yes:
// B's flag, No: A's, Cancel: nothing saved, B's edits kept). B then shows what the file holds.
TEST(EventMarks, ASaveKeepsWhatAnotherProgramSavedMeanwhile)
{
    using Edit = std::function<void(qv::PlugEventMarks&)>;
    // The edit runs later, after this lambda has returned. Copying the text pointer is enough
    // because the callers pass string literals, which live as long as the program.
    const auto add = [](int frame, const char* text) {
        return Edit([=](qv::PlugEventMarks& p) { p.addFlag(frame, QString::fromUtf8(text)); });
    };
    const auto remove = [](int frame) { return Edit([=](qv::PlugEventMarks& p) { p.removeFlag(frame); }); };
    const QString kept =
        QStringLiteral("Changes another program saved to the flags since this movie was read are kept: frame(s) %1.");
    const QString question = QStringLiteral("Another program saved other flags on the same frames since this movie was "
                                            "read:\nframe %1\nDo you want to save yours over them?");
    // One row holds the edits of both programs, the answers B gives, the texts of the boxes B sees
    // in order, whether B's save succeeds, and the flags left in the file.
    struct Case
    {
        const char* name;
        Edit a, b;
        std::vector<QMessageBox::StandardButton> answers;
        std::vector<QString> boxes; // what B is shown
        bool saved;
        QMap<int, QString> file;
    } cases[] = {
        {"other frames",
         add(3, "from A"),
         add(5, "from B"),
         {QMessageBox::Ok},
         {kept.arg(3)},
         true,
         {{2, "old"}, {3, "from A"}, {5, "from B"}}},
        {"a flag A removed", remove(2), add(5, "from B"), {QMessageBox::Ok}, {kept.arg(2)}, true, {{5, "from B"}}},
        {"the same change", add(4, "same"), add(4, "same"), {}, {}, true, {{2, "old"}, {4, "same"}}},
        {"one frame, Yes",
         add(4, "from A"),
         add(4, "from B"),
         {QMessageBox::Yes},
         {question.arg(QStringLiteral("4: \u201Cfrom A\u201D in the file, \u201Cfrom B\u201D here"))},
         true,
         {{2, "old"}, {4, "from B"}}},
        {"one frame, No",
         add(4, "from A"),
         add(4, "from B"),
         {QMessageBox::No, QMessageBox::Ok},
         {question.arg(QStringLiteral("4: \u201Cfrom A\u201D in the file, \u201Cfrom B\u201D here")), kept.arg(4)},
         true,
         {{2, "old"}, {4, "from A"}}},
        {"one frame, Cancel",
         add(4, "from A"),
         add(4, "from B"),
         {QMessageBox::Cancel},
         {question.arg(QStringLiteral("4: \u201Cfrom A\u201D in the file, \u201Cfrom B\u201D here"))},
         false,
         {{2, "old"}, {4, "from A"}}},
        {"removed there, changed here",
         remove(2),
         add(2, "new text"),
         {QMessageBox::Yes},
         {question.arg(QStringLiteral("2: no flag in the file, \u201Cnew text\u201D here"))},
         true,
         {{2, "new text"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh movie, and both hosts read it before either plug-in saves, so A
        // and B both start from "old" on frame 2.
        FlaggedMovie movie({flag(2, "old")});
        Marks a, b;
        hostOn(a, movie);
        hostOn(b, movie);
        a.plugin->openEditWidget();
        b.plugin->openEditWidget();
        c.a(*a.plugin);
        c.b(*b.plugin);
        {
            // No answer is queued: A saves first, finds the file as it read it, and has nothing to
            // ask.
            qv::test::ScriptedDialogs none;
            EXPECT_TRUE(a.plugin->writeInFile());
        }
        // Taken before B saves, since a successful save replaces B's table. After Cancel the table
        // must equal this copy, and the host's attributes the one below.
        const QMap<int, QString> mine = b.plugin->flags();
        const std::map<QString, QString> opened = b.host.plugAttributes;
        qv::test::ScriptedDialogs dialogs;
        for (QMessageBox::StandardButton answer : c.answers)
            dialogs.answerBox(answer);
        EXPECT_EQ(b.plugin->writeInFile(), c.saved);
        std::vector<QString> texts;
        for (const auto& box : dialogs.boxes())
            texts.push_back(box.text);
        // Two programs making the same change leave nothing to tell, so that row expects no box at
        // all.
        EXPECT_EQ(texts, c.boxes);
        EXPECT_EQ(fileFlags(movie.path), c.file);
        // After a save B holds the merged result. With No on frame 4, B's "from B" is gone and B
        // shows "from A" like the file; with Cancel B still has its own text.
        EXPECT_EQ(b.plugin->flags(), c.saved ? c.file : mine);
        EXPECT_EQ(b.plugin->changesMade(), !c.saved);
        EXPECT_EQ(b.host.plugAttributes, c.saved ? plugAttributesOf(movie.path) : opened);
    }
}

// The suite's own unattended answers, counted; stops a loop that would otherwise never end.
class CountingUnattendedBoxes : public qv::DialogService
{
public:
    // Puts itself in place of the current dialog service and remembers that one for the
    // destructor. Such objects must therefore end in the reverse order of their creation, or the
    // wrong service comes back.
    CountingUnattendedBoxes() : _previous(qv::DialogService::setInstance(this)) {}
    ~CountingUnattendedBoxes() override { qv::DialogService::setInstance(_previous); }
    QMessageBox::StandardButton informativeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                               const QString& text, const QString& informative,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton,
                                               const ButtonTexts& buttonTexts) override
    {
        // The answer is the base class's own, so the test sees the real unattended behaviour. From
        // the fourth box on, Ok replaces it, which ends a retry loop and lets the count fail the
        // test instead of hanging it.
        ++shown;
        const QMessageBox::StandardButton answer = qv::DialogService::informativeBox(
            icon, parent, title, text, informative, buttons, defaultButton, buttonTexts);
        return shown > 3 ? QMessageBox::Ok : answer;
    }
    int shown = 0;

private:
    // Not owned; it only has to outlive this object.
    qv::DialogService* _previous;
};

TEST(EventMarks, UnattendedFailedSaveShowsTheBoxOnceAndReturns)
{
    qv::test::ScopedEnv unattended("QV_NONINTERACTIVE", QStringLiteral("1"));
    FlaggedMovie movie({flag(2, "old")});
    const QByteArray before = bytesOf(movie.path);
    Marks m;
    hostOn(m, movie);
    m.plugin->openEditWidget();
    m.plugin->addFlag(9, QString(4000, QChar('y')));
    CountingUnattendedBoxes boxes;
    {
        const qv::test::FileSizeLimit limit(QFileInfo(movie.path).size());
        EXPECT_FALSE(m.plugin->writeInFile());
    }
    // A second box would mean that the unattended answer asked for another try, which would meet
    // the same limit again.
    EXPECT_EQ(boxes.shown, 1);
    EXPECT_EQ(bytesOf(movie.path), before);
    EXPECT_TRUE(m.plugin->changesMade());
}

// A plug-in with its editor already open on a movie of 20 frames, without a file behind it. The
// attributes go in before the editor opens, because opening it loads them.
struct Editor
{
    Marks m;
    qv::WEventsPop* w = nullptr;
    explicit Editor(std::map<QString, QString> attributes = {})
    {
        m.host.nbFrames = 20;
        m.host.plugAttributes = std::move(attributes);
        m.plugin->openEditWidget();
        w = m.plugin->editWindow();
        // Qt reports a focus widget only within the active window, and the first editor test
        // checks where the focus goes.
        QApplication::setActiveWindow(w);
    }
};

TEST(EventFlagEditor, AddingAFlagAndTypingItsDescription)
{
    Editor e;
    ASSERT_TRUE(e.w);
    EXPECT_EQ(e.w->stack->currentIndex(), qv::WEventsPop::NO_FLAGGED_FRAME);
    EXPECT_EQ(e.w->mode->text(), QStringLiteral("No flag"));
    // While the editor is open the plug-in's own button is disabled, so the overlay cannot be
    // switched from there.
    EXPECT_FALSE(e.m.gui->button()->isEnabled());
    EXPECT_EQ(e.w->frameSpinBox->maximum(), 20);
    e.w->addFlagBut->click();
    EXPECT_EQ(e.w->stack->currentIndex(), qv::WEventsPop::FLAGGED_FRAME);
    EXPECT_EQ(e.w->mode->text(), QStringLiteral("Flagged frame"));
    EXPECT_TRUE(e.w->descLine->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), e.w->descLine);
    e.w->descLine->setText(QStringLiteral("bleeding"));
    // Moving to another frame hands the typed text to the store. It must land on frame 1, where it
    // was typed, and not on frame 6, while the host goes to its frame 5.
    e.w->frameSpinBox->setValue(6);
    EXPECT_EQ(e.m.host.currentFrame, 5);
    QString text;
    EXPECT_TRUE(e.m.plugin->getFlag(1, text));
    EXPECT_EQ(text, QStringLiteral("bleeding"));
    EXPECT_FALSE(e.m.plugin->getFlag(6, text));
    // From frame 6 the only flag, on frame 1, lies behind: there is a previous one and no next
    // one.
    EXPECT_TRUE(e.w->prevBut->isEnabled());
    EXPECT_FALSE(e.w->nextBut->isEnabled());
    e.w->prevBut->click();
    EXPECT_EQ(e.m.host.currentFrame, 0);
}

TEST(EventFlagEditor, ValidatorRefusesLeadingSpaceAndControlCharacters)
{
    Editor e({{"event_1", flag(1, "x")}});
    const QValidator* v = e.w->descLine->validator();
    ASSERT_TRUE(v);
    for (const QString& bad : {QStringLiteral(" lead"), QStringLiteral("a\ab"), QStringLiteral("a\nb")}) {
        // A copy is needed because validate() takes its text by non-const reference and may change
        // it.
        QString s = bad;
        int pos = 0;
        EXPECT_EQ(v->validate(s, pos), QValidator::Invalid) << bad.toStdString();
    }
    QString good = QStringLiteral("polyp at 3 o'clock");
    int pos = 0;
    EXPECT_EQ(v->validate(good, pos), QValidator::Acceptable);
    // The length is limited by the line itself and not by the validator, so it is checked apart.
    EXPECT_EQ(e.w->descLine->maxLength(), 60);
}

TEST(EventFlagEditor, PreviousAndNextEnabling)
{
    Editor e({{"event_1", flag(5, "a")}, {"event_2", flag(9, "b")}});
    struct Case
    {
        // The flagged frame itself counts for neither direction: on 5 only the flag on 9 remains,
        // on 9 only the one on 5.
        int frame;
        bool prev, next;
    } cases[] = {{1, false, true}, {5, false, true}, {7, true, true}, {9, true, false}, {15, true, false}};
    for (const auto& c : cases) {
        e.w->synchroFromViewerToBox(c.frame);
        EXPECT_EQ(e.w->prevBut->isEnabled(), c.prev) << c.frame;
        EXPECT_EQ(e.w->nextBut->isEnabled(), c.next) << c.frame;
    }
}

TEST(EventFlagEditor, ClosingAsksOnlyWithChanges)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        bool closed;
    } cases[] = {{QMessageBox::Cancel, false}, {QMessageBox::No, true}};
    for (const auto& c : cases) {
        Editor e;
        // Put straight into the store, so the question depends on the plug-in's change mark and
        // not on what was typed in the window.
        e.m.plugin->addFlag(3, QStringLiteral("kept"));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(c.answer);
        EXPECT_EQ(e.w->close(), c.closed);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Save Flags"));
        EXPECT_EQ(dialogs.boxes()[0].informative, QStringLiteral("If you don't save, your changes will be lost."));
        EXPECT_EQ(dialogs.boxes()[0].buttonTexts,
                  (qv::DialogService::ButtonTexts {{QMessageBox::Yes, QStringLiteral("&Save")},
                                                   {QMessageBox::No, QStringLiteral("&Don't save")}}));
        // Cancel keeps the window, the edit mode and the changes; No ends all three. Neither
        // saves, so the host's attributes stay empty in both cases.
        EXPECT_EQ(e.m.plugin->editMode(), !c.closed);
        EXPECT_EQ(e.m.plugin->changesMade(), !c.closed);
        EXPECT_TRUE(e.m.host.plugAttributes.empty());
    }
    // Without changes: closes at once, the button back as it was.
    Editor e;
    e.m.gui->button()->setEnabled(true);
    EXPECT_TRUE(e.w->close());
    EXPECT_TRUE(e.m.gui->button()->isEnabled());
    // The button was not checked when editing began, so closing does not activate the plug-in.
    EXPECT_FALSE(e.m.plugin->isActivated());
}

// What the editor holds unsaved is told with the movie and its frames (the text typed and not
// yet handed to the store too), for the log of an end that cannot ask; an end that can ask, and
// the player's close, ask the editor's own question, whose Cancel keeps the window.
TEST(EventFlagEditor, UnsavedFlagsAreToldWithTheirFramesAndTheEndAsksTheEditorsQuestion)
{
    struct Case
    {
        const char* name;
        std::function<void(qv::WEventsPop&)> edit;
        const char* told;
    } cases[] = {
        {"nothing changed", [](qv::WEventsPop&) {}, ""},
        {"a flag added, its text typed only",
         [](qv::WEventsPop& w) {
             w.frameSpinBox->setValue(3);
             w.addFlagBut->click();
             // The keys reach only the input line, and nothing moves on or saves afterwards. The
             // flag on frame 3 is named as unsaved all the same.
             QTest::keyClicks(w.descLine, QStringLiteral("polyp"));
         },
         "event flags of /data/flags.zrv, frame 3"},
        {"a saved flag's text changed, another removed",
         [](qv::WEventsPop& w) {
             w.frameSpinBox->setValue(5);
             w.descLine->setText(QStringLiteral("other"));
             w.saveFlagDescription();
             w.frameSpinBox->setValue(9);
             w.remFlagBut->click();
         },
         "event flags of /data/flags.zrv, frames 5, 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e({{QStringLiteral("event_1"), flag(5, "seen")}, {QStringLiteral("event_2"), flag(9, "gone")}});
        // The path only serves the text that names the movie. The answers used here, Cancel and
        // No, write nothing, so no such file is needed.
        e.m.host.moviePath = QStringLiteral("/data/flags.zrv");
        e.w->show();
        c.edit(*e.w);
        const QString told = QString::fromUtf8(c.told);
        EXPECT_EQ(e.m.plugin->unsavedText(), told);
        // An editor without changes must add no entry at all, not an empty one, to the program's
        // list of unsaved work.
        EXPECT_EQ(qv::UnsavedWork::unsaved(), told.isEmpty() ? QStringList() : QStringList {told});
        if (told.isEmpty()) {
            EXPECT_TRUE(e.m.plugin->isViewerClosable());
            EXPECT_TRUE(qv::ProgramEnd::ask(nullptr));
            EXPECT_TRUE(e.w->isVisible()) << "nothing to ask: the editor stays as it is";
            continue;
        }
        qv::test::ScriptedDialogs dialogs;
        // Used in order: the first Cancel stops the viewer's close, the second stops the program's
        // end, and No lets the second request to end go through.
        dialogs.answerBox(QMessageBox::Cancel);
        dialogs.answerBox(QMessageBox::Cancel);
        dialogs.answerBox(QMessageBox::No);
        EXPECT_FALSE(e.m.plugin->isViewerClosable());
        EXPECT_FALSE(qv::ProgramEnd::ask(nullptr));
        EXPECT_TRUE(e.w->isVisible());
        EXPECT_EQ(e.m.plugin->unsavedText(), told) << "Cancel keeps the edits";
        // Choosing No closes the window and drops the edits, so the end can go on and nothing is
        // reported as unsaved any more.
        EXPECT_TRUE(qv::ProgramEnd::ask(nullptr));
        ASSERT_EQ(dialogs.boxes().size(), 3u);
        for (const auto& box : dialogs.boxes())
            EXPECT_EQ(box.text, QStringLiteral("Do you want to save the changes made to the flags?"));
        EXPECT_FALSE(e.w->isVisible());
        EXPECT_TRUE(e.m.plugin->unsavedText().isEmpty()) << "dropped as the user chose";
    }
}

TEST(EventFlagEditor, SaveOnCloseWritesTheMovie)
{
    FlaggedMovie movie({});
    Marks m;
    hostOn(m, movie);
    // Checked before the editor opens, because closing the editor goes back to the button's state
    // from before.
    m.gui->button()->setChecked(true);
    m.plugin->openEditWidget();
    m.plugin->addFlag(4, QStringLiteral("start"));
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Yes);
    EXPECT_TRUE(m.plugin->editWindow()->close());
    EXPECT_EQ(fileEvents(movie.path), (std::map<QString, QString> {{"plug_event_1", flag(4, "start")}}));
    // The button checked before editing activates the plug-in again.
    EXPECT_TRUE(m.plugin->isActivated());
    // Closing the movie destroys the window; a later right click makes a new one.
    m.plugin->closeMovie();
    // The getter must give null here and not the old address, since the window has been destroyed.
    EXPECT_EQ(m.plugin->editWindow(), nullptr);
    m.plugin->openEditWidget();
    EXPECT_NE(m.plugin->editWindow(), nullptr);
}

} // namespace eventmarks
} // namespace
