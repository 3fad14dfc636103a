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
#include <testenv.h>
#include <testmovie.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
namespace eventmarks {

using Marks = qv::test::Mounted<qv::PlugEventMarks, qv::PluginGuiEventMarks>;
const QChar bell(7);

QString flag(int frame, const char* text) { return QString::number(frame) + bell + QString::fromUtf8(text); }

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

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A 16-frame movie of 32 x 24 16-bit frames carrying the given flag attributes.
struct FlaggedMovie
{
    QTemporaryDir dir;
    QString path;
    explicit FlaggedMovie(const std::vector<QString>& events)
    {
        qv::test::TestMovie movie(32, 24);
        movie.pixType(QV_SHORT);
        for (std::size_t n = 0; n < events.size(); ++n)
            movie.attr(QStringLiteral("plug_event_%1").arg(n + 1).toLatin1().constData(), events[n]);
        for (int f = 0; f < 16; ++f)
            movie.frame(std::vector<std::int16_t>(32 * 24, std::int16_t(100 + 10 * f)));
        path = movie.write(dir.filePath(QStringLiteral("flags.zrv")));
    }
};

// The host as the player gives it after opening `movie`: the "plug_" attributes without prefix.
void hostOn(Marks& m, const FlaggedMovie& movie)
{
    m.host.moviePath = movie.path;
    m.host.nbFrames = 16;
    qv::ImageReader reader(movie.path);
    for (const auto& kv : reader.attributeChunk().attributes())
        if (kv.first.startsWith(QLatin1String("plug_"))) {
            QString value;
            reader.attribute(kv.first, value);
            m.host.plugAttributes[kv.first.mid(5)] = value;
        }
}

TEST(EventMarks, FlagsAreLoadedFromTheHostAsATable)
{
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
        m.host.plugAttributes = c.attributes;
        m.plugin->activate(true);
        EXPECT_EQ(m.plugin->flags(), c.expected) << c.name;
        EXPECT_FALSE(m.plugin->changesMade()) << c.name;
    }
}

TEST(EventMarks, PreviousAndNextKeys)
{
    Marks m;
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
    m.plugin->editWidgetClosed();
    EXPECT_FALSE(m.plugin->addFlag(3, QStringLiteral("start")));
    EXPECT_FALSE(m.plugin->changesMade());
    EXPECT_FALSE(m.plugin->addFlag(3, QStringLiteral("a\abell")));
    EXPECT_FALSE(m.plugin->addFlag(4, QStringLiteral("two\nlines")));
    EXPECT_FALSE(m.plugin->changesMade());
    QString text;
    EXPECT_TRUE(m.plugin->getFlag(3, text));
    EXPECT_EQ(text, QStringLiteral("start"));
    EXPECT_FALSE(m.plugin->getFlag(4, text));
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
    m.host.currentFrame = 1;
    m.plugin->redraw();
    m.host.currentFrame = 4; // empty text: nothing drawn
    m.plugin->redraw();
    EXPECT_EQ(m.host.osdLines, (std::vector<QString> {QStringLiteral("start")}));
    m.gui->button()->setChecked(false);
    EXPECT_FALSE(m.host.subscribed(m.plugin.get(), qv::PCB_REDRAW));
}

TEST(EventMarks, SavingWritesOrdinalsInFrameOrderIntoTheFileAndTheHost)
{
    FlaggedMovie movie({flag(1, "a"), flag(2, "b"), flag(3, "c"), flag(4, "d")});
    Marks m;
    hostOn(m, movie);
    m.plugin->openEditWidget();
    for (int f = 1; f <= 4; ++f)
        m.plugin->removeFlag(f);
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
        qv::ImageReader reader(movie.path);
        EXPECT_EQ(reader.nbFrames(), 16u);
    }
    // A cut of frames 3 to 11 keeps the flags of frames 3 and 7, renumbered.
    const QString cut = movie.dir.filePath(QStringLiteral("cut.zrv"));
    namespace z = qv::ZRVCompress;
    z::compressFile(z::_inputFilename = movie.path, z::_outputFilename = cut, z::_firstFrame = 2, z::_lastFrame = 10);
    const std::map<QString, QString> cutEvents = fileEvents(cut);
    ASSERT_EQ(cutEvents.size(), 2u);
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
    m.plugin->addFlag(10, QStringLiteral("%1").arg(QString(4000, QChar('y'))));
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Yes); // save?
        dialogs.answerBox(QMessageBox::Retry);
        dialogs.answerBox(QMessageBox::Ok);
        const qv::test::FileSizeLimit limit(QFileInfo(movie.path).size());
        EXPECT_FALSE(window->close());
        ASSERT_EQ(dialogs.boxes().size(), 3u);
        EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("Cannot write in file flags.zrv."));
        EXPECT_EQ(dialogs.boxes()[1].informative,
                  QStringLiteral("Please check that file exists and that write permissions are correctly set."));
    }
    EXPECT_EQ(bytesOf(movie.path), before);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(m.plugin->editMode());
    EXPECT_TRUE(m.plugin->changesMade());
    EXPECT_EQ(m.plugin->flags().size(), 3);
    EXPECT_EQ(m.host.plugAttributes, (std::map<QString, QString> {{"event_1", flag(2, "old")}}));

    // A movie gone: the same box, no exception.
    QFile::remove(movie.path);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox(QMessageBox::Ok);
    EXPECT_FALSE(m.plugin->writeInFile());
    EXPECT_EQ(dialogs.boxes().size(), 1u);
}

