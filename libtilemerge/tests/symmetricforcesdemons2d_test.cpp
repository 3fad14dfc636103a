// The 2-D symmetric-forces demons function: one evaluation per routine against values worked
// out here, borders, samples outside the moving image, thresholds, routine choice, statistics.

#include <libtilemerge/itkSymmetricForcesDemons2DRegistrationFunction.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace sfd2dtest {

typedef itk::Image<float, 2u> FloatImage;
typedef itk::Vector<double, 2u> Vec;
typedef itk::Image<Vec, 2u> Field;
typedef itk::SymmetricForcesDemons2DRegistrationFunction<FloatImage, FloatImage, Field> Function;

// Fixed 7 x 6, F = 2x + 3y; the moving image holds F + 1 on the same grid, so d = -1, the
// fixed and moving central differences are 4 and 6 each, and a zero field gives
// G = (8, 12) in raw differences.
struct Pair
{
    FloatImage::Pointer fixed;
    FloatImage::Pointer moving;
    Field::Pointer field;
    Function::Pointer function;
};

Pair makePair(double sx = 1.0, double sy = 1.0, bool inPixel = true)
{
    Pair p;
    p.fixed = qv::test::makeImage<float>(7, 6, [](double x, double y) { return 2 * x + 3 * y; });
    p.moving = qv::test::makeImage<float>(7, 6, [](double x, double y) { return 2 * x + 3 * y + 1; });
    FloatImage::SpacingType spacing;
    spacing[0] = sx;
    spacing[1] = sy;
    p.fixed->SetSpacing(spacing);
    p.moving->SetSpacing(spacing);
    p.field = qv::test::allocateImage<Field>(7, 6);
    p.field->FillBuffer(Vec(0.0));
    p.function = Function::New();
    p.function->SetFixedImage(p.fixed);
    p.function->SetMovingImage(p.moving);
    p.function->SetDisplacementField(p.field);
    p.function->SetDeformationFieldInPixel(inPixel);
    return p;
}

Vec evaluate(Pair& p, long x, long y, void* global = nullptr)
{
    p.function->InitializeIteration();
    Function::RadiusType radius;
    radius.Fill(0);
    Function::NeighborhoodType it(radius, p.field, p.field->GetBufferedRegion());
    it.SetLocation({{x, y}});
    return p.function->ComputeUpdate(it, global);
}

void expectVec(const Vec& got, double x, double y, const std::string& what)
{
    EXPECT_NEAR(got[0], x, 1e-12) << what;
    EXPECT_NEAR(got[1], y, 1e-12) << what;
}

TEST(SymmetricForcesDemons2D, InteriorPixelEachRoutine)
{
    // Square unit pixels, L = 1: isotropic routine, normaliser 1 / (0.5 * 2) * 4 = 4,
    // D = 64 + 144 + 4 = 212, update = (8, 12) * 4 * -1 / 212.
    Pair iso = makePair();
    expectVec(evaluate(iso, 3, 2), -32.0 / 212, -48.0 / 212, "isotropic");
    // Physical units, unit spacing: G = (4, 6), D = 16 + 36 + 1, update = G * 2 * -1 / 53.
    Pair physical = makePair(1.0, 1.0, false);
    expectVec(evaluate(physical, 3, 2), -8.0 / 53, -12.0 / 53, "physical");
    // Physical units, spacing 2: G = (2, 3), normaliser 1 / (0.5 * 8) = 0.25, D = 13.25.
    Pair physical2 = makePair(2.0, 2.0, false);
    expectVec(evaluate(physical2, 3, 2), -4.0 / 13.25, -6.0 / 13.25, "physical, spacing 2");
    // Pixel units, spacing 1 x 2: anisotropic routine; G = (4, 3), normaliser 1 / 2.5,
    // D = 25 + 0.4, update = (4 * 2 / 1, 3 * 2 / 2) * -1 / 25.4.
    Pair aniso = makePair(1.0, 2.0, true);
    expectVec(evaluate(aniso, 3, 2), -8.0 / 25.4, -3.0 / 25.4, "anisotropic");
}

