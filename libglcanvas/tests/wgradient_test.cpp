/*
 * Drives the gradient bar and the viewer around it with synthetic mouse events, then checks node
 * positions, the number of palettes signalled and the pixels drawn. The PaletteBar tests build a
 * bar of 1000 rows over the levels 0 .. 1000, so one row, one raw level and 0.001 of bar position
 * are the same distance. Recorders are attached after set-up, so the counts cover the gestures
 * alone. Roles and configuration are process-wide and are put back by scoped objects.
 */
#include <libglcanvas/glgradviewer.h>
#include <libglcanvas/gradmapper.h>
#include <libglcanvas/wgradient.h>

#include "testpalette.h"
#include "viewerconfig.h"

#include <libjournal/logcapture.h>
#include <libuseraccess/useraccess.h>

#include <gltest.h>
#include <testenv.h>

#include <QApplication>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>

namespace wgradient_test {

using qv::WGradient;

// Nodes at 0.2, 0.5 and 0.8 over the levels 0 .. 1000.
qv::QvPalette threeNodes()
{
    qv::QvPalette p = qv::test::threeColours();
    p._nodes[0]._val = 0.2f;
    p._nodes[1]._val = 0.5f;
    p._nodes[2]._val = 0.8f;
    return p;
}

// Counts the palettes a signal carries and keeps the last one.
struct PaletteRecorder
{
    // The connection captures this and has no context object, so the sender must not emit once the
    // recorder is gone. The tests declare the recorder after the sender, which destroys it first.
    template <class Sender, class Signal>
    PaletteRecorder(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, [this](const qv::QvPalette& p) {
            ++n;
            lastPalette = p;
        });
    }
    int count() const { return n; }

    int n = 0;
    qv::QvPalette lastPalette;
};

// Sets whether the logged user has ROLE_ZRV while the object lives.
class ScopedRole
{
public:
    // _user is declared before _had and so is set first; _had then keeps the state the destructor
    // puts back.
    explicit ScopedRole(bool on) : _user(qv::UserAccess::instance()->loggedUser()), _had(_user->hasRole(qv::ROLE_ZRV))
    {
        set(on);
    }
    ~ScopedRole() { set(_had); }
    void set(bool on)
    {
        if (on)
            _user->addRole(qv::ROLE_ZRV);
        else
            _user->removeRole(qv::ROLE_ZRV);
    }

private:
    qv::User* _user;
    bool _had;
};

// Colour of bar position v under threeColours(): the bar spans the palette's positions.
QRgb expectedColourAt(float v) { return qv::test::expectedColour(static_cast<int>(v * 1000)); }

class PaletteBar : public qv::test::GLTest
{
protected:
    // 1000 pixels high: bar position v is at row 1000 * (1 - v).
    std::unique_ptr<WGradient> makeBar(const qv::QvPalette& p)
    {
        // The palette is set after the widget is shown and replaces the default nodes from the
        // constructor.
        auto bar = std::make_unique<WGradient>();
        bar->resize(80, 1000);
        showExposed(bar.get());
        bar->palette(p);
        return bar;
    }

    // Adding 0.5 rounds to the nearest row: 0.21 gives row 790, which the bar reads back as 1 -
    // 790 / 1000 = 0.21. Position 0 gives row 1000, one past the last row, and reads back as
    // exactly 0.
    static QPoint at(float v) { return QPoint(40, static_cast<int>(1000 * (1 - v) + 0.5f)); }

    // sendEvent delivers before it returns, so signal counts can be checked on the next line.
    static void move(WGradient& bar, float v)
    {
        QMouseEvent e(QEvent::MouseMove, at(v), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&bar, &e);
    }

    static std::vector<float> positions(const qv::QvPalette& p)
    {
        std::vector<float> out;
        for (const qv::PalNode& n : p._nodes)
            out.push_back(n._val);
        return out;
    }

    // The app type "other" is not one of the two that tie the labels to the role, so labels are
    // drawn whoever is logged in.
    qv::test::WritableFolders _folders;
    qv::test::ScopedViewerConfig _config {"other", false};
};

