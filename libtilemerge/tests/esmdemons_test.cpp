// The ESM demons function and the fast symmetric-forces filter: forces by gradient type worked
// out here, padding, thresholds, step bound, border differences, statistics; the filter's
// additive update, forwarding, refusals and a recovery beside ITK's filter of the same name.

#include <libtilemerge/itkDiffeomorphicDemonsRegistrationFilter.h>
#include <libtilemerge/itkESMDemonsRegistrationFunction.h>
#include <libtilemerge/itkExponentialDeformationFieldImageFilter.h>
#include <libtilemerge/itkFastSymmetricForcesDemonsRegistrationFilter.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>
#include <itkDemonsRegistrationFunction.h>
#include <itkDiffeomorphicDemonsRegistrationFilter.h>
#include <itkFastSymmetricForcesDemonsRegistrationFilter.h>
#include <itkWarpImageFilter.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace esmtest {

// The qvitk classes share their names with ITK's own. The short aliases here stand for the qvitk
// ones; ITK's are written out with their namespace where a test needs them.
typedef itk::Image<float, 2u> Image2;
typedef itk::Vector<float, 2u> Vec2;
typedef itk::Image<Vec2, 2u> Field2;
typedef qvitk::ESMDemonsRegistrationFunction<Image2, Image2, Field2> Function;
typedef qvitk::FastSymmetricForcesDemonsRegistrationFilter<Image2, Image2, Field2> Fast;

// Two images made from formulas, a displacement field and a function wired to all three. The
// function works on the same field object the test holds, so a test can move single pixels by
// writing to field before it calls at().
struct EsmCase
{
    Image2::Pointer fixed, moving;
    Field2::Pointer field;
    Function::Pointer function;
    EsmCase(const std::function<double(double, double)>& f, const std::function<double(double, double)>& m,
            unsigned w = 7, unsigned h = 6)
    {
        fixed = qv::test::makeImage<float>(w, h, f);
        moving = qv::test::makeImage<float>(w, h, m);
        field = qv::test::allocateImage<Field2>(w, h);
        // A zero field maps each pixel onto itself, so the warped moving image equals the moving
        // image until a test changes the field.
        field->FillBuffer(Vec2(0.0f));
        function = Function::New();
        function->SetFixedImage(fixed);
        function->SetMovingImage(moving);
        function->SetDisplacementField(field);
    }
    Vec2 at(long x, long y, void* global = nullptr)
    {
        // Runs before each pixel, so that settings and field changes made since the last call are
        // taken up. A solver would do this once per iteration.
        function->InitializeIteration();
        Function::RadiusType r;
        // With radius 0 the iterator holds one pixel and merely names the place; the neighbours
        // needed for gradients cannot come from it.
        r.Fill(0);
        Function::NeighborhoodType it(r, field, field->GetBufferedRegion());
        it.SetLocation({{x, y}});
        return function->ComputeUpdate(it, global);
    }
};

// On linear images forward, backward and central differences give the same slope, so the expected
// gradients hold at any pixel. The values are small integers, which float stores exactly.
double linearF(double x, double y) { return 2 * x + 3 * y; }
double linearM(double x, double y) { return 4 * x + 6 * y + 1; }

Vec2 force(double speed, double gx, double gy, double normalizer)
{
    // The update is 2·s·g / (|g|² + s² / N). For s = -13, g = (6, 9) and N = 0.25 the denominator
    // is 117 + 676 = 793 and the update about (-0.197, -0.295). Its length can never exceed √N,
    // here 0.5, reached when |g| = 2·|s|. With N at or below zero the second term is dropped and
    // there is no such limit.
    const double denominator = gx * gx + gy * gy + (normalizer > 0 ? speed * speed / normalizer : 0.0);
    Vec2 u;
    u[0] = float(2 * speed / denominator * gx);
    u[1] = float(2 * speed / denominator * gy);
    return u;
}

