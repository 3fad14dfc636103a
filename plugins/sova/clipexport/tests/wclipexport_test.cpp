// The export window and its export run, on the fake host and small movies written here.
#include "clipexporttest.h"

#include <libcontrols/runningwork.h>
#include <libjournal/logcapture.h>
#include <libmoviestore/dataiocommon.h>
#include <libutilkit/stringmanip.h>

#include <fulldisk.h>
#include <progressprobe.h>
#include <readonlyfolder.h>
#include <testmovie.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <sys/statvfs.h>

namespace wclipexporttest {

using namespace clipexporttest;

// A 16-bit movie of n 8 x 8 frames with a little noise, written once per size.
QString writeSmallMovie(const QString& path, int n)
{
    // The frame count, not the file, decides how long an export of this movie runs, so tests that
    // cancel midway pass a large n and the rest a small one.
    qv::test::TestMovie movie(8, 8);
    movie.pixType(QV_SHORT).withoutFrameTimes();
    // A fixed seed gives the same pixel values on every run, so what a test exports does not vary
    // from run to run.
    std::uint32_t seed = 12345;
    for (int i = 0; i < n; ++i) {
        // One value per pixel of the 8 x 8 frame.
        std::vector<std::int16_t> v(64);
        for (auto& s : v) {
            // The unsigned 32-bit product wraps modulo 2^32, which is well defined and part of the
            // generator. The seed carries on from frame to frame, so frames differ in their noise
            // as well as in their level.
            seed = seed * 1664525u + 1013904223u;
            // The top four bits of the seed add 0 to 15 to a level that rises by 10 a frame. Frame
            // 0 spans 500 to 515 and frame 2999, the last of the longest movie used here, 30490 to
            // 30505, still below the 16-bit limit of 32767. Beyond 3226 frames the sum could pass
            // that limit.
            s = std::int16_t(500 + 10 * i + int(seed >> 28));
        }
        movie.frame(v);
    }
    // The path may lie in folders that do not exist yet, such as data/case1, so they are made
    // before the file is written.
    QDir().mkpath(QFileInfo(path).path());
    return movie.write(path);
}

// Digest of the whole file content. Tests take it right after writing the movie and again after
// the refusals and exports, so a change of even one byte in the source movie shows.
QByteArray hashOf(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Mounts the export plugin on a fake host and drives its window through the widgets a user would
// touch. Each test gets a new fixture object, whose members, the logo and the temporary folder
// among them, are built before SetUp runs. A test either calls open() or, when the host needs more
// setting up first, fills m itself.
class ClipExportWindow : public ::testing::Test
{
protected:
    void SetUp() override { qv::test::ensureGuiApplication(); }
    void TearDown() override
    {
        // The window goes first, while the temporary folder and the logo still exist. Objects
        // released with deleteLater() would otherwise wait for an event loop that no longer runs,
        // so their deferred deletions are delivered by hand for all receivers.
        m.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Mounts a new plugin and returns its window. The host must know the movie and its frame count
    // before activate(), since the window is filled from them. The file itself need not exist for
    // tests that only look at widgets, but a test that exports must pass the count it wrote.
    // Calling it again destroys the earlier mount, so a window pointer from the previous call must
    // not be used afterwards.
    qv::WClipExport* open(const QString& moviePath, unsigned frames)
    {
        m = std::make_unique<MountedExport>();
        m->host.moviePath = moviePath;
        m->host.nbFrames = frames;
        m->plugin->activate(true);
        return m->plugin->exportWidget();
    }
    // The keys of the format list in display order. An entry's data is a list whose first element
    // is a string list, and the key is the first string of that. value(0) yields an empty value
    // where something is missing, so a malformed entry reads as an empty key instead of crashing
    // the test.
    static QStringList entries(qv::WClipExport* w)
    {
        QStringList keys;
        for (int i = 0; i < w->formatsCombo->count(); ++i)
            keys << w->formatsCombo->itemData(i).toList().value(0).toStringList().value(0);
        return keys;
    }
    static QString currentKey(qv::WClipExport* w)
    {
        return w->formatsCombo->currentData().toList().value(0).toStringList().value(0);
    }
    // Picks a format by key, since its position differs between the lists. The assertion only
    // leaves this helper: the test is marked failed but goes on with the format that was current
    // before.
    static void select(qv::WClipExport* w, const QString& key)
    {
        const int i = entries(w).indexOf(key);
        ASSERT_GE(i, 0) << key.toStdString();
        w->formatsCombo->setCurrentIndex(i);
    }
    // Stands in for typing both numbers and leaving the field. setText() does not emit
    // editingFinished(), so the window judges the pair once, when both texts are in place, and not
    // a half-changed range.
    static void typeRange(qv::WClipExport* w, const QString& low, const QString& up)
    {
        w->lowLedit->setText(low);
        w->upLedit->setText(up);
        emit w->upLedit->editingFinished();
    }

    // Members are destroyed in reverse order, so a mount still held would go before the folder and
    // the logo it uses.
    qv::test::WritableFolders folders;
    FixtureLogo logo;
    qv::test::TempDir dir;
    std::unique_ptr<MountedExport> m;
};

TEST_F(ClipExportWindow, ListsFollowTheFrameCountAndSingleFrameMode)
{
    // One frame: no range group, images only, PNG current.
    qv::WClipExport* w = open(dir.filePath(QStringLiteral("one.zrv")), 1);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Export Images and Movies [one.zrv]"));
    // isHidden() tells an explicitly hidden widget from one that is merely not on screen. The
    // window is not shown in this test, so isVisible() would be false for all its children and
    // prove nothing.
    EXPECT_TRUE(w->framesGroupBox->isHidden());
    EXPECT_EQ(entries(w), (QStringList {QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("PNG")}));
    EXPECT_EQ(currentKey(w), QStringLiteral("PNG"));
    EXPECT_TRUE(w->formatsCombo->itemText(0).endsWith(QStringLiteral("images folder, uncompressed")));
    EXPECT_EQ(w->descriptionLabel->text(), QStringLiteral("Portable Network Graphics: color, 24-bit"));

    // Many frames: seven entries, MPEG4 current; single frame: three "image" entries.
    w = open(dir.filePath(QStringLiteral("many.zrv")), 50);
    EXPECT_FALSE(w->framesGroupBox->isHidden());
    EXPECT_EQ(entries(w).size(), 7);
    EXPECT_EQ(currentKey(w), QStringLiteral("MP4"));
    EXPECT_EQ(w->formatsCombo->currentText(), QStringLiteral("MPEG4 - video, up-to-date standard"));
    EXPECT_EQ(w->descriptionLabel->text(), QStringLiteral("ISO standard MPEG-4 format and codec (.mp4)"));
    // The number fields count from 1, the sliders from 0: 50 frames read 1 to 50 here and are 0 to
    // 49 on the slider.
    EXPECT_EQ(w->lowLedit->text(), QStringLiteral("1"));
    EXPECT_EQ(w->upLedit->text(), QStringLiteral("50"));
    w->singleFrameBox->setChecked(true);
    EXPECT_EQ(entries(w).size(), 3);
    EXPECT_EQ(currentKey(w), QStringLiteral("PNG"));
    EXPECT_EQ(w->formatsCombo->itemText(2), QStringLiteral("PNG     - image, lossless compression"));
    EXPECT_EQ(w->_sliderContainer->currentIndex(), int(qv::WClipExport::SingleSlider));
    EXPECT_TRUE(w->upLedit->isHidden());

    // The data list: six entries, GIPL current; single-frame mode does not refill it.
    w->quantifFormatBut->click();
    EXPECT_EQ(entries(w), (QStringList {QStringLiteral("GIPL"), QStringLiteral("HDR"), QStringLiteral("MHD"),
                                        QStringLiteral("ZRV"), QStringLiteral("TIFF"), QStringLiteral("VTK")}));
    EXPECT_EQ(currentKey(w), QStringLiteral("GIPL"));
    // VTK is chosen because it is not the default of this list. Were the list refilled when the
    // single-frame box changes, GIPL would become current again and the next check would fail.
    select(w, QStringLiteral("VTK"));
    w->singleFrameBox->setChecked(false);
    EXPECT_EQ(currentKey(w), QStringLiteral("VTK"));
    // Returning to the visual list does refill it, and with single-frame mode off again the
    // default is the video format, not PNG.
    w->visuFormatBut->click();
    EXPECT_EQ(currentKey(w), QStringLiteral("MP4"));
}

// Every format reads whole in the drop-down once chosen, in each of its lists, and its
// description beside it too.
TEST_F(ClipExportWindow, EveryFormatShowsWhole)
{
    qv::WClipExport* w = open(dir.filePath(QStringLiteral("many.zrv")), 50);
    // Widths and positions are only meaningful once the window has been laid out, which showing it
    // brings about.
    w->show();
    // The order of the rows matters, as each starts from the state the previous one left: the
    // single-image row needs the visual list chosen just before it, and the data row runs with the
    // single-frame box still checked.
    const struct
    {
        const char* list;
        std::function<void()> choose;
    } lists[] = {
        {"videos and images", [&] { w->visuFormatBut->click(); }},
        {"single image", [&] { w->singleFrameBox->setChecked(true); }},
        {"data", [&] { w->quantifFormatBut->click(); }},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        l.choose();
        for (int i = 0; i < w->formatsCombo->count(); ++i) {
            w->formatsCombo->setCurrentIndex(i);
            // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
            // user, so the signal is sent by hand to run whatever the window does on such a
            // choice.
            emit w->formatsCombo->activated(i);
            // Lets pending layout requests take effect, so the measurements below belong to this
            // format and not to the previous one.
            QCoreApplication::processEvents();
            EXPECT_LE(w->formatsCombo->fontMetrics().horizontalAdvance(w->formatsCombo->currentText()),
                      qv::test::comboTextWidth(*w->formatsCombo))
                << w->formatsCombo->currentText().toStdString();
            // Beside it, the format's description is neither covered nor cut.
            EXPECT_LT(w->formatsCombo->geometry().right(), w->descriptionLabel->geometry().left());
            EXPECT_LE(w->descriptionLabel->fontMetrics().horizontalAdvance(w->descriptionLabel->text()),
                      w->descriptionLabel->contentsRect().width())
                << w->descriptionLabel->text().toStdString();
        }
    }
}

TEST_F(ClipExportWindow, TypedFrameNumbersAreAppliedOrRewrittenFromTheSliders)
{
    qv::WClipExport* w = open(dir.filePath(QStringLiteral("m.zrv")), 20);
    // A starting span that none of the rows below expects, so the first row passes only if the
    // typed numbers really reach the slider.
    w->_spanSlider->setSpan(4, 9);
    // Rows build on each other. The first sets 3 to 12, which is 2 to 11 on the slider. The next
    // four are unusable (0 is below the first frame, 21 is past the 20 frames, 13 is above 12, one
    // field is empty), so slider and texts must fall back to that same range. The last two are
    // accepted again: the whole movie, and a range of a single frame.
    const struct
    {
        const char* low;
        const char* up;
        int lower, upper;
        const char* shownLow;
        const char* shownUp;
    } cases[] = {
        {"3", "12", 2, 11, "3", "12"},  {"0", "12", 2, 11, "3", "12"}, {"3", "21", 2, 11, "3", "12"},
        {"13", "12", 2, 11, "3", "12"}, {"", "12", 2, 11, "3", "12"},  {"1", "20", 0, 19, "1", "20"},
        {"7", "7", 6, 6, "7", "7"},
    };
    for (const auto& c : cases) {
        typeRange(w, QString::fromLatin1(c.low), QString::fromLatin1(c.up));
        EXPECT_EQ(w->_spanSlider->lowerValue(), c.lower) << c.low << "-" << c.up;
        EXPECT_EQ(w->_spanSlider->upperValue(), c.upper) << c.low << "-" << c.up;
        EXPECT_EQ(w->lowLedit->text(), QString::fromLatin1(c.shownLow)) << c.low << "-" << c.up;
        EXPECT_EQ(w->upLedit->text(), QString::fromLatin1(c.shownUp)) << c.low << "-" << c.up;
    }
    // Digits only.
    int pos = 0;
    // validate() takes its text and position by reference and may alter them, hence named
    // variables instead of literals.
    QString text = QStringLiteral("4a");
    EXPECT_EQ(w->lowLedit->validator()->validate(text, pos), QValidator::Invalid);

    // Synchronised: handle moves show the frame; off: the player stays.
    m->host.clearRecords();
    // The player is expected to follow the handle that moved, here the upper one, from frame 6 to
    // frame 15.
    w->_spanSlider->setUpperValue(15);
    EXPECT_EQ(m->host.currentFrame, 15);
    w->synchroPlayerBox->setChecked(false);
    // With synchronisation off only the player stands still. The number field keeps following the
    // handle, so value 3 reads as 4.
    w->_spanSlider->setLowerValue(3);
    EXPECT_EQ(m->host.currentFrame, 15);
    EXPECT_EQ(w->lowLedit->text(), QStringLiteral("4"));

    // Single-frame mode takes the last value shown and checks the first number against N.
    w->singleFrameBox->setChecked(true);
    // The lower handle was the last one moved, to 3, so the single slider starts there and not at
    // the upper value 15.
    EXPECT_EQ(w->_singleSlider->value(), 3);
    // The second number plays no part in single-frame mode, so leaving it empty does not make the
    // entry invalid: 18 becomes slider value 17.
    typeRange(w, QStringLiteral("18"), QString());
    EXPECT_EQ(w->_singleSlider->value(), 17);
    EXPECT_EQ(w->lowLedit->text(), QStringLiteral("18"));
}

TEST_F(ClipExportWindow, KeysOnTheSliderStackGoToTheSpanSliderByMode)
{
    qv::WClipExport* w = open(dir.filePath(QStringLiteral("m.zrv")), 30);
    w->_spanSlider->setSpan(5, 10);
    // Calls the event filter directly, so the test depends on neither keyboard focus nor a visible
    // window. The result tells whether the key was consumed.
    const auto press = [w](Qt::Key key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
        return w->eventFilter(w->_sliderContainer, &e);
    };
    // Rows run in sequence from the span 5 to 10. Left and Right move the lower handle, Up and
    // Down the upper one: 6-10, 6-11, 6-10, 5-10. In single-frame mode only Left and Right are
    // taken. Up and Down are passed on and change nothing.
    const struct
    {
        bool single;
        Qt::Key key;
        bool consumed;
        int lower, upper;
    } cases[] = {
        {false, Qt::Key_Right, true, 6, 10}, {false, Qt::Key_Up, true, 6, 11},   {false, Qt::Key_Down, true, 6, 10},
        {false, Qt::Key_Left, true, 5, 10},  {true, Qt::Key_Right, true, 6, 10}, {true, Qt::Key_Up, false, 6, 10},
        {true, Qt::Key_Down, false, 6, 10},  {true, Qt::Key_Left, true, 5, 10},
    };
    for (const auto& c : cases) {
        w->singleFrameBox->setChecked(c.single);
        // Puts the single slider level with the lower handle before the key, so one expected value
        // serves both. In the first single-frame row both stand at 5, and Right must bring both to
        // 6.
        if (c.single)
            w->_singleSlider->setValue(w->_spanSlider->lowerValue());
        EXPECT_EQ(press(c.key), c.consumed) << c.single << " " << c.key;
        EXPECT_EQ(w->_spanSlider->lowerValue(), c.lower) << c.single << " " << c.key;
        EXPECT_EQ(w->_spanSlider->upperValue(), c.upper) << c.single << " " << c.key;
        if (c.single) {
            EXPECT_EQ(w->_singleSlider->value(), c.lower);
        }
    }
    // Other events pass.
    QEvent other(QEvent::FocusIn);
    EXPECT_FALSE(w->eventFilter(w->_sliderContainer, &other));
}

TEST_F(ClipExportWindow, ChoosersRefuseLongMhdPathsTheMovieItselfAndReadOnlyFolders)
{
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), 3);
    const QByteArray before = hashOf(movie);
    qv::WClipExport* w = open(movie, 3);
    w->quantifFormatBut->click();
    qv::test::ScriptedDialogs dialogs;
    QString out;

    // MHD: 254 characters accepted, 255 asked again.
    const auto mhdPath = [&](int length) {
        // The slash belongs to the head, and the 4 stands for the length of ".mhd". With a head of
        // 20 characters, a length of 254 gives 230 letters m. The temporary folder's path must
        // therefore be at least 4 characters shorter than the length asked for. No file is created
        // at these paths.
        const QString head = dir.path() + QLatin1Char('/');
        return head + QString(length - head.size() - 4, QLatin1Char('m')) + QStringLiteral(".mhd");
    };
    select(w, QStringLiteral("MHD"));
    dialogs.answerDialog(chooseFile(mhdPath(254)));
    EXPECT_TRUE(w->getSaveFileName(movie, out, QStringLiteral("MHD"), {QStringLiteral("MHD")}));
    EXPECT_EQ(out.size(), 254);
    // The refused name leads to a note and then to a second chooser. Rejecting that one is what
    // ends the loop and makes the call return false.
    dialogs.answerDialog(chooseFile(mhdPath(255)));
    dialogs.answerBox(QMessageBox::Ok);
    dialogs.answerDialog(rejectDialog);
    EXPECT_FALSE(w->getSaveFileName(movie, out, QStringLiteral("MHD"), {QStringLiteral("MHD")}));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].informative,
              QStringLiteral("Your MHD absolute filename is 255 characters long, please "
                             "shorten it to 254 characters or less."));

    // The movie itself: in another case, or as what a ZRV cut to "a.x.zrv" would write.
    select(w, QStringLiteral("ZRV"));
    for (const QString& chosen : {dir.filePath(QStringLiteral("A.ZRV")), dir.filePath(QStringLiteral("a.x.zrv"))}) {
        // A new script for each name, so the box count below starts from zero in every round.
        qv::test::ScriptedDialogs again;
        again.answerDialog(chooseFile(chosen));
        again.answerBox(QMessageBox::Ok);
        again.answerDialog(rejectDialog);
        EXPECT_FALSE(w->getSaveFileName(movie, out, QStringLiteral("ZRV"), {QStringLiteral("ZRV")}));
        ASSERT_EQ(again.boxes().size(), 1u) << chosen.toStdString();
        EXPECT_EQ(again.boxes()[0].title, QStringLiteral("Bad file name"));
        EXPECT_EQ(again.boxes()[0].text,
                  QStringLiteral("Please choose a destination file name different from the source file name."));
    }

    // Folders: read only is refused with a note, hidden files only count as empty, others ask.
    qv::test::ScriptedDialogs folders;
    const QString ro = dir.filePath(QStringLiteral("ro"));
    const QString hidden = dir.filePath(QStringLiteral("hidden"));
    QDir().mkpath(ro);
    QDir().mkpath(hidden);
    // The unnamed file object is destroyed at the end of the statement, which closes it and leaves
    // an empty file whose leading dot makes it hidden.
    QFile(hidden + QStringLiteral("/.keep")).open(QIODevice::WriteOnly);
    {
        // The folder is read only just for this block.
        qv::test::ReadOnlyFolder lock(ro);
        folders.answerDialog(chooseDir(ro));
        folders.answerBox(QMessageBox::Ok);
        folders.answerDialog(chooseDir(hidden));
        QString chosen;
        // A single call consumes all three answers: the read-only folder, the note about it, then
        // the folder holding only a hidden file. That one is accepted without a question, as the
        // single box counted below confirms.
        EXPECT_TRUE(w->getSaveDirName(chosen));
        EXPECT_EQ(chosen, hidden);
    }
    ASSERT_EQ(folders.boxes().size(), 1u);
    EXPECT_EQ(folders.boxes()[0].title, QStringLiteral("Read only directory"));
    EXPECT_EQ(folders.boxes()[0].icon, QMessageBox::Information);
    EXPECT_EQ(hashOf(movie), before);
    // One visible file is enough to turn the same folder into one that needs a confirmation.
    QFile(hidden + QStringLiteral("/seen.png")).open(QIODevice::WriteOnly);
    // The answer to the question decides the result: No makes the call return false, Yes returns
    // true for the very same folder.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        qv::test::ScriptedDialogs ask;
        ask.answerDialog(chooseDir(hidden));
        ask.answerBox(answer);
        QString chosen;
        EXPECT_EQ(w->getSaveDirName(chosen), answer == QMessageBox::Yes);
        EXPECT_EQ(ask.boxes()[0].title, QStringLiteral("Directory not empty"));
    }
}