TEST(SymmetricForcesDemons2D, BordersHaveNoDifferenceAcrossThem)
{
    // On the last column or row the moving image has no sample either (its floor must stay
    // below size - 1), so M0 = 0 and d = F0 there.
    struct Case
    {
        long x, y;
        double gx, gy; // raw differences left after the border rule
        double d;
    };
    const Case cases[] = {{0, 2, 0, 12, -1}, {6, 2, 0, 6, 18}, {3, 0, 8, 0, -1}, {3, 5, 4, 0, 21}, {0, 0, 0, 0, -1}};
    for (const Case& c : cases) {
        Pair p = makePair();
        const double denominator = c.gx * c.gx + c.gy * c.gy + 4.0 * c.d * c.d;
        expectVec(evaluate(p, c.x, c.y), 4.0 * c.d * c.gx / denominator, 4.0 * c.d * c.gy / denominator,
                  "pixel " + std::to_string(c.x) + "," + std::to_string(c.y));
    }
}

TEST(SymmetricForcesDemons2D, WarpedPositionOutsideMovingImageUsesZero)
{
    // A field of (+10, 0) everywhere puts every moving sample outside: M0 = 0, d = F0 = 12,
    // and only the fixed differences (4, 6) remain.
    Pair p = makePair();
    Vec shift;
    shift[0] = 10.0;
    shift[1] = 0.0;
    p.field->FillBuffer(shift);
    const double d = 2 * 3 + 3 * 2;
    const double denominator = 16 + 36 + 4 * d * d;
    expectVec(evaluate(p, 3, 2), 4 * d * 4 / denominator, 4 * d * 6 / denominator, "outside");
    // Column Wm - 1 cannot be sampled (the floor must stay below Wm - 1): with (+3, 0), M0 and
    // both y samples fall on x = 6; of the x samples only x = 5 exists (17), so dx = 4 - 17.
    Vec toEdge;
    toEdge[0] = 3.0;
    toEdge[1] = 0.0;
    p.field->FillBuffer(toEdge);
    const double denominatorEdge = 169 + 36 + 4 * d * d;
    expectVec(evaluate(p, 3, 2), 4 * d * -13 / denominatorEdge, 4 * d * 6 / denominatorEdge, "last column");
}

TEST(SymmetricForcesDemons2D, ThresholdsGiveZeroUpdatesThatStillCount)
{
    // |d| below 0.001: moving = fixed + 0.0005.
    Pair small = makePair();
    small.moving = qv::test::makeImage<float>(7, 6, [](double x, double y) { return 2 * x + 3 * y + 0.0005; });
    small.function->SetMovingImage(small.moving);
    void* global = small.function->GetGlobalDataPointer();
    expectVec(evaluate(small, 3, 2, global), 0, 0, "below intensity threshold");
    small.function->ReleaseGlobalDataPointer(global);
    EXPECT_EQ(small.function->GetRMSChange(), 0.0);
    const double d = double(float(2 * 3 + 3 * 2 + 0.0005)) - 12.0;
    EXPECT_NEAR(small.function->GetMetric(), d * d, 1e-15);

    // Flat images and L = 0: D = 0 < 1e-9.
    Pair flat = makePair();
    flat.fixed = qv::test::makeImage<float>(7, 6, [](double, double) { return 5.0; });
    flat.moving = qv::test::makeImage<float>(7, 6, [](double, double) { return 7.0; });
    flat.function->SetFixedImage(flat.fixed);
    flat.function->SetMovingImage(flat.moving);
    flat.function->SetMaximumUpdateStepLength(0.0);
    global = flat.function->GetGlobalDataPointer();
    expectVec(evaluate(flat, 3, 2, global), 0, 0, "flat");
    flat.function->ReleaseGlobalDataPointer(global);
    EXPECT_DOUBLE_EQ(flat.function->GetMetric(), 4.0);
    EXPECT_EQ(flat.function->GetRMSChange(), 0.0);
}

TEST(SymmetricForcesDemons2D, NonPositiveStepLengthLeavesGradientAlone)
{
    for (const double length : {0.0, -1.0}) {
        Pair p = makePair();
        p.function->SetMaximumUpdateStepLength(length);
        expectVec(evaluate(p, 3, 2), -32.0 / 208, -48.0 / 208, "L = " + std::to_string(length));
    }
}