TEST(ESMDemonsFunction, ForceByGradientType)
{
    // Fixed gradient (2, 3), warped moving gradient (4, 6), speed 12 - 25 = -13; L = 0.5 and
    // unit spacing give the normaliser (1 + 1) * 0.25 / 2 = 0.25.
    struct Case
    {
        Function::GradientType type;
        double gx, gy;
    };
    // Symmetric adds the two gradients, (2 + 4, 3 + 6); the other types double a single one. The
    // two moving types agree here because the field is zero, so warping changes nothing.
    const Case cases[] = {{Function::Symmetric, 6, 9},
                          {Function::Fixed, 4, 6},
                          {Function::WarpedMoving, 8, 12},
                          {Function::MappedMoving, 8, 12}};
    for (const Case& c : cases) {
        EsmCase s(linearF, linearM);
        s.function->SetUseGradientType(c.type);
        const Vec2 got = s.at(3, 2);
        const Vec2 want = force(-13, c.gx, c.gy, 0.25);
        EXPECT_FLOAT_EQ(got[0], want[0]) << int(c.type);
        EXPECT_FLOAT_EQ(got[1], want[1]) << int(c.type);
    }
    EsmCase s(linearF, linearM);
    // The setter stands outside the try block: it has to accept the unknown value, and the error
    // must come from computing an update.
    s.function->SetUseGradientType(static_cast<Function::GradientType>(4));
    try {
        s.at(3, 2);
        FAIL() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("itk::ERROR: ESMDemonsRegistrationFunction("),
                  std::string::npos);
        EXPECT_NE(std::string(e.GetDescription()).find("Unknown gradient type"), std::string::npos);
    }
}

TEST(ESMDemonsFunction, PaddedPixelsAreNeitherMovedNorCounted)
{
    EsmCase s(linearF, linearM);
    // A shift of 50 on an image 7 pixels wide sends every pixel outside the moving image.
    Vec2 away;
    away[0] = 50.0f;
    away[1] = 0.0f;
    s.field->FillBuffer(away);
    void* global = s.function->GetGlobalDataPointer();
    EXPECT_EQ(s.at(3, 2, global).GetNorm(), 0.0f);
    // Even an unknown gradient type is not looked at on a padded pixel.
    s.function->SetUseGradientType(static_cast<Function::GradientType>(4));
    EXPECT_EQ(s.at(2, 2, global).GetNorm(), 0.0f);
    s.function->ReleaseGlobalDataPointer(global);
    // No pixel was counted, so there is nothing to average; both statistics then read the largest
    // double instead of 0 or NaN.
    EXPECT_EQ(s.function->GetMetric(), std::numeric_limits<double>::max());
    EXPECT_EQ(s.function->GetRMSChange(), std::numeric_limits<double>::max());
}

TEST(ESMDemonsFunction, IntensityThresholdAndStepBound)
{
    // Threshold 1: a difference of 0.5 gives no force but counts; exactly 1 gives a force.
    EsmCase below(linearF, [](double x, double y) { return linearF(x, y) + 0.5; });
    below.function->SetIntensityDifferenceThreshold(1.0);
    void* global = below.function->GetGlobalDataPointer();
    EXPECT_EQ(below.at(3, 2, global).GetNorm(), 0.0f);
    below.function->ReleaseGlobalDataPointer(global);
    // The one counted pixel gives 0.5² / 1 = 0.25. It enters the RMS change as well, with an
    // update of zero.
    EXPECT_DOUBLE_EQ(below.function->GetMetric(), 0.25);
    EXPECT_DOUBLE_EQ(below.function->GetRMSChange(), 0.0);
    EsmCase equal(linearF, [](double x, double y) { return linearF(x, y) + 1.0; });
    equal.function->SetIntensityDifferenceThreshold(1.0);
    EXPECT_GT(equal.at(3, 2).GetNorm(), 0.0f);

    // L = 0.5 bounds every update by 0.5 pixel; a large difference reaches the bound.
    EsmCase big(linearF, [](double x, double y) { return linearF(x, y) + 40.0 + 0.1 * x * y; });
    // The borders are included on purpose, as their gradients are one-sided. The slack of 1e-6
    // covers float rounding.
    for (long y = 0; y < 6; ++y)
        for (long x = 0; x < 7; ++x)
            EXPECT_LE(big.at(x, y).GetNorm(), 0.5f + 1e-6f) << x << "," << y;

    // L <= 0: the squared gradient alone; flat images give zero, not a failure.
    EsmCase flat([](double, double) { return 5.0; }, [](double, double) { return 9.0; });
    flat.function->SetMaximumUpdateStepLength(0.0);
    // Without the normaliser the denominator is the squared gradient, 0 here, so the function has
    // to return zero instead of dividing.
    EXPECT_EQ(flat.at(3, 2).GetNorm(), 0.0f);
    EsmCase noBound(linearF, linearM);
    noBound.function->SetMaximumUpdateStepLength(-1.0);
    // The denominator is 117 alone, which gives 2 · (-13) · 6 / 117 = -1.33 in x, well beyond what
    // the default bound allows.
    const Vec2 want = force(-13, 6, 9, -1.0);
    EXPECT_FLOAT_EQ(noBound.at(3, 2)[0], want[0]);
    // L > 0 keeps a flat pair's denominator positive.
    EsmCase flatBound([](double, double) { return 5.0; }, [](double, double) { return 9.0; });
    // The denominator is 4² / 0.25 = 64, so here the zero comes from the gradient and not from a
    // vanishing denominator.
    EXPECT_EQ(flatBound.at(3, 2).GetNorm(), 0.0f);
}

