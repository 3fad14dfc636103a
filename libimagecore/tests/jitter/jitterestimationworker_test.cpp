/*
 * Writes small synthetic movies whose line-by-line shifts are known, and checks that the worker
 * measures their spread in micrometres to within a tenth. Two internal steps are also run alone
 * through JitterEstimationWorker::Imp: the mean frame that serves as reference, and the mask
 * derived from the movie's box and scan angles. Expected values are worked out in the tests by
 * separate arithmetic. The remaining tests cover the distortion transform behind the mask, label
 * images given by the caller, and the messages of refused movies.
 */
#include "../blockmatching/texture.h"
#include "testenv.h"
#include "testmovie.h"

#include <libimagecore/distortiontramsformfactory.h>
#include <libimagecore/jitterestimationworker.h>
#include <libimagecore/jitterestimationworker_imp.h>

#include <libbasics/processingexception.h>
#include <libmoviestore/imagewriter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

using test::TempDir;
using test::TestMovie;
using RawImage = itk::Image<unsigned short, 2u>;
using MaskImage = itk::Image<unsigned char, 2u>;
using LabelImage = itk::Image<unsigned int, 2u>;
using Pixels = std::vector<std::uint16_t>;

// Gives "none" when nothing is thrown, so a missing failure shows up as a text mismatch.
// Exceptions of other types pass through and fail the test.
std::string messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ProcessingException& e) {
        return e.getMessage().toStdString();
    }
    return "none";
}

// A 16-bit movie of w x h frames of square pixels, um micrometres wide.
TestMovie movie(int w, int h, float um = 0.5f)
{
    // The field of view is the pixel size times the pixel count, so readers get um back by
    // dividing: 1.5 / 3 = 0.5 for a 3-pixel width.
    TestMovie m(w, h);
    m.pixType(QV_USHORT).attr("fovx", um * w).attr("fovy", um * h);
    return m;
}

RawImage::Pointer rawImage(int w, int h, const Pixels& values)
{
    // Spacing and origin stay at ITK's defaults, 1 and 0. values must hold no more than w * h
    // pixels, since the copy does not check the image's size.
    auto im = RawImage::New();
    im->SetRegions(RawImage::SizeType {{itk::SizeValueType(w), itk::SizeValueType(h)}});
    im->Allocate();
    std::copy(values.begin(), values.end(), im->GetBufferPointer());
    return im;
}

Pixels pixelsOf(const RawImage* im)
{
    return Pixels(im->GetBufferPointer(), im->GetBufferPointer() + im->GetBufferedRegion().GetNumberOfPixels());
}

// The scene: a smooth texture of about 2000 +- 400 grey levels, sampled at (x, y).
const test::Texture scene(3, 0.15);
double sceneAt(double x, double y) { return 1000.0 * scene(x, y); }

// A frame whose line y shows the scene at y + shift[y].
Pixels shiftedFrame(int w, int h, const std::vector<double>& shift)
{
    // shift needs an entry for every line. Each line is evaluated from the scene at its own
    // fractional height, not interpolated from pixels, then rounded to the nearest grey level.
    Pixels p;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.push_back(static_cast<std::uint16_t>(std::floor(sceneAt(x, y + shift[y]) + 0.5)));
    return p;
}