TEST_F(ClipExportWindow, TheWorkedExampleOfTwelveHundredFrames)
{
    const QString root = dir.path();
    const QString movie = writeSmallMovie(root + QStringLiteral("/data/case1/seq.zrv"), 1200);
    QDir().mkpath(root + QStringLiteral("/exports"));
    QDir().mkpath(root + QStringLiteral("/vol"));
    qv::WClipExport* w = open(movie, 1200);
    // Small viewer pictures of 192 pixels keep the encoding of the video and of 1200 PNG files
    // short.
    m->host.viewSize = QSize(16, 12);
    const QString d = root + QStringLiteral("/data/case1");
    // One export from selection to notification: proposal is the name the file chooser must offer,
    // answer what the user picks, written a file that must exist afterwards, messagePath what the
    // closing box names, notified the folder reported to the host. Proposed names pad numbers to
    // the width of the movie's 1200 frames (0001to0120), while the TIFF series of frames 1 to 120
    // uses three digits (f120). The rows share the exports folder: the TIFF row is asked about a
    // non-empty folder because the PNG row has already written there.
    const struct Row
    {
        const char* what;
        bool single, quantif;
        int low, up; // from 1
        const char* key;
        QString proposal; // empty: a folder is asked for
        QString answer;
        bool notEmptyQuestion;
        QString written;
        QString messagePath;
        QString notified;
    } rows[] = {
        {"MPEG4 range", false, false, 1, 120, "MP4", d + "/seq_0001to0120.MP4", d + "/seq_0001to0120.MP4", false,
         d + "/seq_0001to0120.MP4", "seq_0001to0120.MP4", d},
        {"all PNG", false, false, 1, 1200, "PNG", QString(), root + "/exports", false,
         root + "/exports/seq_png/seq_f1200.png", root + "/exports/seq_png/", root + "/exports/seq_png"},
        {"frame 42 BMP", true, false, 42, 42, "BMP", d + "/seq_f0042.BMP", d + "/seq_f0042.BMP", false,
         d + "/seq_f0042.BMP", d + "/seq_f0042.BMP", d},
        {"GIPL range", false, true, 1, 120, "GIPL", d + "/seq_0001to0120.GIPL", root + "/vol/a.GIPL", false,
         root + "/vol/a.gipl", root + "/vol/a.gipl", root + "/vol"},
        {"TIFF range", false, true, 1, 120, "TIFF", QString(), root + "/exports", true,
         root + "/exports/seq_tiff/seq_f120.tiff", root + "/exports/seq_tiff/", root + "/exports/seq_tiff"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        (r.quantif ? w->quantifFormatBut : w->visuFormatBut)->click();
        w->singleFrameBox->setChecked(r.single);
        if (r.single)
            w->_singleSlider->setValue(r.low - 1);
        else
            w->_spanSlider->setSpan(r.low - 1, r.up - 1);
        // The format comes last, because the list button and the single-frame box above can refill
        // the list and reset its current entry.
        select(w, QString::fromLatin1(r.key));
        // The host keeps collecting across rows. Emptied here, the list checked below holds this
        // row's notification alone.
        m->host.notifiedFiles.clear();

        qv::test::ScriptedDialogs dialogs;
        QStringList proposals;
        if (r.proposal.isEmpty())
            dialogs.answerDialog(chooseDir(r.answer));
        else
            dialogs.answerDialog(chooseFile(r.answer, &proposals));
        if (r.notEmptyQuestion)
            dialogs.answerBox(QMessageBox::Yes);
        dialogs.answerBox(QMessageBox::Ok);
        w->btnSave->click();
        // Runs the event loop for up to 30 seconds, so an export that ends after the click has
        // returned is covered too. The closing message is the last scripted answer, so no pending
        // step means that it has been shown.
        ASSERT_TRUE(waitFor([&] { return dialogs.pendingSteps() == 0; }));
        // The chooser's answer records one proposal each time it runs, so a list of exactly one
        // also proves that the chooser was not opened twice.
        if (!r.proposal.isEmpty()) {
            EXPECT_EQ(proposals, QStringList {r.proposal});
        }
        EXPECT_TRUE(QFileInfo::exists(r.written)) << r.written.toStdString();
        const auto last = dialogs.boxes().back();
        EXPECT_EQ(last.icon, QMessageBox::Information);
        EXPECT_EQ(last.text, QStringLiteral("Frames selection successfully exported to ") +
                                 qv::StringManip::formatPath(r.messagePath, false));
        // A single file is reported by the folder that holds it, a series by its own subfolder, in
        // both cases exactly once.
        EXPECT_EQ(m->host.notifiedFiles, std::vector<QString> {r.notified});
    }
    EXPECT_EQ(filesIn(root + QStringLiteral("/exports/seq_png")).size(), 1200);
    EXPECT_EQ(filesIn(root + QStringLiteral("/exports/seq_tiff")).size(), 120);
    // The user typed a.GIPL and the volume is stored as a.gipl. As the only entry, hidden files
    // included, it also shows that no second file was left beside it.
    EXPECT_EQ(filesIn(root + QStringLiteral("/vol")), QStringList {QStringLiteral("a.gipl")});
}

// Space open to an unprivileged process, in bytes, or -1 if the file system cannot be queried.
// Both factors are widened to 64 bits before the multiplication, so the product does not depend on
// the width of the system's own types.
qint64 freeBytes(const QString& folder)
{
    struct statvfs fs;
    return ::statvfs(QFile::encodeName(folder).constData(), &fs) == 0 ? qint64(fs.f_bavail) * qint64(fs.f_frsize) : -1;
}

// A TIFF series that fills the disk says why, naming the frame that could not be written, and
// takes back the frames it made, so the disk is as free as before; frames it wrote over older
// ones of the same names stay, and it says how many and where.
TEST_F(ClipExportWindow, ATiffSeriesOntoAFullDiskSaysWhyAndTakesBackWhatItMade)
{
    const int frames = 400;
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), frames);
    qv::WClipExport* w = open(movie, unsigned(frames));
    w->quantifFormatBut->click();
    select(w, QStringLiteral("TIFF"));
    w->_spanSlider->setSpan(0, frames - 1);
    // The first round starts without a series folder, so the export must remove everything it
    // made. The second has five files in the way whose content is replaced before the disk fills
    // up.
    for (const int older : {0, 5}) {
        SCOPED_TRACE(older ? "over older frames" : "a new folder");
        const QString out = dir.filePath(QStringLiteral("disk%1").arg(older));
        ASSERT_TRUE(QDir().mkpath(out));
        qv::test::FullDisk disk(out, "size=20m");
        // Mounting can be refused by the system the tests run on. The skip leaves the whole test,
        // not just this round.
        if (!disk.mounted())
            GTEST_SKIP() << "no small tmpfs can be mounted here";
        const QString folder = out + QStringLiteral("/a_tiff");
        for (int k = 1; k <= older; ++k) {
            ASSERT_TRUE(QDir().mkpath(folder));
            // The names must match those of the export for its frames to land on these files: a
            // 400-frame series uses three digits, so k = 1 gives a_f001.tiff.
            qv::test::writeBytes(folder + QStringLiteral("/a_f%1.tiff").arg(k, 3, 10, QLatin1Char('0')), "older");
        }
        // The room left has to take more than the five older frames and far fewer than 400. With
        // blocks of 4096 bytes, 60000 bytes hold about 14 of these tiny files.
        ASSERT_TRUE(disk.leave(60000));
        // Measured after the filler and the older files are in place, right before the export, so
        // a difference afterwards can only come from what the export left.
        const qint64 free = freeBytes(out);
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(chooseDir(out));
        dialogs.answerBox(QMessageBox::Yes); // the folder is not empty: the disk's filler
        dialogs.answerBox(QMessageBox::Ok);
        qv::LogCapture capture;
        w->btnSave->click();
        const auto boxes = dialogs.boxes();
        ASSERT_EQ(boxes.size(), 2u);
        const QString text = boxes.back().text;
        // The reason is taken from the system at run time, so the check holds in whatever language
        // the C library reports it.
        const QString why = QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(ENOSPC));
        // Only the start of the frame's file name is compared, since which frame meets the full
        // disk depends on the block size.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Frames selection not exported\nCannot write %1/a_f").arg(folder)))
            << text.toStdString();
        if (older) {
            EXPECT_TRUE(text.endsWith(why +
                                      QStringLiteral("\n5 frames written over older files of the same names "
                                                     "stay in ") +
                                      qv::StringManip::formatPath(folder + QLatin1Char('/'), false)))
                << text.toStdString();
            const QStringList left = filesIn(folder);
            ASSERT_EQ(left.size(), older) << left.join(' ').toStdString();
            // The five names are still there but no longer hold the old bytes, which shows that
            // they were written over and not merely spared.
            for (const QString& f : left)
                EXPECT_NE(qv::test::fileBytes(QDir(folder).filePath(f)), QByteArray("older")) << f.toStdString();
        } else {
            EXPECT_TRUE(text.endsWith(why)) << text.toStdString();
            EXPECT_FALSE(QFileInfo::exists(folder));
            EXPECT_EQ(freeBytes(out), free);
        }
        EXPECT_EQ(capture.withCode(QStringLiteral("EXPORT_FAILED")).size(), 1u);
    }
}

