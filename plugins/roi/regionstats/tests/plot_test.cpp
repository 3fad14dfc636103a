// The kinetic plot and its window: curves, event labels, zooms, axis switch and exports.
#include "plot.h"
#include "plotpicker.h"
#include "statsfixture.h"
#include "wplotregionstat.h"

#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>
#include <qwt_symbol.h>

#include <filesizelimit.h>
#include <readonlyfolder.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QToolButton>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace plottest {

using namespace regionstatsfixture;

// Frames 1..n, times 0.1 s apart, then one column per title with values row * (k + 1).
qv::StatsTable makeTable(int frames, const QStringList& titles, bool times = true)
{
    // One extra row for the titles, and two fixed columns, frame and time, before the statistics.
    // Title k therefore sits in column k + 2.
    qv::StatsTable t(frames + 1, 2 + titles.size());
    t.setText(0, 0, QStringLiteral("Frame #"));
    // Without times the title stays empty as well; build() reads that empty title as "no time
    // axis".
    if (times)
        t.setText(0, 1, QStringLiteral("Time(seconds)"));
    for (int k = 0; k < titles.size(); ++k)
        t.setText(0, 2 + k, titles[k]);
    for (int r = 1; r <= frames; ++r) {
        t.setText(r, 0, QString::number(r));
        // Whole-number arithmetic keeps the text exact: row 12 gives 11 / 10 = 1 and (11 % 10) *
        // 100 = 100, so "1.100".
        if (times)
            t.setText(r, 1, QString::asprintf("%d.%03d", (r - 1) / 10, ((r - 1) % 10) * 100));
        for (int k = 0; k < titles.size(); ++k)
            t.setText(r, 2 + k, QString::number(r * (k + 1)));
    }
    return t;
}

// Drives the plot window without a collection: a test makes a table by hand, passes it to build()
// and then works the window's own buttons and fields. The plugin is constructed but neither
// initialised nor activated, as the table does not come from it.
class Graph : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qv::test::ensureGuiApplication();
        // The export tests rely on this name: the save dialog is expected to propose run1.csv and
        // run1.png.
        host.moviePath = QStringLiteral("/data/run1.zrv");
        plugin.reset(new qv::PlugRegionStats(&host));
        // The window has no parent, so the unique_ptr is its only owner; a test may replace it to
        // start from a new window.
        window.reset(new qv::WPlotRegionStat(plugin.get(), &host.rois, nullptr, Qt::Tool));
        window->resize(1100, 700);
    }

    // Builds the graph as the ROI window does.
    void build(const qv::StatsTable& table, std::vector<QColor> colours = {Qt::red, Qt::green, Qt::blue})
    {
        // The axis choice is settled before the data arrive. The title of column 1 decides whether
        // relative time can be chosen.
        window->initXaxisOptions(!table.text(0, 1).isEmpty());
        window->setColors(std::move(colours));
        // setData() takes a non-const pointer. Several tests pass a temporary table that dies when
        // build() returns, which works because the plot keeps a copy.
        window->setData(const_cast<qv::StatsTable*>(&table));
        window->setup();
        window->setGraphComputed();
        QCoreApplication::processEvents();
    }

    // Reads the window on each call, so it stays right after a test has replaced the window.
    Plot* plot() const { return window->_plot; }

    // Order matters on destruction: the window goes first, then the plugin, then the host, so the
    // pointers handed to the first two outlive them.
    qv::test::WritableFolders folders;
    StatsHost host;
    std::unique_ptr<qv::PlugRegionStats> plugin;
    std::unique_ptr<qv::WPlotRegionStat> window;
};

