/*
 * Tests two coarse-to-fine registration methods, one matching a fibre frame to an image and one
 * matching two frames. Coarse levels compare images through an image metric, and the finest level
 * compares the fibre points with the full-size image through a point-set metric. A synthetic scene
 * with a known shift supplies the data, and a bundle of metrics, transform and interpolator is
 * wired into the method under test. A recording optimizer exposes which levels run and how they
 * chain, while a real one checks that the shift is recovered.
 */
#include <libtilemerge/zrvMultiResolutionVectorFrameRegistrationMethod.h>
#include <libtilemerge/zrvMultiResolutionVectorFrameToImageRegistrationMethod.h>

#include <libitkextras/itkFRPRPatchOptimizer.h>

#include "fibrebundleframes.h"
#include "tilemergetestutil.h"

#include <itkCommand.h>
#include <itkEuler2DTransform.h>
#include <itkLinearInterpolateImageFunction.h>
#include <itkNormalizedCorrelationImageToImageMetric.h>
#include <itkNormalizedCorrelationPointSetToImageMetric.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {
namespace mrreg {

using qv::test::TmFrame;
using qv::test::TmImage;
using ToImage = itk::MultiResolutionVectorFrameToImageRegistrationMethod<TmFrame, TmImage, float>;
using ToFrame = itk::MultiResolutionVectorFrameRegistrationMethod<TmFrame, float>;
using PointMetric = itk::NormalizedCorrelationPointSetToImageMetric<TmFrame, TmImage>;
using ImageMetric = itk::NormalizedCorrelationImageToImageMetric<TmImage, TmImage>;
using Rigid = itk::Euler2DTransform<double>;
using Linear = itk::LinearInterpolateImageFunction<TmImage, double>;
using Params = ToImage::ParametersType;

const double kPi = 3.141592653589793;

// A smooth pattern between 50 and 150 with periods of 40 px in x, 48 px in y and 32 px along the
// direction (0.6, 0.8). The tests shift it by less than 3 px, a small part of each period, so a
// search from zero starts near the right match and not near a repeat of the pattern.
double texture(double x, double y)
{
    return 100.0 + 30.0 * std::sin(2 * kPi * x / 40.0 + 0.3) * std::cos(2 * kPi * y / 48.0) +
           20.0 * std::sin(2 * kPi * (0.6 * x + 0.8 * y) / 32.0);
}

Params params(std::vector<double> v)
{
    Params p(static_cast<unsigned int>(v.size()));
    for (unsigned int i = 0; i < v.size(); ++i)
        p[i] = v[i];
    return p;
}

// Records each run: the cost function it got and where it started; moves parameter 1 by
// one each run, so that the chaining of levels shows.
class RecordingOptimizer : public itk::SingleValuedNonLinearOptimizer
{
public:
    using Self = RecordingOptimizer;
    using Pointer = itk::SmartPointer<Self>;
    itkNewMacro(Self);