// The suite's own unattended answers, counted; stops a loop that would otherwise never end.
class CountingUnattendedBoxes : public qv::DialogService
{
public:
    CountingUnattendedBoxes() : _previous(qv::DialogService::setInstance(this)) {}
    ~CountingUnattendedBoxes() override { qv::DialogService::setInstance(_previous); }
    QMessageBox::StandardButton informativeBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                               const QString& text, const QString& informative,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton) override
    {
        ++shown;
        const QMessageBox::StandardButton answer =
            qv::DialogService::informativeBox(icon, parent, title, text, informative, buttons, defaultButton);
        return shown > 3 ? QMessageBox::Ok : answer;
    }
    int shown = 0;

private:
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
    EXPECT_EQ(boxes.shown, 1);
    EXPECT_EQ(bytesOf(movie.path), before);
    EXPECT_TRUE(m.plugin->changesMade());
}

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
        QApplication::setActiveWindow(w);
    }
};

TEST(EventFlagEditor, AddingAFlagAndTypingItsDescription)
{
    Editor e;
    ASSERT_TRUE(e.w);
    EXPECT_EQ(e.w->stack->currentIndex(), qv::WEventsPop::NO_FLAGGED_FRAME);
    EXPECT_EQ(e.w->mode->text(), QStringLiteral("No flag"));
    EXPECT_FALSE(e.m.gui->button()->isEnabled());
    EXPECT_EQ(e.w->frameSpinBox->maximum(), 20);
    e.w->addFlagBut->click();
    EXPECT_EQ(e.w->stack->currentIndex(), qv::WEventsPop::FLAGGED_FRAME);
    EXPECT_EQ(e.w->mode->text(), QStringLiteral("Flagged frame"));
    EXPECT_TRUE(e.w->descLine->text().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), e.w->descLine);
    e.w->descLine->setText(QStringLiteral("bleeding"));
    e.w->frameSpinBox->setValue(6);
    EXPECT_EQ(e.m.host.currentFrame, 5);
    QString text;
    EXPECT_TRUE(e.m.plugin->getFlag(1, text));
    EXPECT_EQ(text, QStringLiteral("bleeding"));
    EXPECT_FALSE(e.m.plugin->getFlag(6, text));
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
        QString s = bad;
        int pos = 0;
        EXPECT_EQ(v->validate(s, pos), QValidator::Invalid) << bad.toStdString();
    }
    QString good = QStringLiteral("polyp at 3 o'clock");
    int pos = 0;
    EXPECT_EQ(v->validate(good, pos), QValidator::Acceptable);
    EXPECT_EQ(e.w->descLine->maxLength(), 60);
}

TEST(EventFlagEditor, PreviousAndNextEnabling)
{
    Editor e({{"event_1", flag(5, "a")}, {"event_2", flag(9, "b")}});
    struct Case
    {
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
        e.m.plugin->addFlag(3, QStringLiteral("kept"));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(c.answer);
        EXPECT_EQ(e.w->close(), c.closed);
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Save Flags"));
        EXPECT_EQ(e.m.plugin->editMode(), !c.closed);
        EXPECT_EQ(e.m.plugin->changesMade(), !c.closed);
        EXPECT_TRUE(e.m.host.plugAttributes.empty());
    }
    // Without changes: closes at once, the button back as it was.
    Editor e;
    e.m.gui->button()->setEnabled(true);
    EXPECT_TRUE(e.w->close());
    EXPECT_TRUE(e.m.gui->button()->isEnabled());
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
        e.m.host.moviePath = QStringLiteral("/data/flags.zrv");
        e.w->show();
        c.edit(*e.w);
        const QString told = QString::fromUtf8(c.told);
        EXPECT_EQ(e.m.plugin->unsavedText(), told);
        EXPECT_EQ(qv::UnsavedWork::unsaved(), told.isEmpty() ? QStringList() : QStringList {told});
        if (told.isEmpty()) {
            EXPECT_TRUE(e.m.plugin->isViewerClosable());
            EXPECT_TRUE(qv::ProgramEnd::ask(nullptr));
            EXPECT_TRUE(e.w->isVisible()) << "nothing to ask: the editor stays as it is";
            continue;
        }
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Cancel);
        dialogs.answerBox(QMessageBox::Cancel);
        dialogs.answerBox(QMessageBox::No);
        EXPECT_FALSE(e.m.plugin->isViewerClosable());
        EXPECT_FALSE(qv::ProgramEnd::ask(nullptr));
        EXPECT_TRUE(e.w->isVisible());
        EXPECT_EQ(e.m.plugin->unsavedText(), told) << "Cancel keeps the edits";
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
    EXPECT_EQ(m.plugin->editWindow(), nullptr);
    m.plugin->openEditWidget();
    EXPECT_NE(m.plugin->editWindow(), nullptr);
}

} // namespace eventmarks
} // namespace
