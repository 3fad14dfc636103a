/*
 * Runs the histogram plug-in on a fake host and compares its numbers, list, dialogs, drawing and
 * saved pictures with values worked out separately. A test fills the host with a frame, a palette
 * and perhaps a ROI, then clicks the button or calls the steps by hand: bin count, window, ROI,
 * histogram. Results land in two statistics records, full range and windowed, and in the drawing
 * widget's normalised bins. Pixel mode works on raw integers, fibre mode on values from 0 to 1
 * that are scaled by 65535 for the statistics. Message boxes and dialogs are answered by a script
 * set up beforehand.
 */
#include "plughistoprobe.h"
#include "pluginguihistoprobe.h"
#include "plugintestsupport.h"
#include "rangedialogimpl.h"
#include "wpophistoimpl.h"

#include <fibrebundleframes.h>
#include <filesizelimit.h>
#include <palettecolour.h>
#include <qstringprint.h>
#include <readonlyfolder.h>
#include <testenv.h>

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {
namespace histotest {

using qv::PlugHistoProbe;
using qv::StatsHistoProbe;
using qv::test::ScriptedDialogs;

// The node positions are fractions of the crop range, not intensities: crop 0 to 1000 with nodes
// at 0.1 and 0.2 gives the intensity window 100 to 200.
qv::QvPalette grayPalette(int cropMin, int cropMax, float first, float last)
{
    qv::QvPalette p;
    p._cropMinInt = cropMin;
    p._cropMaxInt = cropMax;
    p._nodes = {qv::PalNode(first, qv::PalColor(0, 0, 0)), qv::PalNode(last, qv::PalColor(1, 1, 1))};
    return p;
}

// A plug-in mounted on the fake host; the window is the test's to delete.
struct Histo : qv::test::Mounted<PlugHistoProbe, qv::PluginGuiHistoProbe>
{
    ~Histo()
    {
        // The window can be reached only through the plug-in, so its address is taken before the
        // reset. The plug-in goes first, while its window still exists; deleting a null pointer
        // does nothing, which covers a test that never built a window.
        qv::WpopHistoImpl* w = plugin ? plugin->window() : nullptr;
        plugin.reset();
        delete w;
    }
    QTreeWidget* list() { return plugin->window()->_listStats; }
    // One computation from a fresh ROI; the normalised bins drawn.
    const std::valarray<double>& compute(unsigned bins)
    {
        // The steps build on each other: the window and its widget must exist before the histogram
        // is written into them, and the ROI must be known before pixels are counted. The returned
        // reference is to the widget's own array, so it ends with the window and shows the next
        // computation's values.
        plugin->_nbBins = bins;
        plugin->_initWHisto();
        plugin->_calcRoi();
        EXPECT_TRUE(plugin->_setHisto());
        return plugin->window()->_wHistoProbe->_values;
    }
    QStringList row(int r)
    {
        // A row that does not exist gives an empty list, and value(0) on that gives an empty
        // string, so a missing row shows up as a failed comparison.
        QStringList out;
        QTreeWidgetItem* item = list()->topLevelItem(r);
        for (int c = 0; item && c < item->columnCount(); ++c)
            out << item->text(c);
        return out;
    }
    QStringList headers()
    {
        QStringList out;
        for (int c = 0; c < list()->columnCount(); ++c)
            out << list()->headerItem()->text(c);
        return out;
    }
};

// Order statistics and moments the plain way: a full sort and two passes.
struct Reference
{
    std::vector<double> histo;
    StatsHistoProbe all, windowed;
};

void referenceStats(std::vector<double> v, StatsHistoProbe& s, double factor)
{
    s = StatsHistoProbe();
    // With no samples only the count is set; the other fields keep the values of a fresh record.
    s.count = std::uint32_t(v.size());
    if (v.empty())
        return;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    // Quartiles and median are plain elements of the sorted list, with no averaging of neighbours:
    // for 600 samples they are the elements at index 150, 300 and 450. The factor is applied to
    // the finished results, so fibre values are summed in their own 0 to 1 scale.
    s.min = factor * v.front();
    s.max = factor * v.back();
    s.q1 = factor * v[n / 4];
    s.med = factor * v[n / 2];
    s.q3 = factor * v[3 * n / 4];
    double sum = 0;
    for (double x : v)
        sum += x;
    const double mean = sum / n;
    double var = 0;
    for (double x : v)
        var += (x - mean) * (x - mean);
    s.mean = factor * mean;
    // The variance is divided by n, not by n - 1.
    s.std = factor * std::sqrt(var / n);
}

void expectStats(const StatsHistoProbe& got, const StatsHistoProbe& want, double tol)
{
    EXPECT_EQ(got.count, want.count);
    // Order statistics are samples picked from the list, so they must match to the last few bits.
    // Mean and deviation depend on the order of summation and get a tolerance.
    EXPECT_DOUBLE_EQ(got.min, want.min);
    EXPECT_DOUBLE_EQ(got.q1, want.q1);
    EXPECT_DOUBLE_EQ(got.med, want.med);
    EXPECT_DOUBLE_EQ(got.q3, want.q3);
    EXPECT_DOUBLE_EQ(got.max, want.max);
    EXPECT_NEAR(got.mean, want.mean, tol);
    EXPECT_NEAR(got.std, want.std, tol);
}

// Leaves mean, deviation, count and the windowed row as they are; a test that switched those off
// has to switch them on again itself.
void allStatsOn(PlugHistoProbe& p) { p._useMin = p._useMax = p._useMedian = p._useQuartile = true; }

// --- Texts and provider ------------------------------------------------------------

TEST(HistoProbeTexts, IntensitiesRelativeToBlackLevelAndStdWithTwoDecimals)
{
    // Exact halves go up on both sides of the black level: 12.5 - 2 = 10.5 gives 11, and 97.5 -
    // 100 = -2.5 gives -2. Rounding to even would give 10 for the first, rounding away from zero
    // -3 for the second.
    struct Case
    {
        double value;
        int bl;
        const char* text;
    } cases[] = {{1234.5, 200, "1035"}, {99.5, 100, "0"}, {98.4, 100, "-2"}, {97.5, 100, "-2"},
                 {12.5, 2, "11"},       {12.4, 2, "10"},  {1.5, 2, "0"},     {0.5, 2, "-1"}};
    for (const auto& c : cases)
        EXPECT_EQ(qv::histoIntensityText(c.value, c.bl), QString::fromLatin1(c.text)) << c.value << " " << c.bl;
    EXPECT_EQ(qv::histoStdText(3.14159), QStringLiteral("3.14"));
    EXPECT_EQ(qv::histoStdText(2.0), QStringLiteral("2.00"));
}

TEST(HistoProbeProvider, NamesAndValuesPairUpAndAreAppended)
{
    Histo h;
    PlugHistoProbe& p = *h.plugin;
    p._blackLevel = 200;
    p._sA.mean = 1234.5;
    p._sA.std = 2.0;
    p._sA.count = 7;
    // A fresh record for the windowed part must show a dash in every field, the count included, so
    // that values still pair up with names.
    p._sW = StatsHistoProbe();

    std::list<QString> names {QStringLiteral("a"), QStringLiteral("b")};
    std::list<QString> values {QStringLiteral("a"), QStringLiteral("b")};
    p.getFieldDescription(names);
    p.getStats(values);
    EXPECT_EQ(std::vector<QString>(names.begin(), names.end()),
              (std::vector<QString> {"a", "b", "Mean-FR", "Std-FR", "Count-FR", "Mean-W", "Std-W", "Count-W"}));
    EXPECT_EQ(std::vector<QString>(values.begin(), values.end()),
              (std::vector<QString> {"a", "b", "1035", "2.00", "7", "-", "-", "-"}));

    p._useQuartile = p._useMin = true;
    p._useWindowed = false;
    // The black level of 200 comes off the intensities but not off the deviation: 300.4 gives 100,
    // 400 gives 200, and the minimum of 197.5 gives -2.5, shown as -2. The lists are cleared first
    // because both calls append.
    p._sA.q1 = 300.4;
    p._sA.q3 = 400;
    p._sA.min = 97.5 + 200 - 100;
    names.clear();
    values.clear();
    p.getFieldDescription(names);
    p.getStats(values);
    EXPECT_EQ(std::vector<QString>(names.begin(), names.end()),
              (std::vector<QString> {"Min-FR", "Q1-FR", "Mean-FR", "Std-FR", "Q3-FR", "Count-FR"}));
    EXPECT_EQ(std::vector<QString>(values.begin(), values.end()),
              (std::vector<QString> {"-2", "100", "1035", "2.00", "200", "7"}));
}

// --- Pixel mode --------------------------------------------------------------------

template <class T>
std::vector<T> noisyFrame(int w, int h, double mean, double sigma, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> d(mean, sigma);
    std::vector<T> f(std::size_t(w) * h);
    // The clamp comes before the cast because converting a double outside the integer type's range
    // is undefined. With bytes at mean 120 and deviation 30, a rare sample can fall outside 0 to
    // 255. The fixed seed repeats the same sequence on each run.
    for (T& v : f)
        v = T(std::clamp(std::round(d(rng)), double(std::numeric_limits<T>::min()),
                         double(std::numeric_limits<T>::max())));
    return f;
}

template <class T>
Reference pixelReference(const std::vector<T>& f, int w, int x0, int x1, int y0, int y1, int lo, int hi, unsigned bins)
{
    Reference r;
    r.histo.assign(bins, 0.0);
    std::vector<double> all, win;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const double v = f[std::size_t(y) * w + x];
            all.push_back(v);
            // The window is half open: lo counts, hi does not. For a window of 200 values and 32
            // bins the scale is 2097152 / 200, cut to 10485. The last value then gives 199 * 10485
            // / 65536 = 31.8, bin 31. As the scale is cut and never rounded up, the index stays
            // below the bin count without a clamp.
            if (v >= lo && v < hi) {
                win.push_back(v);
                // The bin is the fixed-point bin width's quotient.
                const std::uint32_t scale = std::uint32_t(bins * 65536u / unsigned(hi - lo));
                r.histo[std::size_t(std::uint64_t(v - lo) * scale / 65536u)] += 1.0;
            }
        }
    referenceStats(all, r.all, 1.0);
    referenceStats(win, r.windowed, 1.0);
    return r;
}

template <class T>
void checkPixelMode(QVImagePixelType type, double mean, double sigma, int cropMin, int cropMax)
{
    SCOPED_TRACE(int(type));
    Histo h;
    const int w = 96, hh = 64;
    std::vector<T> frame = noisyFrame<T>(w, hh, mean, sigma, 7);
    h.host.imageWidth = w;
    h.host.imageHeight = hh;
    h.host.rawData = frame.data();
    h.host.rawType = type;
    h.host.palette = grayPalette(cropMin, cropMax, 0.25f, 0.75f);
    // A ROI box of pixel columns 10..39 and rows 5..24 (world y upwards, longer side 1).
    const float m = 96.0f;
    // The edges lie at half pixels, so a small float error cannot move a column or row in or out.
    // Positions are divided by 96, the longer side, for y as well. As y runs upwards, row 5 has
    // the larger y, (64 - 5.5) / 96. The far edges at 40.5 and 25.5 fall in column 40 and row 25,
    // the first ones left out.
    h.host.hasRoi = true;
    h.host.roiBox[0] = 10.5f / m;
    h.host.roiBox[1] = (64.0f - 5.5f) / m;
    h.host.roiBox[2] = 40.5f / m;
    h.host.roiBox[3] = (64.0f - 25.5f) / m;
    PlugHistoProbe& p = *h.plugin;
    p._useFiber = false;
    // The options must be set before compute, because the list's columns are built from them when
    // the window is made.
    allStatsOn(p);
    h.compute(32);

    const int range = cropMax - cropMin;
    // The lower edge is cut and the upper one rounded. For crop 0 to 255 the nodes give 63.75 and
    // 191.25, so the window is 63 to 191; for crop -100 to 300 it is 0 to 200.
    const int lo = cropMin + int(float(range) * 0.25f);
    const int hi = cropMin + int(double(range) * double(0.75f) + 0.5);
    const Reference r = pixelReference(frame, w, 10, 40, 5, 25, lo, hi, 32);
    expectStats(p._sA, r.all, 1e-9 * std::abs(mean) + 1e-9);
    expectStats(p._sW, r.windowed, 1e-9 * std::abs(mean) + 1e-9);
    // Bars are scaled so that the fullest bin is 1; the widget keeps that bin's real count apart
    // for its axis.
    const double top = *std::max_element(r.histo.begin(), r.histo.end());
    const qv::WHistoProbe* widget = p.window()->_wHistoProbe;
    ASSERT_EQ(widget->_values.size(), r.histo.size());
    for (std::size_t i = 0; i < r.histo.size(); ++i)
        EXPECT_DOUBLE_EQ(widget->_values[i], r.histo[i] / top) << i;
    EXPECT_EQ(widget->_countMax, std::uint32_t(top));
    EXPECT_EQ(h.row(0).value(0), QStringLiteral("ROI full range"));
    EXPECT_EQ(h.row(1).value(0), QStringLiteral("ROI with windowing"));
    // With every statistic on, Count is the ninth and last column, after the label. The ROI of 30
    // columns and 20 rows holds 600 pixels.
    EXPECT_EQ(h.row(0).value(8), QString::number(30 * 20));
}

TEST(HistoProbePixels, SignedShortUnsignedShortAndBytesEqualThePlainComputation)
{
    // The element type and the pixel type have to agree, because the host is given only a bare
    // pointer to the frame and a type tag.
    checkPixelMode<std::int16_t>(QV_SHORT, 20.0, 60.0, -100, 300); // negative pixels
    checkPixelMode<std::uint16_t>(QV_USHORT, 30000.0, 4000.0, 20000, 40000);
    checkPixelMode<std::uint8_t>(QV_UCHAR, 120.0, 30.0, 0, 255);
}

TEST(HistoProbePixels, WindowEdgesAndFixedPointBins)
{
    Histo h;
    // Values 99, 100, 150, 199, 200 on a 5 x 1 frame; window 100..200 in 10 bins.
    std::vector<std::uint16_t> frame {99, 100, 150, 199, 200};
    h.host.imageWidth = 5;
    h.host.imageHeight = 1;
    h.host.rawData = frame.data();
    h.host.rawType = QV_USHORT;
    h.host.palette = grayPalette(0, 1000, 0.1f, 0.2f);
    std::int64_t lo = 0, hi = 0;
    std::uint32_t scale = 0;
    // The window of 100 values in 10 bins gives the scale 10 * 65536 / 100 = 6553.6, cut to 6553.
    qv::HistoWindow::pixel(h.host.palette, 10, lo, hi, scale);
    EXPECT_EQ(lo, 100);
    EXPECT_EQ(hi, 200);
    EXPECT_EQ(scale, 6553u);
    PlugHistoProbe& p = *h.plugin;
    p._useFiber = false;
    const std::valarray<double>& v = h.compute(10);
    // 100 is the first value inside and falls in bin 0; 199 gives 99 * 6553 / 65536 = 9.9, bin 9.
    // The cut scale puts 150 at 4.9995 and so in bin 4, where an exact division would give bin 5.
    // 99 and 200 lie outside and count only in the full range, hence 5 against 3.
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[9], 1.0);
    EXPECT_EQ(v[4], 1.0); // 150: (50 * 6553) >> 16
    EXPECT_EQ(p._sA.count, 5u);
    EXPECT_EQ(p._sW.count, 3u);
}

