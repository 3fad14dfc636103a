/*
 * Runs a GLThumbnailRender through its stored settings, incoming frames, painting and popup menu,
 * and checks which frames it holds and where they land in the grid. Settings are read when a
 * render is constructed, so storeSettings() has to come before makeRender(). Frames of one uniform
 * level then serve as labels: the level read back from the newest frame, or the colour grabbed
 * from a cell, tells which frame it is. The column count and the margin are read after a grab,
 * since the tests rely on a paint to lay out the grid.
 */
#include <libglcanvas/glthumbnailrender.h>

#include "popupwatcher.h"
#include "testpalette.h"

#include <libaddonapi/plugdatastorage.h>
#include <libuseraccess/useraccess.h>

#include <fakehost.h>
#include <gltest.h>
#include <testenv.h>

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using qv::GLThumbnailRender;
using qv::test::channelDistance;
using qv::test::expectedColour;

// Has to match, letter for letter, the name the render stores its settings under. Otherwise
// storeSettings() would write where the render does not look, and the tests would see the
// defaults.
const char* const storageName = "glthumnailrender";

class ThumbnailRender : public qv::test::GLTest
{
protected:
    // A shown master render of w x h pixels for 16-bit frames through threeColours().
    std::unique_ptr<GLThumbnailRender> makeRender(int w, int h, qv::PluginInterface* host = nullptr, bool master = true)
    {
        auto r =
            std::make_unique<GLThumbnailRender>(RenderEngineDescriptor {RE_2D_THUMBNAIL, QStringLiteral("t")}, master);
        r->resize(w, h);
        showExposed(r.get());
        r->setPluginInterface(host);
        r->imageType(qv::GLIV_2D_PAL16);
        r->setImageSmooth(false);
        r->palette(qv::test::threeColours());
        return r;
    }

    // Settings as an earlier run left them; an empty value leaves the key out.
    static void storeSettings(std::optional<int> rows, std::optional<int> skip)
    {
        qv::PlugDataStorage storage {std::string(storageName)};
        storage.clear();
        if (rows)
            storage.set(QStringLiteral("nbrows"), *rows);
        if (skip)
            storage.set(QStringLiteral("frameskip"), *skip);
        // ASSERT_TRUE returns from this helper only: after a failed save the failure is recorded,
        // but the calling test runs on.
        ASSERT_TRUE(storage.save());
    }

    // Each test starts without stored settings.
    qv::test::WritableFolders _folders;
};

std::vector<std::int16_t> uniform(int w, int h, int level)
{
    return std::vector<std::int16_t>(static_cast<size_t>(w) * h, static_cast<std::int16_t>(level));
}

// The first sample of the newest frame.
int newestLevel(GLThumbnailRender& r)
{
    // Reads the data as 16-bit samples without looking at the type, so it suits GLIV_2D_PAL16
    // frames only. -1 stands for no data; the tests that call this use levels from 0 up, so the
    // two cannot be confused.
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, h = 0;
    if (r.imageRawData(data, type, w, h) == 0)
        return -1;
    return *static_cast<const std::int16_t*>(data);
}

bool allBlack(const QImage& image)
{
    // The mask drops the alpha byte, which is set in an opaque pixel. An image without pixels
    // counts as black, so a test that cares about the size has to check it separately.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) != 0)
                return false;
    return true;
}

TEST_F(ThumbnailRender, GridPlacesTheNewestTopLeftInCentredColumns)
{
    storeSettings(std::nullopt, 1);
    auto r = makeRender(650, 200);
    // Seven frames without a paint between them: each must still show in its cell.
    for (int k = 0; k < 7; ++k)
        r->viewImage(400, 200, uniform(400, 200, 100 * (k + 1)).data());
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    ASSERT_EQ(grab.size(), QSize(650, 200));
    // Rows 100 pixels high hold 200-pixel cells; 650 pixels give 3 columns and 50 spare
    // pixels, a quarter cell, split left and right.
    EXPECT_EQ(r->nbRows(), 2);
    EXPECT_EQ(r->nbCols(), 3);
    EXPECT_FLOAT_EQ(r->margin(), 0.125f);
    // Cells are numbered left to right, then down, and sampled at their centres. Cell 4 is column
    // 1 of row 1: x = 25 + 200 + 100 = 325, y = 150, and its level is 700 - 400 = 300, the third
    // frame passed in.
    for (int cell = 0; cell < 6; ++cell) {
        SCOPED_TRACE(cell);
        const int x = 25 + 200 * (cell % 3) + 100;
        const int y = 50 + 100 * (cell / 3);
        EXPECT_LE(channelDistance(grab.pixel(x, y), expectedColour(700 - 100 * cell)), 1);
    }
    for (const QPoint& p : {QPoint(10, 50), QPoint(10, 150), QPoint(640, 50), QPoint(640, 150)})
        EXPECT_EQ(grab.pixel(p) & 0xffffff, 0u) << p.x() << "," << p.y();
    // The grid shows six cells, yet the seventh and oldest frame, level 100, stays held.
    EXPECT_EQ(r->heldFrames(), 7u);
}