// A data export is listed, while it runs, as work of its player, and a cancel from outside (the
// end of the program, the player's close) ends it as its Cancel does: a movie cut over an
// older file leaves that file byte for byte.
TEST_F(ClipExportWindow, ADataExportIsTheWorkOfItsPlayerAndEndsAsItsCancel)
{
    // The export has to last long enough for its progress window to appear and for the cancel to
    // come before the end.
    const int frames = 3000;
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), frames);
    QWidget player, other;
    m = std::make_unique<MountedExport>();
    // The host must hand out the player before activate(), as the window takes it as its parent.
    // That is why the mount is built here and not through open().
    m->host.player = &player;
    m->host.moviePath = movie;
    m->host.nbFrames = unsigned(frames);
    m->plugin->activate(true);
    qv::WClipExport* w = m->plugin->exportWidget();
    EXPECT_EQ(w->parentWidget(), &player);
    w->quantifFormatBut->click();
    w->_spanSlider->setSpan(0, frames - 1);
    const struct
    {
        const char* key;
        const char* listedAs; // relative to the output folder
    } cases[] = {{"ZRV", "cut.zrv"}, {"TIFF", "a_tiff/"}, {"GIPL", "cut.gipl"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        select(w, QString::fromLatin1(c.key));
        qv::test::TempDir out;
        // For ZRV and GIPL this is the very file the export is told to write. For TIFF it is
        // cut.tiff, an unrelated neighbour in the chosen folder, which makes that folder non-empty
        // and brings up the question answered below.
        const QString older = out.filePath(QStringLiteral("cut.") + QString::fromLatin1(c.key).toLower());
        qv::test::writeBytes(older, "an older file of that name");
        qv::test::ScriptedDialogs dialogs;
        if (QByteArray(c.key) == "TIFF") {
            dialogs.answerDialog(chooseDir(out.path()));
            dialogs.answerBox(QMessageBox::Yes); // not empty
        } else {
            dialogs.answerDialog(chooseFile(older));
        }
        dialogs.answerBox(QMessageBox::Ok);
        // Set up before the click, since the export keeps the click handler busy and the outside
        // user acts from within it, at the progress window. Its records are read only after
        // stop().
        CancelFromOutside outside(&player, &other);
        w->btnSave->click();
        outside.user.stop();
        ASSERT_TRUE(outside.user.seen()) << outside.user.describe();
        EXPECT_EQ(outside.listed,
                  QStringList {QStringLiteral("Export of a.zrv to ") + out.filePath(QString::fromLatin1(c.listedAs))});
        // The export is tied to its own player's window. Cancelling the work of the other widget,
        // which comes first, finds nothing to stop.
        EXPECT_EQ(outside.listedElsewhere, QStringList());
        const auto boxes = dialogs.boxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().title, QStringLiteral("Export canceled")) << boxes.back().text.toStdString();
        EXPECT_EQ(qv::test::fileBytes(older), QByteArray("an older file of that name"));
        // The entry must disappear with the export, however it ended. A stale one would also show
        // up in the next round.
        EXPECT_EQ(qv::RunningWork::running(), QStringList());
    }
}