TEST(ESMDemonsFunction, OneSidedDifferencesAtBordersAndPadding)
{
    // Warped moving M = x^2: forward difference 1 at x = 0, backward 11 at x = 6, central 6 at 3.
    const auto quadratic = [](double x, double) { return x * x; };
    struct Case
    {
        long x;
        double g;
    };
    for (const Case& c : {Case {0, 1}, Case {6, 11}, Case {3, 6}}) {
        EsmCase s([](double, double) { return 100.0; }, quadratic);
        s.function->SetUseGradientType(Function::WarpedMoving);
        s.function->SetMaximumUpdateStepLength(0.0);
        const double speed = 100.0 - c.x * c.x;
        // With the squared gradient (2g)² as the whole denominator this reduces to speed / g: 100
        // at x = 0, 64 / 11 ≈ 5.82 at x = 6 and 91 / 6 ≈ 15.17 at x = 3. The y part is zero
        // because neither image varies with y.
        EXPECT_FLOAT_EQ(s.at(c.x, 2)[0], float(2 * speed / (4 * c.g * c.g) * 2 * c.g)) << c.x;
    }
    // A padded right neighbour: the backward difference (9 - 4) at x = 3.
    EsmCase s([](double, double) { return 100.0; }, quadratic);
    s.function->SetUseGradientType(Function::WarpedMoving);
    s.function->SetMaximumUpdateStepLength(0.0);
    Vec2 away;
    away[0] = 50.0f;
    away[1] = 0.0f;
    // Only this neighbour leaves the image. The pixel (3, 2) still maps onto itself, so its speed
    // stays 100 - 9 = 91 and the result is 91 / 5 = 18.2.
    s.field->SetPixel({{4, 2}}, away);
    EXPECT_FLOAT_EQ(s.at(3, 2)[0], float(2 * 91.0 / (4 * 25.0) * 10.0));
    // Both neighbours padded: no x gradient.
    s.field->SetPixel({{2, 2}}, away);
    // Writing pixels does not touch an ITK image's time stamp. at() has already run once on this
    // field, so without this call a filter that goes by time stamps would keep its earlier result.
    s.field->Modified();
    EXPECT_EQ(s.at(3, 2)[0], 0.0f);
}

TEST(ESMDemonsFunction, SinglePixelWideDimension)
{
    // With a height of 1 there is no neighbour above or below, so the y gradient has to be zero
    // while x works as usual.
    EsmCase s(linearF, linearM, 7, 1);
    const Vec2 got = s.at(3, 0);
    EXPECT_EQ(got[1], 0.0f);
    EXPECT_NE(got[0], 0.0f);
}