TEST_F(Graph, OneCurvePerStatisticColumn)
{
    qv::test::ScriptedDialogs dialogs;
    const auto table = makeTable(10, {"Mean_of_ROI1", "Max_of_ROI1", "MinMax_of_ROI2", "Std_of_ROI2"});
    // Two colours for four columns, to reach the default colours with the last two curves.
    build(table, {Qt::red, Qt::green});
    const auto& curves = plot()->curves();
    ASSERT_EQ(curves.size(), 4u);
    EXPECT_EQ(plot()->nbCurves, 4);
    for (const auto& c : curves)
        EXPECT_EQ(c->dataSize(), 10u);
    // The symbol follows the statistic: Mean has a cross and MinMax an ellipse, while Max and Std
    // are plain lines.
    EXPECT_EQ(curves[0]->symbol()->style(), QwtSymbol::Cross);
    EXPECT_EQ(curves[1]->symbol(), nullptr);
    EXPECT_EQ(curves[2]->symbol()->style(), QwtSymbol::Ellipse);
    EXPECT_EQ(curves[3]->symbol(), nullptr);
    EXPECT_EQ(curves[0]->pen().color(), QColor(Qt::red));
    EXPECT_EQ(curves[1]->pen().color(), QColor(Qt::green));
    // Columns without a colour of their own get distinct default colours.
    EXPECT_TRUE(curves[2]->pen().color().isValid());
    EXPECT_NE(curves[2]->pen().color(), curves[3]->pen().color());
    // The plot keeps its own copy.
    EXPECT_NE(plot()->data, &table);
    // Row 3 of the first statistic holds 3 * 1.
    EXPECT_EQ(plot()->data->text(3, 2), QStringLiteral("3"));
}

TEST_F(Graph, EventLabelsStackAndChangeSide)
{
    qv::test::ScriptedDialogs dialogs;
    const QChar bel(7);
    // An event is stored as frame number, character 7, then text. The lengths 31 and 30 sit on
    // both sides of the limit: 31 letters are cut to 30 plus "...", 30 stay whole.
    host.plugAttributes[QStringLiteral("event_1")] = QStringLiteral("74") + bel + QString(31, QLatin1Char('a'));
    host.plugAttributes[QStringLiteral("event_2")] = QStringLiteral("75") + bel + QString(30, QLatin1Char('b'));
    host.plugAttributes[QStringLiteral("event_3")] = QStringLiteral("10") + bel + QStringLiteral("start");
    // No times, so the x axis counts frames and an event at frame 74 has its marker at x = 74.
    build(makeTable(100, {"Mean_of_ROI1"}, false));
    EXPECT_TRUE(window->_showMarkers->isEnabled());
    EXPECT_TRUE(window->_showMarkers->isChecked());
    const auto& markers = plot()->eventMarkers();
    ASSERT_EQ(markers.size(), 3u);
    // Markers are ordered by frame, not by attribute name: event_3 at frame 10 comes before
    // event_1 at 74.
    EXPECT_EQ(markers[0]->label().text(), QStringLiteral("start"));
    // The leading line breaks push each label one line below the one before it, so that neighbours
    // such as 74 and 75 do not overlap.
    EXPECT_EQ(markers[1]->label().text(), QStringLiteral("\n") + QString(30, QLatin1Char('a')) + QStringLiteral("..."));
    EXPECT_EQ(markers[2]->label().text(), QStringLiteral("\n\n") + QString(30, QLatin1Char('b')));
    EXPECT_EQ(markers[1]->xValue(), 74.0);
    // On this axis of 100 frames the label side changes between 74 and 75; from there on the text
    // runs to the left, back into the plot.
    EXPECT_EQ(markers[1]->labelAlignment(), Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(markers[2]->labelAlignment(), Qt::AlignLeft | Qt::AlignTop);
    window->_showMarkers->setChecked(false);
    // Unchecking only detaches the markers. They still exist, which is why their pointers can be
    // read here.
    for (QwtPlotMarker* m : markers)
        EXPECT_EQ(m->plot(), nullptr);
}

TEST_F(Graph, HiddenCurvesFollowTheLegend)
{
    qv::test::ScriptedDialogs dialogs;
    build(makeTable(10, {"Mean_of_ROI1", "Max_of_ROI1"}));
    QwtPlotCurve* second = plot()->curves()[1].get();
    // The legend finds an entry by the item's info value, not by the curve pointer, hence the two
    // steps.
    auto* label = qobject_cast<QwtLegendLabel*>(plot()->legendWidget()->legendWidget(plot()->itemToInfo(second)));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isChecked());
    plot()->showCurve(second, false);
    // Curve 1 stands for column 3, because frame and time take columns 0 and 1. hiddenCurves holds
    // the same column number.
    EXPECT_TRUE(plot()->data->isColumnHidden(3));
    EXPECT_EQ(plot()->hiddenCurves, QList<int> {3});
    EXPECT_EQ(plot()->nbCurves, 1);
    // Hiding a hidden curve must not lower the count a second time.
    plot()->showCurve(second, false); // no change
    EXPECT_EQ(plot()->nbCurves, 1);
    plot()->showCurve(second, true);
    EXPECT_FALSE(plot()->data->isColumnHidden(3));
    EXPECT_TRUE(plot()->hiddenCurves.isEmpty());
    EXPECT_EQ(plot()->nbCurves, 2);

    // Switching the axis rebuilds every curve shown.
    plot()->showCurve(second, false);
    // The curves are built anew here, so the pointer to the second one is not used after this
    // click.
    window->_frames->click();
    EXPECT_EQ(plot()->xAxisCol, 0);
    EXPECT_EQ(plot()->nbCurves, 2);
    EXPECT_TRUE(plot()->hiddenCurves.isEmpty());
    EXPECT_FALSE(plot()->data->isColumnHidden(3));
}