TEST_F(PaletteBar, NewBarIsAGreyRampAtTheBlackLevel)
{
    WGradient bar;
    EXPECT_EQ(bar.getBlackLevel(), 0);
    ASSERT_EQ(bar.palette()._nodes.size(), 2u);
    EXPECT_FLOAT_EQ(bar.minThreshold(), 0.0f);
    EXPECT_EQ(bar.palette()._nodes.front()._col, qv::PalColor(0.f, 0.f, 0.f));
    EXPECT_EQ(bar.palette()._nodes.back()._col, qv::PalColor(1.f, 1.f, 1.f));
}

TEST_F(PaletteBar, PickingPrefersTheUpperNodeOnTies)
{
    // Nodes at 0.25, 0.5, 0.75: the midpoints are exact ties.
    qv::QvPalette p = threeNodes();
    p._nodes[0]._val = 0.25f;
    p._nodes[2]._val = 0.75f;
    auto bar = makeBar(p);
    // 0.375 lies 0.125 from both 0.25 and 0.5 and goes to node 1. Quarters and eighths are exact
    // in binary, so the tie is real and not a rounding accident. 0.1 and 0.95 lie outside the
    // nodes and go to the nearest end.
    const std::pair<float, int> cases[] = {{0.1f, 0}, {0.25f, 0},  {0.3f, 0},  {0.375f, 1},
                                           {0.6f, 1}, {0.625f, 2}, {0.75f, 2}, {0.95f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(bar->findLutMarker(c.first), c.second) << c.first;
}

TEST_F(PaletteBar, EndMarkersStayOneRawLevelApart)
{
    // Without the role, this also shows that the end markers can be dragged by anyone.
    ScopedRole role(false);
    auto bar = makeBar(threeNodes());
    PaletteRecorder spy(bar.get(), &WGradient::changed);
    // The lower marker dragged above the upper one stops one level (0.001) below it.
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.21f));
    EXPECT_TRUE(bar->dragging());
    EXPECT_NEAR(bar->minThreshold(), 0.21f, 1e-3);
    EXPECT_EQ(spy.count(), 2); // the press moves the node, then reports the pick
    move(*bar, 0.95f);
    EXPECT_EQ(spy.count(), 3);
    EXPECT_NEAR(bar->minThreshold(), 0.799f, 1e-5);
    EXPECT_FLOAT_EQ(bar->maxThreshold(), 0.8f);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.95f));
    // The release reports once more although it moves no node.
    EXPECT_EQ(spy.count(), 4);
    EXPECT_FALSE(bar->dragging());
    // Without a drag, moves change nothing.
    move(*bar, 0.1f);
    EXPECT_EQ(spy.count(), 4);

    // Puts the nodes back for the second drag; the count is not affected.
    bar->palette(threeNodes());
    // 0.79 is nearer to 0.8 than to 0.5, so the last node is picked. Dragged to 0 it stops at 0.2
    // + 1 / 1000 = 0.201.
    QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.79f));
    move(*bar, 0.0f);
    EXPECT_NEAR(bar->maxThreshold(), 0.201f, 1e-5);
    EXPECT_FLOAT_EQ(bar->minThreshold(), 0.2f);
    QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.0f));
    // The last change carries the edited palette.
    EXPECT_NEAR(positions(spy.lastPalette).back(), 0.201f, 1e-5);
}

TEST_F(PaletteBar, InteriorNodesMoveOnlyForStaff)
{
    for (bool staff : {false, true}) {
        SCOPED_TRACE(staff);
        ScopedRole role(staff);
        auto bar = makeBar(threeNodes());
        // 0.52 picks the middle node, 0.02 away against 0.28 for the upper one.
        QTest::mousePress(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.52f));
        move(*bar, 0.9f); // held between its neighbours
        QTest::mouseRelease(bar.get(), Qt::LeftButton, Qt::NoModifier, at(0.9f));
        // With the role, 0.9 is cut to the upper neighbour's 0.8. That value is copied, not
        // computed, so exact comparison works. Without the role the node keeps 0.5.
        const std::vector<float> expected =
            staff ? std::vector<float> {0.2f, 0.8f, 0.8f} : std::vector<float> {0.2f, 0.5f, 0.8f};
        EXPECT_EQ(positions(bar->palette()), expected);
    }
}