TEST(ESMDemonsFunction, MetricRmsAndPrintSelf)
{
    EsmCase s(linearF, linearM);
    void* global = s.function->GetGlobalDataPointer();
    // Both calls add to the same global block, whose sums must survive the InitializeIteration
    // inside the second at(). Releasing the block turns them into the metric and the RMS change.
    const Vec2 a = s.at(3, 2, global);
    const Vec2 b = s.at(1, 1, global);
    s.function->ReleaseGlobalDataPointer(global);
    const double speedB = linearF(1, 1) - linearM(1, 1);
    // The speeds are 12 - 25 = -13 and 5 - 11 = -6, so the metric is (169 + 36) / 2 = 102.5.
    EXPECT_DOUBLE_EQ(s.function->GetMetric(), (169 + speedB * speedB) / 2);
    EXPECT_NEAR(s.function->GetRMSChange(), std::sqrt((a.GetSquaredNorm() + b.GetSquaredNorm()) / 2), 1e-7);
    std::ostringstream os;
    s.function->Print(os);
    for (const char* line :
         {"MovingImageIterpolator: ", "FixedImageGradientCalculator: ", "MappedMovingImageGradientCalculator: ",
          "DenominatorThreshold: 1e-09", "NumberOfPixelsProcessed: 2"})
        EXPECT_NE(os.str().find(line), std::string::npos) << line;
    EXPECT_EQ(s.function->GetMaximumUpdateStepLength(), 0.5);
    EXPECT_STREQ(s.function->GetNameOfClass(), "ESMDemonsRegistrationFunction");
}

// Returns the text of an ITK exception, or a fixed phrase when nothing was thrown, so that a
// missing error fails the caller's text search and shows up in its message. Other exception types
// pass through.
std::string descriptionOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return "no exception";
}

TEST(FastSymmetricForcesDemons, OneIterationAddsTheFunctionsUpdate)
{
    const auto texture = [](double x, double y) { return 50 + 20 * std::sin(0.4 * x) * std::cos(0.3 * y); };
    Image2::Pointer fixed = qv::test::makeImage<float>(24, 20, texture);
    Image2::Pointer moving =
        qv::test::makeImage<float>(24, 20, [&](double x, double y) { return texture(x - 0.5, y + 0.3); });
    Fast::Pointer filter = Fast::New();
    filter->SetFixedImage(fixed);
    filter->SetMovingImage(moving);
    filter->SetNumberOfIterations(1);
    // With both smoothings off and a zero starting field, the output after one iteration is the
    // bare update and can be compared pixel by pixel.
    filter->SmoothDisplacementFieldOff();
    filter->SmoothUpdateFieldOff();
    filter->Update();

    // The reference function keeps its default settings, so this also requires the filter to leave
    // step bound and gradient type at the function's defaults.
    EsmCase reference([&](double x, double y) { return texture(x, y); },
                      [&](double x, double y) { return texture(x - 0.5, y + 0.3); }, 24, 20);
    double squared = 0;
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 24; ++x) {
            const Vec2 u = reference.at(x, y);
            squared += u.GetSquaredNorm();
            const Vec2 got = filter->GetOutput()->GetPixel({{x, y}});
            EXPECT_FLOAT_EQ(got[0], u[0]);
            EXPECT_FLOAT_EQ(got[1], u[1]);
        }
    // The divisor is all 24 · 20 pixels, so a pixel left out of the filter's count would show
    // here.
    EXPECT_NEAR(filter->GetRMSChange(), std::sqrt(squared / 480), 1e-6);
    EXPECT_GT(filter->GetMetric(), 0.0);
}