TEST(JitterEstimationWorker, LineShiftSpreadIsMeasuredInMicrometres)
{
    TempDir dir;
    const int w = 120, h = 100, frames = 6;
    // The bundle: the ellipse inscribed in a box taller than the frame, so that every line
    // keeps many pixels; outside it the frames hold nothing.
    const float box[4] = {-10.0f, -30.0f, 130.0f, 130.0f};
    // Centre (60, 50) and half axes 70 and 80 follow from the box; 4900 and 6400 are their
    // squares. The narrowest line, y = 0, still keeps 109 of its 120 pixels (6 to 114).
    const auto inBundle = [](int x, int y) {
        return (x - 60.0) * (x - 60.0) / 4900.0 + (y - 50.0) * (y - 50.0) / 6400.0 <= 1.0;
    };
    // The fixed seed gives the same shifts on each run with a given standard library.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> shift(-0.6, 0.6);
    // 1 micrometre pixels: the reference derivative is smoothed over a quarter pixel only.
    TestMovie m = movie(w, h, 1.0f);
    m.attr("bbox_min_x", box[0]).attr("bbox_min_y", box[1]).attr("bbox_max_x", box[2]).attr("bbox_max_y", box[3]);
    // Both angles must be present, even at zero, for the box to produce a mask; zero angles mean
    // no distortion.
    m.attr("sinus_disto_t0", 0.0f).attr("sinus_disto_t1", 0.0f);
    // Mean over the frames of each frame's own deviation. Uniform shifts within 0.6 have a
    // deviation near 1.2 / sqrt(12) = 0.35, so the tolerance is about 0.035 micrometres.
    double truth = 0;
    // Has to outlive one pass of the loop: an odd frame negates the shifts the even frame before
    // it left here. The number of frames must therefore stay even for the mean shift to cancel.
    std::vector<double> s(h);
    for (int a = 0; a < frames; ++a) {
        // Frames in pairs of opposite shifts: the mean frame shows the scene unshifted.
        for (double& v : s)
            v = a % 2 == 0 ? shift(rng) : -v;
        Pixels p = shiftedFrame(w, h, s);
        // Blanking comes after shifting, so the edge of the bundle stays still and only the
        // texture inside it carries the jitter.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!inBundle(x, y))
                    p[y * w + x] = 0;
        m.frame(p);
        // Population deviation of the line shifts, pixels and micrometres alike.
        double sum = 0, sum2 = 0;
        for (int y = 0; y < h; ++y) {
            sum += s[y];
            sum2 += s[y] * s[y];
        }
        truth += std::sqrt(sum2 / h - (sum / h) * (sum / h)) / frames;
    }
    const QString path = m.write(dir.filePath(QStringLiteral("jitter.zrv")));

    JitterEstimationWorker worker;
    EXPECT_NEAR(worker.estimate(path), truth, 0.1 * truth);
    // This reference is not blanked outside the bundle, unlike the frames, so the result also
    // depends on the mask leaving those pixels out.
    auto reference = rawImage(w, h, shiftedFrame(w, h, std::vector<double>(h, 0.0)));
    EXPECT_NEAR(worker.estimate(path, *reference), truth, 0.1 * truth);
}

TEST(JitterEstimationWorker, MeanFrameIsTheTruncatedPixelMean)
{
    struct Case
    {
        const char* name;
        std::vector<Pixels> frames;
        Pixels mean;
    };
    const Pixels texture = {7, 300, 65535, 0, 1234, 9};
    // The uneven cases tell truncation from rounding: 3 / 2 = 1.5 gives 1, 17 / 3 = 5.67 gives 5,
    // and 196604 / 3 = 65534.67 gives 65534. The full-scale sum also no longer fits 16 bits.
    const std::vector<Case> cases = {
        {"equal frames", {texture, texture, texture}, texture},
        {"one frame", {texture}, texture},
        {"1 and 2", {Pixels(6, 1), Pixels(6, 2)}, Pixels(6, 1)},
        {"5, 6 and 6", {Pixels(6, 5), Pixels(6, 6), Pixels(6, 6)}, Pixels(6, 5)},
        {"full scale", {Pixels(6, 65535), Pixels(6, 65535), Pixels(6, 65534)}, Pixels(6, 65534)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TestMovie m = movie(3, 2);
        for (const Pixels& f : c.frames)
            m.frame(f);
        const QString path = m.write(dir.filePath(QStringLiteral("mean.zrv")));
        const RawImage::Pointer mean = JitterEstimationWorker::Imp().m_build_reference_image(path);
        EXPECT_EQ(pixelsOf(mean), c.mean) << c.name;
        EXPECT_EQ(mean->GetBufferedRegion().GetSize(), (RawImage::SizeType {{3, 2}})) << c.name;
        // The spacing comes from the movie's field of view: 1.5 / 3.
        EXPECT_EQ(mean->GetSpacing()[0], 0.5) << c.name;
    }
}

TEST(JitterEstimationWorker, MeanFrameSumsBeyondThirtyTwoBits)
{
    // 65538 full-scale frames overflow a 32-bit sum.
    TempDir dir;
    // 65537 full-scale frames sum to exactly 2^32 - 1, so 65538 is the smallest count that
    // overflows. A wrapped sum would be 65534, and the mean would fall to 0. Frames of one pixel
    // keep the movie small.
    TestMovie m = movie(1, 1);
    for (int k = 0; k < 65538; ++k)
        m.frame(Pixels {65535});
    const QString path = m.write(dir.filePath(QStringLiteral("long.zrv")));
    EXPECT_EQ(pixelsOf(JitterEstimationWorker::Imp().m_build_reference_image(path)), Pixels {65535});
}

// The mask the worker should make, written independently: pixel (x, y) of the raw frame
// reads the corrected position x' (sinusoidal scan from t0 to t1 over w pixels), rounded
// to the nearest pixel, and is 1 when that pixel lies in the ellipse inscribed in the box.
std::vector<unsigned char> expectedMask(int w, int h, const float box[4], double t0, double t1)
{
    // For the box used below, the centre is (52.25, 33.5) and the half axes are 32.25 and 27.5.
    const double cx = (box[0] + box[2]) / 2.0, cy = (box[1] + box[3]) / 2.0;
    const double ax = (box[2] - box[0]) / 2.0, ay = (box[3] - box[1]) / 2.0;
    std::vector<unsigned char> mask;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // With both angles at zero the formula would divide 0 by 0, so x is kept as it is.
            // Otherwise both ends stay fixed and the inside moves: for w 90 and angles -0.7 to
            // 0.7, x = 20 gives 18.53, rounded to 19, which lies left of the box edge at 20. Lines
            // are not distorted, so y needs no correction.
            double xc = x;
            if (t0 != 0.0 || t1 != 0.0)
                xc = (std::sin(x * (t1 - t0) / (w - 1) + t0) - std::sin(t0)) * (w - 1) / (std::sin(t1) - std::sin(t0));
            const double X = std::floor(xc + 0.5);
            const double q = (X - cx) * (X - cx) / (ax * ax) + (y - cy) * (y - cy) / (ay * ay);
            mask.push_back(q <= 1.0 ? 1 : 0);
        }
    return mask;
}

