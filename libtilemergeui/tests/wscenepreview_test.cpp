/*
 * Drives the scene preview pane, its adjustment dialog and the selection pane that joins the
 * preview with the detected and the selected scenes. The panes share one ScenePreviewMgr and pass
 * scenes around as integer ids, by signals, clicks or drag payloads. The helpers send mouse and
 * drop events straight to the widgets, so no native drag is needed. Menus and message boxes run
 * their own event loops, so the tests prepare the answer before the action that opens them. Tests
 * that compute a preview first write a real movie and run the scene finder on it.
 */
#include <libtilemergeui/scenepreviewmgr.h>
#include <libtilemergeui/wsceneadjustment.h>
#include <libtilemergeui/wscenepreview.h>
#include <libtilemergeui/wsceneselection.h>
#include <libtilemergeui/wsceneslists.h>
#include <libtilemergeui/wmosaicparam.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>
#include <libqxtbuild/qxtspanslider.h>
#include <libtilemerge/zrvscenefinder.h>
#include <libuseraccess/useraccess.h>

#include "closedbywindowmanager.h"
#include "gltest.h"
#include "qstringprint.h"
#include "scenemovie.h"
#include "scripteddialogs.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDataStream>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace {

// Used both to build payloads and to read them back, so drops made by the tests and drags started
// by the label speak the same format.
const QString kMime = QStringLiteral("application/mosaicpreviewdata");

// Writes the id as one qint32, which takes four bytes in a QDataStream. The caller owns the
// returned object.
QMimeData* scenePayload(int id)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(id);
    auto* mime = new QMimeData;
    mime->setData(kMime, bytes);
    return mime;
}

// Plays a drag enter and, if that is accepted, a drop, and returns the action the target settled
// on. IgnoreAction means that one of the two was refused. The result can differ from the proposed
// action: the preview label answers a proposed move with a copy.
Qt::DropAction dropOn(QWidget& target, int id, Qt::DropActions actions, Qt::DropAction proposed)
{
    // The events merely point to the data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> mime(scenePayload(id));
    const QPoint pos(3, 3);
    QDragEnterEvent enter(pos, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(&target, &enter);
    if (!enter.isAccepted())
        return Qt::IgnoreAction;
    QDropEvent drop(pos, actions, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // The proposed action is set again because the drop is a separate event and takes nothing over
    // from the enter event.
    drop.setDropAction(proposed);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
}

void sendMouse(QWidget& w, QEvent::Type type, Qt::MouseButton button, const QPoint& pos)
{
    // Follows Qt's rules: a release no longer lists its button as held, and a move reports the
    // button among the held ones but not as the button that caused the event.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, pos, w.mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                  Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Call this before the action that opens the menu. That action blocks in the menu's event loop,
// and the zero timer then fires inside that loop to pick the entry by its index.
void chooseInNextMenu(int entry)
{
    QTimer::singleShot(0, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        menu->setActiveAction(menu->actions().at(entry));
        QTest::keyClick(menu, Qt::Key_Return);
    });
}

// Fails the test and closes any menu that opens.
void refuseNextMenu()
{
    // If no menu opens, the timer still has to run within the test, so callers process events
    // after the click. Closing the popup lets a blocked click return instead of hanging the test.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ADD_FAILURE() << "a menu opened";
            popup->close();
        }
    });
}

class ScopedZrvRole
{
public:
    explicit ScopedZrvRole(bool on) : _user(qv::UserAccess::instance()->loggedUser()), _had(_user->hasRole(qv::ROLE_ZRV))
    {
        set(on);
    }
    // Restores what the constructor found, so the role does not leak into later tests that use the
    // same logged user.
    ~ScopedZrvRole() { set(_had); }
    void set(bool on)
    {
        if (on)
            _user->addRole(qv::ROLE_ZRV);
        else
            _user->removeRole(qv::ROLE_ZRV);
    }

private:
    // Initialised first, since _had is read through it.
    qv::User* _user;
    bool _had;
};

// A preview label of the widget whose drags are delivered to `target` at once.
class DeliveringLabel : public qv::PreviewLabel
{
public:
    using qv::PreviewLabel::PreviewLabel;
    // While null, each drag counts as refused, though its id and offered actions are still
    // recorded.
    QWidget* target = nullptr;
    std::vector<int> ids;
    std::vector<Qt::DropActions> offered;

protected:
    // Stands in for running the drag, which would wait for a real pointer. It decodes the id as a
    // drop target would and hands it on within the same call.
    Qt::DropAction _execDrag(QDrag& drag, Qt::DropActions actions) override
    {
        const QByteArray bytes = drag.mimeData()->data(kMime);
        EXPECT_EQ(bytes.size(), 4);
        QDataStream in(bytes);
        qint32 id = -1;
        in >> id;
        ids.push_back(id);
        offered.push_back(actions);
        // The drag is not executed, so its disposal is arranged here. Deferring it keeps the
        // reference valid for the caller after this returns.
        drag.deleteLater();
        return target ? dropOn(*target, id, actions, Qt::CopyAction) : Qt::IgnoreAction;
    }
};