    void StartOptimization() override
    {
        // The pointer is kept to tell the two metrics apart by address and is never followed.
        costs.push_back(GetCostFunction());
        starts.push_back(GetInitialPosition());
        // The cast gives null for the point-set metric, so sides has entries for image levels only
        // and its indices need not match those of costs. The width is read during the run because
        // a later level can give the same metric another image.
        if (auto* metric = dynamic_cast<const ImageMetric*>(GetCostFunction()))
            sides.push_back(static_cast<unsigned int>(metric->GetFixedImage()->GetLargestPossibleRegion().GetSize(0)));
        ParametersType p = GetInitialPosition();
        // Index 1 is the x shift of the Euler transform, after the angle, so the start position
        // needs at least two entries.
        p[1] += 1.0;
        SetCurrentPosition(p);
    }
    std::vector<const void*> costs;
    std::vector<ParametersType> starts;
    std::vector<unsigned int> sides; // fixed image width of each image-level run
};

// A 96 × 96 texture image and a frame of ~700 fibres seeing the same texture shifted by
// (dx, dy): fibre at x holds texture(x + dx, y + dy), its interpolation image likewise.
struct Scene
{
    TmImage::Pointer movingImage;
    TmFrame::Pointer fixed;
    TmFrame::Pointer moving;
};

// Fixed data hold the texture at x + (dx, dy) and moving data hold it at x. A transform that takes
// fixed points to moving ones therefore fits best with angle 0 and shift (dx, dy), which are the
// numbers the recovery tests expect. Both frames share one fibre layout, so they differ in their
// values alone.
Scene makeScene(double dx, double dy)
{
    Scene s;
    s.movingImage = qv::test::makeImage<float>(96, 96, texture);
    auto fixedImage = qv::test::makeImage<float>(96, 96, [&](double x, double y) { return texture(x + dx, y + dy); });
    qv::test::FibreBundleSpec spec;
    spec.width = 96;
    spec.height = 96;
    spec.pitch = 3.5;
    spec.fibreCount = 500;
    std::vector<double> xy;
    std::vector<float> values;
    for (const auto& f : qv::test::makeFibreLayout(spec)) {
        xy.insert(xy.end(), {f.x, f.y});
        values.push_back(static_cast<float>(texture(f.x + dx, f.y + dy)));
    }
    s.fixed = qv::test::makeTmFrame(xy, values, fixedImage);
    s.moving = qv::test::makeTmFrame(xy, values, s.movingImage);
    return s;
}

// Tests keep this bundle beside the method so that they can inspect the metrics and the transform
// after a run.
struct Parts
{
    PointMetric::Pointer pointMetric = PointMetric::New();
    ImageMetric::Pointer imageMetric = ImageMetric::New();
    Rigid::Pointer transform = Rigid::New();
    Linear::Pointer interpolator = Linear::New();
};

// A template, because the two method classes offer the same setters; the fixed and moving inputs
// differ and are set by the caller.
template <class TMethod>
void connect(TMethod* m, Parts& parts, itk::SingleValuedNonLinearOptimizer* optimizer)
{
    m->SetPointSetToImageMetric(parts.pointMetric);
    m->SetImageToImageMetric(parts.imageMetric);
    m->SetTransform(parts.transform);
    m->SetImageInterpolator(parts.interpolator);
    m->SetOptimizer(optimizer);
}

ToImage::Pointer toImage(const Scene& s, Parts& parts, itk::SingleValuedNonLinearOptimizer* optimizer)
{
    ToImage::Pointer m = ToImage::New();
    m->SetFixedVectorFrame(s.fixed);
    m->SetMovingImage(s.movingImage);
    connect(m.GetPointer(), parts, optimizer);
    return m;
}

// Appends one element to counter for each iteration event, so its size is the count. The vector
// must outlive the events. With stop set, o must be a ToImage, since the callback casts to it
// without a check.
unsigned int countIterationEvents(itk::Object* o, std::vector<int>* counter, bool stop)
{
    auto cmd = itk::CStyleCommand::New();
    cmd->SetClientData(counter);
    // The callback is a plain function pointer, so the lambda cannot capture and reaches the
    // vector through the client data.
    cmd->SetCallback(
        [](itk::Object*, const itk::EventObject&, void* d) { static_cast<std::vector<int>*>(d)->push_back(1); });
    // This replaces the callback set above and therefore has to count as well.
    if (stop)
        cmd->SetCallback([](itk::Object* caller, const itk::EventObject&, void* d) {
            static_cast<std::vector<int>*>(d)->push_back(1);
            static_cast<ToImage*>(caller)->StopRegistration();
        });
    return o->AddObserver(itk::IterationEvent(), cmd);
}

TEST(MultiResolutionVectorFrameToImageRegistration, LevelWindows)
{
    const Scene scene = makeScene(0.0, 0.0);
    const unsigned long all = std::numeric_limits<unsigned long>::max();
    struct Case
    {
        unsigned long levels, first, final;
        unsigned int events;
        std::vector<bool> fibreLevel;        // per optimizer run: point-set metric or image metric
        std::vector<unsigned int> imageSide; // fixed image width seen by each image-level run
    };
    // The highest level is the fibre level; those below it use images halved once per step, so
    // three levels of a 96 px image give 24, 48 and then the fibres. A final level beyond the last
    // one means up to the last. The third row expects two events for one run: the event ahead of
    // the fibre level comes even when the window ends before it.
    const Case cases[] = {
        {1, 0, all, 1, {true}, {}},
        {1, 0, 0, 1, {true}, {}},
        {3, 0, 0, 2, {false}, {24}},
        {3, 2, 2, 1, {true}, {}},
        {3, 0, all, 3, {false, false, true}, {24, 48}},
        {3, 1, all, 2, {false, true}, {48}},
    };
    for (const Case& c : cases) {
        Parts parts;
        auto optimizer = RecordingOptimizer::New();
        auto m = toImage(scene, parts, optimizer);
        m->SetNumberOfLevels(c.levels);
        m->SetFirstLevel(c.first);
        m->SetFinalLevel(c.final);
        m->SetInitialTransformParameters(params({0.0, 0.5, -0.5}));
        std::vector<int> events;
        countIterationEvents(m, &events, false);
        m->StartRegistration();
        const std::string label =
            std::to_string(c.levels) + " levels, " + std::to_string(c.first) + "-" + std::to_string(c.final);
        EXPECT_EQ(events.size(), c.events) << label;
        ASSERT_EQ(optimizer->costs.size(), c.fibreLevel.size()) << label;
        for (std::size_t k = 0; k < c.fibreLevel.size(); ++k) {
            // Both sides are reduced to an untyped address, as the two metrics have different
            // types.
            const void* expected = c.fibreLevel[k] ? static_cast<const void*>(parts.pointMetric.GetPointer())
                                                   : static_cast<const void*>(parts.imageMetric.GetPointer());
            EXPECT_EQ(optimizer->costs[k], expected) << label << " run " << k;
            // Each run starts where the one before ended.
            EXPECT_DOUBLE_EQ(optimizer->starts[k][1], 0.5 + static_cast<double>(k)) << label;
        }
        EXPECT_EQ(optimizer->sides, c.imageSide) << label;
        // Each run adds one to the x shift, so three runs end at 3.5. The method's result and the
        // shared transform must both hold the final value.
        EXPECT_DOUBLE_EQ(m->GetLastTransformParameters()[1], 0.5 + static_cast<double>(c.fibreLevel.size()));
        EXPECT_DOUBLE_EQ(parts.transform->GetParameters()[1], 0.5 + static_cast<double>(c.fibreLevel.size()));
    }
}

TEST(MultiResolutionVectorFrameToImageRegistration, FibreLevelSeesFullResolution)
{
    const Scene scene = makeScene(0.0, 0.0);
    Parts parts;
    auto optimizer = RecordingOptimizer::New();
    auto m = toImage(scene, parts, optimizer);
    m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
    m->StartRegistration();
    // The metric keeps its inputs after the run, so they can be read here. The moving image must
    // be the full 96 px one and not a reduced pyramid level.
    EXPECT_EQ(parts.pointMetric->GetMovingImage()->GetLargestPossibleRegion().GetSize(0), 96u);
    EXPECT_EQ(parts.pointMetric->GetFixedPointSet(), scene.fixed.GetPointer());
}

TEST(MultiResolutionVectorFrameToImageRegistration, StopAtTheFirstEvent)
{
    const Scene scene = makeScene(0.0, 0.0);
    for (unsigned long levels : {1ul, 3ul}) {
        Parts parts;
        auto optimizer = RecordingOptimizer::New();
        auto m = toImage(scene, parts, optimizer);
        m->SetNumberOfLevels(levels);
        m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
        std::vector<int> events;
        countIterationEvents(m, &events, true);
        m->StartRegistration();
        // The event precedes the optimizer run of its level, so stopping in the first one means
        // that nothing is optimized, whether that level uses images or fibres.
        EXPECT_TRUE(optimizer->costs.empty());
        // No level finished, so the result is a single zero and not a set of three parameters.
        // Callers can tell the two apart by size.
        EXPECT_EQ(m->GetLastTransformParameters().Size(), 1u);
        EXPECT_EQ(m->GetLastTransformParameters()[0], 0.0);
    }
}

TEST(MultiResolutionVectorFrameToImageRegistration, FailureTexts)
{
    const Scene scene = makeScene(0.0, 0.0);
    const std::string cls = "MultiResolutionVectorFrameToImageRegistrationMethod";
    // Each step leaves out one more component than the step after it.
    struct Case
    {
        std::function<void(ToImage*, Parts&)> spoil;
        unsigned long levels;
        const char* text;
    };
    // The level count chooses which checks are reached. With one level the run goes straight to
    // the fibre level; with two it meets the image level first. Optimizer and interpolator appear
    // under both counts because each kind of level checks for them.
    const Case cases[] = {
        {[](ToImage* m, Parts&) { m->SetTransform(nullptr); }, 1, "Transform is not present"},
        {[](ToImage* m, Parts&) {
             m->SetInitialTransformParameters(params({0.0, 0.0}));
         },
         1, "Size mismatch between initial parameter and transform"},
        {[](ToImage* m, Parts&) { m->SetFixedVectorFrame(nullptr); }, 1, "FixedVectorFrame is not present"},
        {[](ToImage* m, Parts&) { m->SetMovingImage(nullptr); }, 1, "MovingImage is not present"},
        {[](ToImage* m, Parts&) { m->SetFixedPyramid(nullptr); }, 1, "Fixed image pyramid is not present"},
        {[](ToImage* m, Parts&) { m->SetMovingPyramid(nullptr); }, 1, "Moving image pyramid is not present"},
        {[](ToImage*, Parts&) {}, 0, "There should at least be one level"},
        {[](ToImage* m, Parts&) { m->SetImageToImageMetric(nullptr); }, 2, "Image To Image Metric is not present"},
        {[](ToImage* m, Parts&) { m->SetOptimizer(nullptr); }, 2, "Optimizer is not present"},
        {[](ToImage* m, Parts&) { m->SetImageInterpolator(nullptr); }, 2, "Image Interpolator is not present"},
        {[](ToImage* m, Parts&) { m->SetPointSetToImageMetric(nullptr); }, 1,
         "Point Set To Image Metric is not present"},
        {[](ToImage* m, Parts&) { m->SetOptimizer(nullptr); }, 1, "Optimizer is not present"},
        {[](ToImage* m, Parts&) { m->SetImageInterpolator(nullptr); }, 1, "Image Interpolator is not present"},
    };
    for (const Case& c : cases) {
        Parts parts;
        auto optimizer = RecordingOptimizer::New();
        auto m = toImage(scene, parts, optimizer);
        m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
        m->SetNumberOfLevels(c.levels);
        // Spoiling comes last, on a complete setup, so that one thing is wrong per case. Done
        // earlier, the two-entry start parameters would be overwritten by the valid ones above.
        c.spoil(m, parts);
        qv::test::expectItkError([&] { m->StartRegistration(); }, cls, c.text);
        // A failed level leaves one zero; a failed preparation leaves the start value, also one zero.
        ASSERT_EQ(m->GetLastTransformParameters().Size(), 1u) << c.text;
        EXPECT_EQ(m->GetLastTransformParameters()[0], 0.0);
    }
    // A fibre level alone needs no image metric.
    Parts parts;
    auto optimizer = RecordingOptimizer::New();
    auto m = toImage(scene, parts, optimizer);
    m->SetImageToImageMetric(nullptr);
    m->SetNumberOfLevels(3);
    // Level 2 of 3 is the fibre level, so the image levels are skipped and the missing metric is
    // never asked for.
    m->SetFirstLevel(2);
    m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
    EXPECT_NO_THROW(m->StartRegistration());
}

TEST(MultiResolutionVectorFrameToImageRegistration, EvaluateInitialParametersReversesTheList)
{
    const Scene scene = makeScene(2.0, -1.0);
    Parts parts;
    auto optimizer = RecordingOptimizer::New();
    auto m = toImage(scene, parts, optimizer);
    const std::vector<Params> candidates = {params({0.0, 0.0, 0.0}), params({0.0, 2.0, -1.0}),
                                            params({0.05, 1.0, 1.0})};
    const auto result = m->EvaluateInitialParameters(candidates);
    ASSERT_EQ(result.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        // Results come back last candidate first, so result 0 belongs to candidate 2.
        const Params& expected = candidates[2 - k];
        EXPECT_EQ(result[k].second, expected);
        // ITK's normalised correlation metric is negative for a good match, so its absolute value
        // makes larger mean better. Calling the metric again works because the method leaves it
        // connected to its inputs.
        EXPECT_DOUBLE_EQ(result[k].first, std::fabs(parts.pointMetric->GetValue(Rigid::ParametersType(expected))));
        EXPECT_GE(result[k].first, 0.0);
    }
    // The true shift (2, -1) is the middle candidate and keeps index 1 when the list is reversed.
    EXPECT_GT(result[1].first, result[0].first); // the true shift correlates best
    // A side effect: the call leaves the last candidate behind as the start parameters.
    EXPECT_EQ(m->GetInitialTransformParameters(), candidates.back());
    EXPECT_TRUE(m->EvaluateInitialParameters({}).empty());
    // One candidate of the wrong length fails the call, even though the other one fits.
    qv::test::expectItkError(
        [&] {
            m->EvaluateInitialParameters({params({0.0, 0.0}), params({0.0, 0.0, 0.0})});
        },
        "MultiResolutionVectorFrameToImageRegistrationMethod", "Size mismatch between initial parameter and transform");
}

itk::FRPRPatchOptimizer::Pointer frpr()
{
    auto o = itk::FRPRPatchOptimizer::New();
    itk::FRPRPatchOptimizer::ScalesType scales(3);
    // The angle is in radians and the shifts are in pixels. At 50 px from the centre a turn of
    // 1/50 rad moves a point by about 1 px, so a factor of 50 brings the two to a similar size.
    scales[0] = 50.0;
    scales[1] = 1.0;
    scales[2] = 1.0;
    o->SetScales(scales);
    o->SetToFunctionArgumentsScaling();
    o->SetMaximumIteration(100);
    o->SetStepTolerance(1e-6);
    o->SetValueTolerance(1e-10);
    return o;
}

TEST(MultiResolutionVectorFrameToImageRegistration, RecoversAKnownShift)
{
    const Scene scene = makeScene(2.6, -1.7);
    Parts parts;
    auto m = toImage(scene, parts, frpr());
    // Two levels mean one pass on 48 px images and then the fibres against the 96 px image, which
    // refines the first result.
    m->SetNumberOfLevels(2);
    m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
    m->StartRegistration();
    const Params& p = m->GetLastTransformParameters();
    EXPECT_NEAR(p[0], 0.0, 2e-3);
    EXPECT_NEAR(p[1], 2.6, 0.05);
    EXPECT_NEAR(p[2], -1.7, 0.05);
}

TEST(MultiResolutionVectorFrameRegistration, DefaultsTextsAndAKnownShift)
{
    ToFrame::Pointer fresh = ToFrame::New();
    EXPECT_STREQ(fresh->GetNameOfClass(), "MultiResolutionVectorFrameRegistrationMethod");
    EXPECT_EQ(fresh->GetInitialTransformParameters().Size(), 0u);
    EXPECT_EQ(fresh->GetInitialTransformParametersOfNextLevel().Size(), 0u);
    EXPECT_EQ(fresh->GetLastTransformParameters().Size(), 0u);

    const Scene scene = makeScene(-1.8, 2.3);
    const std::string cls = "MultiResolutionVectorFrameRegistrationMethod";
    Parts parts;
    ToFrame::Pointer m = ToFrame::New();
    m->SetFixedVectorFrame(scene.fixed);
    connect(m.GetPointer(), parts, frpr());
    // The start parameters are still empty while the transform has three, and this is reported
    // before the missing moving frame. The calls that follow supply one input at a time to reach
    // the next check.
    qv::test::expectItkError([&] { m->StartRegistration(); }, cls,
                             "Size mismatch between initial parameter and transform");
    m->SetInitialTransformParameters(params({0.0, 0.0, 0.0}));
    qv::test::expectItkError([&] { m->StartRegistration(); }, cls, "MovingVectorFrame is not present");
    m->SetMovingVectorFrame(scene.moving);

    m->SetNumberOfLevels(2);
    m->SetImageToImageMetric(nullptr);
    qv::test::expectItkError([&] { m->StartRegistration(); }, cls, "Image To Image Metric is not present");
    // A failed level leaves the result empty here, whereas the frame-to-image method leaves a
    // single zero.
    EXPECT_EQ(m->GetLastTransformParameters().Size(), 0u);

    m->SetImageToImageMetric(parts.imageMetric);
    // The same object is used again after three failed starts, so a failure must not leave it
    // unable to run.
    m->StartRegistration();
    const auto& p = m->GetLastTransformParameters();
    ASSERT_EQ(p.Size(), 3u);
    EXPECT_NEAR(p[1], -1.8, 0.05);
    EXPECT_NEAR(p[2], 2.3, 0.05);
    // The moving image comes from the moving frame's own interpolation image, used at full size on
    // the fibre level.
    EXPECT_EQ(parts.pointMetric->GetMovingImage()->GetLargestPossibleRegion().GetSize(0), 96u);
}

} // namespace mrreg
} // namespace