TEST(JitterEstimationWorker, MaskIsTheBundleSeenThroughTheScanDistortion)
{
    const int w = 90, h = 70;
    const float box[4] = {20.0f, 6.0f, 84.5f, 61.0f};
    struct Case
    {
        const char* name;
        bool box;
        std::vector<std::pair<const char*, float>> angles;
        double t0, t1; // meaningful when both angles and the box are given
    };
    // Only the box together with both angles yields a bundle; with anything less the whole frame
    // is kept. The expected angles are float literals because the movie stores floats: computing
    // from the double 0.7 could round a border pixel the other way.
    const Case cases[] = {
        {"nothing", false, {}, 0, 0},
        {"box only", true, {}, 0, 0},
        {"box and t0", true, {{"sinus_disto_t0", -0.5f}}, 0, 0},
        {"box and t1", true, {{"sinus_disto_t1", 0.5f}}, 0, 0},
        {"angles only", false, {{"sinus_disto_t0", -0.5f}, {"sinus_disto_t1", 0.5f}}, 0, 0},
        {"identity", true, {{"sinus_disto_t0", 0.0f}, {"sinus_disto_t1", 0.0f}}, 0.0, 0.0},
        {"symmetric scan", true, {{"sinus_disto_t0", -0.7f}, {"sinus_disto_t1", 0.7f}}, -0.7f, 0.7f},
        {"one-sided scan", true, {{"sinus_disto_t0", 0.1f}, {"sinus_disto_t1", 1.2f}}, 0.1f, 1.2f},
    };
    TempDir dir;
    for (const Case& c : cases) {
        TestMovie m = movie(w, h);
        if (c.box)
            m.attr("bbox_min_x", box[0])
                .attr("bbox_min_y", box[1])
                .attr("bbox_max_x", box[2])
                .attr("bbox_max_y", box[3]);
        for (const auto& a : c.angles)
            m.attr(a.first, a.second);
        m.frame(Pixels(w * h, 100));
        const QString path = m.write(dir.filePath(QStringLiteral("mask.zrv")));
        const MaskImage::Pointer mask = JitterEstimationWorker::Imp().m_generate_mask(path);
        ASSERT_EQ(mask->GetBufferedRegion().GetSize(), (MaskImage::SizeType {{w, h}})) << c.name;
        const std::vector<unsigned char> got(mask->GetBufferPointer(), mask->GetBufferPointer() + w * h);
        // Two entries mean both angles, as no case lists the same one twice.
        const bool bundle = c.box && c.angles.size() == 2;
        const std::vector<unsigned char> want =
            bundle ? expectedMask(w, h, box, c.t0, c.t1) : std::vector<unsigned char>(w * h, 1);
        EXPECT_EQ(got, want) << c.name;
        if (bundle) {
            // The bundle, not the corner: far from the box nothing is kept.
            EXPECT_EQ(got[3 * w + 3], 0) << c.name;
            // Pixel (55, 35). Even the one-sided scan, which moves it to about column 64.5, leaves
            // it well inside the ellipse.
            EXPECT_EQ(got[(h / 2) * w + w / 2 + 10], 1) << c.name;
        }
    }
}

