// The segment measurement and its table window in the player.
#include "playerplugintest.h"

#include <libutilkit/colorstack.h>

#include <filesizelimit.h>
#include <readonlyfolder.h>
#include <scripteddialogs.h>
#include <testenv.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest/QTest>

namespace segmenttoolgl {

using qv::test::WorldPoint;

// The helpers look the window up again at each call, so no test keeps a widget of a closed window.
// list() is null without a visible window, so swatch(), column() and selectRow() may be used only
// while it is open.
class SegmentToolGl : public qv::test::PlayerPluginTest
{
protected:
    // The table window of the player's segment tool (a floating tool window).
    static QWidget* window()
    {
        // topLevelWidgets() also returns hidden windows, so the name alone would find one that was
        // closed but not destroyed.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("WSegmentTool") && w->isVisible())
                return w;
        return nullptr;
    }
    template <class T>
    static T* child(const char* name)
    {
        return window() ? window()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Samples the middle of the icon, away from any border or smoothing at its edge.
    static QRgb swatch(int row) { return list()->topLevelItem(row)->icon(1).pixmap(16, 16).toImage().pixel(8, 8); }
    static QTreeWidget* list() { return child<QTreeWidget>("segmentList"); }
    static QStringList column(int c)
    {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            out << list()->topLevelItem(i)->text(c);
        return out;
    }
    // A click on the row, as the user selects it.
    static void selectRow(int i)
    {
        QTreeWidgetItem* item = list()->topLevelItem(i);
        // visualItemRect() is in the viewport's coordinates, and the viewport is the widget that
        // receives the mouse events of an item view.
        const QPoint at = list()->visualItemRect(item).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Draws n level segments one below the other, each 0.05 world units longer than the one
    // before, so that a row can be recognised by its length. At 400 um per unit the first three
    // are about 40, 60 and 80 um. Each call starts again at the top, over the segments already
    // there.
    void drawSegments(qv::MoviePlayer& p, int n)
    {
        for (int i = 0; i < n; ++i) {
            const float y = 0.05f + 0.05f * float(i);
            drag(p, {0.1f, y}, {0.2f + 0.05f * float(i), y});
        }
    }
};

TEST_F(SegmentToolGl, ADrawnSegmentsLengthIsTheClosedFormOfItsEnds)
{
    // 160 x 120 pixels on 1 x 0.75 world units, 400 um per world unit on both axes.
    auto p = open("a.zrv", 400.0f, 300.0f);
    ASSERT_TRUE(p);
    button("segmenttool")->click();
    ASSERT_NE(window(), nullptr);
    const WorldPoint a {0.15f, 0.2f}, b {0.75f, 0.6f};
    drag(*p, a, b);
    ASSERT_EQ(list()->topLevelItemCount(), 1);
    // The offsets are 0.6 and 0.4, so about 0.721 world units or 288.4 um.
    const double expected = 400.0 * std::hypot(double(b.x - a.x), double(b.y - a.y));
    // Each end is placed within a pixel: two pixels' length at most.
    EXPECT_NEAR(column(2).first().toDouble(), expected, 2.0 * 400.0 * pixel(*p));
    EXPECT_EQ(column(0), QStringList {QStringLiteral("1")});
    EXPECT_EQ(list()->headerItem()->text(2), QStringLiteral("Length (\u00b5m)"));

    // Edit mode: an end dragged beyond the border stops on it.
    child<QRadioButton>("editRadio")->setChecked(true);
    // The drag starts where the second end was placed, since edit mode has to grab a handle first.
    drag(*p, b, {1.5f, 0.6f});
    // Only x is held back, at the right border 1.0, while y stays 0.6. The offsets 0.85 and 0.4
    // give about 375.8 um.
    const double clamped = 400.0 * std::hypot(double(1.0f - a.x), double(b.y - a.y));
    EXPECT_NEAR(column(2).first().toDouble(), clamped, 2.0 * 400.0 * pixel(*p));
}

TEST_F(SegmentToolGl, TwelveSegmentsAtMostRemovalRenumbersAndFreesDefaultColours)
{
    auto p = open("a.zrv", 400.0f, 300.0f);
    ASSERT_TRUE(p);
    button("segmenttool")->click();
    drawSegments(*p, 4);
    EXPECT_EQ(column(0), (QStringList {"1", "2", "3", "4"}));
    // Kept to recognise the third segment after the removal, when its number no longer identifies
    // it.
    const QString length3 = column(2)[2];
    const QRgb colour2 = swatch(1);
    EXPECT_EQ(QColor(colour2).name(), qv::ColorStack::getDefaultColors()[1]);

    // Remove segment 2 of 4: rows 1, 2, 3; the former 3 is now 2 and selected.
    selectRow(1);
    // Selecting the row first matters: the button acts on the selected segment and is disabled
    // without one.
    child<QPushButton>("removeBut")->click();
    EXPECT_EQ(column(0), (QStringList {"1", "2", "3"}));
    EXPECT_EQ(column(2)[1], length3);
    ASSERT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(list()->selectedItems().first()->text(0), QStringLiteral("2"));
    // A click below the last row leaves nothing to remove.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, list()->viewport()->height() - 2));
    EXPECT_FALSE(child<QPushButton>("removeBut")->isEnabled());
    // The freed default colour is the next one handed out.
    drawSegments(*p, 1);
    EXPECT_EQ(column(0).size(), 4);
    // The new segment is fourth in the list but takes the second default colour, so colours go by
    // what is free and not by the row.
    EXPECT_EQ(swatch(3), colour2);

    // Up to twelve: the twelfth disables drawing and says so; a thirteenth press adds nothing.
    drawSegments(*p, 8);
    // Three left after the removal, one drawn to test the colour and eight more make twelve.
    EXPECT_EQ(list()->topLevelItemCount(), 12);
    EXPECT_FALSE(child<QRadioButton>("drawRadio")->isEnabled());
    EXPECT_TRUE(child<QLabel>("maxLabel")->text().contains(QStringLiteral("Max # of segments is 12")));
    drag(*p, {0.5f, 0.5f}, {0.6f, 0.6f});
    EXPECT_EQ(list()->topLevelItemCount(), 12);
    // Removing one allows drawing again.
    selectRow(11);
    child<QPushButton>("removeBut")->click();
    EXPECT_TRUE(child<QRadioButton>("drawRadio")->isEnabled());
    EXPECT_TRUE(child<QLabel>("maxLabel")->text().isEmpty());
    drag(*p, {0.5f, 0.5f}, {0.6f, 0.6f});
    EXPECT_EQ(list()->topLevelItemCount(), 12);
}

TEST_F(SegmentToolGl, RefusedWithoutScaleAndDeactivatedWhenTheWindowCloses)
{
    // Opened without a field of view, so the host has no scale to turn world units into
    // micrometres.
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox(QMessageBox::Ok);
        button("segmenttool")->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Scale information not available."));
        // The click had checked the button, so a refusal has to uncheck it again as well as open
        // no window.
        EXPECT_FALSE(button("segmenttool")->isChecked());
        EXPECT_EQ(window(), nullptr);
    }
    auto q = open("b.zrv", 400.0f, 300.0f);
    ASSERT_TRUE(q);
    // Two players are open now, and the tool button acts on the focused one. Without this the
    // click could go to the player that has no scale.
    focus(*q);
    button("segmenttool")->click();
    ASSERT_NE(window(), nullptr);
    window()->close();
    EXPECT_FALSE(button("segmenttool")->isChecked());
}

namespace {

// These texts have to equal the save dialog's own filters, because selectNameFilter() finds a
// filter by its text. The filter, not the file's extension, decides the delimiters.
const char* kCsvFr = "CSV (delimiter : semi-colons) (*.csv)";
const char* kCsvUs = "CSV (delimiter : comma) (*.csv)";
const char* kText = "TEXT (delimiter : customizable) (*.txt)";

// Answers the save dialog with a path and a file type.
std::function<int(QDialog&)> saveAs(const QString& path, const char* filter)
{
    // Path and filter are captured by value because the answer runs after saveAs() has returned.
    // The filter is only a pointer, so it has to be a string that lives on, as the literals above
    // do.
    return [path, filter](QDialog& d) {
        auto& f = static_cast<QFileDialog&>(d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Save"));
        f.selectNameFilter(QString::fromLatin1(filter));
        f.selectFile(path);
        return int(QDialog::Accepted);
    };
}

} // namespace

TEST_F(SegmentToolGl, ExportWritesTheTableWithTheChosenDelimitersAndASnapshot)
{
    auto p = open("run2.ZRV", 400.0f, 300.0f);
    ASSERT_TRUE(p);
    // Frames count from 0 here but from 1 in the proposed file name, hence "frame1" below.
    p->showFrame(0);
    button("segmenttool")->click();
    // The ends give round lengths: offsets 0.3 and 0.4 make 0.5 world units or 200.0 um, and the
    // second segment's 0.25 makes 100.0 um.
    drag(*p, {0.1f, 0.1f}, {0.4f, 0.5f});
    drag(*p, {0.5f, 0.25f}, {0.5f, 0.5f});
    // arg() replaces every %1 at once, so one template serves all delimiters. The micro sign is
    // spelt as its two UTF-8 bytes because the exported file is compared as UTF-8.
    const QString header = QString::fromUtf8("Id%1Length (\xc2\xb5m)%1End 1(x)%1End 1(y)%1End 2(x)%1End 2(y)\n");

    // Semicolons and decimal commas.
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog([&](QDialog& d) {
            // The default name: the movie's without its extension, then the frame.
            EXPECT_TRUE(static_cast<QFileDialog&>(d).selectedFiles().value(0).endsWith(
                QStringLiteral("run2_frame1_segments.csv")));
            // The checks on the default name and the scripted answer share one dialog, so the
            // answer is built and called on the spot.
            return saveAs(dir.filePath(QStringLiteral("x.csv")), kCsvFr)(d);
        });
        dialogs.answerBox();
        child<QPushButton>("exportBut")->click();
        EXPECT_EQ(QString::fromUtf8(qv::test::fileBytes(dir.filePath(QStringLiteral("x.csv")))),
                  header.arg(QLatin1Char(';')) + QStringLiteral("1;200,0;0,100;0,100;0,400;0,500\n") +
                      QStringLiteral("2;100,0;0,500;0,250;0,500;0,500\n"));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("x.csv successfully saved."));
    }
    // Commas with a snapshot: "table" gives the picture "tapng".
    {
        qv::test::ScriptedDialogs dialogs;
        // The picture takes the table's name with its last three characters replaced by "png".
        // That turns b.csv into b.png, but a name without an extension loses part of itself.
        dialogs.answerDialog(saveAs(dir.filePath(QStringLiteral("table")), kCsvUs));
        dialogs.answerBox();
        child<QCheckBox>("screenBox")->setChecked(true);
        child<QPushButton>("exportBut")->click();
        EXPECT_TRUE(
            QString::fromUtf8(qv::test::fileBytes(dir.filePath(QStringLiteral("table"))))
                .startsWith(header.arg(QLatin1Char(',')) + QStringLiteral("1,200.0,0.100,0.100,0.400,0.500\n")));
        // The format is named because this file has no extension to tell it.
        EXPECT_FALSE(QImage(dir.filePath(QStringLiteral("tapng")), "PNG").isNull());
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Files successfully saved."));
    }
    // TEXT: the chosen pair is stored and preselected next time.
    for (int round = 0; round < 2; ++round) {
        qv::test::ScriptedDialogs dialogs;
        // The answers are queued in the order the dialogs appear: the file first, then the
        // delimiters, then the confirmation.
        dialogs.answerDialog(saveAs(dir.filePath(QStringLiteral("t.txt")), kText));
        dialogs.answerDialog([round](QDialog& d) {
            auto* data = d.findChild<QComboBox*>(QStringLiteral("dataDelim"));
            auto* decimal = d.findChild<QComboBox*>(QStringLiteral("decimalDelim"));
            if (round == 0) {
                // Comma is also the data delimiter of the CSV export just before.
                EXPECT_EQ(data->currentText(), QStringLiteral("Comma ( , )")); // the pair in use
                data->setCurrentIndex(data->findText(QStringLiteral("Tab")));
                decimal->setCurrentIndex(decimal->findText(QStringLiteral("Point ( . )")));
            } else {
                EXPECT_EQ(data->currentText(), QStringLiteral("Tab"));
                EXPECT_EQ(decimal->currentText(), QStringLiteral("Point ( . )"));
            }
            return int(QDialog::Accepted);
        });
        dialogs.answerBox();
        // The previous export left this checked, and a snapshot would change the confirmation
        // text.
        child<QCheckBox>("screenBox")->setChecked(false);
        child<QPushButton>("exportBut")->click();
        EXPECT_TRUE(QString::fromUtf8(qv::test::fileBytes(dir.filePath(QStringLiteral("t.txt"))))
                        .endsWith(QStringLiteral("2\t100.0\t0.500\t0.250\t0.500\t0.500\n")));
    }
}

TEST_F(SegmentToolGl, FailedWritesAreReportedAndLeaveNoHalfFiles)
{
    auto p = open("a.zrv", 400.0f, 300.0f);
    ASSERT_TRUE(p);
    button("segmenttool")->click();
    drag(*p, {0.1f, 0.1f}, {0.4f, 0.5f});
    // A picture name that cannot be replaced: the table is still confirmed, the old entry stays.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("b.png")));
    {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(saveAs(dir.filePath(QStringLiteral("b.csv")), kCsvFr));
        dialogs.answerBox();
        dialogs.answerBox();
        child<QCheckBox>("screenBox")->setChecked(true);
        child<QPushButton>("exportBut")->click();
        // Two messages in a fixed order: the picture's failure first, then the table's success,
        // which does not depend on the picture.
        ASSERT_EQ(dialogs.boxes().size(), 2u);
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Snapshot b.png saving failed."));
        EXPECT_EQ(dialogs.boxes()[1].text, QStringLiteral("b.csv successfully saved."));
        EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("b.png"))).isDir());
    }
    // A folder that takes no file.
    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    {
        qv::test::ReadOnlyFolder readOnly(locked);
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(saveAs(locked + QStringLiteral("/c.csv"), kCsvFr));
        dialogs.answerBox();
        child<QPushButton>("exportBut")->click();
        // The snapshot box is still checked from the export before, so a single message also shows
        // that a failed table ends the export before any picture is tried.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Cannot open the file for writing."));
        // Hidden files are listed too, so that a temporary file left behind would be noticed.
        EXPECT_TRUE(QDir(locked).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    // A picture cut by the size limit: reported, the older picture kept byte for byte.
    const QString older = dir.filePath(QStringLiteral("d.png"));
    // Exports once and returns the messages shown. A limit of 0 means none and expects one
    // message; any other limit expects the picture to fail and so queues a second answer.
    const auto exportWithPicture = [&](rlim_t limit) {
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(saveAs(dir.filePath(QStringLiteral("d.csv")), kCsvFr));
        if (limit > 0)
            dialogs.answerBox();
        dialogs.answerBox();
        child<QCheckBox>("screenBox")->setChecked(true);
        // Held by pointer so that the limit exists only when asked for. It is set just before the
        // click and lasts until the lambda returns, which keeps it off the test's own later
        // writes.
        std::unique_ptr<qv::test::FileSizeLimit> cut;
        if (limit > 0)
            cut = std::make_unique<qv::test::FileSizeLimit>(limit);
        child<QPushButton>("exportBut")->click();
        return dialogs.boxes();
    };
    ASSERT_EQ(exportWithPicture(0).size(), 1u); // learns the picture's size
    const qint64 pictureSize = QFileInfo(older).size();
    // The limit used below is one byte less than the picture, and the table has to fit under it.
    // Were the table as large as the picture, it would be cut as well and the test would check the
    // wrong failure.
    ASSERT_GT(pictureSize, QFileInfo(dir.filePath(QStringLiteral("d.csv"))).size());
    {
        // Replaces the picture with a known text, which is easy to compare afterwards. The block
        // closes the file, so the bytes are on disk before the next export.
        QFile f(older);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write("an older snapshot") > 0);
    }
    const auto boxes = exportWithPicture(rlim_t(pictureSize - 1));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Snapshot d.png saving failed."));
    EXPECT_EQ(qv::test::fileBytes(older), QByteArray("an older snapshot"));
}