TEST(FastSymmetricForcesDemons, ForwardsSettingsAndRefusesForeignFunctions)
{
    Fast::Pointer filter = Fast::New();
    EXPECT_EQ(filter->GetMaximumUpdateStepLength(), 0.5);
    EXPECT_EQ(filter->GetUseGradientType(), Function::Symmetric);
    const itk::ModifiedTimeType before = filter->GetMTime();
    filter->SetMaximumUpdateStepLength(0.3);
    filter->SetUseGradientType(Function::Fixed);
    filter->SetIntensityDifferenceThreshold(0.02);
    // These settings are passed on to the difference function and not kept in the filter, so
    // changing them does not by itself mark the filter as modified.
    EXPECT_EQ(filter->GetMTime(), before);
    // Looks into the function itself, because the filter's getters alone would not show where the
    // values ended up.
    const Function* function = dynamic_cast<const Function*>(filter->GetDifferenceFunction().GetPointer());
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->GetMaximumUpdateStepLength(), 0.3);
    EXPECT_EQ(function->GetUseGradientType(), Function::Fixed);
    std::ostringstream os;
    filter->Print(os);
    EXPECT_NE(os.str().find("Intensity difference threshold: 0.02"), std::string::npos);
    EXPECT_STREQ(filter->GetNameOfClass(), "FastSymmetricForcesDemonsRegistrationFilter");

    // ITK's plain demons function is a valid difference function but not of the expected class, so
    // each cast in the filter has to fail with a message instead of using a null pointer. The
    // images are set so that Update gets as far as that cast.
    filter->SetDifferenceFunction(itk::DemonsRegistrationFunction<Image2, Image2, Field2>::New());
    filter->SetFixedImage(qv::test::makeImage<float>(8, 8, linearF));
    filter->SetMovingImage(qv::test::makeImage<float>(8, 8, linearM));
    // The texts differ from accessor to accessor, so each call is paired with its own.
    const std::pair<std::function<void()>, const char*> calls[] = {
        {[&] { filter->Update(); }, "FiniteDifferenceFunction not of type DemonsRegistrationFunctionType"},
        {[&] { filter->GetMetric(); },
         "Could not cast difference function to FastSymmetricForcesDemonsRegistrationFunction"},
        {[&] { filter->GetRMSChange(); },
         "Could not cast difference function to FastSymmetricForcesDemonsRegistrationFunction"},
        {[&] { filter->GetMaximumUpdateStepLength(); },
         "Could not cast difference function to DemonsRegistrationFunction"},
        {[&] { filter->SetUseGradientType(Function::Fixed); },
         "Could not cast difference function to SymmetricDemonsRegistrationFunction"},
    };
    for (const auto& c : calls) {
        const std::string text = descriptionOf(c.first);
        EXPECT_NE(text.find(c.second), std::string::npos) << text;
        EXPECT_NE(text.find("itk::ERROR: FastSymmetricForcesDemonsRegistrationFilter("), std::string::npos) << text;
    }
}

// A textured 96 x 96 pair related by a known smooth warp of up to 1.5 px, and the mean square
// difference of the fixed image and the moving image warped by a field, away from the borders.
struct WarpedPair
{
    Image2::Pointer fixed, moving;
    WarpedPair()
    {
        const auto texture = [](double x, double y) {
            return 100 + 40 * std::sin(0.35 * x) * std::cos(0.27 * y) + 25 * std::sin(0.13 * x + 0.09 * y);
        };
        const auto warpX = [](double, double y) { return 1.5 * std::sin(y / 14.0); };
        const auto warpY = [](double x, double) { return 1.2 * std::cos(x / 17.0); };
        fixed = qv::test::makeImage<float>(96, 96, texture);
        // The moving image is built so that moving(x + w(x)) = fixed(x). For each pixel q this
        // needs the x with x + w(x) = q, and the field a registration should find is then w
        // itself.
        moving = qv::test::makeImage<float>(96, 96, [&](double qx, double qy) {
            double x = qx, y = qy;
            // Solves x = q - w(x) by repeated insertion. The slopes of the warp are at most 1.5 /
            // 14 ≈ 0.107 and 1.2 / 17 ≈ 0.071, so two rounds shrink the error to less than a
            // hundredth and eight leave under 1e-8 pixel.
            for (int k = 0; k < 8; ++k) {
                const double nx = qx - warpX(x, y), ny = qy - warpY(x, y);
                x = nx;
                y = ny;
            }
            return texture(x, y);
        });
    }
    double meanSquare(const Field2* field) const
    {
        auto warper = itk::WarpImageFilter<Image2, Image2, Field2>::New();
        warper->SetInput(moving);
        warper->SetDisplacementField(field);
        warper->SetOutputParametersFromImage(fixed);
        warper->Update();
        double sum = 0;
        // Leaves out 8 pixels on each side, so samples that the warp of up to 1.5 pixels takes
        // outside the image do not enter the mean.
        for (long y = 8; y < 88; ++y)
            for (long x = 8; x < 88; ++x)
                sum += std::pow(fixed->GetPixel({{x, y}}) - warper->GetOutput()->GetPixel({{x, y}}), 2);
        return sum / (80 * 80);
    }
    double before() const
    {
        // Goes through the same warper with a zero field, so the figures before and after differ
        // in the field alone.
        const Field2::Pointer zero = qv::test::allocateImage<Field2>(96, 96);
        zero->FillBuffer(Vec2(0.0f));
        return meanSquare(zero);
    }
    // A template on the filter type, so both implementations get the same images, iterations and
    // smoothing and their results can be compared directly.
    template <class TFilter>
    double after() const
    {
        typename TFilter::Pointer filter = TFilter::New();
        filter->SetFixedImage(fixed);
        filter->SetMovingImage(moving);
        filter->SetNumberOfIterations(30);
        filter->SetStandardDeviations(1.5);
        filter->Update();
        return meanSquare(filter->GetOutput());
    }
};