TEST_F(Graph, AxisChoiceAndMinimumZoom)
{
    qv::test::ScriptedDialogs dialogs;
    build(makeTable(30, {"Mean_of_ROI1"}));
    EXPECT_TRUE(window->_relTime->isEnabled());
    EXPECT_TRUE(window->_relTime->isChecked());
    // The narrowest zoom is two frame steps: 2 * 0.1 s on the time axis, 2 frames on the frame
    // axis.
    EXPECT_EQ(plot()->limitZoom(), 0.2);
    window->_frames->click();
    EXPECT_EQ(plot()->xAxisCol, 0);
    EXPECT_EQ(plot()->limitZoom(), 2.0);
    EXPECT_TRUE(window->_zoomIn->isChecked());
    // Cursor and zoom exclude each other: checking either one unchecks the other, tested in both
    // directions.
    window->_cursor->setChecked(true);
    EXPECT_FALSE(window->_zoomIn->isChecked());
    window->_zoomIn->setChecked(true);
    EXPECT_FALSE(window->_cursor->isChecked());

    // A movie without times: frames only.
    auto other = std::make_unique<qv::WPlotRegionStat>(plugin.get(), &host.rois, nullptr, Qt::Tool);
    other->initXaxisOptions(false);
    EXPECT_FALSE(other->_relTime->isEnabled());
    EXPECT_TRUE(other->_frames->isChecked());
}