TEST_F(ClipExportWindow, RefusalsCancelsAndTheMovieNeverOverwritten)
{
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), 400);
    const QByteArray before = hashOf(movie);
    qv::WClipExport* w = open(movie, 400);
    const QString out = dir.filePath(QStringLiteral("out"));
    QDir().mkpath(out);

    // A one-frame selection for a video.
    w->_spanSlider->setSpan(7, 7);
    {
        qv::test::ScriptedDialogs dialogs;
        // No chooser is scripted: the refusal comes before any file name is asked for.
        dialogs.answerBox(QMessageBox::Ok);
        w->btnSave->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot export a 1 frame selection to MP4."));
        EXPECT_EQ(dialogs.boxes()[0].informative,
                  QStringLiteral("Please choose a more appropriate image output format like BMP, JPEG or PNG."));
    }
    // A cancelled chooser: nothing shown, nothing notified.
    {
        qv::test::ScriptedDialogs dialogs;
        w->_spanSlider->setSpan(0, 9);
        dialogs.answerDialog(rejectDialog);
        w->btnSave->click();
        EXPECT_TRUE(dialogs.boxes().empty());
        EXPECT_TRUE(m->host.notifiedFiles.empty());
    }

    // Cancelled data exports say what they left: no volume, the frames of a series written
    // before the cancel.
    w->quantifFormatBut->click();
    w->_spanSlider->setSpan(0, 399);
    const struct
    {
        const char* key;
        bool folder;
        const char* title;
        const char* text; // how the text starts
    } cancels[] = {
        {"GIPL", false, "Export canceled", "Export cancelled: nothing was written."},
        {"TIFF", true, "Export canceled", "Export cancelled: "},
    };
    for (const auto& c : cancels) {
        select(w, QString::fromLatin1(c.key));
        // Each round begins with an empty output folder, so no question about existing files comes
        // up and the closing box is the only one.
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        // Cancels at the first progress value above zero, so the export is under way when it is
        // told to stop.
        CancellingDialogs dialogs;
        if (c.folder)
            dialogs.answerDialog(chooseDir(out));
        else
            dialogs.answerDialog(chooseFile(out + QStringLiteral("/cut.") + QString::fromLatin1(c.key).toLower()));
        dialogs.answerBox(QMessageBox::Ok);
        w->btnSave->click();
        EXPECT_EQ(dialogs.progressWindows, 1) << c.key;
        ASSERT_EQ(dialogs.boxes().size(), 1u) << c.key;
        EXPECT_EQ(dialogs.boxes()[0].title, QString::fromLatin1(c.title)) << c.key;
        // A prefix is compared because the TIFF message goes on with a number of frames that
        // varies from run to run.
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QString::fromLatin1(c.text)))
            << c.key << ": " << dialogs.boxes()[0].text.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/cut.gipl")));

    // A ZRV cut named "a.x.zrv" would write onto the movie: refused, asked again.
    select(w, QStringLiteral("ZRV"));
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(chooseFile(dir.filePath(QStringLiteral("a.x.zrv"))));
        dialogs.answerBox(QMessageBox::Ok);
        dialogs.answerDialog(rejectDialog);
        w->btnSave->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Bad file name"));
    }
    // Checked last, so it covers the refusals as well as the cancelled exports above.
    EXPECT_EQ(hashOf(movie), before);
}