TEST(FastSymmetricForcesDemons, RecoversAKnownWarpLikeItksFilter)
{
    const WarpedPair pair;
    const double before = pair.before();
    const double ours = pair.after<Fast>();
    const double theirs = pair.after<itk::FastSymmetricForcesDemonsRegistrationFilter<Image2, Image2, Field2>>();
    // Puts the figures into the test report, where a slow loss of quality can be seen while the
    // limits below still hold.
    RecordProperty("mean_square_before", std::to_string(before));
    RecordProperty("mean_square_ours", std::to_string(ours));
    RecordProperty("mean_square_itk", std::to_string(theirs));
    EXPECT_LT(ours, 0.1 * before) << "before " << before << " after " << ours;
    // The factor 3 compares with ITK's result; the added 1 % of the starting error leaves room
    // when that result is close to zero.
    EXPECT_LT(ours, 3 * theirs + 0.01 * before) << "ours " << ours << " ITK " << theirs;
}

typedef qvitk::DiffeomorphicDemonsRegistrationFilter<Image2, Image2, Field2> Diffeo;

// The ESM function with another time step.
class SteppedFunction : public Function
{
public:
    typedef SteppedFunction Self;
    typedef itk::SmartPointer<Self> Pointer;
    // ITK objects are reference counted and handed to the filter through smart pointers, so this
    // class needs its own New().
    itkNewMacro(Self);
    // Public, so that a test can set it after New(), which takes no arguments.
    double step = 1.0;
    TimeStepType ComputeGlobalTimeStep(void*) const override { return step; }
};

// Being at namespace scope, this can be used inside lambdas that capture nothing, as the ones
// below do.
const auto diffeoTexture = [](double x, double y) { return 50 + 20 * std::sin(0.4 * x) * std::cos(0.3 * y); };

// One diffeomorphic iteration from the zero field, smoothing off.
Field2::Pointer oneIteration(const std::function<void(Diffeo*)>& configure)
{
    Diffeo::Pointer filter = Diffeo::New();
    filter->SetFixedImage(qv::test::makeImage<float>(24, 20, diffeoTexture));
    filter->SetMovingImage(
        qv::test::makeImage<float>(24, 20, [](double x, double y) { return diffeoTexture(x - 0.5, y + 0.3); }));
    filter->SetNumberOfIterations(1);
    filter->SmoothDisplacementFieldOff();
    filter->SmoothUpdateFieldOff();
    // Runs after the shared settings and before the update, so a test can override any of them,
    // even replace the difference function.
    configure(filter);
    filter->Update();
    Field2::Pointer out = filter->GetOutput();
    // Cuts the image loose from the filter, which is destroyed on return.
    out->DisconnectPipeline();
    return out;
}

