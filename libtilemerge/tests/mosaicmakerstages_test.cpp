/*
 * Runs stages of the mosaic pipeline one by one on small synthetic movies and compares what each
 * leaves in the maker with the known motion of the scene. The fixture writes a movie, opens it
 * through PipelineProbe and puts the frames at their true placements; a test then disturbs or
 * inspects that state around one stage. Linear stages work on m_GlobalLinearParameters. Free-form
 * tests call InitFreeFormTransformations first, because it fills the displacements and the builder
 * that later steps share, and those two must agree whenever a frame is taken out or put back.
 */
#include "mosaicmakerpipelinetestutil.h"

#include <testenv.h>

#include <libutilkit/progressreporter.h>

#include <itkImageRegionConstIterator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {
namespace mmstages {

using qv::test::PipelineProbe;
using qv::test::SceneFrameMotion;
using qv::test::SceneMovieSpec;

const double kPi = 3.141592653589793;

SceneFrameMotion at(double x, double y, double angle = 0.0)
{
    SceneFrameMotion m;
    m.tx = x;
    m.ty = y;
    m.angle = angle;
    return m;
}

// 96 x 96 frames over 240 x 240 (spacing 2.5), bundle cut by the frame edge; the contrast
// keeps every bright fibre above 0, the outside value of partial mosaics.
SceneMovieSpec sceneSpec(const std::vector<SceneFrameMotion>& frames, double contrast = 0.5)
{
    SceneMovieSpec spec;
    spec.frames = frames;
    // The radius counts pixels: 70 is more than 48, half the frame width, so the frame edge cuts
    // the bundle.
    spec.bundleRadius = 70.0;
    spec.contrast = contrast;
    return spec;
}

class MosaicMakerStagesTest : public ::testing::Test
{
protected:
    // A fixed seed before each test gives code that draws from std::rand the same sequence,
    // whichever tests ran earlier.
    void SetUp() override { std::srand(5); }

    // The caller owns the returned maker, while spec and truth stay in the fixture, where tests
    // read them to work out expected placements. A second call in the same test would replace
    // both.
    std::unique_ptr<PipelineProbe> open(const SceneMovieSpec& s, const char* name)
    {
        spec = s;
        truth = qv::test::writeSceneMovie(spec, folders.root() + QLatin1Char('/') + QString::fromLatin1(name));
        std::unique_ptr<PipelineProbe> maker(new PipelineProbe(truth.path, QStringLiteral("out"), QString()));
        maker->SetVerbosity(0);
        maker->Initialize(qv::ProgressReporter());
        // Placements go in after Initialize, so the stages start from the true motion and not from
        // a registered one.
        qv::test::setPlacements(*maker, truth, spec);
        return maker;
    }

    // Mean of the partial mosaic's pixels that some frame covers, and their number.
    static double coveredMean(const PipelineProbe& maker, std::size_t& covered)
    {
        double sum = 0.0;
        covered = 0;
        // The mosaic must already be built. Coverage is judged by exact comparison with the
        // outside value, so a covered pixel holding that very value would be left out of both sum
        // and count.
        itk::ImageRegionConstIterator<itk::Image<float, 2u>> it(maker.m_TempPartialMosaic,
                                                                maker.m_TempPartialMosaic->GetBufferedRegion());
        for (; !it.IsAtEnd(); ++it)
            if (it.Get() != maker.m_PartialReconsOutsideValue) {
                sum += it.Get();
                ++covered;
            }
        // With nothing covered the mean is 0 instead of a division by zero; the count tells this
        // from a true mean of 0.
        return covered ? sum / double(covered) : 0.0;
    }

