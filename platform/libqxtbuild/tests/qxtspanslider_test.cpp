/*
 * Drives a span slider through its setters, synthetic key presses and synthetic mouse drags, then
 * checks the resulting span and the signals. Each test builds a fixture with a 400 by 30
 * horizontal slider, range 0 to 99 and span 10 to 50, and the expected numbers follow from that
 * state. Steps within a test share the slider and build on the span left by the step before. Drags
 * take their pixel positions from the style, so no handle geometry is written down here.
 */
#include <libqxtbuild/qxtspanslider.h>

#include <scripteddialogs.h>

#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// A base class is constructed before the members of the derived fixture, and a widget needs the
// application object to exist first.
struct AppFirst
{
    AppFirst() { qv::test::ensureGuiApplication(); }
};

struct Slider : AppFirst
{
    Slider() : s(Qt::Horizontal)
    {
        // setStyle() does not take ownership; the style is declared before the slider so that it
        // is destroyed after the widget using it.
        s.setStyle(style.get());
        s.resize(400, 30);
        s.setRange(0, 99);
        s.setSpan(10, 50);
    }
    std::unique_ptr<QStyle> style {QStyleFactory::create(QStringLiteral("Fusion"))};
    QxtSpanSlider s;
};

// The centre of the handle drawn at value v.
QPoint handleCentre(QxtSpanSlider& s, int v)
{
    QStyleOptionSlider o;
    o.initFrom(&s);
    o.orientation = s.orientation();
    o.minimum = s.minimum();
    o.maximum = s.maximum();
    o.sliderPosition = v;
    o.sliderValue = v;
    return s.style()->subControlRect(QStyle::CC_Slider, &o, QStyle::SC_SliderHandle, &s).center();
}

// A left-button drag from one point of the slider to another.
void drag(QxtSpanSlider& s, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &press);
    // A move changes no button, so its button is NoButton while the held left button stays in the
    // button state; the release has it the other way round.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&s, &release);
}

TEST(QxtSpanSlider, SettersKeepTheSpanOrderedAndInRangeAndSignalEachChangeOnce)
{
    Slider f;
    QSignalSpy low(&f.s, &QxtSpanSlider::lowerValueChanged);
    QSignalSpy up(&f.s, &QxtSpanSlider::upperValueChanged);
    // Rows run in order on one slider. For example, upper 20 meets the span 60 to 99 and pushes
    // the lower value down, giving 20 to 20 with one signal each.
    struct Case
    {
        const char* call;
        int a, b;
        int lower, upper, lowSignals, upSignals;
    } cases[] = {
        {"span", 20, 30, 20, 30, 1, 1}, {"span", 20, 30, 20, 30, 0, 0},   {"span", 40, 5, 5, 40, 1, 1},
        {"span", -7, 500, 0, 99, 1, 1}, {"lower", 60, 0, 60, 99, 1, 0},   {"upper", 20, 0, 20, 20, 1, 1},
        {"lower", 30, 0, 30, 30, 1, 1}, {"upper", 1000, 0, 30, 99, 0, 1}, {"lower", -1, 0, 0, 99, 1, 0},
    };
    for (const Case& c : cases) {
        low.clear();
        up.clear();
        const QString call = QString::fromLatin1(c.call);
        if (call == QLatin1String("span"))
            f.s.setSpan(c.a, c.b);
        else if (call == QLatin1String("lower"))
            f.s.setLowerValue(c.a);
        else
            f.s.setUpperValue(c.a);
        EXPECT_EQ(f.s.lowerValue(), c.lower) << c.call << " " << c.a;
        EXPECT_EQ(f.s.upperValue(), c.upper) << c.call << " " << c.a;
        EXPECT_EQ(low.count(), c.lowSignals) << c.call << " " << c.a;
        EXPECT_EQ(up.count(), c.upSignals) << c.call << " " << c.a;
        if (c.lowSignals == 1) {
            EXPECT_EQ(low.front().front().toInt(), c.lower);
        }
    }
    // A smaller range pulls both values in.
    f.s.setSpan(10, 90);
    f.s.setRange(0, 40);
    EXPECT_EQ(f.s.lowerValue(), 10);
    EXPECT_EQ(f.s.upperValue(), 40);
}

TEST(QxtSpanSlider, LeftAndRightMoveTheLowerHandleUpAndDownTheUpperOne)
{
    Slider f;
    struct Case
    {
        Qt::Key key;
        int lower, upper;
        bool accepted;
    } cases[] = {
        {Qt::Key_Left, 9, 50, true},  {Qt::Key_Right, 10, 50, true}, {Qt::Key_Up, 10, 51, true},
        {Qt::Key_Down, 10, 50, true}, {Qt::Key_Home, 10, 50, false},
    };
    for (const Case& c : cases) {
        // Home stands for a key the slider does not handle: it must leave the span alone and the
        // event unaccepted.
        QKeyEvent e(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&f.s, &e);
        EXPECT_EQ(f.s.lowerValue(), c.lower) << c.key;
        EXPECT_EQ(f.s.upperValue(), c.upper) << c.key;
        EXPECT_EQ(e.isAccepted(), c.accepted) << c.key;
    }
    // The lower handle moved past the upper one pushes it; neither leaves the range.
    f.s.setSpan(49, 50);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&f.s, Qt::Key_Right);
    // From 49 and 50 the first step makes both 50, and the next two move the pair to 51 and 52.
    EXPECT_EQ(f.s.lowerValue(), 52);
    EXPECT_EQ(f.s.upperValue(), 52);
    f.s.setSpan(0, 0);
    QTest::keyClick(&f.s, Qt::Key_Left);
    QTest::keyClick(&f.s, Qt::Key_Down);
    EXPECT_EQ(f.s.lowerValue(), 0);
    EXPECT_EQ(f.s.upperValue(), 0);
}

TEST(QxtSpanSlider, DraggingAHandleMovesItAndOnlyIt)
{
    Slider f;
    // A hidden widget would not paint in the repaint() at the end.
    f.s.show();
    QSignalSpy low(&f.s, &QxtSpanSlider::lowerValueChanged);
    QSignalSpy up(&f.s, &QxtSpanSlider::upperValueChanged);

    // The upper handle to about 80.
    drag(f.s, handleCentre(f.s, 50), handleCentre(f.s, 80));
    EXPECT_NEAR(f.s.upperValue(), 80, 1);
    EXPECT_EQ(f.s.lowerValue(), 10);
    EXPECT_EQ(low.count(), 0);
    EXPECT_GE(up.count(), 1);

    // The lower handle dragged beyond the upper one pushes it to the end of the range.
    drag(f.s, handleCentre(f.s, 10), QPoint(f.s.width() + 50, handleCentre(f.s, 10).y()));
    // The drag ends 50 pixels outside the widget, so the value must be clamped to 99.
    EXPECT_EQ(f.s.lowerValue(), 99);
    EXPECT_EQ(f.s.upperValue(), 99);

    // With both at the end, a press there takes the lower handle back.
    drag(f.s, handleCentre(f.s, 99), handleCentre(f.s, 30));
    EXPECT_NEAR(f.s.lowerValue(), 30, 1);
    // This tells which handle was picked: dragging the upper one to 30 would have pushed the lower
    // one along and left both near 30.
    EXPECT_EQ(f.s.upperValue(), 99);
    // Painting with two handles and a span does not fail.
    f.s.repaint();
}

} // namespace