// Every column title shows whole, the length's unit included, at the window's size as it
// opens and at the narrowest the window takes, before, while and after a segment is drawn.
TEST_F(SegmentToolGl, TheColumnTitlesShowWholeInANarrowWindow)
{
    auto p = open("a.zrv", 400.0f, 300.0f);
    ASSERT_TRUE(p);
    button("segmenttool")->click();
    QWidget* w = window();
    ASSERT_NE(w, nullptr);
    QHeaderView* header = list()->header();
    const auto expectTitlesWhole = [&](const char* when) {
        SCOPED_TRACE(when);
        // One round may not be enough, as handling a layout or resize event can post further ones.
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
        for (int c = 0; c < 3; ++c) {
            // Negative when the header is scrolled to the right, which would hide the start of a
            // title.
            const int left = header->sectionViewportPosition(c);
            EXPECT_GE(left, 0) << c;
            // The size hint is the room a title needs. The section must be at least that wide, and
            // the title's right end must also lie inside the viewport, since a wide enough section
            // can still run out of view.
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
            EXPECT_LE(left + header->sectionSizeHint(c), header->viewport()->width()) << c;
        }
    };
    const auto narrowest = [&] {
        // Qt raises the requested width to the window's minimum, so asking for 1 gives the
        // narrowest size without knowing it.
        w->resize(1, w->height());
        ASSERT_EQ(w->width(), w->minimumWidth());
    };
    expectTitlesWhole("as opened");
    narrowest();
    expectTitlesWhole("narrowest, no segment");
    // A press without a move leaves the segment unfinished, and its row shows a prompt instead of
    // a length. That text is much wider than a number and must not push the titles out of view.
    send(*p, QEvent::MouseButtonPress, {0.1f, 0.1f});
    ASSERT_EQ(column(2), QStringList {QStringLiteral("Please draw a segment")});
    expectTitlesWhole("narrowest, drawing");
    send(*p, QEvent::MouseMove, {0.3f, 0.2f});
    send(*p, QEvent::MouseButtonRelease, {0.3f, 0.2f});
    // The segment just finished and these eleven fill the list to its limit of twelve.
    drawSegments(*p, 11);
    ASSERT_EQ(list()->topLevelItemCount(), 12);
    // Narrowed again because the window's minimum may have changed with the rows and the message
    // shown at twelve.
    narrowest();
    expectTitlesWhole("narrowest, twelve segments");
}

} // namespace segmenttoolgl