TEST_F(ThumbnailRender, FrameSkipChoosesTheFramesThatEnter)
{
    struct Case
    {
        std::optional<int> skip; // stored; none gives the default 10
        int offered;
        size_t held;
        int newest;
    };
    // A frame enters when its index is a multiple of the skip. The default 10 lets 0, 10 and 20 of
    // 25 frames in, and 3 lets 0, 3 and 6 of 7 in. 0 is kept as stored but acts like 1: all frames
    // enter.
    const Case cases[] = {{std::nullopt, 25, 3, 20}, {10, 10, 1, 0}, {0, 5, 5, 4}, {1, 5, 5, 4}, {3, 7, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip ? *c.skip : -1);
        storeSettings(std::nullopt, c.skip);
        auto r = makeRender(100, 100);
        EXPECT_EQ(r->frameSkip(), c.skip ? *c.skip : 10);
        for (int k = 0; k < c.offered; ++k)
            r->viewImage(4, 2, uniform(4, 2, k).data());
        EXPECT_EQ(r->heldFrames(), c.held);
        EXPECT_EQ(newestLevel(*r), c.newest);
    }
}

// A refresh shows the frame already shown: no new cell, and the skip counts it not.
TEST_F(ThumbnailRender, ARefreshAddsNoCellAndLeavesTheSkipCount)
{
    struct Case
    {
        std::optional<int> skip;
        int offered;
        size_t held;
        int newest;
    };
    // The numbers equal those of the same cases without refreshes. With skip 3, seven frames make
    // 21 calls; if refreshes counted, seven of them would enter instead of three. In the first
    // case the newest stays 20, so refreshing the skipped frames 21 to 24 must not overwrite it.
    const Case cases[] = {{std::nullopt, 25, 3, 20}, {1, 5, 5, 4}, {3, 7, 3, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skip ? *c.skip : -1);
        storeSettings(std::nullopt, c.skip);
        auto r = makeRender(100, 100);
        for (int k = 0; k < c.offered; ++k) {
            r->viewImage(4, 2, uniform(4, 2, k).data());
            r->refreshImage(4, 2, uniform(4, 2, k).data());
            r->refreshImage(4, 2, uniform(4, 2, k).data());
        }
        EXPECT_EQ(r->heldFrames(), c.held);
        EXPECT_EQ(newestLevel(*r), c.newest);
    }
    // An empty grid takes a refreshed frame.
    storeSettings(std::nullopt, 1);
    auto r = makeRender(100, 100);
    r->refreshImage(4, 2, uniform(4, 2, 7).data());
    EXPECT_EQ(r->heldFrames(), 1u);
    EXPECT_EQ(newestLevel(*r), 7);
}

TEST_F(ThumbnailRender, KeepsTheFiftyNewestFrames)
{
    storeSettings(std::nullopt, 1);
    auto r = makeRender(100, 100);
    for (int k = 0; k < 60; ++k)
        r->viewImage(100, 80, uniform(100, 80, k).data());
    EXPECT_EQ(r->heldFrames(), 50u);
    EXPECT_EQ(newestLevel(*r), 59);
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, h = 0;
    // 100 x 80 samples of 2 bytes: the raw data covers the newest frame alone, not the 50 held.
    EXPECT_EQ(r->imageRawData(data, type, w, h), 16000u);
    EXPECT_EQ(type, QV_SHORT);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 80);
}

TEST_F(ThumbnailRender, AcquisitionStartLeavesOneEmptyFrame)
{
    storeSettings(std::nullopt, 1);
    auto r = makeRender(400, 200);
    for (int k = 0; k < 5; ++k)
        r->viewImage(200, 100, uniform(200, 100, 300).data());
    r->notifyAcquisitionStarted();
    EXPECT_EQ(r->heldFrames(), 1u);
    EXPECT_TRUE(allBlack(r->grabFrameBuffer(qv::GRAB_ROOT)));

    r->viewImage(200, 100, uniform(200, 100, 900).data());
    // The new frame takes the place of the empty one instead of joining it, so the count stays at
    // 1. The three points sampled below are the centres of the first cell, its right neighbour and
    // the cell beneath it.
    EXPECT_EQ(r->heldFrames(), 1u);
    const QImage grab = r->grabFrameBuffer(qv::GRAB_ROOT);
    EXPECT_LE(channelDistance(grab.pixel(100, 50), expectedColour(900)), 1);
    EXPECT_EQ(grab.pixel(300, 50) & 0xffffff, 0u);
    EXPECT_EQ(grab.pixel(100, 150) & 0xffffff, 0u);
}