TEST_F(Graph, CustomZoomBoundsAndRefusal)
{
    // The right bound is rounded up: 7.2 gives 8, while 7 and 9 stay. On the left a whole number
    // is kept, 2 gives 2, but 2.5 gives 1, one below its whole part, and 0.5 gives 0.
    const struct Case
    {
        std::vector<double> xs;
        int left, right;
    } cases[] = {{{0.5, 3.0, 7.2}, 0, 8}, {{2.5, 7.0}, 1, 7}, {{2, 3, 9}, 2, 9}};
    for (const Case& c : cases) {
        qv::test::ScriptedDialogs dialogs;
        qv::StatsTable t(int(c.xs.size()) + 1, 3);
        t.setText(0, 0, QStringLiteral("Frame #"));
        t.setText(0, 1, QStringLiteral("Time(seconds)"));
        t.setText(0, 2, QStringLiteral("Mean_of_ROI1"));
        for (std::size_t i = 0; i < c.xs.size(); ++i) {
            t.setText(int(i) + 1, 0, QString::number(i + 1));
            t.setText(int(i) + 1, 1, QString::number(c.xs[i]));
            t.setText(int(i) + 1, 2, QString::number(10 * i));
        }
        // A new window per case, so that no range or value of the fields is left over from the
        // case before.
        window.reset(new qv::WPlotRegionStat(plugin.get(), &host.rois, nullptr, Qt::Tool));
        build(t);
        EXPECT_EQ(window->_left->value(), c.left);
        EXPECT_EQ(window->_right->value(), c.right);
        EXPECT_EQ(window->_left->minimum(), c.left);
        EXPECT_EQ(window->_right->maximum(), c.right);
    }
    // Too narrow, or inverted: refused with the minimum sizes.
    qv::test::ScriptedDialogs dialogs;
    build(makeTable(30, {"Mean_of_ROI1"}, false));
    // Kept to show that a refused zoom leaves the view exactly as it was.
    const QRectF before = plot()->d_zoomer->zoomRect();
    window->_left->setValue(10);
    window->_right->setValue(8);
    // The refusal box opens inside click(), so its answer has to be waiting.
    dialogs.answerBox();
    window->_customZoom->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Incorrect bounds for the Zoom, please correct the values and "
                                                      "try again.\nX Axis: range width must be > 2\nY Axis: range "
                                                      "height must be > 2\n"));
    EXPECT_EQ(plot()->d_zoomer->zoomRect(), before);
    // Accepted: 12 frames get one tick per frame.
    window->_right->setValue(22);
    // The full height is asked for, so the Y range cannot be the cause of another refusal.
    window->_leftY->setValue(window->_leftY->minimum());
    window->_rightY->setValue(window->_rightY->maximum());
    window->_customZoom->click();
    EXPECT_EQ(plot()->d_zoomer->zoomRect().left(), 10.0);
    // From 10 to 22 is 12 frames wide.
    EXPECT_EQ(plot()->d_zoomer->zoomRect().width(), 12.0);
    EXPECT_EQ(plot()->axisStepSize(QwtPlot::xBottom), 1.0);
}

// A long movie and large values: every range field shows its bounds whole in its 12-point
// font, inside its box.
TEST_F(Graph, RangeFieldsShowTheirBoundsWhole)
{
    // Chosen for wide numbers: the fourth column holds row * 4, so row 4000 reaches 16000.
    build(makeTable(4000, {"Mean_of_ROI1", "Std_of_ROI1", "Min_of_ROI1", "Max_of_ROI1"}, false));
    window->show();
    QCoreApplication::processEvents();
    // Makes sure the fields really have long bounds; with short ones the width checks below would
    // prove nothing.
    ASSERT_EQ(window->_right->maximum(), 4000);
    ASSERT_GE(window->_rightY->maximum(), 16000);
    for (QSpinBox* box : {window->_left, window->_right, window->_leftY, window->_rightY}) {
        SCOPED_TRACE(box->objectName().toStdString());
        // A spin box draws its text in an inner line edit, whose width is what limits the visible
        // digits.
        auto* edit = box->findChild<QLineEdit*>();
        ASSERT_TRUE(edit);
        // Both ends are tried, since either of them can be the wider text.
        for (int value : {box->minimum(), box->maximum()}) {
            box->setValue(value);
            QCoreApplication::processEvents();
            // The line edit keeps two pixels of margin on each side of its text.
            EXPECT_LE(edit->fontMetrics().horizontalAdvance(box->text()), edit->contentsRect().width() - 4)
                << box->text().toStdString();
        }
        EXPECT_TRUE(window->groupBox3->contentsRect().contains(box->geometry()));
    }
    // Side by side, each whole.
    EXPECT_LT(window->_left->geometry().right(), window->_right->geometry().left());
    EXPECT_LT(window->_leftY->geometry().right(), window->_rightY->geometry().left());
    EXPECT_LT(window->_right->geometry().right(), window->_customZoom->geometry().left());
    EXPECT_LT(window->_rightY->geometry().right(), window->_customZoom->geometry().left());
}