// The function's update field on the same pair from the zero field, exponentiated with
// `squarings` squarings (automatic when negative).
Field2::Pointer expectedExponential(double maximumStep, int squarings)
{
    EsmCase reference(
        diffeoTexture, [](double x, double y) { return diffeoTexture(x - 0.5, y + 0.3); }, 24, 20);
    reference.function->SetMaximumUpdateStepLength(maximumStep);
    // Composing the zero field with the exponential leaves the exponential itself, so a single
    // iteration can be checked without a composition step here.
    Field2::Pointer u = qv::test::allocateImage<Field2>(24, 20);
    for (long y = 0; y < 20; ++y)
        for (long x = 0; x < 24; ++x)
            u->SetPixel({{x, y}}, reference.at(x, y));
    auto exp = itk::ExponentialDeformationFieldImageFilter<Field2, Field2>::New();
    exp->SetInput(u);
    if (squarings >= 0) {
        // With the automatic choice off, the maximum is the exact number of squarings; with it on,
        // it is merely an upper limit.
        exp->AutomaticNumberOfIterationsOff();
        exp->SetMaximumNumberOfIterations(unsigned(squarings));
    } else
        exp->SetMaximumNumberOfIterations(2000);
    exp->Update();
    return exp->GetOutput();
}

// Compares by buffer position, so both fields need the same size. The measure is the longest
// difference vector, not an average that could hide one bad pixel.
void expectFieldsNear(const Field2* a, const Field2* b, double tolerance, const std::string& what)
{
    double worst = 0;
    for (std::size_t p = 0; p < a->GetBufferedRegion().GetNumberOfPixels(); ++p)
        worst = std::max(worst, double((a->GetBufferPointer()[p] - b->GetBufferPointer()[p]).GetNorm()));
    EXPECT_LE(worst, tolerance) << what;
}