TEST(HistoProbePixels, AFrameSizeChangeWithoutROIChangeKeepsTheMaskRight)
{
    Histo h;
    std::vector<std::int16_t> small(40 * 30, 50), large(80 * 60, 50);
    h.host.imageWidth = 40;
    h.host.imageHeight = 30;
    h.host.rawData = small.data();
    h.host.rawType = QV_SHORT;
    h.host.palette = grayPalette(0, 100, 0.0f, 1.0f);
    h.host.hasRoi = true;
    const float m = 40.0f;
    h.host.roiBox[0] = 0.5f / m;
    h.host.roiBox[1] = (30.0f - 0.5f) / m;
    h.host.roiBox[2] = 10.5f / m;
    h.host.roiBox[3] = (30.0f - 10.5f) / m;
    PlugHistoProbe& p = *h.plugin;
    p._useFiber = false;
    p._initWHisto();
    p._calcRoi();
    ASSERT_TRUE(p._setHisto());
    EXPECT_EQ(p._sA.count, 100u);
    // The frame doubles; the ROI box, in world units, now spans 5 x 5 pixels.
    h.host.imageWidth = 80;
    h.host.imageHeight = 60;
    h.host.rawData = large.data();
    // _calcRoi is not called again here, so _setHisto itself has to notice the new frame size and
    // rebuild the mask. An old mask would have 1200 entries for 4800 pixels.
    ASSERT_TRUE(p._setHisto());
    EXPECT_EQ(p._roiMask.size(), large.size());
    // World units give the longer side the length 1, so the box keeps its x range of 0.0125 to
    // 0.2625. At 40 pixels that is 0.5 to 10.5, ten columns; at 80 pixels it is 1 to 21, twenty
    // columns. The same holds for the rows.
    EXPECT_EQ(p._sA.count, 20u * 20u);
}