TEST_F(Graph, WheelZoomKeepsTheNearestEdges)
{
    qv::test::ScriptedDialogs dialogs;
    build(makeTable(100, {"Mean_of_ROI1"}, false));
    // The canvas size is read right below and needs a window that has been laid out.
    window->show();
    QCoreApplication::processEvents();
    QWidget* canvas = plot()->canvas();
    const double cw = canvas->width(), ch = canvas->height();
    // The wheel event goes to the plot, not to the canvas. dx is the space left of the canvas, so
    // a fraction fx of the canvas lies at dx + fx * cw in plot coordinates.
    const double dx = plot()->width() - cw;
    const auto wheel = [&](double fx, double fy, int delta) {
        const QPointF pos(dx + fx * cw, fy * ch);
        QWheelEvent e(pos, plot()->mapToGlobal(pos.toPoint()), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot(), &e);
    };
    // One step forward shrinks by 5 %: 40 becomes 38 and 200 becomes 190. Y grows upward on the
    // plot while QRectF::top() is the smaller y, so keeping the upper edge means 100 + 200 = 110 +
    // 190. In the lower right case x keeps 20 + 40 = 22 + 38, and the top value stays 100.
    const struct Case
    {
        QRectF start;
        double fx, fy;
        int delta;
        QRectF expected;
    } cases[] = {
        // Upper left quarter: left and top edges stay.
        {{20, 100, 40, 200}, 0.25, 0.25, 120, {20, 110, 38, 190}},
        // Lower right quarter: right and bottom edges stay.
        {{20, 100, 40, 200}, 0.75, 0.75, 120, {22, 100, 38, 190}},
        // 2.05 frames wide cannot narrow (1.9475 < 2); the height still shrinks.
        {{20, 100, 2.05, 200}, 0.25, 0.75, 120, {20, 100, 2.05, 190}},
        // Both below the minimum: nothing happens.
        {{20, 100, 2.05, 2.05}, 0.25, 0.75, 120, {20, 100, 2.05, 2.05}},
        // Backward: 5 % larger about the centre.
        {{20, 100, 40, 200}, 0.25, 0.25, -120, {19, 95, 42, 210}},
    };
    for (const Case& c : cases) {
        // Every case sets its own start, so the result of the case before has no influence.
        plot()->d_zoomer->zoom(c.start);
        wheel(c.fx, c.fy, c.delta);
        const QRectF r = plot()->d_zoomer->zoomRect();
        EXPECT_NEAR(r.left(), c.expected.left(), 1e-4) << c.fx << " " << c.delta;
        EXPECT_NEAR(r.top(), c.expected.top(), 1e-4) << c.fx << " " << c.delta;
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-4) << c.fx << " " << c.delta;
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-4) << c.fx << " " << c.delta;
    }
    // With the cursor on, the wheel does nothing.
    window->_cursor->setChecked(true);
    plot()->d_zoomer->zoom(QRectF(20, 100, 40, 200));
    wheel(0.25, 0.25, 120);
    EXPECT_EQ(plot()->d_zoomer->zoomRect(), QRectF(20, 100, 40, 200));
}