    qv::test::WritableFolders folders;
    SceneMovieSpec spec;
    qv::test::SceneMovieTruth truth;
};

// A frame's own image must stay out of its partial mosaic, and brightness shows whether it does:
// frame 1's mosaic is made of dark frame 0 and has a mean near 0, while one that took in frame 1
// itself would be bright. The gap of about 600 units exceeds the 240-unit frame width, so the two
// pairs do not meet.
TEST_F(MosaicMakerStagesTest, PartialLinearMosaicIsMadeOfTheOtherFramesOverTheFootprint)
{
    // Frames 0 and 1 overlap, 2 and 3 overlap far away; frame 0 is dark.
    std::vector<SceneFrameMotion> frames = {at(0, 0), at(5, 0), at(600, 0), at(605, 0)};
    frames[0].dark = true;
    auto maker = open(sceneSpec(frames), "partial.qvm");
    struct Case
    {
        unsigned frame;
        bool bright;
    };
    const Case cases[] = {{0, true}, {1, false}, {2, true}, {3, true}};
    double fibreMin[2] = {1e30, 1e30}, fibreMax[2] = {-1e30, -1e30};
    for (const auto& p : maker->m_FiberCenters->CastToSTLConstContainer())
        for (unsigned d = 0; d < 2; ++d) {
            fibreMin[d] = std::min(fibreMin[d], p[d]);
            fibreMax[d] = std::max(fibreMax[d], p[d]);
        }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        maker->ConstructPartialLinearMosaic(-1.0, c.frame);
        const auto* image = maker->m_TempPartialMosaic.GetPointer();
        ASSERT_NE(image, nullptr);
        std::size_t covered = 0;
        const double mean = coveredMean(*maker, covered);
        // The count guards the mean below: coveredMean returns 0 for an empty mosaic, which would
        // pass the dark check of frame 1.
        EXPECT_GT(covered, 4000u);
        if (c.bright)
            EXPECT_GT(mean, 1000.0);
        else
            EXPECT_LT(std::fabs(mean), 40.0);
        // The footprint of the frame's fibres widened by a fifth of its span on each side.
        const double shift[2] = {truth.frames[c.frame].tx, 0.0};
        for (unsigned d = 0; d < 2; ++d) {
            const double lo = fibreMin[d] + shift[d], span = fibreMax[d] - fibreMin[d];
            EXPECT_NEAR(image->GetOrigin()[d], lo - 0.2 * span, 1e-9) << d;
            // The width of 1.4 spans becomes a whole number of pixels, hence the tolerance of one:
            // a span of 235 gives 1.4 * 235 / 2.5 = 131.6, so 131 or 132 passes.
            EXPECT_NEAR(double(image->GetLargestPossibleRegion().GetSize()[d]), 1.4 * span / 2.5, 1.0) << d;
        }
        EXPECT_EQ(image->GetSpacing()[0], maker->m_InputSpacing[0]);
    }
}