// --- Fibre mode --------------------------------------------------------------------

TEST(HistoProbeFibres, SyntheticBundleEqualsThePlainComputation)
{
    qv::test::FibreBundleSpec spec;
    spec.width = spec.height = 160;
    spec.pitch = 5.0;
    spec.fibreCount = 700; // cut by the frame edge
    const std::vector<qv::test::SyntheticFibre> fibres = qv::test::makeFibreLayout(spec);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::vector<std::uint16_t> frame(std::size_t(spec.width) * spec.height, 0);
    Histo h;
    h.host.imageWidth = int(spec.width);
    h.host.imageHeight = int(spec.height);
    for (const auto& f : fibres) {
        // Each fibre is reduced to the one pixel nearest its centre. A centre that rounds to a
        // place outside the frame is skipped, so it never indexes past the frame's end and is not
        // offered to the plug-in either.
        const long x = std::lround(f.x), y = std::lround(f.y);
        if (x < 0 || y < 0 || x >= long(spec.width) || y >= long(spec.height))
            continue;
        frame[std::size_t(y) * spec.width + x] = std::uint16_t(f.background + 900.0 * f.gain + noise(rng));
        // Both lists are flat, x then y for each fibre, so they grow by two entries at a time; the
        // first holds pixel positions, the second fractions of the frame.
        h.host.rasterFibers.push_back(unsigned(x));
        h.host.rasterFibers.push_back(unsigned(y));
        h.host.fiberCenters.push_back(float(x) / spec.width);
        h.host.fiberCenters.push_back(float(y) / spec.height);
    }
    h.host.pixelValueAt = [&](unsigned x, unsigned y) { return float(frame[y * spec.width + x]) / 65535.0f; };
    h.host.blackLevel = 40;
    h.host.palette = grayPalette(0, 2000, 0.3f, 0.6f);
    PlugHistoProbe& p = *h.plugin;
    allStatsOn(p);
    h.compute(64);
    EXPECT_EQ(p._blackLevel, 40);

    double lo = 0, hi = 0;
    // The window comes from the plug-in's own routine, in the 0 to 1 scale of the pixel values, so
    // the reference bins and the plug-in's bins share the same edges. What is compared here is the
    // choice of bin and the statistics.
    qv::HistoWindow::fiber(h.host.palette, lo, hi);
    Reference r;
    r.histo.assign(64, 0.0);
    std::vector<double> all, win;
    for (std::size_t i = 0; i + 1 < h.host.rasterFibers.size(); i += 2) {
        const double v = double(h.host.pixelValueAt(h.host.rasterFibers[i], h.host.rasterFibers[i + 1]));
        all.push_back(v);
        if (v >= lo && v < hi) {
            win.push_back(v);
            // Rounding could lift a value just under hi to index 64; the minimum keeps it in the
            // last bin.
            r.histo[std::min<std::size_t>(63, std::size_t((v - lo) / (hi - lo) * 64))] += 1.0;
        }
    }
    referenceStats(all, r.all, 65535.0);
    referenceStats(win, r.windowed, 65535.0);
    expectStats(p._sA, r.all, 1e-6);
    expectStats(p._sW, r.windowed, 1e-6);
    const double top = *std::max_element(r.histo.begin(), r.histo.end());
    for (std::size_t i = 0; i < 64; ++i)
        EXPECT_DOUBLE_EQ(p.window()->_wHistoProbe->_values[i], r.histo[i] / top) << i;
    EXPECT_EQ(h.row(0).value(0), QStringLiteral("Frame full range"));
    // Column 3 is the mean, after the label, Min and Q1. The black level of 40 is taken off only
    // in the text; the record keeps the absolute mean.
    EXPECT_EQ(h.row(0).value(3), qv::histoIntensityText(r.all.mean, 40));
}