TEST(SymmetricForcesDemons2D, NearSquarePixelsPickIsotropicRoutine)
{
    // Spacing 1 x 1.05 (relative difference 0.05): raw differences (8, 12), normaliser
    // 4 * 1 / (0.5 * (1 + 1.1025)); 1 x 1.2: the anisotropic formula.
    {
        Pair p = makePair(1.0, 1.05);
        const double n = 4.0 / (0.5 * (1.0 + 1.05 * 1.05));
        const double denominator = 64 + 144 + n;
        expectVec(evaluate(p, 3, 2), -32.0 / denominator, -48.0 / denominator, "1 x 1.05");
    }
    {
        Pair p = makePair(1.0, 1.2);
        const double gx = 4.0, gy = 12 * 0.5 / 1.2;
        const double denominator = gx * gx + gy * gy + 1.0 / (0.5 * (1.0 + 1.44));
        expectVec(evaluate(p, 3, 2), -gx * 2 / denominator, -gy * 2 / 1.2 / denominator, "1 x 1.2");
    }
}

TEST(SymmetricForcesDemons2D, MovingImageWithAnotherOrigin)
{
    // The moving image is a larger canvas whose pixel (i, j) lies at fixed (i - 2, j - 1).
    Pair p = makePair();
    p.moving = qv::test::makeImage<float>(12, 9, [](double x, double y) { return 2 * (x - 2) + 3 * (y - 1) + 1; });
    FloatImage::PointType origin;
    origin[0] = -2.0;
    origin[1] = -1.0;
    p.moving->SetOrigin(origin);
    p.function->SetMovingImage(p.moving);
    // Borders of the fixed image now have moving samples beyond them, but the rule still drops them.
    expectVec(evaluate(p, 3, 2), -32.0 / 212, -48.0 / 212, "interior");
    expectVec(evaluate(p, 0, 2), 0.0, -48.0 / (144 + 4), "first column");
}

TEST(SymmetricForcesDemons2D, MetricAndRmsChange)
{
    Pair p = makePair();
    EXPECT_EQ(p.function->GetMetric(), std::numeric_limits<double>::max());
    EXPECT_EQ(p.function->GetRMSChange(), std::numeric_limits<double>::max());
    void* global = p.function->GetGlobalDataPointer();
    const Vec a = evaluate(p, 3, 2, global);
    const Vec b = evaluate(p, 0, 0, global); // zero update, d = -1, counted
    p.function->ReleaseGlobalDataPointer(global);
    EXPECT_DOUBLE_EQ(p.function->GetMetric(), 1.0);
    EXPECT_DOUBLE_EQ(p.function->GetRMSChange(), std::sqrt((a.GetSquaredNorm() + b.GetSquaredNorm()) / 2));
    // A new iteration restarts the sums.
    p.function->InitializeIteration();
    global = p.function->GetGlobalDataPointer();
    p.function->ReleaseGlobalDataPointer(global);
    EXPECT_DOUBLE_EQ(p.function->GetMetric(), 1.0);
}

TEST(SymmetricForcesDemons2D, ErrorAndPrintSelf)
{
    Function::Pointer function = Function::New();
    try {
        function->InitializeIteration();
        FAIL() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_NE(std::string(e.GetDescription()).find("itk::ERROR: SymmetricForcesDemons2DRegistrationFunction("),
                  std::string::npos);
        EXPECT_NE(std::string(e.GetDescription()).find("MovingImage, FixedImage and/or Interpolator not set"),
                  std::string::npos);
    }
    EXPECT_STREQ(function->GetNameOfClass(), "SymmetricForcesDemons2DRegistrationFunction");
    std::ostringstream os;
    function->Print(os);
    for (const char* line : {"DenominatorThreshold: 1e-09", "IntensityDifferenceThreshold: 0.001",
                             "NumberOfPixelsProcessed: 0", "SumOfSquaredChange: 0", "MovingImage: "})
        EXPECT_NE(os.str().find(line), std::string::npos) << line;
    EXPECT_EQ(os.str().find("Energy"), std::string::npos);
}

} // namespace sfd2dtest