TEST_F(PaletteBar, RightClickGoesToTheBlackLevel)
{
    auto& lut = qv::test::ScopedViewerConfig::config()->lumAuto.lut;
    // With 50 levels, the fallback for the last node is (100 + 50) / 1000 = 0.15.
    lut.set(QStringLiteral("lutmin"), 50);
    struct Case
    {
        float last;           // the last node before the click
        float first, newLast; // after
    };
    // Black level 100 of 0..1000 is position 0.1.
    const Case cases[] = {{0.8f, 0.1f, 0.8f}, {0.1f, 0.1f, 0.15f}, {0.05f, 0.1f, 0.15f}};
    // The last node stays only when strictly above 0.1: 0.8 is kept, while 0.1 and 0.05 are both
    // replaced by 0.15.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        qv::QvPalette p = qv::test::threeColours();
        p._nodes = {qv::PalNode(0.0f, qv::PalColor(0, 0, 0)), qv::PalNode(c.last, qv::PalColor(1, 1, 1))};
        auto bar = makeBar(p);
        bar->setBlackLevel(100);
        PaletteRecorder spy(bar.get(), &WGradient::changed);
        QTest::mouseClick(bar.get(), Qt::RightButton, Qt::NoModifier, at(0.5f));
        // One signal per click: the press emits through moveToRef, and the release handler ignores
        // the right button.
        EXPECT_EQ(spy.count(), 1);
        EXPECT_NEAR(bar->minThreshold(), c.first, 1e-6);
        EXPECT_NEAR(bar->maxThreshold(), c.newLast, 1e-6);
    }
    // ScopedViewerConfig does not reset this key, so the test must, or later tests would see 50.
    lut.reset(QStringLiteral("lutmin"));
}

TEST_F(PaletteBar, RightClickKeepsTheNodesOfAZeroCropRange)
{
    qv::QvPalette p = threeNodes();
    // Equal limits give a range of 0, by which the black level's position would otherwise be
    // divided.
    p._cropMinInt = p._cropMaxInt = 500;
    auto bar = makeBar(p);
    bar->setBlackLevel(100);
    PaletteRecorder spy(bar.get(), &WGradient::changed);
    QTest::mouseClick(bar.get(), Qt::RightButton, Qt::NoModifier, at(0.5f));
    // The click is still reported although no node moved.
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(positions(bar->palette()), (std::vector<float> {0.2f, 0.5f, 0.8f}));
}