// _linearNextStep decides from the distance between result and start. Beyond a bound, both levels
// go to the bounded run. Inside, a coarse result leads to the full-resolution run and a
// full-resolution one is stored. A result exactly on a bound is stored at either level.
TEST_F(MosaicMakerStagesTest, NextStepOfTheLinearStageAtTheBounds)
{
    auto maker = open(sceneSpec({at(0, 0), at(10, 0)}), "bounds.qvm");
    // The product is exact in binary, 1200 * 0.125 = 150, so a result of b lies exactly on the
    // bound and b + 0.01 just past it.
    const double a = kPi / 10.0, b = 5.0 * 240.0 * 0.125; // 150 on both axes
    auto p = [](double angle, double x, double y) {
        itk::Array<double> v(3);
        v[0] = angle;
        v[1] = x;
        v[2] = y;
        return v;
    };
    // Start of every case in the table. The last check starts from (1.0, 200, 200) instead: a
    // result of (1.0, 300, 300) is then 0 and 100 away, within the bounds, though measured from 0
    // the angle and the shifts would be outside.
    const itk::Array<double> zero = p(0, 0, 0);
    struct Case
    {
        const char* name;
        itk::Array<double> result;
        bool coarse;
        PipelineProbe::LinearNextStep want;
    };
    const Case cases[] = {
        {"coarse inside: full resolution", p(0.1, 20, -30), true, PipelineProbe::LinearFullResolutionRun},
        {"coarse on the x bound: stored", p(0, b, 0), true, PipelineProbe::LinearStore},
        {"coarse on the angle bound: stored", p(-a, 0, 0), true, PipelineProbe::LinearStore},
        {"coarse beyond y: bounded at once", p(0, 0, b + 0.01), true, PipelineProbe::LinearBoundedRun},
        {"full resolution on a bound: kept", p(a, -b, b), false, PipelineProbe::LinearStore},
        {"full resolution beyond the angle", p(a + 1e-6, 0, 0), false, PipelineProbe::LinearBoundedRun},
        {"full resolution inside", p(0.01, 1, 1), false, PipelineProbe::LinearStore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(maker->_linearNextStep(c.result, zero, c.coarse), c.want);
    }
    // Bounds are measured from the start, not from 0.
    EXPECT_EQ(maker->_linearNextStep(p(1.0, 300, 300), p(1.0, 200, 200), true),
              PipelineProbe::LinearFullResolutionRun);
}

TEST_F(MosaicMakerStagesTest, LinearRegistrationBringsAMovedFrameBack)
{
    // A centre frame surrounded by four overlapping ones; frame 0 is started off its place.
    // Near its place the squared correlation is at least 0.7 and one full-resolution run is
    // made (0.005 per optimiser event); farther off, the coarse level runs first (0.0025).
    const std::vector<SceneFrameMotion> frames = {at(0, 0, 0.02), at(-60, -50), at(60, -50), at(-60, 50),
                                                  at(60, 50)};
    SceneMovieSpec s = sceneSpec(frames, 1.0);
    s.gainMin = 0.98;
    s.gainMax = 1.02;
    auto maker = open(s, "linear.qvm");
    const qv::test::Placement truth0 = qv::test::truthPlacement(frames[0], spec);
    struct Case
    {
        const char* name;
        double dx, dy, da;
        double eventShare;
    };
    // Offsets are in physical units, 2.5 to a pixel: the near case is 0.2 pixels off on each axis,
    // the far one 6.4 and 4.8 pixels plus 0.03 in angle.
    const Case cases[] = {{"near: one run", 0.5, -0.5, 0.0, 0.005}, {"far: coarse first", 16.0, 12.0, 0.03, 0.0025}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets all three parameters, in the order angle, x, y, since the previous case
        // left its result in them.
        maker->m_GlobalLinearParameters[0](0) = truth0.angle + c.da;
        maker->m_GlobalLinearParameters[0](1) = truth0.x + c.dx;
        maker->m_GlobalLinearParameters[0](2) = truth0.y + c.dy;
        std::vector<double> calls;
        {
            qv::ProgressReporter reporter([&](double v) { calls.push_back(v); }, 1.0);
            maker->FrameToMosaicLinearRegistration(0, reporter);
        }
        double sum = 0.0;
        for (double v : calls)
            sum += v;
        EXPECT_NEAR(sum, 1.0, 1e-9);
        ASSERT_GE(calls.size(), 3u);
        EXPECT_DOUBLE_EQ(calls[0], 0.1);
        // The two routes differ by 0.0025 here, far more than the tolerance, so this event tells a
        // single run from a coarse run followed by a finer one.
        EXPECT_NEAR(calls[1], c.eventShare, 1e-7);
        EXPECT_EQ(maker->m_TempPartialMosaic.GetPointer(), nullptr);
        const auto& f = maker->m_GlobalLinearParameters[0];
        EXPECT_NEAR(f(0), truth0.angle, 0.004);
        EXPECT_NEAR(f(1), truth0.x, 0.3 * 2.5);
        EXPECT_NEAR(f(2), truth0.y, 0.3 * 2.5);
        for (unsigned i = 1; i < frames.size(); ++i) // the others stay
            EXPECT_EQ(maker->m_GlobalLinearParameters[i](1), qv::test::truthPlacement(frames[i], spec).x);
    }
}

// The printed output shows whether a mask was used. A partial mosaic reaches a fifth of the span
// beyond the fibres, about 120 + 48 = 168 units from the frame centre, and neighbours shifted by
// 72 reach about 192, so the middle frame's mosaic is filled. A corner frame has no neighbours on
// its outer sides, which leaves pixels uncovered.
TEST_F(MosaicMakerStagesTest, SpatialMaskOnlyWhenSomePixelIsUncovered)
{
    // Frame 4 is surrounded on all sides: its partial mosaic has no uncovered pixel.
    std::vector<SceneFrameMotion> frames;
    // Rows are the outer loop, so index 0 is the corner at (-72, -72) and index 4 the middle at
    // (0, 0).
    for (int gy = -1; gy <= 1; ++gy)
        for (int gx = -1; gx <= 1; ++gx)
            frames.push_back(at(72.0 * gx, 72.0 * gy));
    auto maker = open(sceneSpec(frames), "mask.qvm");
    maker->SetVerbosity(2);
    struct Case
    {
        unsigned frame;
        bool masked;
    };
    for (const Case c : {Case {4, false}, Case {0, true}}) {
        SCOPED_TRACE(c.frame);
        testing::internal::CaptureStdout();
        maker->FrameToMosaicLinearRegistration(c.frame, qv::ProgressReporter());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Using a spatial mask") != std::string::npos, c.masked);
        EXPECT_NE(out.find("Linear Result: Frame "), std::string::npos);
        const qv::test::Placement t = qv::test::truthPlacement(frames[c.frame], spec);
        EXPECT_NEAR(maker->m_GlobalLinearParameters[c.frame](1), t.x, 0.75);
        EXPECT_NEAR(maker->m_GlobalLinearParameters[c.frame](2), t.y, 0.75);
    }
}

TEST_F(MosaicMakerStagesTest, FreeFormSetUpStartsFromTheLinearPlacement)
{
    std::vector<SceneFrameMotion> frames = {at(0, 0, 0.05), at(20, -10, -0.03), at(35, 5)};
    frames[1].vx = 0.04;
    frames[1].vy = -0.02;
    auto maker = open(sceneSpec(frames), "freeform.qvm");
    // Two centres off the frame grid (x below it, y beyond it).
    auto& centres = *maker->m_FiberCenters;
    const auto c0 = centres.ElementAt(0), c1 = centres.ElementAt(1);
    // Unclamped, x = -40 would give index -16 and y = 1000 index 400, both off the 96-pixel grid;
    // the set-up has to bring them to 0 and 95.
    centres.ElementAt(0)[0] = -40.0;
    centres.ElementAt(1)[1] = 1000.0;
    maker->InitFreeFormTransformations();

    const auto& size = maker->m_InputRegion.GetSize();
    const auto i0 = maker->m_ActiveIndexes->ElementAt(0), i1 = maker->m_ActiveIndexes->ElementAt(1);
    EXPECT_EQ(i0[0], 0);
    EXPECT_EQ(i0[1], itk::IndexValueType(std::floor(c0[1] / 2.5 + 0.5)));
    EXPECT_EQ(i1[0], itk::IndexValueType(std::floor(c1[0] / 2.5 + 0.5)));
    EXPECT_EQ(i1[1], itk::IndexValueType(size[1] - 1));

    const double centre[2] = {maker->m_FrameCenter[0], maker->m_FrameCenter[1]};
    double worst = 0.0;
    for (unsigned j = 0; j < frames.size(); ++j) {
        const qv::test::Affine linear(qv::test::truthPlacement(frames[j], spec), centre);
        auto warped = maker->MakeWarpedFrame(j);
        ASSERT_EQ(warped->GetNumberOfPoints(), centres.Size());
        for (unsigned k = 0; k < centres.Size(); ++k) {
            const double c[2] = {centres.ElementAt(k)[0], centres.ElementAt(k)[1]};
            double want[2];
            linear.map(c, want);
            const auto p = warped->GetPoints()->ElementAt(k);
            worst = std::max(worst, std::max(std::fabs(p[0] - want[0]), std::fabs(p[1] - want[1])));
        }
    }
    EXPECT_LT(worst, 1e-9);
    // Every fibre of every frame is in the builder once; each label names a fibre.
    double weight = 0.0;
    itk::ImageRegionConstIterator<itk::Image<float, 2u>> w(maker->m_PartialMosaicBuilder.weightImage(),
                                                           maker->m_PartialMosaicBuilder.weightImage()->GetBufferedRegion());
    for (; !w.IsAtEnd(); ++w)
        weight += w.Get();
    // A fibre counts 1 in the weight image, so three frames of n fibres total 3n; a fibre added
    // twice or dropped changes the sum.
    EXPECT_DOUBLE_EQ(weight, double(frames.size() * centres.Size()));
    itk::ImageRegionConstIterator<itk::Image<std::uint32_t, 2u>> l(maker->m_DemonsLabelImages,
                                                                   maker->m_DemonsLabelImages->GetBufferedRegion());
    for (; !l.IsAtEnd(); ++l)
        ASSERT_TRUE(l.Get() >= 1 && l.Get() <= centres.Size()) << l.Get();
}

// The builder takes every frame at once; it gets their fibres, never their images, so a long
// movie's set-up does not hold the whole movie in memory.
TEST_F(MosaicMakerStagesTest, FreeFormSetUpHoldsNoFrameImages)
{
    std::vector<SceneFrameMotion> frames;
    // Twelve frames to a row and ten rows: k = 119 lands in column 11 and row 9, at (132, 135)
    // with angle 0.238.
    for (int k = 0; k < 120; ++k)
        frames.push_back(at(12.0 * (k % 12), 15.0 * (k / 12), 0.002 * k));
    SceneMovieSpec s = sceneSpec(frames);
    s.width = s.height = 256;
    s.fovx = s.fovy = 640.0f;
    s.bundleRadius = 130.0;
    auto maker = open(s, "long.qvm");
    const double peak = qv::test::heapPeakBytes([&]() { maker->InitFreeFormTransformations(); });
    // With 4-byte floats, 120 images of 256 * 256 pixels come to 30 MiB, the amount the peak has
    // to stay under.
    const double images = double(frames.size()) * 256.0 * 256.0 * sizeof(float);
    std::cout << "set-up heap peak " << peak / 1048576.0 << " MiB, frame images " << images / 1048576.0 << " MiB"
              << std::endl;
    EXPECT_LT(peak, images);
    EXPECT_EQ(maker->m_DeformationFieldParameters.size(), frames.size());
}

// Two runs share one maker. With 0 iterations the registration must leave the offset alone, which
// shows that the offset is really there and measured correctly; with 10 the mean offset must
// shrink to within 0.6 of a pixel. Progress must add up to 1 in both.
TEST_F(MosaicMakerStagesTest, FreeFormRegistrationPullsAShiftedFrameBackAndReportsInFull)
{
    const std::vector<SceneFrameMotion> frames = {at(0, 0), at(30, 10), at(-25, 20), at(10, -30)};
    auto maker = open(sceneSpec(frames), "demons.qvm");
    maker->InitFreeFormTransformations();
    // This is a copy, so it keeps the true place while the maker's displacements of frame 2
    // change.
    const auto truthPlace = maker->m_DeformationFieldParameters[2];
    // Frame 2 starts one pixel off its place, in the displacements and in the builder alike.
    auto shifted = [&]() {
        // Order matters: the builder takes a frame out at the positions it is given, so the old
        // warped frame has to be made and removed before the displacements change, and the new one
        // added after.
        auto old = maker->MakeWarpedFrame(2);
        maker->m_PartialMosaicBuilder.removeFrame(2, old);
        for (unsigned k = 0; k < truthPlace.size(); ++k) {
            maker->m_DeformationFieldParameters[2][k][0] = truthPlace[k][0] + 2.5;
            maker->m_DeformationFieldParameters[2][k][1] = truthPlace[k][1] - 2.5;
        }
        maker->m_PartialMosaicBuilder.addFrame(2, maker->MakeWarpedFrame(2));
    };
    struct Case
    {
        unsigned iterations;
        double lo, hi; // mean remaining offset along x in pixels (y mirrored)
    };
    // The start offset is +2.5 in x and -2.5 in y, or +1 and -1 pixel. Negating the y mean lets
    // both axes share lo and hi.
    for (const Case c : {Case {0, 1.0 - 1e-6, 1.0 + 1e-6}, Case {10, -0.6, 0.6}}) {
        SCOPED_TRACE(c.iterations);
        shifted();
        const auto others = maker->m_DeformationFieldParameters[1];
        maker->m_NumberOfDemonsIterations = c.iterations;
        double sum = 0.0;
        {
            qv::ProgressReporter reporter([&](double v) { sum += v; }, 1.0);
            maker->FrameToMosaicFreeFormRegistration(2, reporter);
        }
        EXPECT_NEAR(sum, 1.0, 1e-9);
        double mx = 0.0, my = 0.0;
        for (unsigned k = 0; k < truthPlace.size(); ++k) {
            mx += (maker->m_DeformationFieldParameters[2][k][0] - truthPlace[k][0]) / 2.5;
            my += (maker->m_DeformationFieldParameters[2][k][1] - truthPlace[k][1]) / 2.5;
        }
        mx /= double(truthPlace.size());
        my /= double(truthPlace.size());
        EXPECT_GE(mx, c.lo);
        EXPECT_LE(mx, c.hi);
        EXPECT_GE(-my, c.lo);
        EXPECT_LE(-my, c.hi);
        EXPECT_EQ(maker->m_DeformationFieldParameters[1], others);
        // The builder holds frame 2 where its displacements say: removing it there leaves the
        // weight of the other frames only.
        auto warped = maker->MakeWarpedFrame(2);
        maker->m_PartialMosaicBuilder.removeFrame(2, warped);
        double weight = 0.0;
        itk::ImageRegionConstIterator<itk::Image<float, 2u>> w(
            maker->m_PartialMosaicBuilder.weightImage(), maker->m_PartialMosaicBuilder.weightImage()->GetBufferedRegion());
        for (; !w.IsAtEnd(); ++w)
            weight += w.Get();
        EXPECT_DOUBLE_EQ(weight, double(3 * truthPlace.size()));
        // Frame 2 goes back in because the next pass starts by removing it.
        maker->m_PartialMosaicBuilder.addFrame(2, warped);
    }
}

// The progress callback throws in mid-run, and the exception has to reach the caller with the work
// undone: displacements and builder image must equal the state before the call.
TEST_F(MosaicMakerStagesTest, CancelledFreeFormRegistrationLeavesFrameAndBuilderAsTheyWere)
{
    const std::vector<SceneFrameMotion> frames = {at(0, 0), at(30, 10), at(-25, 20)};
    auto maker = open(sceneSpec(frames), "cancel.qvm");
    maker->InitFreeFormTransformations();
    const auto before = maker->m_DeformationFieldParameters[1];
    const auto* values = maker->m_PartialMosaicBuilder.valueImage();
    const std::vector<float> image(values->GetBufferPointer(),
                                   values->GetBufferPointer() + values->GetBufferedRegion().GetNumberOfPixels());
    int calls = 0;
    {
        qv::ProgressReporter reporter(
            [&](double) {
                if (++calls == 5) // during the demons iterations
                    throw std::runtime_error("cancelled");
            },
            1.0);
        EXPECT_THROW(maker->FrameToMosaicFreeFormRegistration(1, reporter), std::runtime_error);
    }
    EXPECT_EQ(maker->m_DeformationFieldParameters[1], before);
    // Fetched again, since the builder may hold another image object by now; the size check then
    // keeps std::equal within the buffer.
    values = maker->m_PartialMosaicBuilder.valueImage();
    ASSERT_EQ(values->GetBufferedRegion().GetNumberOfPixels(), image.size());
    // Equality is exact, so even a small rounding residue from taking the frame out and adding it
    // back counts as a failure.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), values->GetBufferPointer()));
}

TEST_F(MosaicMakerStagesTest, PartialFreeFormMosaicOfAnEdgeFrameStaysOnTheCanvas)
{
    const std::vector<SceneFrameMotion> frames = {at(0, 0), at(40, 0), at(80, 30)};
    auto maker = open(sceneSpec(frames), "edge.qvm");
    maker->InitFreeFormTransformations();
    const auto* canvas = maker->m_PartialMosaicBuilder.valueImage();
    const auto canvasOrigin = canvas->GetOrigin();
    const auto canvasSize = canvas->GetLargestPossibleRegion().GetSize();
    for (unsigned i : {0u, 2u}) {
        SCOPED_TRACE(i);
        auto frame = maker->MakeWarpedFrame(i);
        auto partial = maker->ConstructPartialFreeFormMosaic(-1.0, i, *frame);
        const auto o = partial->GetOrigin();
        const auto s = partial->GetLargestPossibleRegion().GetSize();
        for (unsigned d = 0; d < 2; ++d) {
            EXPECT_GE(o[d], canvasOrigin[d] - 1e-9);
            EXPECT_LE(o[d] + s[d] * 2.5, canvasOrigin[d] + canvasSize[d] * 2.5 + 1e-9);
        }
        // About ten pixels beyond the frame's fibres on each side.
        const auto* box = frame->GetBoundingBox();
        EXPECT_NEAR(o[0], box->GetMinimum()[0] - 10 * 2.5, 2.5);
        EXPECT_NEAR(o[1], box->GetMinimum()[1] - 10 * 2.5, 2.5);
        // Pixels no other frame reaches carry the frame's own mean value.
        double mean = 0.0;
        for (auto it = frame->GetPointData()->Begin(); it != frame->GetPointData()->End(); ++it)
            mean += it.Value();
        mean /= double(frame->GetPointData()->Size());
        // This corner, lowest x and highest y, lies away from the other frames in both cases:
        // frame 0 has its neighbours at greater x, and frame 2 has them 30 units lower in y.
        EXPECT_FLOAT_EQ(partial->GetPixel({{0, itk::IndexValueType(s[1] - 1)}}), float(mean));
    }
}

} // namespace mmstages
} // namespace