// Shows the window and waits for it. The panes draw no OpenGL, but the players of the
// adjustment dialog make native windows of their siblings, which are never exposed on
// their own.
void showTop(QWidget* widget)
{
    widget->show();
    // The assertion ends this helper alone; a caller goes on even if the window was not exposed
    // within ten seconds.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget, 10000));
    QApplication::processEvents();
}

// Hues step by 70 degrees, so indices 0 to 4 give 0, 70, 140, 210 and 280: distinct colours that
// tell which scene's picture is shown.
QColor sceneColour(int i) { return QColor::fromHsv((i * 70) % 360, 220, 230); }

// Makes a record without a scene finder; tests that adjust or render add one themselves. The movie
// path need not exist as long as nothing opens it.
qv::ScenePreviewProps sceneRecord(const QString& movie, unsigned first, unsigned last, unsigned area, int colour)
{
    qv::ScenePreviewProps p;
    p.first = first;
    p.last = last;
    p.mosaic_pixarea = area;
    p.filePath = movie;
    p.sceneInfoFilePath = movie + QStringLiteral(".sceneinfo");
    p.image = QImage(120, 80, QImage::Format_RGB32);
    // A single colour survives scaling, so the centre pixel can be compared exactly whatever size
    // the label has.
    p.image.fill(sceneColour(colour));
    return p;
}

QRgb centrePixel(const QLabel& label)
{
    const QImage shown = label.pixmap(Qt::ReturnByValue).toImage();
    return shown.pixel(shown.width() / 2, shown.height() / 2);
}

// ------------------------------------------------------------------------------- preview

class ScenePreview : public qv::test::GLTest
{
protected:
    // A 40-frame panning scene movie and the scene finder run on it as the detection runs it.
    void makeMovie(QVImagePixelType type = QV_SHORT)
    {
        // One name per pixel type, so a test that makes both movies in the same directory does not
        // overwrite the first.
        const QString name = type == QV_SHORT ? QStringLiteral("seq_0007.zrv") : QStringLiteral("seq_0008.zrv");
        qv::test::SceneMovieSpec spec;
        spec.pixType = type;
        spec.black = type == QV_USHORT ? 300 : 0;
        spec.coreRadius = 0.35;
        spec.frames = qv::test::sceneTranslations(40, 2.5, 1.0);
        movie = qv::test::writeSceneMovie(spec, dir.filePath(name)).path;
        if (type == QV_SHORT) {
            auto* f = new qv::SceneFinder<short>(movie);
            // The shared pointer takes ownership before the finder runs, so an exception from
            // FindScenes would not leak it. The typed pointer is kept for the calls below.
            finder.reset(f);
            f->UseMaskOn();
            f->SetMaskingErosionRadius(4.0);
            f->UseESMOff();
            f->UseDownsampleNormXCorr2On();
            // Comes last, after the settings above, which have to be in place when the search
            // runs.
            f->FindScenes(nullptr);
        } else {
            auto* f = new qv::SceneFinder<unsigned short>(movie);
            finder.reset(f);
            f->UseMaskOn();
            f->SetMaskingErosionRadius(4.0);
            f->UseESMOff();
            f->UseDownsampleNormXCorr2On();
            f->FindScenes(nullptr);
        }
    }

    // The manager's first scene: frames 0 to 39 of the movie with its finder.
    int addWholeMovie()
    {
        // Needs makeMovie first, as the path and the finder come from there. The 40 frames are
        // numbered 0 to 39.
        qv::ScenePreviewProps p = sceneRecord(movie, 0, 39, 5000, 0);
        p.sceneFinder = finder;
        return mgr->addScene(p);
    }

    qv::test::TempDir dir;
    QString movie;
    boost::shared_ptr<qv::SceneFinderObj> finder;
    boost::shared_ptr<qv::ScenePreviewMgr> mgr {new qv::ScenePreviewMgr};
};

TEST_F(ScenePreview, ShowsSelectsAndResets)
{
    mgr->addScene(sceneRecord(QStringLiteral("/data/seq_0001.zrv"), 0, 99, 10, 1));
    qv::WScenePreview preview(mgr);
    preview.resize(453, 406);
    showTop(&preview);
    auto* label = preview.findChild<qv::PreviewLabel*>();
    ASSERT_TRUE(label);
    // An id of -1 stands for no scene shown; ids given by the manager start at 0.
    EXPECT_EQ(preview.currentId(), -1);
    EXPECT_TRUE(preview.sceneRangeLabel->text().isEmpty());
    EXPECT_EQ(centrePixel(*label), qRgb(0, 0, 0));
    EXPECT_FALSE(preview.adjustBtn->isVisible());

    QSignalSpy select(&preview, &qv::WScenePreview::sigSelect);
    preview.selectBtn->click();
    // Without a shown scene the button has no id to pass on, so it stays silent.
    EXPECT_EQ(select.count(), 0);

    preview.update(0);
    EXPECT_EQ(preview.currentId(), 0);
    // Frames 0 to 99 are shown as "1-100", followed by the manager's time estimate.
    EXPECT_EQ(preview.sceneRangeLabel->text(), QStringLiteral("1-100 ") + mgr->computationTime(0));
    EXPECT_TRUE(preview.sceneRangeLabel->text().startsWith(QStringLiteral("1-100 ~")));
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), label->size());
    EXPECT_EQ(centrePixel(*label), sceneColour(1).rgb());
    preview.selectBtn->click();
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).toInt(), 0);

    // The image follows the size of the pane.
    preview.resize(300, 500);
    QApplication::processEvents();
    // The pixmap is compared with the label's new size, so one merely kept from before the resize
    // would fail here.
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), label->size());
    EXPECT_EQ(centrePixel(*label), sceneColour(1).rgb());

    mgr->setMosaicingParam(1, 0);
    // The estimate depends on the manager's parameters, so the text is compared with a newly asked
    // value after they change.
    preview.updateComputationTime();
    EXPECT_EQ(preview.sceneRangeLabel->text(), QStringLiteral("1-100 ") + mgr->computationTime(0));

    preview.reset();
    EXPECT_EQ(preview.currentId(), -1);
    EXPECT_TRUE(preview.sceneRangeLabel->text().isEmpty());
    EXPECT_EQ(centrePixel(*label), qRgb(0, 0, 0));
    // Refreshing an empty pane must not bring back the text of the scene shown before the reset.
    preview.updateComputationTime();
    EXPECT_TRUE(preview.sceneRangeLabel->text().isEmpty());
}