// A user at the screen: as a data export starts, its progress window shows its label, and a
// click on its Cancel ends the export early with nothing of it kept.
TEST_F(ClipExportWindow, TheDataExportsProgressWindowShowsItsLabelAndItsCancelEndsIt)
{
    const int frames = 400;
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), frames);
    qv::WClipExport* w = open(movie, unsigned(frames));
    w->quantifFormatBut->click();
    w->_spanSlider->setSpan(0, frames - 1);
    const struct
    {
        const char* key;
        bool folder; // a TIFF series, else one volume file
    } cases[] = {{"TIFF", true}, {"GIPL", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        select(w, QString::fromLatin1(c.key));
        qv::test::TempDir out;
        qv::test::ScriptedDialogs dialogs;
        if (c.folder)
            dialogs.answerDialog(chooseDir(out.path()));
        else
            dialogs.answerDialog(chooseFile(out.filePath(QStringLiteral("cut.gipl"))));
        dialogs.answerBox(QMessageBox::Ok);
        qv::test::ProgressProbe user;
        w->btnSave->click();
        user.stop();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("Export cancelled: ")))
            << dialogs.boxes()[0].text.toStdString();
        // The click on Cancel must stop the series well before its end: fewer than 200 of the 400
        // frames may exist. A folder that was never created lists as empty and satisfies this too.
        if (c.folder)
            EXPECT_LT(filesIn(out.filePath(QStringLiteral("a_tiff"))).size(), frames / 2);
        else
            EXPECT_TRUE(filesIn(out.path()).isEmpty());
        ASSERT_TRUE(user.seen()) << user.describe();
        // The window has to show up within a second, soon enough for a user to notice that the
        // export is running.
        EXPECT_LE(user.msToSeen(), 1000) << user.describe();
        EXPECT_EQ(user.label(), QStringLiteral("Exporting file...")) << user.describe();
        EXPECT_GE(user.labelInk(), 20) << user.describe();
        EXPECT_TRUE(user.cancelClicked()) << user.describe();
    }
}