TEST_F(ThumbnailRender, MaskedLevelIsBlack)
{
    storeSettings(std::nullopt, 1);
    qv::test::FakeHost host;
    host.maskLevel = 700;
    struct Case
    {
        bool withHost;
        int level;
        bool black;
    };
    const Case cases[] = {{true, 700, true}, {true, -32768, false}, {false, -32768, true}, {false, 700, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.withHost << " " << c.level);
        auto r = makeRender(200, 100, c.withHost ? &host : nullptr);
        r->viewImage(200, 100, uniform(200, 100, c.level).data());
        // Two rows in a 200 x 100 widget give cells of 100 x 50, so (50, 25) is the centre of the
        // first one.
        const QRgb pixel = r->grabFrameBuffer(qv::GRAB_ROOT).pixel(50, 25);
        EXPECT_LE(channelDistance(pixel, c.black ? qRgb(0, 0, 0) : expectedColour(c.level)), 1);
    }
}

TEST_F(ThumbnailRender, PaintsNothingWithoutALayout)
{
    qv::test::FakeHost host;
    struct Case
    {
        const char* name;
        int frameWidth, frameHeight; // frame of this size in a 200 x 200 widget
    };
    // A cell narrower than a pixel, and a frame without rows.
    const Case cases[] = {{"no cell width", 2, 1000}, {"no rows", 400, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = makeRender(200, 200, &host);
        // The buffer gets at least one row and column, so the frame without rows still comes with
        // a valid pointer. In the other case a row is 100 pixels high and the cell 100 * 2 / 1000
        // = 0.2 pixels wide.
        const auto frame = uniform(std::max(c.frameWidth, 1), std::max(c.frameHeight, 1), 300);
        r->viewImage(c.frameWidth, c.frameHeight, frame.data());
        host.clearRecords();
        EXPECT_TRUE(allBlack(r->grabFrameBuffer(qv::GRAB_ROOT)));
        EXPECT_EQ(r->nbCols(), 0);
        EXPECT_EQ(host.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW});
    }
}

TEST_F(ThumbnailRender, CallbacksFromAMasterOnly)
{
    qv::test::FakeHost host;
    const auto frame = uniform(20, 10, 300);
    {
        auto r = makeRender(100, 100, &host);
        host.clearRecords();
        r->viewImage(20, 10, frame.data());
        EXPECT_EQ(host.callbacks, std::vector<qv::PlugCallbackType> {qv::PCB_FRAMECHANGED});
        host.clearRecords();
        r->grabFrameBuffer(qv::GRAB_ROOT);
        EXPECT_EQ(host.callbacks,
                  (std::vector<qv::PlugCallbackType> {qv::PCB_BEFOREREDRAW, qv::PCB_REDRAW, qv::PCB_FINALIZEREDRAW}));
    }
    host.clearRecords();
    auto slave = makeRender(100, 100, &host, false);
    slave->viewImage(20, 10, frame.data());
    slave->grabFrameBuffer(qv::GRAB_ROOT);
    EXPECT_TRUE(host.callbacks.empty());
}

TEST_F(ThumbnailRender, StoredRowsAndSkipAreReadAtConstruction)
{
    struct Case
    {
        std::optional<int> rows, skip;
        int expectedRows, expectedSkip;
    };
    // Row counts below 1 cannot divide the widget: they give the default 2.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 2, 10}, {3, 5, 3, 5}, {0, 0, 2, 0}, {-4, 1, 2, 1}, {10, 50, 10, 50}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rows ? *c.rows : 99) << " " << (c.skip ? *c.skip : 99));
        storeSettings(c.rows, c.skip);
        auto r = makeRender(300, 300);
        EXPECT_EQ(r->nbRows(), c.expectedRows);
        EXPECT_EQ(r->frameSkip(), c.expectedSkip);
        r->viewImage(300, 100, uniform(300, 100, 500).data());
        r->grabFrameBuffer(qv::GRAB_ROOT);
        // With two rows a cell is 150 pixels high and 450 wide, more than the widget's 300, and
        // still one column has to remain. Ten rows give cells of 90 x 30, which fit three times.
        EXPECT_GE(r->nbCols(), 1);
    }
}