TEST_F(ScenePreview, LabelDragsTheShownSceneAndTakesKnownDrops)
{
    for (int i = 0; i < 2; ++i)
        mgr->addScene(sceneRecord(QStringLiteral("/data/seq_0001.zrv"), 10u * i, 10u * i + 5, 10, i));
    qv::WScenePreview preview(mgr);
    // A child of the preview: its drags carry the preview's current id, and accepted drops change
    // the scene the preview shows.
    DeliveringLabel label(&preview);
    label.resize(200, 200);
    const QPoint start(100, 100);
    // One press, one move and one release. The label measures the distance from the press, so a
    // single jump is enough to start a drag.
    auto dragBy = [&](const QPoint& d) {
        sendMouse(label, QEvent::MouseButtonPress, Qt::LeftButton, start);
        sendMouse(label, QEvent::MouseMove, Qt::LeftButton, start + d);
        sendMouse(label, QEvent::MouseButtonRelease, Qt::LeftButton, start + d);
    };
    dragBy(QPoint(30, 0));
    EXPECT_TRUE(label.ids.empty()) << "no scene shown";
    preview.update(1);
    // The horizontal and vertical distances add up: 10 + 10 = 20 does not start a drag yet, while
    // 11 + 10 = 21 below does.
    dragBy(QPoint(10, -10));
    EXPECT_TRUE(label.ids.empty()) << "20 pixels";
    dragBy(QPoint(-11, 10));
    ASSERT_EQ(label.ids.size(), 1u);
    EXPECT_EQ(label.ids[0], 1);
    // Copying is the single action offered, so a target that insists on a move refuses the scene.
    EXPECT_EQ(label.offered[0], Qt::DropActions(Qt::CopyAction));

    struct Case
    {
        int id;
        Qt::DropAction result;
        int shown;
    };
    // Ids 2 and -1 are unknown to the manager: the drop is refused and scene 0 from the row before
    // stays shown. The known ids are taken as copies although a move is proposed.
    const Case cases[] = {{0, Qt::CopyAction, 0}, {2, Qt::IgnoreAction, 0}, {-1, Qt::IgnoreAction, 0}, {1, Qt::CopyAction, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(dropOn(label, c.id, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction), c.result) << c.id;
        EXPECT_EQ(preview.currentId(), c.shown) << c.id;
    }
}

TEST_F(ScenePreview, AdjustmentOnlyWhereOffered)
{
    for (bool zrv : {false, true}) {
        // The role is set before the preview is made, and the preview goes first at the end of the
        // pass.
        ScopedZrvRole role(zrv);
        mgr->addScene(sceneRecord(QStringLiteral("/data/seq_0001.zrv"), 0, 5, 10, 0));
        qv::WScenePreview preview(mgr);
        showTop(&preview);
        preview.update(0);
        // Without initAdjustWindow, neither the button nor the menu.
        EXPECT_FALSE(preview.adjustBtn->isVisible());
        auto* label = preview.findChild<qv::PreviewLabel*>();
        // Armed before the right click, and given its chance by the processEvents call that
        // follows.
        refuseNextMenu();
        sendMouse(*label, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
        QApplication::processEvents();

        preview.initAdjustWindow();
        EXPECT_EQ(preview.adjustBtn->isVisible(), zrv);
        // The menu is there for every user; its entry opens the adjustment, which reports
        // the missing scene finder here.
        qv::test::ScriptedDialogs dialogs;
        // Both the box answer and the menu choice are queued before the click, which returns once
        // the menu and the box it leads to are closed.
        dialogs.answerBox();
        chooseInNextMenu(0);
        sendMouse(*label, QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
    }
}

TEST_F(ScenePreview, AdjustmentRefusedBeforeTheDialogOpens)
{
    makeMovie();
    const QString missing = dir.filePath(QStringLiteral("gone.zrv"));
    mgr->addScene(sceneRecord(movie, 0, 39, 10, 0));   // no finder
    mgr->addScene(sceneRecord(missing, 0, 39, 10, 1)); // no movie
    qv::WScenePreview preview(mgr);
    showTop(&preview);
    // The dialog is already a child of the pane before any adjustment is asked for, so its
    // visibility can be checked after each refusal.
    auto* dialog = preview.findChild<qv::WSceneAdjustment*>();
    ASSERT_TRUE(dialog);

    struct Case
    {
        int id;
        // An empty logged code means that the case makes no claim about the log.
        QString title, text, logged;
    };
    const Case cases[] = {
        {0, QStringLiteral("Adjustment not available"), QStringLiteral("Cannot adjust movie ") + movie,
         QStringLiteral("MOSAICPREVIEW_ADJUST")},
        {1, QStringLiteral("Bad input file"), QStringLiteral("Cannot play movie ") + missing, QString()},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a record or a box from the first refusal cannot be counted
        // for the second.
        qv::LogCapture log;
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerBox();
        preview.update(c.id);
        // Called directly rather than through the button, whose visibility depends on the user's
        // role.
        preview.slotAdjust();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(dialogs.boxes()[0].title, c.title);
        EXPECT_EQ(dialogs.boxes()[0].text, c.text);
        // The box belongs to the preview, since the adjustment dialog has not opened at this
        // point.
        EXPECT_EQ(dialogs.boxes()[0].parent, &preview);
        EXPECT_FALSE(dialog->isVisible());
        if (!c.logged.isEmpty()) {
            const auto records = log.withCode(c.logged);
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].logger, QStringLiteral("mosaicing.wscenepreview"));
            EXPECT_EQ(records[0].message,
                      QStringLiteral("Cannot adjust movie %1. Object _sceneFinder not initialized.").arg(movie));
        }
    }
}

// The adjustment window is kept between adjustments and goes with the preview, when its
// wizard closes. Closed by the window manager while a question runs inside that close, the
// question answered from the keyboard, it closes as by its Cancel; once the preview is gone,
// another modal dialog meets nothing of it.
TEST_F(ScenePreview, TheAdjustmentWindowClosedByTheWindowManagerLeavesNothingBehind)
{
    qv::test::ScopedEnv interactive("QV_NONINTERACTIVE", QStringLiteral("0"));
    makeMovie();
    const int whole = addWholeMovie();
    // Held by pointer because the test destroys the preview midway and looks at what remains.
    auto preview = std::make_unique<qv::WScenePreview>(mgr);
    preview->resize(453, 406);
    showTop(preview.get());
    preview->update(whole);
    preview->slotAdjust();
    // Turns null when the dialog is destroyed, which shows later that it went together with its
    // preview.
    QPointer<qv::WSceneAdjustment> dialog = preview->findChild<qv::WSceneAdjustment*>();
    ASSERT_TRUE(dialog);
    waitExposed(dialog);
    ASSERT_NO_FATAL_FAILURE(qv::test::restPointerOn(*dialog, *preview));

    QSignalSpy adjusted(preview.get(), &qv::WScenePreview::sigAdjustedScene);
    qv::test::QuestionDuringClose question(*dialog);
    // Answers the question with Alt+N. It has to exist before the close request, because the
    // question appears while that request is being handled.
    qv::test::BoxAnswerer answerer(qv::test::keyAnswer(Qt::Key_N, Qt::AltModifier));
    ASSERT_NO_FATAL_FAILURE(qv::test::closeAsWindowManager(*dialog));
    // Waits for both events, as the answer and the hiding of the dialog need not come together; it
    // gives up after 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answerer.answered() && !dialog->isVisible(); }, 30000));
    EXPECT_TRUE(question.asked());
    // Closing this way validates nothing: no adjusted scene is announced, and the full range keeps
    // its id 0.
    EXPECT_EQ(adjusted.count(), 0);
    EXPECT_EQ(mgr->find(movie, 0, 39), 0);

    preview.reset();
    EXPECT_TRUE(dialog.isNull());
    // Runs another modal dialog after the preview is gone, which would stumble over anything the
    // adjustment window had left active.
    qv::test::runAFileDialog(dir.path());
}

TEST_F(ScenePreview, AdjustedRangeBecomesANewSceneOnce)
{
    makeMovie();
    const int whole = addWholeMovie();
    qv::WScenePreview preview(mgr);
    preview.resize(453, 406);
    showTop(&preview);
    preview.update(whole);
    preview.slotAdjust();
    auto* dialog = preview.findChild<qv::WSceneAdjustment*>();
    ASSERT_TRUE(dialog);
    waitExposed(dialog);
    ASSERT_TRUE(dialog->isVisible());
    auto* slider = dialog->findChild<QxtSpanSlider*>();
    // The handles start at the range of the scene being adjusted, here frames 0 to 39.
    EXPECT_EQ(slider->lowerValue(), 0);
    EXPECT_EQ(slider->upperValue(), 39);

    QSignalSpy adjusted(&preview, &qv::WScenePreview::sigAdjustedScene);
    // Frames 5 to 20 become the scene with id 1, labelled "6-21". It takes the path, the scene
    // information and the finder from scene 0.
    dialog->setSliderValues(5, 20);
    dialog->applyBtn->click();
    ASSERT_EQ(preview.currentId(), 1);
    EXPECT_EQ(mgr->first(1), 5u);
    EXPECT_EQ(mgr->last(1), 20u);
    // The mosaic area of the original, 5000, is not carried over to the new range.
    EXPECT_EQ(mgr->mosaic_pixarea(1), 0u);
    EXPECT_EQ(mgr->filePath(1), movie);
    EXPECT_EQ(mgr->sceneInfoFilePath(1), mgr->sceneInfoFilePath(0));
    EXPECT_EQ(mgr->sceneFinder(1), finder);
    const QImage rendered = mgr->image(1);
    ASSERT_FALSE(rendered.isNull());
    // The longer side of a rendered preview is 400 pixels; the other follows from the shape of the
    // mosaic.
    EXPECT_EQ(std::max(rendered.width(), rendered.height()), 400);
    EXPECT_EQ(preview.sceneRangeLabel->text(), QStringLiteral("6-21 ") + mgr->computationTime(1));
    // Apply shows the new scene without announcing it; sigAdjustedScene waits for OK.
    EXPECT_EQ(adjusted.count(), 0);
    EXPECT_TRUE(dialog->isVisible());

    // The same range again, then OK: found, not computed again, and validated.
    dialog->applyBtn->click();
    dialog->okBtn->click();
    EXPECT_EQ(mgr->find(movie, 5, 20), 1);
    EXPECT_EQ(mgr->find(movie, 0, 39), 0);
    // The manager answers null for an id it does not know, so this shows that id 2 was never given
    // out.
    EXPECT_EQ(mgr->sceneFinder(2), nullptr) << "a third scene was entered";
    // A picture computed again would carry another cache key, so equal keys show that the stored
    // one was reused.
    EXPECT_EQ(mgr->image(1).cacheKey(), rendered.cacheKey());
    ASSERT_EQ(adjusted.count(), 1);
    // The signal pairs the scene the adjustment began with, 0, and the scene it ended at, 1, even
    // though the preview was already showing 1.
    EXPECT_EQ(adjusted.at(0).at(0).toInt(), 0);
    EXPECT_EQ(adjusted.at(0).at(1).toInt(), 1);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(ScenePreview, StoredRangeIsNotRecomputed)
{
    makeMovie();
    const int whole = addWholeMovie();
    // A range of the movie already entered, with a picture of its own.
    qv::ScenePreviewProps stored = sceneRecord(movie, 3, 30, 0, 3);
    // Same path, same finder and a range of its own, with a flat picture that rendering the movie
    // would not produce.
    stored.sceneFinder = finder;
    const int storedId = mgr->addScene(stored);
    qv::WScenePreview preview(mgr);
    showTop(&preview);
    preview.update(whole);
    preview.slotAdjust();
    auto* dialog = preview.findChild<qv::WSceneAdjustment*>();
    // The dialog must have opened the movie before the file is removed below, or slotAdjust would
    // refuse to show it.
    waitExposed(dialog);
    // From now on nothing can be computed from the movie.
    ASSERT_TRUE(QFile::remove(movie));

    qv::LogCapture log;
    // The range matches the stored scene exactly, so it is found by path, first and last frame.
    // Its colour in the label shows that the stored picture is used.
    dialog->setSliderValues(3, 30);
    dialog->applyBtn->click();
    EXPECT_EQ(preview.currentId(), storedId);
    EXPECT_FALSE(log.contains(QStringLiteral("MOSAICPREVIEW_FAILED")));
    EXPECT_EQ(centrePixel(*preview.findChild<qv::PreviewLabel*>()), sceneColour(3).rgb());

    // A new range needs the movie: one box, one error quoting the range from 0.
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    // One frame away from the stored range is already a different scene, so this one has to be
    // computed and fails.
    dialog->setSliderValues(4, 30);
    dialog->applyBtn->click();
    // After the failure the preview still shows the earlier scene, and the failed range has not
    // been entered in the manager.
    EXPECT_EQ(preview.currentId(), storedId);
    EXPECT_EQ(mgr->find(movie, 4, 30), -1);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Error"));
    EXPECT_TRUE(dialogs.boxes()[0].text.startsWith(QStringLiteral("Cannot compute the mosaic preview. Error: ")));
    // This time the dialog is open, so it is the parent of the box, unlike for the refusals made
    // before it opens.
    EXPECT_EQ(dialogs.boxes()[0].parent, dialog);
    const auto records = log.withCode(QStringLiteral("MOSAICPREVIEW_FAILED"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].message.startsWith(
        QStringLiteral("Cannot compute the mosaic preview of file %1. Range: 4-30. Error: ").arg(movie)))
        << records[0].message.toStdString();
}

TEST_F(ScenePreview, RangeTheFinderRefusesEndsInOneBox)
{
    makeMovie();
    const int whole = addWholeMovie();
    qv::WScenePreview preview(mgr);
    preview.update(whole);
    qv::test::ScriptedDialogs dialogs;
    dialogs.answerBox();
    qv::LogCapture log;
    // Last frame beyond the movie's 40 frames.
    preview.adjustCurrentScene(5, 45, true);
    // A failed computation leaves the shown scene in place, even when validation was requested.
    EXPECT_EQ(preview.currentId(), whole);
    EXPECT_EQ(mgr->find(movie, 5, 45), -1);
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Error"));
    const auto records = log.withCode(QStringLiteral("MOSAICPREVIEW_FAILED"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].message.contains(QStringLiteral("Range: 5-45. Error: "))) << records[0].message.toStdString();
}

TEST_F(ScenePreview, PreviewRendersOnlyWithAFinderOfItsPixelType)
{
    for (QVImagePixelType type : {QV_SHORT, QV_USHORT}) {
        SCOPED_TRACE(type);
        makeMovie(type);
        qv::ScenePreviewProps p;
        p.first = 2;
        p.last = 30;
        p.filePath = movie;
        p.sceneFinder = finder;
        // The template argument must match the pixel type the finder was built for; a mismatch is
        // tried further down.
        if (type == QV_SHORT) {
            qv::constructPreview<short>(p);
        } else {
            qv::constructPreview<unsigned short>(p);
        }
        ASSERT_FALSE(p.image.isNull());
        EXPECT_EQ(std::max(p.image.width(), p.image.height()), 400);
        // Not a blank picture: the palette spans the scene's values.
        std::set<QRgb> colours;
        // Every seventh pixel in both directions is enough to tell a real picture from a flat one,
        // which would give a single colour.
        for (int y = 0; y < p.image.height(); y += 7)
            for (int x = 0; x < p.image.width(); x += 7)
                colours.insert(p.image.pixel(x, y));
        EXPECT_GT(colours.size(), 20u);

        // The other pixel type's instantiation, and no finder at all, are refused.
        for (bool empty : {false, true}) {
            // Works on a copy with its picture cleared; otherwise the picture rendered above would
            // hide the fact that the refused call made none.
            qv::ScenePreviewProps q = p;
            q.image = QImage();
            // A dynamic_cast of a null pointer yields null, just as a cast to the wrong type does,
            // so both cases end in the same exception.
            if (empty)
                q.sceneFinder.reset();
            try {
                if (type == QV_SHORT)
                    qv::constructPreview<unsigned short>(q);
                else
                    qv::constructPreview<short>(q);
                // Reached when the call returns normally; without it a refusal that no longer
                // happens would go unnoticed.
                ADD_FAILURE() << "no exception";
            } catch (const qv::BaseException& e) {
                EXPECT_EQ(e.getCode(), QStringLiteral("SCENEFINDER_BAD_OBJECT"));
                EXPECT_EQ(e.getMessage(), QStringLiteral("Bad SceneFinder: dynamic_cast failed."));
            }
            EXPECT_TRUE(q.image.isNull());
        }
    }
}

// ------------------------------------------------------------------------------- selection

class SceneSelection : public qv::test::GLTest
{
protected:
    void SetUp() override
    {
        qv::test::GLTest::SetUp();
        // A skip in the base class returns from its SetUp alone, so it has to be asked for here
        // before any window is made.
        if (IsSkipped())
            return;
        // Spans 60, 20 and 40; areas 300, 900 and 600; first frames 100, 0 and 200.
        detected = {sceneRecord(kMovie, 100, 160, 300, 0), sceneRecord(kMovie, 0, 20, 900, 1),
                    sceneRecord(kMovie, 200, 240, 600, 2)};
        w.reset(new qv::WSceneSelection(mgr, nullptr));
        w->resize(741, 579);
        // Shown before the children are looked up, so the tests start with a laid-out window that
        // can take clicks at real positions.
        showTop(w.get());
        preview = w->findChild<qv::WScenePreview*>();
        selected = w->findChild<qv::WSelectedScenesList*>();
        view = w->findChild<qv::WScenesListView*>();
        ASSERT_TRUE(preview && selected && view);
    }

    // Looked up at each call, because a new detection or a sort replaces the row and a kept
    // pointer would dangle.
    qv::WDetectedScenesList* row() const { return w->findChild<qv::WDetectedScenesList*>(); }
    // Reads the layout instead of findChildren, whose order follows object creation or stacking
    // and not the position on screen. Without a row the list is empty.
    std::vector<int> buttonIds() const
    {
        std::vector<int> ids;
        const auto* r = row();
        if (!r)
            return ids;
        // In the order of the row's layout.
        for (int i = 0; i < r->layout()->count(); ++i)
            ids.push_back(static_cast<qv::WScenePreviewButton*>(r->layout()->itemAt(i)->widget())->sceneId());
        return ids;
    }
    // Requires an existing row. Returns null when no button carries the id.
    qv::WScenePreviewButton* button(int sceneId) const
    {
        for (auto* b : row()->findChildren<qv::WScenePreviewButton*>())
            if (b->sceneId() == sceneId)
                return b;
        return nullptr;
    }
    QList<int> selectedIds() const { return *w->getSelectedScenes(); }
    // Gives the highlighted rows of the list, whereas selectedIds gives the scenes it contains; a
    // scene can be listed without being highlighted.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedRows())
            rows.append(i.row());
        return rows;
    }
    // Carries out pending deleteLater() calls at once. The tests use it before checking that a
    // replaced widget is gone.
    void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    const QString kMovie = QStringLiteral("/data/seq_0042.zrv");
    // Declared before the window, so the window is destroyed first; the tests also use this
    // pointer to look at the scenes directly.
    boost::shared_ptr<qv::ScenePreviewMgr> mgr {new qv::ScenePreviewMgr};
    std::vector<qv::ScenePreviewProps> detected;
    std::unique_ptr<qv::WSceneSelection> w;
    // The three pointers below belong to the window and are filled in by SetUp; they last as long
    // as the window does.
    qv::WScenePreview* preview = nullptr;
    qv::WSelectedScenesList* selected = nullptr;
    qv::WScenesListView* view = nullptr;
};

TEST_F(SceneSelection, FlowsBetweenThePanes)
{
    EXPECT_EQ(row(), nullptr);
    w->initSceneListPreview(detected);
    EXPECT_EQ(buttonIds(), (std::vector<int> {0, 1, 2}));
    EXPECT_EQ(preview->currentId(), 0);
    QScrollArea* area = w->findChild<QScrollArea*>();
    ASSERT_TRUE(area);
    QApplication::processEvents();

    // One user action and the state expected after it: the id in the preview, the ids in the list
    // of selected scenes, and the highlighted rows.
    struct Step
    {
        const char* action;
        std::function<void()> run;
        int shown;
        QList<int> selectedIds;
        QList<int> selectedRows;
    };
    // The steps build on one another, so their order matters. After the third the list holds ids 0
    // and 2, and the dropped scene 2 is highlighted in row 1. Dropping 0 again adds no entry but
    // moves the highlight to row 0.
    const std::vector<Step> steps = {
        {"Select under the preview", [&] { preview->selectBtn->click(); }, 0, {0}, {}},
        {"Select again", [&] { preview->selectBtn->click(); }, 0, {0}, {}},
        {"drop of a detected scene on the selected scenes",
         [&] { EXPECT_EQ(dropOn(*view->viewport(), 2, Qt::CopyAction, Qt::CopyAction), Qt::CopyAction); }, 2, {0, 2},
         {1}},
        {"click on a detected scene", [&] { button(1)->click(); }, 1, {0, 2}, {}},
        {"drop of a listed scene on the selected scenes",
         [&] { EXPECT_EQ(dropOn(*view->viewport(), 0, Qt::CopyAction, Qt::CopyAction), Qt::CopyAction); }, 0, {0, 2},
         {0}},
        {"click on a selected scene",
         [&] { QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(view->model()->index(1, 0)).center()); },
         2, {0, 2}, {1}},
        {"drop on the preview",
         [&] {
             // Dropping on the preview changes the shown scene alone: scene 1 is not added to the
             // list, and the highlight stays on row 1. The Delete key then removes that row, scene
             // 2, while the preview keeps scene 1.
             EXPECT_EQ(dropOn(*w->findChild<qv::PreviewLabel*>(), 1, Qt::CopyAction | Qt::MoveAction, Qt::MoveAction),
                       Qt::CopyAction);
         },
         1, {0, 2}, {1}},
        {"Delete key",
         [&] {
             // To the list, which has the focus; the pane takes the key.
             QTest::keyClick(view, Qt::Key_Delete);
         },
         1, {0}, {}},
        {"Select of the shown scene", [&] { preview->selectBtn->click(); }, 1, {0, 1}, {}},
        {"\"Delete all\"",
         [&] {
             // Entry 1 of the list's menu empties the list. The choice is queued first, as the
             // right click blocks until the menu closes.
             chooseInNextMenu(1);
             sendMouse(*view->viewport(), QEvent::MouseButtonPress, Qt::RightButton,
                       view->visualRect(view->model()->index(0, 0)).center());
         },
         1, {}, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.action);
        s.run();
        // Lets queued signals and layout changes arrive before the three panes are compared.
        QApplication::processEvents();
        EXPECT_EQ(preview->currentId(), s.shown);
        EXPECT_EQ(selectedIds(), s.selectedIds);
        EXPECT_EQ(selectedRows(), s.selectedRows);
    }

    // The detected-scenes area takes scenes only as moves, and keeps everything as it is.
    EXPECT_EQ(dropOn(*area, 1, Qt::MoveAction, Qt::MoveAction), Qt::MoveAction);
    // The same scene offered as a copy is refused, so a drag from the preview label, which offers
    // copies, cannot land here.
    EXPECT_EQ(dropOn(*area, 1, Qt::CopyAction, Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(buttonIds(), (std::vector<int> {0, 1, 2}));
}

TEST_F(SceneSelection, SortsKeepIdsAndTheSelection)
{
    w->initSceneListPreview(detected);
    // The first detected scene is shown after loading, so this selects id 0; id 2 is selected
    // next.
    preview->selectBtn->click();
    w->previewScene(2);
    preview->selectBtn->click();
    // Follows the row object itself, to show that a sort replaces it and when the old one dies.
    QPointer<qv::WDetectedScenesList> before = row();

    // The row's own button menu asks for the sort; the old row outlives its menu.
    chooseInNextMenu(0);
    sendMouse(*button(2), QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    // The menu belongs to a button of this row. Deleting the row during the sort would destroy
    // objects whose code is still running, so its deletion has to wait for the event loop.
    EXPECT_TRUE(before) << "row deleted inside its own menu";
    flushDeletes();
    EXPECT_FALSE(before);
    // The areas 900, 600 and 300 belong to ids 1, 2 and 0.
    EXPECT_EQ(buttonIds(), (std::vector<int> {1, 2, 0})) << "decreasing mosaic area";

    chooseInNextMenu(1);
    sendMouse(*button(0), QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    flushDeletes();
    // The first frames 0, 100 and 200 belong to ids 1, 0 and 2.
    EXPECT_EQ(buttonIds(), (std::vector<int> {1, 0, 2})) << "increasing first frame";

    // The same ids name the same scenes; the selection and the preview stay.
    EXPECT_EQ(mgr->find(kMovie, 100, 160), 0);
    EXPECT_EQ(mgr->find(kMovie, 0, 20), 1);
    EXPECT_EQ(mgr->find(kMovie, 200, 240), 2);
    // No fourth id exists, so rebuilding the row found the known scenes again instead of entering
    // them anew.
    EXPECT_EQ(mgr->sceneFinder(3), nullptr);
    EXPECT_EQ(selectedIds(), (QList<int> {0, 2}));
    EXPECT_EQ(preview->currentId(), 2);
    // The button of a sorted row must still carry the right id: scene 0 covers frames 100 to 160
    // and so reads "101-161".
    button(0)->click();
    EXPECT_EQ(preview->currentId(), 0);
    EXPECT_EQ(preview->sceneRangeLabel->text(), QStringLiteral("101-161 ") + mgr->computationTime(0));
    EXPECT_EQ(*w->getSortedSelectedScenes(), (QList<int> {0, 2}));
}

TEST_F(SceneSelection, ParameterChangeRefreshesEveryEstimate)
{
    w->initSceneListPreview(detected);
    // Puts scene 2 into the selected list, so that its text there can be checked beside the one on
    // its button.
    w->sceneSelected(2);
    auto* param = w->findChild<qv::WMosaicParam*>();
    ASSERT_TRUE(param);
    param->fullMosaicBtn->setChecked(true);
    const QString full = mgr->computationTime(2);
    param->previewBtn->setChecked(true);
    QApplication::processEvents();
    const QString quick = mgr->computationTime(2);
    // The two estimates must differ, or the text checks below would also pass with labels that
    // were never refreshed.
    EXPECT_NE(full, quick);
    EXPECT_EQ(button(2)->text(), QStringLiteral("201-241 ") + quick);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("201-241 ") + quick);
    // Shows the scene in the preview as well before the parameters change back, so the last change
    // has to reach that label too.
    w->previewScene(2);
    param->fullMosaicBtn->setChecked(true);
    EXPECT_EQ(preview->sceneRangeLabel->text(), QStringLiteral("201-241 ") + full);
    EXPECT_EQ(button(2)->text(), QStringLiteral("201-241 ") + full);
}

TEST_F(SceneSelection, ResetAndNewDetectionKeepTheManager)
{
    w->initSceneListPreview(detected);
    w->sceneSelected(1);
    w->reset();
    // The row is released with a deferred deletion, so it has to be carried out before the lookups
    // below can find nothing.
    flushDeletes();
    EXPECT_EQ(row(), nullptr);
    EXPECT_EQ(w->findChild<QScrollArea*>(), nullptr);
    EXPECT_TRUE(selectedIds().isEmpty());
    EXPECT_EQ(preview->currentId(), -1);
    // Nothing to refresh but the empty panes.
    w->updateComputationTime();
    // An id the manager lacks is logged, never raised.
    {
        qv::LogCapture log;
        // The manager holds ids 0 to 2, so 7 is unknown. The preview stays empty and the problem
        // appears in the log.
        w->previewScene(7);
        EXPECT_EQ(preview->currentId(), -1);
        EXPECT_TRUE(log.contains(QStringLiteral("SCENEPREVMGR")));
    }

    // Id 1 still works after the reset: the panes were emptied, but the manager kept its scenes.
    w->sceneSelected(1);
    // The first record repeats a known scene and gets its old id 2; the other is new and gets the
    // next id, 3.
    std::vector<qv::ScenePreviewProps> again = {detected[2], sceneRecord(kMovie, 300, 330, 50, 4)};
    w->initSceneListPreview(again);
    flushDeletes();
    EXPECT_EQ(buttonIds(), (std::vector<int> {2, 3}));
    // A new detection shows its first scene and leaves the list of selected scenes as it was.
    EXPECT_EQ(preview->currentId(), 2);
    EXPECT_EQ(selectedIds(), (QList<int> {1}));

    // Called before the detection is loaded again, so the row built next is the one that must come
    // without its sort menu.
    w->disableSortMenuOfDetectedScene();
    w->initSceneListPreview(again);
    flushDeletes();
    refuseNextMenu();
    sendMouse(*button(3), QEvent::MouseButtonPress, Qt::RightButton, QPoint(5, 5));
    // Runs the timer that looks for an open menu; without this the test could end before the check
    // took place.
    QApplication::processEvents();
    EXPECT_EQ(buttonIds(), (std::vector<int> {2, 3}));
}

} // namespace