TEST(HistoProbeFibres, AValueJustBelowTheUpperEdgeStaysInTheLastBin)
{
    Histo h;
    h.host.imageWidth = h.host.imageHeight = 4;
    h.host.rasterFibers = {0, 0, 1, 0, 2, 0};
    h.host.palette = grayPalette(0, 65535, 0.0f, 1.0f);
    double lo = 0, hi = 0;
    qv::HistoWindow::fiber(h.host.palette, lo, hi);
    // Three fibres at x = 0, 1 and 2 read these values: the lower edge, the largest float below
    // the upper edge, and the edge itself. In seven bins the middle one may compute as exactly 7,
    // one past the end, and must still land in bin 6. The third counts only in the full range.
    const float values[] = {float(lo), std::nextafter(float(hi), 0.0f), float(hi)};
    h.host.pixelValueAt = [&](unsigned x, unsigned) { return values[x]; };
    PlugHistoProbe& p = *h.plugin;
    const std::valarray<double>& v = h.compute(7);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[6], 1.0);
    EXPECT_EQ(p._sA.count, 3u);
    EXPECT_EQ(p._sW.count, 2u);
}

// --- Activation, refusals, list columns --------------------------------------------

TEST(HistoProbeActivation, WithoutFibreCentresNormalUsersAreRefusedExpertsGetPixels)
{
    std::vector<std::int16_t> frame(16 * 8, 5);
    for (bool expert : {false, true}) {
        SCOPED_TRACE(expert);
        Histo h;
        h.host.imageWidth = 16;
        h.host.imageHeight = 8;
        h.host.rawData = frame.data();
        h.host.rawType = QV_SHORT;
        h.host.palette = grayPalette(0, 100, 0.0f, 1.0f);
        h.host.expert = expert;
        ScriptedDialogs dialogs;
        // The answer is set up before the click, because the box opens while the click is still
        // being handled.
        dialogs.answerBox();
        h.gui->button()->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Warning!"));
        EXPECT_EQ(dialogs.boxes()[0].text, expert ? QStringLiteral("No fiber center data available. Using raw "
                                                                   "histogram in expert mode.")
                                                  : QStringLiteral("No fiber center data available."));
        EXPECT_EQ(h.plugin->isActivated(), expert);
        EXPECT_EQ(h.gui->button()->isChecked(), expert);
        EXPECT_EQ(h.plugin->window()->isVisible(), expert);
        EXPECT_EQ(h.host.subscribed(h.plugin.get(), qv::PCB_FRAMECHANGED), expert);
        // A refusal is reported to the host as well, with false, so the statistics are not left
        // marked as ready.
        EXPECT_EQ(h.host.statReady.back(), std::make_pair(QStringLiteral("Histogram statistics"), expert));
    }
}