TEST_F(Graph, CursorKeysStayOnTheCurveAndConstantCurvesNormaliseToZero)
{
    qv::test::ScriptedDialogs dialogs;
    qv::StatsTable t = makeTable(5, {"Mean_of_ROI1", "Max_of_ROI1"}, false);
    // Column 3 is the second curve; it becomes constant to reach the normalisation with no spread
    // between minimum and maximum.
    for (int r = 1; r <= 5; ++r)
        t.setText(r, 3, QStringLiteral("7"));
    build(t);
    window->show();
    QCoreApplication::processEvents();
    const QRectF base = plot()->d_zoomer->zoomBase();
    // Shows x from 0 to 6 at full height, so that all five points are in view for the mouse and
    // the keys.
    plot()->d_zoomer->zoom(QRectF(0, base.top(), 6, base.height()));
    window->_cursor->setChecked(true);
    DataPicker* picker = plot()->_dataPicker;
    // Right and Left before any cursor: nothing happens.
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QApplication::sendEvent(plot(), &right);
    EXPECT_EQ(picker->_marker, nullptr);

    QwtPlotCurve* first = plot()->curves()[0].get();
    // Sample 4 is the fifth and last point, x = 5. Its pixel position is computed, so the click
    // meets the curve whatever the layout.
    const QPoint at = picker->pixelOf(first->sample(4));
    QMouseEvent press(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    picker->widgetMousePressEvent(&press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The press is followed by its release, so that the key events below do not arrive in the
    // middle of a click.
    picker->widgetMouseReleaseEvent(&release);
    ASSERT_NE(picker->_marker, nullptr);
    EXPECT_EQ(picker->_marker->xValue(), 5.0);
    EXPECT_EQ(picker->_marker->label().text(), QStringLiteral(" x = 5\n y= 5"));
    QApplication::sendEvent(plot(), &right); // the last point: stays
    EXPECT_EQ(picker->_marker->xValue(), 5.0);
    QApplication::sendEvent(plot(), &left);
    EXPECT_EQ(picker->_marker->xValue(), 4.0);
    // Hiding the curve that carries the cursor removes it.
    plot()->showCurve(first, false);
    // The marker object remains and is only detached, so it can still be asked for its plot.
    EXPECT_EQ(picker->_marker->plot(), nullptr);
    // Shown again so that both curves take part in the normalisation.
    plot()->showCurve(first, true);

    plot()->normalize(true);
    // Normalising appends a scaled partner for each curve: 0 and 1 are the originals, 2 and 3 the
    // scaled ones.
    ASSERT_EQ(plot()->curves().size(), 4u);
    const QwtPlotCurve* ramp = plot()->curves()[2].get();
    const QwtPlotCurve* flat = plot()->curves()[3].get();
    // The values 1..5 are scaled to 0..1 by minimum and maximum, so the first point is 0 and the
    // last is 1.
    EXPECT_EQ(ramp->sample(0).y(), 0.0);
    EXPECT_EQ(ramp->sample(4).y(), 1.0);
    // For the constant curve maximum minus minimum is 0; the expected result is 0 at each point
    // instead of a division by zero.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(flat->sample(i).y(), 0.0) << i;
    EXPECT_EQ(flat->plot(), plot());
    EXPECT_EQ(plot()->curves()[1]->plot(), nullptr);
    plot()->normalize(false);
    // Going back swaps which curves are attached. The scaled ones are kept, so the pointer is
    // still valid.
    EXPECT_EQ(flat->plot(), nullptr);
    EXPECT_EQ(plot()->curves()[1]->plot(), plot());
}

// The range is cut into 1000000 ticks, here 10000 per unit. The zoom 20..40 gives a page of 200000
// ticks, and the value is the middle of the slider, 30 units or 300000. Half a page is kept free
// at both ends, hence 100000 and 900000. Read back, 300000 minus and plus 100000 give 20 and 40.
TEST_F(Graph, ScrollBarMapsTheZoomOntoTicks)
{
    ScrollBar bar(Qt::Horizontal);
    bar.setBase(0, 100);
    bar.moveSlider(20, 40);
    EXPECT_EQ(bar.pageStep(), 200000);
    EXPECT_EQ(bar.minimum(), 100000);
    EXPECT_EQ(bar.maximum(), 900000);
    EXPECT_EQ(bar.value(), 300000);
    EXPECT_NEAR(bar.minSliderValue(), 20.0, 1e-9);
    EXPECT_NEAR(bar.maxSliderValue(), 40.0, 1e-9);
}

// --- Exports ------------------------------------------------------------------------------

const char* const kSemicolon = "CSV (delimiter: semi-colons) (*.csv)";
// The text must match an entry of the save dialog, because the filter is selected by its text.
const char* const kComma = "CSV (delimiter: comma) (*.csv)";

// Returns a step that runs later, when the dialog opens. It therefore captures by value: the path
// must outlive this call. The optional proposal is the file name the dialog should offer.
qv::test::ScriptedDialogs::DialogStep saveAs(const QString& path, const char* filter, const char* proposal = nullptr)
{
    return [=](QDialog& d) {
        auto& f = static_cast<QFileDialog&>(d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Save"));
        if (proposal) {
            // Read before selectFile() below replaces the proposed name.
            EXPECT_EQ(QFileInfo(f.selectedFiles().value(0)).fileName(), QString::fromLatin1(proposal));
        }
        f.selectNameFilter(QString::fromLatin1(filter));
        f.selectFile(path);
        return int(QDialog::Accepted);
    };
}

TEST_F(Graph, StatisticsFilesWithTheChosenSeparators)
{
    qv::test::TempDir dir;
    qv::StatsTable table = makeTable(3, {"Mean_of_ROI1"});
    // A negative fraction, so that sign and decimal mark both show up in the file.
    table.setText(2, 2, QStringLiteral("-2.5"));
    {
        // This script ends with its block, before the loop below creates one of its own.
        qv::test::ScriptedDialogs dialogs;
        build(table);
    }
    // The decimal mark follows the separator: with semicolons numbers are written as 0,100 and
    // -2,5; with commas they keep the point, as a decimal comma would split the cell.
    const struct Case
    {
        const char* filter;
        const char* expected;
    } cases[] = {
        {kSemicolon, "Frame #;Time(seconds);Mean_of_ROI1\n1;0,000;1\n2;0,100;-2,5\n3;0,200;3\n"},
        {kComma, "Frame #,Time(seconds),Mean_of_ROI1\n1,0.000,1\n2,0.100,-2.5\n3,0.200,3\n"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("s.csv"));
        qv::test::ScriptedDialogs dialogs;
        dialogs.answerDialog(saveAs(path, c.filter, "run1.csv"));
        dialogs.answerBox();
        window->_saveStats->click();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(f.readAll()), QString::fromLatin1(c.expected));
        // Just the closing box: with nothing hidden and no zoom, no question is asked before the
        // save dialog.
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Export completed."));
        EXPECT_EQ(host.notifiedFiles.back(), path);
    }
}

TEST_F(Graph, ZoomAndHiddenCurvesRestrictTheExport)
{
    qv::test::TempDir dir;
    {
        qv::test::ScriptedDialogs dialogs;
        build(makeTable(30, {"Mean_of_ROI1", "Max_of_ROI1"}, false));
    }
    plot()->showCurve(plot()->curves()[1].get(), false);
    // A zoom over frames 10 to 20 at full height, so only the x range limits the rows.
    plot()->d_zoomer->zoom(QRectF(10, plot()->d_zoomer->zoomBase().top(), 10, plot()->d_zoomer->zoomBase().height()));
    const QString path = dir.filePath(QStringLiteral("z.csv"));
    qv::test::ScriptedDialogs dialogs;
    // Answers are used in the order the export asks: hidden curves, zoomed area, file, closing
    // message.
    dialogs.answerBox(QMessageBox::Yes); // visible curves only
    dialogs.answerBox(QMessageBox::Yes); // zoomed area only
    dialogs.answerDialog(saveAs(path, kComma));
    dialogs.answerBox();
    window->_saveStats->click();
    // The table has no times, so its time column is exported as an empty cell between two commas.
    // Hidden column 3 is missing altogether.
    QStringList expected = {QStringLiteral("Frame #,,Mean_of_ROI1")};
    // Both edges of the zoom belong to the export, which makes eleven rows.
    for (int r = 10; r <= 20; ++r)
        expected << QStringLiteral("%1,,%1").arg(r);
    EXPECT_EQ(fileLines(path), expected);
    // Leaving out rows must not last: after the export no row may still be hidden in the plot's
    // table, while the curve hidden by the user stays hidden.
    for (int r = 0; r <= 30; ++r)
        EXPECT_FALSE(plot()->data->isRowHidden(r)) << r;
    EXPECT_TRUE(plot()->data->isColumnHidden(3));

    // "No": every column, the curve stays hidden afterwards.
    dialogs.answerBox(QMessageBox::No);
    dialogs.answerBox(QMessageBox::No);
    dialogs.answerDialog(saveAs(path, kComma));
    dialogs.answerBox();
    window->_saveStats->click();
    const QStringList all = fileLines(path);
    // The title row and all 30 frames, although the zoom is still set.
    EXPECT_EQ(all.size(), 31);
    EXPECT_EQ(all.value(0), QStringLiteral("Frame #,,Mean_of_ROI1,Max_of_ROI1"));
    EXPECT_TRUE(plot()->data->isColumnHidden(3));

    // Every curve hidden and "Yes": nothing written.
    plot()->showCurve(plot()->curves()[0].get(), false);
    const QString none = dir.filePath(QStringLiteral("none.csv"));
    // No file answer is queued here: with no visible column left the export ends in a message
    // before it asks for a file.
    dialogs.answerBox(QMessageBox::Yes);
    dialogs.answerBox();
    window->_saveStats->click();
    EXPECT_EQ(dialogs.boxes().back().title, QStringLiteral("Empty Graph"));
    EXPECT_FALSE(QFile::exists(none));
}

TEST_F(Graph, CancelledExportLeavesNoFile)
{
    qv::test::TempDir dir;
    {
        qv::test::ScriptedDialogs dialogs;
        build(makeTable(30, {"Mean_of_ROI1"}));
    }
    const QString path = dir.filePath(QStringLiteral("c.csv"));
    CancellingDialogs dialogs;
    // The cancel comes while the export is running, after the file has been chosen.
    dialogs.at = 5;
    dialogs.answerDialog(saveAs(path, kComma));
    dialogs.answerBox();
    window->_saveStats->click();
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving cancelled"));
    // Hidden files are listed too, so a partly written temporary file would also be noticed.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(Graph, GraphPictureAsPngAndPdf)
{
    qv::test::TempDir dir;
    {
        qv::test::ScriptedDialogs dialogs;
        build(makeTable(20, {"Mean_of_ROI1"}));
    }
    window->show();
    QCoreApplication::processEvents();
    for (const char* filter : {"PNG (*.png)", "PDF (*.pdf)"}) {
        // The first three letters of the filter give the extension: "PNG (*.png)" becomes g.png.
        const QString path = dir.filePath(QStringLiteral("g.") + QString::fromLatin1(filter).left(3).toLower());
        qv::test::ScriptedDialogs dialogs;
        // The proposal is run1.png for both formats, as it is read before the filter is changed.
        dialogs.answerDialog(saveAs(path, filter, "run1.png"));
        dialogs.answerBox();
        window->_saveGraph->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u) << filter;
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving done"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray head = f.read(8);
        // The second letter tells the filters apart, N for PNG and D for PDF. The file must start
        // with the signature of its format, so a PNG saved under a .pdf name would fail.
        EXPECT_TRUE(head.startsWith(filter[1] == 'N' ? "\x89PNG" : "%PDF")) << filter;
    }
}

// A cut write or a folder that takes no file: "Saving failed", the old file byte for byte.
TEST_F(Graph, AFailedGraphPictureSaveKeepsTheOldFile)
{
    {
        qv::test::ScriptedDialogs dialogs;
        build(makeTable(20, {"Mean_of_ROI1"}));
    }
    window->show();
    QCoreApplication::processEvents();
    const QByteArray old = "an older graph picture";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* filter : {"PNG (*.png)", "PDF (*.pdf)"}) {
            SCOPED_TRACE(std::string(failure) + " " + filter);
            // A new folder per combination, so that the file count at the end starts from the
            // single old file.
            qv::test::TempDir dir;
            const QString path = dir.filePath(QStringLiteral("g.") + QString::fromLatin1(filter).left(3).toLower());
            {
                // The block closes the file, so the old content is on disk before the export
                // starts and before any limit applies.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
            }
            qv::test::ScriptedDialogs dialogs;
            dialogs.answerDialog(saveAs(path, filter, "run1.png"));
            dialogs.answerBox();
            // Wrapped in QByteArray to compare the text; two plain char pointers would compare
            // addresses.
            if (QByteArray(failure) == "size limit") {
                // The limit holds while this object lives, so the click has to happen inside the
                // block. Reading the result afterwards is unrestricted.
                const qv::test::FileSizeLimit limit(1024);
                window->_saveGraph->click();
            } else {
                const qv::test::ReadOnlyFolder readOnly(dir.path());
                // Where the folder still accepts files, the save would succeed and the test would
                // show nothing, so it stops here.
                ASSERT_TRUE(readOnly.isEffective());
                window->_saveGraph->click();
            }
            ASSERT_EQ(dialogs.boxes().size(), 1u);
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving failed"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            // Only the old file may be there: a failed save must not leave a temporary file beside
            // it.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

} // namespace plottest