TEST_F(PaletteBar, EmptyPaletteIsRefused)
{
    auto bar = makeBar(threeNodes());
    PaletteRecorder spy(bar.get(), &WGradient::changed);
    qv::QvPalette empty = threeNodes();
    empty._nodes.clear();
    // Must exist before the refused call to catch its warning.
    qv::LogCapture capture;
    bar->palette(empty);
    EXPECT_TRUE(capture.contains(QStringLiteral("WGRADIENT_ERROR")));
    EXPECT_EQ(positions(bar->palette()), (std::vector<float> {0.2f, 0.5f, 0.8f}));
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(PaletteBar, BarShowsThePaletteBetweenBlackBands)
{
    // Opens the protected GL handlers to the test. They run here outside Qt's own paint cycle, so
    // the context has to be made current first.
    struct Bar : WGradient
    {
        QImage paintAndGrab()
        {
            makeCurrent();
            resizeGL(width(), height());
            paintGL();
            return grabFrameBuffer();
        }
    };
    Bar bar;
    bar.resize(80, 1000);
    showExposed(&bar);
    // Level -10 gives position -0.01, below the bar, so neither red points nor the "0" label
    // disturb the pixels compared.
    bar.setBlackLevel(-10); // no reference line
    bar.palette(qv::test::threeColours());
    const QImage grab = bar.paintAndGrab();
    // Row 1000 * (1 - v) shows position v; the bands at the edges are black.
    for (float v : {0.25f, 0.5f, 0.75f}) {
        const QRgb want = expectedColourAt(v);
        // Column 40 is in the middle of the colours. Columns 3 and 76 lie in the bands, each a
        // tenth of the width, or 8 pixels. The tolerance of 3 covers the bar's own steps and
        // rounding.
        EXPECT_LE(qv::test::channelDistance(grab.pixel(40, at(v).y()), want), 3) << v;
        EXPECT_EQ(grab.pixel(3, at(v).y()) & 0xffffff, 0u);
        EXPECT_EQ(grab.pixel(76, at(v).y()) & 0xffffff, 0u);
    }
}

class GradientViewer : public qv::test::GLTest
{
protected:
    qv::test::WritableFolders _folders;
    qv::test::ScopedViewerConfig _config {"other", false};
};

TEST_F(GradientViewer, PalettesGoToViewerAndBarAndAreReported)
{
    qv::GLgradViewer v;
    showExposed(&v);
    EXPECT_EQ(v.gradient->width(), 100);
    PaletteRecorder spy(&v, &qv::GLgradViewer::paletteChanged);
    v.imageType(qv::GLIV_2D_PAL16);
    EXPECT_EQ(spy.count(), 1);

    // Changing the crop range alone is not reported; the count stays at 1.
    v.cropPal16(0, 1000);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(v.viewer->palette()->_cropMaxInt, 1000);
    v.palMin(0.25f);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FLOAT_EQ(v.palMin(), 0.25f);
    EXPECT_EQ(v.gradient->palette()._cropMaxInt, 1000);

    // A drag on the bar reaches the viewer with the mapper's crop range.
    v.cropPal16(0, 2000);
    // The middle row reads back as 0.5 for an even height and slightly less for an odd one: height
    // 101 gives row 51 and 50 / 101 = 0.495. Hence the tolerance of 2 / h.
    const int h = v.gradient->height();
    QTest::mousePress(v.gradient, Qt::LeftButton, Qt::NoModifier, QPoint(50, h - h / 2));
    QTest::mouseRelease(v.gradient, Qt::LeftButton, Qt::NoModifier, QPoint(50, h - h / 2));
    const qv::QvPalette last = spy.lastPalette;
    EXPECT_EQ(last._cropMaxInt, 2000);
    EXPECT_NEAR(last._nodes.front()._val, 0.5f, 2.0f / h);
    // The viewer's palette and the one returned by the widget must both equal the palette last
    // signalled.
    EXPECT_EQ(*v.viewer->palette(), last);
    EXPECT_EQ(*v.palette(), last);
}

TEST_F(GradientViewer, Event1007ShowsTheKeptCopyOfTheLastFrame)
{
    qv::GLgradViewer v;
    showExposed(&v);
    // Sent before there is an image: the event is still accepted and the width stays 0.
    QEvent early(static_cast<QEvent::Type>(1007));
    EXPECT_TRUE(v.event(&early));
    EXPECT_EQ(v.imagePixWidth(), 0);

    auto frame = std::make_unique<std::vector<std::int16_t>>(8 * 4, 300);
    v.viewImage(8, 4, frame->data());
    // The caller's buffer is overwritten and then freed, so a 300 read back later can only come
    // from a copy taken in viewImage.
    std::fill(frame->begin(), frame->end(), 900);
    frame.reset();
    QEvent again(static_cast<QEvent::Type>(1007));
    EXPECT_TRUE(v.event(&again));
    const void* data = nullptr;
    QVImagePixelType type = QV_UNKNOWN;
    int w = 0, hgt = 0;
    // 8 * 4 pixels of 2 bytes are 64 bytes.
    ASSERT_EQ(v.viewer->imageRawData(data, type, w, hgt), 64u);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(static_cast<const std::int16_t*>(data)[5], 300);
}

} // namespace wgradient_test