TEST(HistoProbeActivation, RefusalsStopPlaybackAndSwitchOff)
{
    struct Case
    {
        bool heightField, frame, fibres;
        const char* text;
    } cases[] = {
        {true, true, true, "Cannot compute histogram with render \"Image heightfield\".\n"},
        {false, false, true, "No frame displayed.\n"},
        {false, true, false,
         "Inappropriate region of interest to compute histogram.\nThere are no fiber centers inside.\nPlease define a "
         "larger region of interest.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Histo h;
        // Fibre centres are present in every case, so the refusal for missing centres does not
        // come first. The single fibre at pixel (4, 4) of 8 x 8 lies outside the small ROI used in
        // the last case.
        h.host.fiberCenters = {0.5f, 0.5f};
        h.host.imageWidth = h.host.imageHeight = 8;
        h.host.rasterFibers = {4, 4};
        h.host.hasRoi = !c.fibres; // a ROI that holds no fibre
        h.host.roiBox[2] = h.host.roiBox[3] = 0.1f;
        h.host.renderEngine.type = c.heightField ? RE_IMAGE_HEIGHTFIELD : RE_2D_IMAGE;
        h.host.imageLoaded = c.frame;
        h.host.palette = grayPalette(0, 100, 0.0f, 1.0f);
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        h.gui->button()->click();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(dialogs.boxes()[0].text, QString::fromLatin1(c.text));
        EXPECT_TRUE(h.host.called("stopPlaying"));
        EXPECT_FALSE(h.plugin->isActivated());
        EXPECT_FALSE(h.gui->button()->isChecked());
    }
}

TEST(HistoProbeActivation, UnknownPixelTypeIsNamed)
{
    Histo h;
    std::vector<float> frame(16, 1.0f);
    h.host.imageWidth = h.host.imageHeight = 4;
    h.host.rawData = frame.data();
    h.host.rawType = QV_FLOAT;
    h.host.palette = grayPalette(0, 100, 0.0f, 1.0f);
    // Calls the steps directly, past the activation checks, so that the box counted below comes
    // from _setHisto alone.
    h.plugin->_useFiber = false;
    h.plugin->_initWHisto();
    h.plugin->_calcRoi();
    ScriptedDialogs dialogs;
    dialogs.answerBox();
    EXPECT_FALSE(h.plugin->_setHisto());
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Unknown image type QV_FLOAT. Cannot compute histogram.\n"));
}

TEST(HistoProbeActivation, ColumnsFollowTheOptionsAndExclusionListsAreGraph)
{
    Histo h;
    PlugHistoProbe& p = *h.plugin;
    p._initWHisto();
    EXPECT_EQ(h.headers(), (QStringList {"Mode", "Mean", "Std", "Count"}));
    EXPECT_EQ(h.list()->topLevelItemCount(), 2);
    // Only the label column cannot be switched off. Without the windowed option the second row
    // goes too.
    p._useMean = p._useStd = p._useCount = p._useWindowed = false;
    p._setListViewColumns();
    EXPECT_EQ(h.headers(), QStringList {"Mode"});
    EXPECT_EQ(h.list()->topLevelItemCount(), 1);
    allStatsOn(p);
    // Deviation and count are still off from the step above, so they are missing between Mean and
    // Med and at the end.
    p._useMean = true;
    p._setListViewColumns();
    EXPECT_EQ(h.headers(), (QStringList {"Mode", "Min", "Q1", "Mean", "Med", "Q3", "Max"}));

    std::list<QString> groups {QStringLiteral("x"), QStringLiteral("y")};
    // Unlike the statistics calls, which append, both exclusion calls replace what the list held:
    // x, y and z are gone afterwards.
    p.getBelongedExclusionList(groups);
    EXPECT_EQ(groups, std::list<QString> {QStringLiteral("graph")});
    groups.push_back(QStringLiteral("z"));
    p.getRequiredExclusionList(groups);
    EXPECT_EQ(groups, std::list<QString> {QStringLiteral("graph")});
}

// The label column shows every label the computation writes whole, at the list's font.
TEST(HistoProbeActivation, RowLabelsShowWhole)
{
    for (bool roi : {false, true}) {
        SCOPED_TRACE(roi);
        Histo h;
        const int w = 96, hh = 64;
        std::vector<std::uint16_t> frame = noisyFrame<std::uint16_t>(w, hh, 1800.0, 120.0, 11);
        h.host.imageWidth = w;
        h.host.imageHeight = hh;
        h.host.rawData = frame.data();
        h.host.rawType = QV_USHORT;
        h.host.palette = grayPalette(0, 4095, 0.0f, 1.0f);
        h.host.hasRoi = roi;
        h.host.roiBox[0] = 10.5f / 96.0f;
        h.host.roiBox[1] = 58.5f / 96.0f;
        h.host.roiBox[2] = 40.5f / 96.0f;
        h.host.roiBox[3] = 38.5f / 96.0f;
        h.plugin->_useFiber = false;
        h.compute(256);
        QTreeWidget* list = h.list();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(h.row(1).value(0),
                  roi ? QStringLiteral("ROI with windowing") : QStringLiteral("Frame with windowing"));
        // QTreeView makes this size hint protected; through the base class pointer it can be
        // called.
        const QAbstractItemView* view = list; // the width Qt finds for the labels present
        EXPECT_GE(list->columnWidth(0), view->sizeHintForColumn(0));
        EXPECT_GE(list->columnWidth(0), 110);
    }
}

TEST(HistoProbeActivation, InsideRoiExcludesTheFarEdges)
{
    Histo h;
    PlugHistoProbe& p = *h.plugin;
    // Without a defined ROI each point counts as inside, however far off. With one, the near edges
    // belong to it and the far edges do not, so neighbouring boxes would share no pixel.
    EXPECT_TRUE(p.isInsideRoi(-5.0f, 1e6f));
    p._roidefined = true;
    p._x1 = 10.0f;
    p._x2 = 20.0f;
    p._y1 = 5.0f;
    p._y2 = 8.0f;
    EXPECT_TRUE(p.isInsideRoi(10.0f, 5.0f));
    EXPECT_FALSE(p.isInsideRoi(20.0f, 6.0f));
    EXPECT_FALSE(p.isInsideRoi(12.0f, 8.0f));
    // Every ordered comparison with NaN is false, so the point must come out as outside.
    EXPECT_FALSE(p.isInsideRoi(std::nanf(""), 6.0f));
}

// --- Options dialog ----------------------------------------------------------------

struct OptionsFixture : Histo
{
    // The host holds only a pointer to these pixels, so the frame is a member and not a local of
    // the constructor.
    std::vector<std::int16_t> frame = std::vector<std::int16_t>(32 * 32, 1500);
    OptionsFixture()
    {
        host.imageWidth = host.imageHeight = 32;
        host.rawData = frame.data();
        host.rawType = QV_SHORT;
        host.blackLevel = 100;
        host.palette = grayPalette(0, 4095, 0.25f, 0.75f);
        host.rasterFibers = {1, 1, 2, 2};
        host.pixelValue = 0.02f;
        plugin->_initWHisto();
    }
};

TEST(HistoProbeOptions, ProposalIsRelativeToBlackLevelWhileOptimized)
{
    OptionsFixture f;
    ScriptedDialogs dialogs;
    QStringList seen;
    dialogs.answerDialog([&](QDialog& d) {
        auto& r = dynamic_cast<qv::RangeDialogImpl&>(d);
        // The nodes at 0.25 and 0.75 of 4095 are 1023.75 and 3071.25, rounded to 1024 and 3071.
        // With the black level of 100 taken off the boxes show 924 and 2971, and the limits move
        // the same way, to -100 and 3995.
        seen << QString::number(r.spinLower->value()) << QString::number(r.spinUpper->value())
             << QString::number(r.spinLower->minimum()) << QString::number(r.spinLower->maximum());
        // Unchecking adds the black level back: 924 becomes 1024, 2971 becomes 3071, and the
        // permitted interval is the crop range itself.
        r.checkBoxRaw->setChecked(false);
        seen << QString::number(r.spinLower->value()) << QString::number(r.spinUpper->value())
             << r.spinLower->toolTip();
        seen << QString::number(r.spinBins->minimum()) << QString::number(r.spinBins->maximum());
        seen << (r.checkBoxRaw->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown"));
        return int(QDialog::Rejected);
    });
    f.plugin->rangeDialog();
    EXPECT_EQ(seen, (QStringList {"924", "2971", "-100", "3995", "1024", "3071",
                                  "Enter value in the interval [0; 4095]", "2", "2048", "hidden"}));
    EXPECT_FALSE(f.host.called("setPalette"));
}

TEST(HistoProbeOptions, OkMovesThePaletteWindowAndStoresTheChoices)
{
    OptionsFixture f;
    f.host.palette = grayPalette(0, 4000, 0.0f, 1.0f);
    f.host.palette._nodes.insert(f.host.palette._nodes.begin() + 1, qv::PalNode(0.5f, qv::PalColor(1, 0, 0)));
    ScriptedDialogs dialogs;
    dialogs.answerDialog([&](QDialog& d) {
        auto& r = dynamic_cast<qv::RangeDialogImpl&>(d);
        // Values typed after this are absolute, so 1000 and 2000 reach the palette without the
        // black level of 100 being added, and the plug-in works with black level 0 from then on.
        r.checkBoxRaw->setChecked(false);
        r.spinLower->setValue(1000);
        r.spinUpper->setValue(2000);
        r.spinBins->setValue(50);
        r.checkBoxMean->setChecked(false);
        r.checkBoxStd->setChecked(false);
        r.checkBoxCount->setChecked(false);
        r.checkBoxWindowed->setChecked(false);
        return int(QDialog::Accepted);
    });
    f.plugin->rangeDialog();
    ASSERT_EQ(f.host.palette._nodes.size(), 3u);
    EXPECT_FLOAT_EQ(f.host.palette._nodes[0]._val, 0.25f);
    // The window 1000 to 2000 in a crop range of 4000 puts the outer nodes at 0.25 and 0.5. The
    // inner node was halfway between them and must stay halfway: 0.25 + 0.5 * 0.25 = 0.375.
    EXPECT_FLOAT_EQ(f.host.palette._nodes[1]._val, 0.375f);
    EXPECT_FLOAT_EQ(f.host.palette._nodes[2]._val, 0.5f);
    EXPECT_EQ(f.plugin->_nbBins, 50u);
    EXPECT_FALSE(f.plugin->_useFiber);
    EXPECT_EQ(f.plugin->_blackLevel, 0);
    EXPECT_EQ(f.headers(), QStringList {"Mode"});
    std::list<QString> names;
    f.plugin->getFieldDescription(names);
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(f.host.subscribed(f.plugin.get(), qv::PCB_PALMODIFIED));
}

TEST(HistoProbeOptions, OutOfRangeValuesAreRefusedForNormalUsersAndWidenForExperts)
{
    for (bool expert : {false, true}) {
        SCOPED_TRACE(expert);
        OptionsFixture f;
        f.host.expert = expert;
        f.host.palette = grayPalette(0, 4000, 0.0f, 1.0f);
        ScriptedDialogs dialogs;
        dialogs.answerDialog([&](QDialog& d) {
            auto& r = dynamic_cast<qv::RangeDialogImpl&>(d);
            // Still optimized; the black level rises while the dialog is open, so that
            // 3900 + 200 lies above the crop maximum.
            r.spinLower->setValue(0);
            // At black level 100 the box goes up to 4000 - 100 = 3900, so the value is accepted
            // when typed. It goes out of range only because the black level is read again on OK.
            r.spinUpper->setValue(3900);
            f.host.blackLevel = 200;
            return int(QDialog::Accepted);
        });
        dialogs.answerBox();
        f.plugin->rangeDialog();
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        if (!expert) {
            EXPECT_EQ(dialogs.boxes()[0].text,
                      QStringLiteral("Your values seem to be wrong:\nUpper value is above maximum "
                                     "palette range\nPlease try with other values.\n"));
            EXPECT_FALSE(f.host.called("setPalette"));
        } else {
            EXPECT_EQ(
                dialogs.boxes()[0].text,
                QStringLiteral("Upper value is above maximum palette range. Changing palette range accordingly.\n"));
            // The range grows just enough to hold 3900 + 200. Node positions are fractions of the
            // new range, so the upper node is 4100 / 4100 = 1 and the lower one (0 + 200) / 4100,
            // about 0.049.
            EXPECT_EQ(f.host.palette._cropMaxInt, 4100);
            EXPECT_FLOAT_EQ(f.host.palette._nodes.back()._val, 1.0f);
            EXPECT_FLOAT_EQ(f.host.palette._nodes.front()._val, 200.0f / 4100.0f);
        }
    }
}

TEST(HistoProbeOptions, EqualBoundsAndDegeneratePalettesAreRefused)
{
    OptionsFixture f;
    {
        qv::RangeDialogImpl d(f.plugin.get(), nullptr, true, Qt::WindowFlags());
        d.setSmartLowerSpinValue(500);
        d.setSmartUpperSpinValue(500);
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        // The refusal must leave the dialog open for another try, so its result stays at the
        // initial Rejected.
        d.okClicked();
        EXPECT_EQ(d.result(), int(QDialog::Rejected));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_EQ(
            dialogs.boxes()[0].text,
            QStringLiteral("Lower value should be strictly less than upper value.\nPlease try with other values."));
    }
    // The first palette has a window of zero width, the second a crop range of zero width; neither
    // allows a position to be turned into a fraction. Only a box is scripted here, so the refusal
    // has to come before the options dialog opens.
    for (const qv::QvPalette& pal : {grayPalette(0, 4000, 0.5f, 0.5f), grayPalette(300, 300, 0.0f, 1.0f)}) {
        f.host.palette = pal;
        ScriptedDialogs dialogs;
        dialogs.answerBox();
        f.plugin->rangeDialog();
        EXPECT_EQ(dialogs.boxes().size(), 1u);
        EXPECT_FALSE(f.host.called("setPalette"));
    }
}

// --- Drawing -----------------------------------------------------------------------

TEST(HistoProbeDrawing, GrabShowsBarsGridTicksAndPaletteCells)
{
    qv::test::ensureGuiApplication();
    QWidget parent;
    qv::WHistoProbe w(&parent);
    w.resize(620, 300);
    qv::QvPalette pal;
    pal._cropMinInt = 0;
    pal._cropMaxInt = 255;
    pal._nodes = {qv::PalNode(0.0f, qv::PalColor(0, 0, 0)), qv::PalNode(0.5f, qv::PalColor(1, 0, 0)),
                  qv::PalNode(1.0f, qv::PalColor(1, 1, 0))};
    std::valarray<double> values {0.25, 1.0, 0.5, 0.0, 0.75};
    w.setData(pal, values);
    w._vmin = 100;
    w._vmax = 500;
    w._countMax = 8;
    w._blackLevel = 100;
    const QImage img = w.grab().toImage();

    // Repeats the widget's layout: 40 pixels for the count axis on the left, margins of 10 and a
    // palette strip 20 high that starts at y = 270. The five bars share 560 pixels, 112 each, and
    // stand on y = 250. The full bar is 230 high and ends at y = 20, the top of the frame.
    const int W = 620, H = 300, m = 10, pH = 20, ypal1 = H - m - pH;
    const float ws = float(W - 40 - 2 * m) / 5.0f;
    const float barScale = float(H - 3 * m - pH);
    for (int i = 0; i < 5; ++i) {
        // The value 0.25 gives 57 pixels, 0.5 gives 115 and 0.75 gives 172. The empty bar has no
        // inside to sample and is skipped.
        const int bh = int(float(values[i]) * (barScale - 20.0f));
        if (bh < 3)
            continue;
        // Inside the bar: blue; just above it: not blue.
        const int x = int(float(i) * ws) + m + 40 + 2;
        EXPECT_EQ(img.pixel(x, ypal1 - 20 - bh + 1), qRgb(0, 0, 255)) << i;
        EXPECT_EQ(img.pixel(x, ypal1 - 22), qRgb(0, 0, 255)) << i;
        EXPECT_NE(img.pixel(x, ypal1 - 20 - bh - 2), qRgb(0, 0, 255)) << i;
    }
    // Palette cells: entry 0 black, then the palette's colour at i / 255.
    const float ws_pcb = float(W - 40 - 2 * m) / 256.0f;
    for (int i : {0, 40, 127, 200, 254}) {
        // 256 cells share 560 pixels, about 2.2 each, so the sample is taken at the cell's first
        // column. One step of difference per channel is allowed for rounding.
        const QRgb got = img.pixel(int(float(i) * ws_pcb) + m + 40, ypal1 + pH / 2);
        const QRgb want = i == 0 ? qRgb(0, 0, 0) : qv::test::paletteColour(pal, i);
        EXPECT_NEAR(qRed(got), qRed(want), 1) << i;
        EXPECT_NEAR(qGreen(got), qGreen(want), 1) << i;
        EXPECT_NEAR(qBlue(got), qBlue(want), 1) << i;
    }
    // Grey vertical grid line 4 in the empty top of the plot, black frame on the left.
    const float plotWidth = float(W - 2 * m) / 5.0f * 5.0f;
    const float ticSpace = (plotWidth - 40.0f) * 0.125f;
    EXPECT_EQ(img.pixel(int(m + 40 + 4 * ticSpace + 0.5f), 2 * m + 3), qRgb(180, 180, 180));
    EXPECT_EQ(img.pixel(m + 40, 2 * m + 3), qRgb(0, 0, 0));
    // Count ticks: 9 ticks for a largest count of 8, the top one at the frame's top.
    EXPECT_EQ(img.pixel(m + 37, 2 * m), qRgb(0, 0, 0));
}

// At the window's own size and font the intensity labels are whole, inside the drawing and
// apart, both ends of the axis always among them; labels are dropped only when they would
// meet, every second one first.
TEST(HistoProbeDrawing, IntensityLabelsAreWholeAndApart)
{
    Histo h;
    h.plugin->_initWHisto();
    qv::WpopHistoImpl* window = h.plugin->window();
    window->show();
    QCoreApplication::processEvents();
    qv::WHistoProbe* w = window->_wHistoProbe;
    qv::QvPalette pal = grayPalette(0, 255, 0.0f, 1.0f);
    std::valarray<double> values(0.5, 256);
    w->setData(pal, values);
    struct Case
    {
        int width; // of the window; 0: as the plug-in opens it
        double vmin, vmax;
        int blackLevel;
        const char *first, *last;
        std::size_t labels; // 0: any that fit
    };
    const Case cases[] = {
        {0, 0, 32767, 0, "0.0", "32767.0", 0},    {0, -32768, 32767, 0, "-32768.0", "32767.0", 0},
        {0, 612, 4095, 612, "0.0", "3483.0", 0},  {0, 0, 255, 0, "0.0", "255.0", 9},
        {1280, 0, 32767, 0, "0.0", "32767.0", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        window->resize(c.width ? c.width : 640, 400);
        // Lets the layout give the widget its new width before the labels are computed from it.
        QCoreApplication::processEvents();
        w->_vmin = c.vmin;
        w->_vmax = c.vmax;
        w->_blackLevel = c.blackLevel;
        w->_countMax = 1531;
        const auto labels = w->intensityLabels();
        ASSERT_GE(labels.size(), 2u);
        if (c.labels) {
            EXPECT_EQ(labels.size(), c.labels);
        }
        EXPECT_EQ(labels.front().text, QLatin1String(c.first));
        EXPECT_EQ(labels.back().text, QLatin1String(c.last));
        const QImage drawn = w->grab().toImage();
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const QRect box = labels[i].box;
            // A box as wide as the whole text at the widget's font means that nothing was
            // shortened.
            EXPECT_EQ(box.width(), w->fontMetrics().horizontalAdvance(labels[i].text));
            EXPECT_TRUE(w->rect().contains(box)) << labels[i].text.toStdString();
            if (i > 0) {
                // The right side of a QRect is its last pixel inside, so this comparison keeps two
                // labels from sharing a pixel column.
                EXPECT_GT(box.left(), labels[i - 1].box.right()) << labels[i].text.toStdString();
            }
            // Drawn there: dark text pixels in the box.
            int dark = 0;
            // Pixels outside the picture are skipped before they are read. Each pixel darker than
            // grey 100 adds one; more than ten of them show that a text, and not just a stray
            // line, was drawn.
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    dark += drawn.rect().contains(x, y) && qGray(drawn.pixel(x, y)) < 100;
            EXPECT_GT(dark, 10) << labels[i].text.toStdString();
        }
    }
}

TEST(HistoProbeDrawing, DegeneratePalettesGiveAnEmptyBar)
{
    qv::test::ensureGuiApplication();
    qv::WHistoProbe w(nullptr);
    std::valarray<double> values {1.0};
    w.setData(grayPalette(0, 255, 0.4f, 0.4f), values);
    // Nodes at one position, and below a crop range of zero width, give an empty table. A usable
    // palette gives 768 entries, three for each of 256 cells.
    EXPECT_TRUE(w.paletteTable().empty());
    w.setData(grayPalette(0, 255, 0.0f, 1.0f), values);
    EXPECT_EQ(w.paletteTable().size(), 768u);
    w.setData(grayPalette(7, 7, 0.0f, 1.0f), values);
    EXPECT_TRUE(w.paletteTable().empty());
    w.resize(600, 250);
    // The last palette set is a degenerate one, so this draws with an empty table.
    EXPECT_FALSE(w.grab().isNull());
}

// --- Picture -----------------------------------------------------------------------

TEST(HistoProbePicture, ProposedPathAndPngAndPdfFiles)
{
    Histo h;
    PlugHistoProbe& p = *h.plugin;
    EXPECT_EQ(p.proposedPicturePath(QStringLiteral("/data/run.ZRV")), QStringLiteral("/data/run_histo.png"));
    EXPECT_EQ(p.proposedPicturePath(QStringLiteral("/data/case12.zrv")), QStringLiteral("/data/case12_histo.png"));
    // A backslash in the movie's name leaves only the folder as the proposal. The suffix is
    // recognised in either case, as the first line shows.
    EXPECT_EQ(p.proposedPicturePath(QStringLiteral("/data/a\\b.zrv")), QStringLiteral("/data"));

    p._initWHisto();
    p.window()->resize(640, 400);
    qv::test::TempDir dir;
    const QString png = dir.filePath(QStringLiteral("h.png"));
    ASSERT_TRUE(p.savePicture(png, QStringLiteral("PNG")));
    EXPECT_FALSE(QImage(png).isNull());
    const QString pdf = dir.filePath(QStringLiteral("h.pdf"));
    ASSERT_TRUE(p.savePicture(pdf, QStringLiteral("PDF")));
    // The second save goes over an existing file, which must work as well as the first.
    ASSERT_TRUE(p.savePicture(pdf, QStringLiteral("PDF")));
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");
}

// A cut write or a folder that takes no file: failure, the old picture byte for byte.
TEST(HistoProbePicture, AFailedSaveKeepsTheOldPicture)
{
    Histo h;
    h.plugin->_initWHisto();
    h.plugin->window()->resize(640, 400);
    const QByteArray old = "an older histogram picture";
    for (const char* failure : {"size limit", "read-only folder"}) {
        for (const char* filter : {"PNG", "PDF"}) {
            SCOPED_TRACE(std::string(failure) + " " + filter);
            qv::test::TempDir dir;
            const QString file = dir.filePath(QStringLiteral("h.") + QString::fromLatin1(filter).toLower());
            {
                // The inner block closes the file, so the old bytes are written out before the
                // save is tried.
                QFile f(file);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
            }
            bool saved = true;
            if (QByteArray(failure) == "size limit") {
                // Each guard lives only inside its branch, so it is gone before the file is read
                // back. 1024 bytes are too few for a picture of this size, which makes the write
                // stop partway.
                const qv::test::FileSizeLimit limit(1024);
                saved = h.plugin->savePicture(file, QString::fromLatin1(filter));
            } else {
                const qv::test::ReadOnlyFolder readOnly(dir.path());
                // Folder permissions do not hold back every user, the superuser for one; without
                // this check the save could succeed for that reason.
                ASSERT_TRUE(readOnly.isEffective());
                saved = h.plugin->savePicture(file, QString::fromLatin1(filter));
            }
            EXPECT_FALSE(saved);
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), old);
            // Hidden files are counted too, so a leftover temporary file next to the picture would
            // fail the check.
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        }
    }
}