// A user cancels each kind of export in its progress window. An image series keeps the whole
// frames written before the cancel and says how many of how many, and where; a volume or a
// movie-file cut leaves no file and says that nothing was written. The box informs (a cancel
// is no failure), and the cancel is one line of the log, without an error.
TEST_F(ClipExportWindow, ACancelledExportSaysWhatItWroteAndWhere)
{
    // The cancel is expected in the log without being an error, so the level must let
    // informational records through to the capture below.
    qv::Logger::logger("clipexport.plugclipexport")->setLevel(qv::LogLevel::getInfo()); // as the programs log
    const int frames = 3000;
    const QString movie = writeSmallMovie(dir.filePath(QStringLiteral("a.zrv")), frames);
    qv::WClipExport* w = open(movie, unsigned(frames));
    const struct
    {
        const char* key;
        bool visual;
        const char* folder; // the series' folder; none: one output file
    } cases[] = {
        {"PNG", true, "a_png"}, {"JPG", true, "a_jpg"}, {"BMP", true, "a_bmp"},
        {"TIFF", false, "a_tiff"}, {"GIPL", false, nullptr}, {"ZRV", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        (c.visual ? w->visuFormatBut : w->quantifFormatBut)->click();
        select(w, key);
        w->_spanSlider->setSpan(0, frames - 1);
        qv::test::TempDir out;
        qv::test::ScriptedDialogs dialogs;
        if (c.folder)
            dialogs.answerDialog(chooseDir(out.path()));
        else
            dialogs.answerDialog(chooseFile(out.filePath(QStringLiteral("cut.") + key.toLower())));
        dialogs.answerBox(QMessageBox::Ok);
        // Started just before the click, so it holds only the records of this round's export.
        qv::LogCapture capture;
        qv::test::ProgressProbe user;
        w->btnSave->click();
        user.stop();
        // Without a real click on Cancel the export would have run to its end, and the checks
        // below would say nothing about cancelling.
        ASSERT_TRUE(user.cancelClicked()) << user.describe();

        ASSERT_EQ(dialogs.boxes().size(), 1u);
        const qv::test::ScriptedDialogs::Shown box = dialogs.boxes()[0];
        EXPECT_EQ(box.icon, QMessageBox::Information);
        EXPECT_EQ(box.title, QStringLiteral("Export canceled"));
        if (c.folder) {
            const QString folder = out.filePath(QString::fromLatin1(c.folder));
            const QStringList written = filesIn(folder);
            // Both bounds together show a cancel in the middle of the series: something had been
            // written, but not all of it.
            EXPECT_GE(written.size(), 1);
            EXPECT_LT(written.size(), frames);
            // The number in the message is compared with the files actually found in the folder,
            // so a frame counted but not written, or written but not counted, fails here.
            EXPECT_EQ(box.text, QStringLiteral("Export cancelled: %1 of 3,000 frames written to %2")
                                    .arg(written.size())
                                    .arg(qv::StringManip::formatPath(folder + QLatin1Char('/'), false)));
            if (c.visual) {
                // Every file left must load as an image, so a frame cut off halfway by the cancel
                // would be caught.
                for (const QString& f : written)
                    EXPECT_FALSE(QImage(QDir(folder).filePath(f)).isNull()) << f.toStdString();
            }
        } else {
            EXPECT_EQ(box.text, QStringLiteral("Export cancelled: nothing was written."));
            // The listing includes hidden files, so a hidden temporary file left behind would fail
            // this as well.
            EXPECT_EQ(filesIn(out.path()), QStringList());
        }
        EXPECT_EQ(capture.withCode(QStringLiteral("EXPORT_CANCELLED")).size(), 1u);
        for (const qv::LogRecord& r : capture.records())
            EXPECT_NE(r.level, qv::LogLevel::getError()) << r.code.toStdString() << ": " << r.message.toStdString();
    }
}

} // namespace wclipexporttest
