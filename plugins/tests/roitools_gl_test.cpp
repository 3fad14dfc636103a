// The ROI tools and ROI editing tools in the player, loaded by the plug-in manager and
// driven by mouse events on the render widget.
#include "playerplugintest.h"

namespace roitoolsgl {

using qv::RoiBase;
using qv::test::WorldPoint;

class RoiToolsGl : public qv::test::PlayerPluginTest
{};

TEST_F(RoiToolsGl, RectangleAndCircleGesturesLeaveARoiWithHandlesAtTheClickedPoints)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    const WorldPoint from {0.30f, 0.20f}, to {0.90f, 0.55f};
    const struct
    {
        const char* tool;
        const char* kind;
    } cases[] = {{"roirectangle", "rect"}, {"roicircle", "circle"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        rois(*p).clear();
        ASSERT_NE(button(c.tool), nullptr);
        button(c.tool)->click();
        ASSERT_TRUE(button(c.tool)->isChecked());
        drag(*p, from, to);
        ASSERT_EQ(rois(*p).getNbRois(), 1);
        EXPECT_STREQ(roi(*p, 0)->kind(), c.kind);
        expectHandles(*roi(*p, 0), {from, to}, pixel(*p));
        // A click without movement still gives a ROI, its two handles together.
        click(*p, to);
        ASSERT_EQ(rois(*p).getNbRois(), 2);
        expectHandles(*roi(*p, 1), {to, to}, pixel(*p));
    }
    // The rectangle is drawn by the viewer: its top edge differs from the flat frame.
    rois(*p).clear();
    button("roirectangle")->click();
    drag(*p, from, to);
    waitExposed(p.get());
    const QImage grab = p->host().grabViewerImage(qv::GRAB_ROOT);
    const QPoint a = toWidget(*p, from), b = toWidget(*p, to);
    const QPoint mid((a.x() + b.x()) / 2, a.y());
    const QRgb flat = grab.pixel(mid.x(), (a.y() + b.y()) / 2);
    bool edge = false;
    for (int dy = -1; dy <= 1; ++dy)
        edge = edge || grab.pixel(mid.x(), mid.y() + dy) != flat;
    EXPECT_TRUE(edge);
}

TEST_F(RoiToolsGl, APolygonGetsOneHandlePerClickAndIsHandedOverOnTheDoubleClick)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    button("roipoly")->click();
    const std::vector<WorldPoint> pts = {{0.2f, 0.2f}, {1.0f, 0.3f}, {0.6f, 0.6f}};
    click(*p, pts[0]);
    click(*p, pts[1]);
    EXPECT_EQ(rois(*p).getNbRois(), 0);
    // A double click: press, release, double click, release.
    send(*p, QEvent::MouseButtonPress, pts[2]);
    send(*p, QEvent::MouseButtonRelease, pts[2]);
    send(*p, QEvent::MouseButtonDblClick, pts[2]);
    send(*p, QEvent::MouseButtonRelease, pts[2]);
    ASSERT_EQ(rois(*p).getNbRois(), 1);
    EXPECT_STREQ(roi(*p, 0)->kind(), "poly");
    expectHandles(*roi(*p, 0), pts, pixel(*p));
    // A double click with no polygon under way does nothing; a lone click starts the next.
    send(*p, QEvent::MouseButtonDblClick, pts[0]);
    EXPECT_EQ(rois(*p).getNbRois(), 1);
    click(*p, pts[0]);
    // Switching the tool off drops the unfinished polygon.
    button("roipoly")->click();
    EXPECT_FALSE(button("roipoly")->isChecked());
    EXPECT_EQ(rois(*p).getNbRois(), 1);
}

TEST_F(RoiToolsGl, MoveStopsOutsideTheImageAndCatchesUpAndWarpMovesOneHandle)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    const float tol = pixel(*p);
    RoiBase* r = addRect(*p, {0.3f, 0.3f}, {0.6f, 0.5f});
    button("regionmove")->click();
    send(*p, QEvent::MouseButtonPress, {0.3f, 0.3f});
    send(*p, QEvent::MouseMove, {0.4f, 0.35f});
    expectHandles(*r, {{0.4f, 0.35f}, {0.7f, 0.55f}}, tol);
    // Off the image (left of it, then below it): the ROI stands still.
    send(*p, QEvent::MouseMove, {-0.2f, 0.35f});
    send(*p, QEvent::MouseMove, {0.5f, p->host().imageWorldHeight() + 0.2f});
    expectHandles(*r, {{0.4f, 0.35f}, {0.7f, 0.55f}}, tol);
    // Back inside: the whole offset from the last accepted position.
    send(*p, QEvent::MouseMove, {0.6f, 0.15f});
    send(*p, QEvent::MouseButtonRelease, {0.6f, 0.15f});
    expectHandles(*r, {{0.6f, 0.15f}, {0.9f, 0.35f}}, tol);
    // A press away from every handle grabs nothing.
    drag(*p, {1.2f, 0.7f}, {1.3f, 0.7f});
    expectHandles(*r, {{0.6f, 0.15f}, {0.9f, 0.35f}}, tol);

    button("regionwarp")->click();
    EXPECT_FALSE(button("regionmove")->isChecked()); // one tool of the group at a time
    drag(*p, {0.9f, 0.35f}, {1.1f, 0.6f});
    expectHandles(*r, {{0.6f, 0.15f}, {1.1f, 0.6f}}, tol);
}