TEST(HistoProbePicture, SaveAsksForAFileReportsAndTellsTheHost)
{
    Histo h;
    qv::test::TempDir dir;
    h.host.moviePath = dir.filePath(QStringLiteral("case12.zrv"));
    h.plugin->_initWHisto();
    h.plugin->window()->resize(640, 400);
    struct Case
    {
        const char* filter;
        const char* name;
        bool readOnly;
    } cases[] = {{"PNG", "a.png", false}, {"PDF", "b.pdf", false}, {"PNG", "c.png", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = c.readOnly ? dir.filePath(QStringLiteral("locked")) : dir.path();
        QDir().mkpath(folder);
        const QString file = QDir(folder).filePath(QString::fromLatin1(c.name));
        // Held by a pointer outside the if, the lock lasts through slotSave and ends with the loop
        // pass, before the temporary folder is removed.
        std::unique_ptr<qv::test::ReadOnlyFolder> lock;
        if (c.readOnly)
            lock = std::make_unique<qv::test::ReadOnlyFolder>(folder);
        h.host.notifiedFiles.clear();
        ScriptedDialogs dialogs;
        QString proposed;
        dialogs.answerDialog([&](QDialog& d) {
            auto& fd = dynamic_cast<QFileDialog&>(d);
            // The proposal has to be read before selectFile replaces it. It comes from the movie's
            // path and is the same in all three cases, also where the file goes to another folder.
            proposed = fd.selectedFiles().value(0);
            fd.selectNameFilter(QString::fromLatin1(c.filter));
            fd.selectFile(file);
            return int(QDialog::Accepted);
        });
        dialogs.answerBox();
        h.plugin->slotSave();
        EXPECT_EQ(proposed, dir.filePath(QStringLiteral("case12_histo.png")));
        ASSERT_EQ(dialogs.boxes().size(), 1u);
        if (!c.readOnly) {
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving done"));
            EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("File %1 saved.").arg(file));
            EXPECT_TRUE(QFileInfo(file).isFile());
            // The host hears of a file only after it was written; a failed save leaves the list
            // empty.
            EXPECT_EQ(h.host.notifiedFiles, std::vector<QString> {file});
        } else {
            EXPECT_EQ(dialogs.boxes()[0].title, QStringLiteral("Saving failed"));
            EXPECT_EQ(dialogs.boxes()[0].text, QStringLiteral("Could not save file %1.").arg(file));
            EXPECT_TRUE(h.host.notifiedFiles.empty());
        }
    }
    ScriptedDialogs cancel;
    cancel.answerDialog([](QDialog&) { return int(QDialog::Rejected); });
    h.plugin->slotSave();
    // Cancelling the file dialog ends the save without a message.
    EXPECT_TRUE(cancel.boxes().empty());
}

} // namespace histotest
} // namespace