TEST(DiffeomorphicDemons, SquaringsFollowTheStepLength)
{
    // An ordinary run with the normal time step must print nothing.
    testing::internal::CaptureStdout();
    const Field2::Pointer byDefault = oneIteration([](Diffeo*) {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // In the cases with a fixed count n, the step length divided by 2 to the power n is 0.25
    // pixel: 0.5 / 2 here, 2 / 8 below and 0.25 / 1 in the last check.
    expectFieldsNear(byDefault, expectedExponential(0.5, 1), 1e-6, "default: one squaring");
    expectFieldsNear(oneIteration([](Diffeo* f) { f->SetMaximumUpdateStepLength(2.0); }), expectedExponential(2.0, 3),
                     1e-6, "L = 2: three squarings");
    // A length of 0 sets no bound from which a count could follow, so the exponential filter has
    // to choose it.
    expectFieldsNear(oneIteration([](Diffeo* f) { f->SetMaximumUpdateStepLength(0.0); }), expectedExponential(0.0, -1),
                     1e-6, "L = 0: automatic");
    // L = 0.25 gives no squaring: the same as first order.
    expectFieldsNear(oneIteration([](Diffeo* f) { f->SetMaximumUpdateStepLength(0.25); }), oneIteration([](Diffeo* f) {
                         f->SetMaximumUpdateStepLength(0.25);
                         f->UseFirstOrderExpOn();
                     }),
                     1e-7, "first order against L = 0.25");
}

TEST(DiffeomorphicDemons, TimeStepScalesTheUpdate)
{
    // To first order the result is the update times the step, so a plain factor is the right
    // expectation. Squarings would make it nonlinear in the update.
    const Field2::Pointer unit = oneIteration([](Diffeo* f) { f->UseFirstOrderExpOn(); });
    struct Case
    {
        double step;
        const char* printed;
        double scale;
    };
    // A step of 1.00005 has to count as 1: no message and no scaling. The float comparison is
    // tight enough to notice a factor of 1.00005.
    for (const Case& c : {Case {1.00005, "", 1.0}, Case {0.5, "Using timestep: 0.5\n", 0.5}}) {
        testing::internal::CaptureStdout();
        const Field2::Pointer got = oneIteration([&](Diffeo* f) {
            SteppedFunction::Pointer function = SteppedFunction::New();
            function->step = c.step;
            f->SetDifferenceFunction(function);
            f->UseFirstOrderExpOn();
        });
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        for (std::size_t p = 0; p < 480; ++p)
            for (unsigned i = 0; i < 2; ++i)
                EXPECT_FLOAT_EQ(got->GetBufferPointer()[p][i], float(c.scale * unit->GetBufferPointer()[p][i]));
    }
}

TEST(DiffeomorphicDemons, ZeroUpdateKeepsTheField)
{
    // A threshold above every intensity difference makes the update field zero.
    Diffeo::Pointer filter = Diffeo::New();
    filter->SetFixedImage(qv::test::makeImage<float>(24, 20, diffeoTexture));
    filter->SetMovingImage(
        qv::test::makeImage<float>(24, 20, [](double x, double y) { return diffeoTexture(x - 0.5, y + 0.3); }));
    // The texture stays between 30 and 70, so no difference exceeds 40.
    filter->SetIntensityDifferenceThreshold(1e9);
    Field2::Pointer initial = qv::test::allocateImage<Field2>(24, 20);
    for (std::size_t p = 0; p < 480; ++p) {
        // p % 24 is the column and p / 24 the row, which gives shifts of up to 0.23 and 0.38
        // pixel. A start from zero instead of this field would fail the comparison.
        initial->GetBufferPointer()[p][0] = 0.01f * float(p % 24);
        initial->GetBufferPointer()[p][1] = -0.02f * float(p / 24);
    }
    filter->SetInitialDisplacementField(initial);
    filter->SetNumberOfIterations(2);
    // Smoothing the displacement field would alter it even without an update. Smoothing the update
    // needs no switch, since a blurred zero field is still zero.
    filter->SmoothDisplacementFieldOff();
    filter->Update();
    expectFieldsNear(filter->GetOutput(), initial, 1e-6, "zero update");
    EXPECT_EQ(filter->GetRMSChange(), 0.0);
}

TEST(DiffeomorphicDemons, ForwardingAndRefusals)
{
    Diffeo::Pointer filter = Diffeo::New();
    EXPECT_EQ(filter->GetMaximumUpdateStepLength(), 0.5);
    EXPECT_FALSE(filter->GetUseFirstOrderExp());
    const itk::ModifiedTimeType before = filter->GetMTime();
    // This flag belongs to the filter itself, unlike the step length: the same value leaves the
    // time stamp alone, a new one moves it.
    filter->SetUseFirstOrderExp(false);
    EXPECT_EQ(filter->GetMTime(), before);
    filter->UseFirstOrderExpOn();
    EXPECT_GT(filter->GetMTime(), before);
    EXPECT_STREQ(filter->GetNameOfClass(), "DiffeomorphicDemonsRegistrationFilter");
    filter->SetDifferenceFunction(itk::DemonsRegistrationFunction<Image2, Image2, Field2>::New());
    filter->SetFixedImage(qv::test::makeImage<float>(8, 8, linearF));
    filter->SetMovingImage(qv::test::makeImage<float>(8, 8, linearM));
    EXPECT_NE(descriptionOf([&] {
                  filter->Update();
              }).find("FiniteDifferenceFunction not of type DemonsRegistrationFunctionType"),
              std::string::npos);
    EXPECT_NE(descriptionOf([&] {
                  filter->GetMetric();
              }).find("Could not cast difference function to DiffeomorphicDemonsRegistrationFunction"),
              std::string::npos);
    // The setter has to fail at once, because the value would otherwise be lost without a function
    // to hold it.
    EXPECT_NE(descriptionOf([&] {
                  filter->SetMaximumUpdateStepLength(1.0);
              }).find("Could not cast difference function to SymmetricDemonsRegistrationFunction"),
              std::string::npos);
}

TEST(DiffeomorphicDemons, RecoversAKnownWarpLikeItksFilter)
{
    const WarpedPair pair;
    const double before = pair.before();
    // Uses the same warped pair and limits as the additive filter's test, so the two update rules
    // are held to one standard.
    const double ours = pair.after<Diffeo>();
    const double theirs = pair.after<itk::DiffeomorphicDemonsRegistrationFilter<Image2, Image2, Field2>>();
    RecordProperty("mean_square_before", std::to_string(before));
    RecordProperty("mean_square_ours", std::to_string(ours));
    RecordProperty("mean_square_itk", std::to_string(theirs));
    EXPECT_LT(ours, 0.1 * before) << "before " << before << " after " << ours;
    EXPECT_LT(ours, 3 * theirs + 0.01 * before) << "ours " << ours << " ITK " << theirs;
}

} // namespace esmtest