TEST_F(RoiToolsGl, PickSelectsTheClickedRoiAloneOrAddsItWithControl)
{
    auto p = open("a.zrv");
    ASSERT_TRUE(p);
    RoiBase* a = addRect(*p, {0.2f, 0.2f}, {0.4f, 0.4f});
    RoiBase* b = addRect(*p, {0.8f, 0.5f}, {1.0f, 0.6f});
    button("regionpick")->click();
    click(*p, {0.2f, 0.2f});
    EXPECT_TRUE(a->_isSelected);
    EXPECT_FALSE(b->_isSelected);
    click(*p, {1.0f, 0.6f}, Qt::ControlModifier);
    EXPECT_TRUE(a->_isSelected);
    EXPECT_TRUE(b->_isSelected);
    click(*p, {0.8f, 0.5f});
    EXPECT_FALSE(a->_isSelected);
    EXPECT_TRUE(b->_isSelected);
    // The press alone selects nothing: the tool reacts to the release.
    send(*p, QEvent::MouseButtonPress, {0.2f, 0.2f});
    EXPECT_FALSE(a->_isSelected);
    send(*p, QEvent::MouseButtonRelease, {0.2f, 0.2f});
    EXPECT_TRUE(a->_isSelected);
}

TEST_F(RoiToolsGl, CopyCutAndPasteAcrossTwoPlayersAndOperatorsFollowTheFocus)
{
    auto p1 = open("a.zrv");
    auto p2 = open("b.zrv");
    ASSERT_TRUE(p1 && p2);
    RoiBase* a = addRect(*p1, {0.2f, 0.2f}, {0.4f, 0.4f});
    addRect(*p1, {0.8f, 0.5f}, {1.0f, 0.6f});
    focus(*p1);
    a->select();
    button("roicopy")->click();
    EXPECT_EQ(rois(*p1).getNbRois(), 2);
    focus(*p2);
    button("roipaste")->click();
    button("roipaste")->click();
    ASSERT_EQ(rois(*p2).getNbRois(), 2);
    expectHandles(*roi(*p2, 1), {{0.2f, 0.2f}, {0.4f, 0.4f}}, 1e-6f);
    EXPECT_NE(roi(*p2, 0), a);

    // Cut with everything selected empties the first player; paste gives copies back.
    focus(*p1);
    button("regionpickall")->click();
    button("roicut")->click();
    EXPECT_EQ(rois(*p1).getNbRois(), 0);
    button("roipaste")->click();
    EXPECT_EQ(rois(*p1).getNbRois(), 2);
    button("roiunselectall")->click();
    button("roidelete")->click();
    EXPECT_EQ(rois(*p1).getNbRois(), 2);
    button("regionpickall")->click();
    button("roidelete")->click();
    EXPECT_EQ(rois(*p1).getNbRois(), 0);

    // Fibre operators: each player keeps its own; the buttons show the focused one's.
    button("roixor")->click();
    EXPECT_EQ(rois(*p1)._fiberOp, qv::FB_XOR);
    focus(*p2);
    EXPECT_EQ(rois(*p2)._fiberOp, qv::FB_UNION);
    EXPECT_TRUE(button("roisum")->isChecked());
    EXPECT_FALSE(button("roixor")->isChecked());
    button("roiinter")->click();
    button("roiinter")->click(); // the checked one again stays checked
    EXPECT_TRUE(button("roiinter")->isChecked());
    EXPECT_EQ(rois(*p2)._fiberOp, qv::FB_INTER);
    focus(*p1);
    EXPECT_TRUE(button("roixor")->isChecked());
    EXPECT_FALSE(button("roiinter")->isChecked());
    EXPECT_FALSE(button("roisum")->isChecked());
}

} // namespace roitoolsgl