TEST_F(ThumbnailRender, MenuChoicesAreStoredAndASkipChangeRestartsTheCount)
{
    storeSettings(std::nullopt, std::nullopt);
    auto r = makeRender(300, 300);
    for (int k = 0; k < 3; ++k)
        r->viewImage(30, 10, uniform(30, 10, k).data()); // skip 10: only frame 0 enters
    ASSERT_EQ(r->heldFrames(), 1u);

    struct Choice
    {
        const char* menu;
        const char* item;
        int rows, skip;
    };
    // The choices build on one another, and both settings are checked after each, so choosing one
    // must leave the other as it was.
    const Choice choices[] = {{"Rows", "4", 4, 10}, {"Skip frames", "5", 4, 5}, {"Rows", "1", 1, 5}};
    for (const Choice& c : choices) {
        SCOPED_TRACE(testing::Message() << c.menu << " " << c.item);
        // The watcher has to exist before displayConfig() opens the menu, because the choice must
        // already be made when that call returns.
        qv::test::PopupWatcher watcher([&](QMenu* menu) {
            qv::test::PopupWatcher::choose(menu, QString::fromLatin1(c.menu), QString::fromLatin1(c.item));
        });
        r->displayConfig(10, 10);
        EXPECT_TRUE(watcher.opened());
        EXPECT_EQ(r->nbRows(), c.rows);
        EXPECT_EQ(r->frameSkip(), c.skip);
        // A fresh storage object is built after each choice, so the values come from what the
        // render saved and not from its own members.
        qv::PlugDataStorage stored {std::string(storageName)};
        int rows = 0, skip = 0;
        EXPECT_TRUE(stored.get(QStringLiteral("nbrows"), rows));
        EXPECT_TRUE(stored.get(QStringLiteral("frameskip"), skip));
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(skip, c.skip);
    }
    // The skip changed after three frames: the count restarted, so the next frame enters.
    r->viewImage(30, 10, uniform(30, 10, 77).data());
    // Three frames were offered before, so with skip 5 and a running count this one would have
    // index 3 and be left out. It enters only because the count began again at 0.
    EXPECT_EQ(r->heldFrames(), 2u);
    EXPECT_EQ(newestLevel(*r), 77);

    // Closing the menu without a choice changes nothing.
    {
        qv::test::PopupWatcher watcher([](QMenu* menu) { menu->close(); });
        r->displayConfig(10, 10);
        EXPECT_TRUE(watcher.opened());
    }
    EXPECT_EQ(r->nbRows(), 1);
    EXPECT_EQ(r->frameSkip(), 5);

    auto again = makeRender(300, 300);
    EXPECT_EQ(again->nbRows(), 1);
    EXPECT_EQ(again->frameSkip(), 5);
}

TEST_F(ThumbnailRender, RightClickOpensTheMenuUnlessDisabledForUsersWithoutTheRole)
{
    qv::User* user = qv::UserAccess::instance()->loggedUser();
    // The logged user is shared by the whole process, so the role is put back at the end for later
    // tests. The loop uses EXPECT and not ASSERT, since an early return would skip that step.
    const bool hadRole = user->hasRole(qv::ROLE_ZRV);
    struct Case
    {
        bool disabled, role;
        Qt::MouseButton button;
        bool opens;
    };
    const Case cases[] = {{false, false, Qt::RightButton, true},
                          {true, false, Qt::RightButton, false},
                          {true, true, Qt::RightButton, true},
                          {false, true, Qt::LeftButton, false},
                          {false, false, Qt::MiddleButton, false}};
    // This render gets its menu disabled and the next one keeps it. The same disabled render first
    // refuses and then opens the menu once the role is added, so the role has to be looked up at
    // the click.
    auto r = makeRender(200, 200);
    auto enabled = makeRender(200, 200);
    r->disablePopupMenu();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disabled << c.role << c.button);
        if (c.role)
            user->addRole(qv::ROLE_ZRV);
        else
            user->removeRole(qv::ROLE_ZRV);
        qv::test::PopupWatcher watcher([](QMenu* menu) { menu->close(); });
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(20, 20), c.button, c.button, Qt::NoModifier);
        QApplication::sendEvent(c.disabled ? r.get() : enabled.get(), &press);
        EXPECT_EQ(watcher.opened(), c.opens);
    }
    if (hadRole)
        user->addRole(qv::ROLE_ZRV);
    else
        user->removeRole(qv::ROLE_ZRV);
}

} // namespace