TEST(JitterEstimationWorker, DirectTransformOrIdentityOverAnXOnlyGrid)
{
    struct Case
    {
        double t0, t1;
        const char* kind;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One angle different from zero is enough for the direct transform. -0.0 compares equal to 0.0
    // and so counts as zero, while NaN compares unequal to everything and does not.
    const Case cases[] = {
        {0.0, 0.0, "IdentityDistoTransform"}, {-0.0, 0.0, "IdentityDistoTransform"},
        {-0.5, 0.5, "DirectDistoTransform"},  {0.0, 0.3, "DirectDistoTransform"},
        {0.2, 0.0, "DirectDistoTransform"},   {nan, 0.0, "DirectDistoTransform"},
    };
    itk::Vector<double, 2u> spacing;
    spacing[0] = 2.0;
    spacing[1] = 3.0;
    itk::Point<double, 2u> origin;
    origin[0] = -5.0;
    origin[1] = 7.0;
    for (const Case& c : cases) {
        const auto t = DistortionTramsformFactory::createDirectTransform<double>({c.t0, c.t1, 64}, spacing, origin);
        EXPECT_STREQ(t->GetNameOfClass(), c.kind) << c.t0 << ", " << c.t1;
        EXPECT_EQ(t->GetGridRegion().GetIndex(), (itk::Index<2u> {{0, 0}}));
        // The height is the largest 32-bit unsigned value: the grid has a real extent in x only,
        // and the number of lines need not be known.
        EXPECT_EQ(t->GetGridRegion().GetSize(), (itk::Size<2u> {{64, 4294967295u}}));
        EXPECT_EQ(t->GetGridSpacing()[0], 2.0);
        EXPECT_EQ(t->GetGridOrigin()[1], 7.0);
        // Only t1 can be compared this way for every case: t0 is NaN in one of them, and NaN never
        // equals itself.
        EXPECT_EQ(t->GetParameters()[1], c.t1);
    }

    // Default grid: spacing 1, origin 0; the direct transform keeps both ends of the grid.
    const auto t = DistortionTramsformFactory::createDirectTransform<double>({-0.5, 0.5, 101});
    EXPECT_EQ(t->GetGridSpacing()[1], 1.0);
    EXPECT_EQ(t->GetGridOrigin()[0], 0.0);
    itk::Point<double, 2u> p;
    p[1] = 12.0;
    for (double x : {0.0, 25.0, 50.0, 100.0}) {
        p[0] = x;
        const auto q = t->TransformPoint(p);
        // 101 points make 100 steps, so x / 100 - 0.5 runs from -0.5 to 0.5. Points 0, 50 and 100
        // map to themselves, while 25 moves to about 24.2.
        EXPECT_NEAR(q[0], (std::sin(x / 100.0 - 0.5) - std::sin(-0.5)) * 100.0 / (2.0 * std::sin(0.5)), 1e-9) << x;
        EXPECT_EQ(q[1], 12.0);
    }
    // A grid of zero width is refused when the transform is created, before any point is mapped.
    EXPECT_EQ(messageOf([] {
                  DistortionTramsformFactory::createDirectTransform<double>({-0.5, 0.5, 0});
              }),
              "Invalid disto params");
}

TEST(JitterEstimationWorker, LabelsChooseThePixels)
{
    TempDir dir;
    const int w = 40, h = 30;
    TestMovie m = movie(w, h);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> shift(-0.5, 0.5);
    for (int a = 0; a < 3; ++a) {
        std::vector<double> s(h);
        for (double& v : s)
            v = shift(rng);
        m.frame(shiftedFrame(w, h, s));
    }
    const QString path = m.write(dir.filePath(QStringLiteral("labels.zrv")));
    auto reference = rawImage(w, h, shiftedFrame(w, h, std::vector<double>(h, 0.0)));
    auto labels = LabelImage::New();
    labels->SetRegions(LabelImage::SizeType {{w, h}});
    labels->Allocate();

    JitterEstimationWorker worker;
    // The movie has no box or angles, so this is the value with every pixel kept.
    const double all = worker.estimate(path, *reference);
    // Rules out that the equality below holds merely because both values are zero.
    EXPECT_GT(all, 0.0);
    // Any non-zero label keeps its pixel: the same as no mask at all.
    for (std::size_t i = 0; i < std::size_t(w * h); ++i)
        labels->GetBufferPointer()[i] = i % 3 == 0 ? 1u : (i % 3 == 1 ? 7u : 4294967295u);
    // Compared exactly, since the same pixels must take part in the same computation. The label
    // 4294967295 would be -1 if read as signed, so the rule has to be "not zero" rather than
    // "positive".
    EXPECT_EQ(worker.estimate(path, *reference, *labels), all);
    // No pixel at all: the filter refuses the frame.
    labels->FillBuffer(0);
    EXPECT_EQ(messageOf([&] { worker.estimate(path, *reference, *labels); }), "The mask keeps no pixel of the frame");
}

TEST(JitterEstimationWorker, RefusesMoviesItCannotMeasure)
{
    TempDir dir;
    const QString empty = movie(4, 3).write(dir.filePath(QStringLiteral("empty.zrv")));
    // Frames without a pixel type cannot be read.
    const QString unreadable = TestMovie(4, 3).frame(Pixels(12, 5)).write(dir.filePath(QStringLiteral("untyped.zrv")));
    // The box and both angles, but no width for the distortion grid.
    QString noWidth = dir.filePath(QStringLiteral("nowidth.zrv"));
    {
        // Written directly because TestMovie sets a width in its constructor. The movie has no
        // frames either, so the "Invalid disto params" expected below also fixes an order: the
        // mask is made before missing frames are reported.
        ImageWriter writer;
        writer.create(noWidth, true);
        writer.attribute(QStringLiteral("height"), 3);
        for (const char* key : {"bbox_min_x", "bbox_min_y", "sinus_disto_t0"})
            writer.attribute(QString::fromLatin1(key), 0.0f);
        for (const char* key : {"bbox_max_x", "bbox_max_y", "sinus_disto_t1"})
            writer.attribute(QString::fromLatin1(key), 1.0f);
        writer.close();
    }
    const auto reference = rawImage(4, 3, Pixels(12, 5));

    struct Case
    {
        const char* name;
        std::function<void(JitterEstimationWorker&)> run;
        std::string message;
    };
    // The first two movies go through both overloads: without a reference, frames are first needed
    // to build the mean; with one, they are first needed for the measurement. The messages must
    // agree. The movie without a width is run only with a reference, as the mean frame would
    // otherwise be asked of a movie that has no frames.
    const Case cases[] = {
        {"empty movie, mean frame", [&](JitterEstimationWorker& w) { w.estimate(empty); }, "The movie has no frames"},
        {"empty movie, given reference", [&](JitterEstimationWorker& w) { w.estimate(empty, *reference); },
         "The movie has no frames"},
        {"unreadable frame", [&](JitterEstimationWorker& w) { w.estimate(unreadable); },
         "Frame 0 of the movie cannot be read"},
        {"unreadable frame, given reference", [&](JitterEstimationWorker& w) { w.estimate(unreadable, *reference); },
         "Frame 0 of the movie cannot be read"},
        {"no width", [&](JitterEstimationWorker& w) { w.estimate(noWidth, *reference); }, "Invalid disto params"},
    };
    for (const Case& c : cases) {
        // A new worker for each case, so no failure can influence the next.
        JitterEstimationWorker worker;
        EXPECT_EQ(messageOf([&] { c.run(worker); }), c.message) << c.name;
    }
}

} // namespace
} // namespace qv
