/*
 * Tests a spline transform fitted to pairs of source and target landmarks. fit() sets landmarks,
 * factorization and stiffness and then calls ComputeTransform, which solves for the coefficients
 * that TransformPoint uses afterwards. For n landmarks the coefficient matrix has n kernel rows
 * followed by three affine rows (x, y, translation), with one column per output coordinate.
 * Further tests cover the inverse, the flat parameter array, and refused systems, which must leave
 * the previous fit usable.
 */
#include <libitkextras/itkTpsTransform.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {
// Own names: the test program compiles its files as one unit.
namespace tpstransform {

using Tps = itk::TpsTransform<double, itk::TpsKernel, 2u, 2u>;
using Points = Tps::PointSetType;
using P = Tps::PointType;

P pt(double x, double y)
{
    P p;
    p[0] = x;
    p[1] = y;
    return p;
}

// The position in the vector becomes the point id, and source and target are paired by that id, so
// both lists must be in the same order.
Points::Pointer landmarks(const std::vector<P>& v)
{
    Points::Pointer c = Points::New();
    for (unsigned int i = 0; i < v.size(); ++i)
        c->InsertElement(i, v[i]);
    return c;
}

// Expects ids 0 to Size() - 1 without gaps, as landmarks() creates them.
Points::Pointer moved(const Points* from, double dx, double dy)
{
    std::vector<P> v;
    for (unsigned int i = 0; i < from->Size(); ++i)
        v.push_back(pt(from->ElementAt(i)[0] + dx, from->ElementAt(i)[1] + dy));
    return landmarks(v);
}

// The setters must come before ComputeTransform. With the default stiffness of 0 the fit passes
// through the landmarks.
Tps::Pointer fit(const Points::Pointer& src, const Points::Pointer& dst, Tps::FactorizationType f = Tps::Qr,
                 double stiffness = 0.0)
{
    Tps::Pointer t = Tps::New();
    t->SetSourceLandmarks(src);
    t->SetTargetLandmarks(dst);
    t->SetFactorization(f);
    t->SetStiffness(stiffness);
    t->ComputeTransform();
    return t;
}

// Covers points on landmarks of the square, where the kernel argument is zero, as well as points
// between them and far outside.
const std::vector<P> probes = {pt(0, 0), pt(5, 5), pt(-7.5, 3), pt(12, -4), pt(100, 250), pt(10, 10)};
const std::vector<P> square = {pt(0, 0), pt(10, 0), pt(0, 10), pt(10, 10)};
// Not an affine image of `scattered`: the kernel part carries the bend.
const std::vector<P> scattered = {pt(0, 0), pt(40, 3), pt(5, 38), pt(42, 41), pt(20, 22), pt(31, 12)};
const std::vector<P> bent = {pt(1, 0), pt(41, 4), pt(4, 39), pt(40, 43), pt(23, 21), pt(30, 14)};

TEST(TpsTransform, SquareOntoItselfIsTheIdentity)
{
    // Both solvers have to give the same mapping, so most fits in these tests are checked with
    // each.
    for (auto f : {Tps::Qr, Tps::Svd}) {
        const auto src = landmarks(square);
        const auto t = fit(src, src, f);
        for (const P& p : probes) {
            const P q = t->TransformPoint(p);
            EXPECT_NEAR(q[0], p[0], 1e-9) << f;
            EXPECT_NEAR(q[1], p[1], 1e-9) << f;
        }
    }
}

TEST(TpsTransform, TranslatedLandmarksTranslateEveryPoint)
{
    for (const auto& src : {square, scattered}) {
        for (auto f : {Tps::Qr, Tps::Svd}) {
            const auto s = landmarks(src);
            const auto t = fit(s, moved(s, 3, -2), f);
            for (const P& p : probes) {
                const P q = t->TransformPoint(p);
                EXPECT_NEAR(q[0], p[0] + 3, 1e-9);
                EXPECT_NEAR(q[1], p[1] - 2, 1e-9);
            }
            // A pure shift is affine, so the kernel rows must vanish and the shift must sit in the
            // last row: row 6 for the 4 points of square, row 8 for the 6 of scattered.
            const vnl_matrix<double>& c = t->GetCoefficients();
            for (unsigned int i = 0; i < s->Size(); ++i) {
                EXPECT_NEAR(c(i, 0), 0.0, 1e-12);
                EXPECT_NEAR(c(i, 1), 0.0, 1e-12);
            }
            EXPECT_NEAR(c(s->Size() + 2, 0), 3.0, 1e-9);
            EXPECT_NEAR(c(s->Size() + 2, 1), -2.0, 1e-9);
        }
    }
}

TEST(TpsTransform, InterpolatesTheLandmarksAtStiffnessZeroAndSmoothsAbove)
{
    const auto src = landmarks(scattered);
    const auto dst = landmarks(bent);
    const auto qr = fit(src, dst, Tps::Qr);
    const auto svd = fit(src, dst, Tps::Svd);
    for (unsigned int i = 0; i < scattered.size(); ++i) {
        EXPECT_NEAR(qr->TransformPoint(scattered[i])[0], bent[i][0], 1e-9);
        EXPECT_NEAR(qr->TransformPoint(scattered[i])[1], bent[i][1], 1e-9);
    }
    for (const P& p : probes) {
        EXPECT_NEAR(qr->TransformPoint(p)[0], svd->TransformPoint(p)[0], 1e-8);
        EXPECT_NEAR(qr->TransformPoint(p)[1], svd->TransformPoint(p)[1], 1e-8);
    }
    const auto smooth = fit(src, dst, Tps::Qr, 1e-4);
    // Above zero stiffness the fit may miss its landmarks. It is enough that one of them is off by
    // more than 1e-3 in x, hence the maximum.
    double worst = 0.0;
    for (unsigned int i = 0; i < scattered.size(); ++i)
        worst = std::max(worst, std::abs(smooth->TransformPoint(scattered[i])[0] - bent[i][0]));
    EXPECT_GT(worst, 1e-3);
}

// Block-matching sized fits, at pixel and at very different coordinate scales, stay accepted.
TEST(TpsTransform, RegularGridsOfManyLandmarksAreSolved)
{
    for (double scale : {1e-3, 1.0, 100.0}) {
        std::vector<P> src, dst;
        for (int i = 0; i < 14; ++i)
            for (int j = 0; j < 14; ++j) {
                // Before scaling, the 14 x 14 grid runs from 16 to 432 in steps of 32. The
                // displacement is scaled along with it, so the three fits are the same problem in
                // different units and the tolerance below scales too.
                const double x = (16 + 32 * i) * scale, y = (16 + 32 * j) * scale;
                src.push_back(pt(x, y));
                dst.push_back(pt(x + 2 * scale * std::sin(0.3 * i + j), y - 1.5 * scale * std::cos(0.2 * j * i)));
            }
        for (auto f : {Tps::Qr, Tps::Svd}) {
            const auto t = fit(landmarks(src), landmarks(dst), f);
            // Checks a sample of the 196 landmarks. A step of 13 in rows of 14 moves back one
            // column per row (0, 13, 26 = row 1 column 12, ...), so the sample cuts across the
            // grid.
            for (unsigned int k = 0; k < src.size(); k += 13) {
                EXPECT_NEAR(t->TransformPoint(src[k])[0], dst[k][0], 1e-6 * scale) << scale;
                EXPECT_NEAR(t->TransformPoint(src[k])[1], dst[k][1], 1e-6 * scale) << scale;
            }
        }
    }
}

TEST(TpsTransform, KernelIsZeroOnCoincidentPoints)
{
    // The kernel is v * log(v). At v = 0 that would be 0 times minus infinity, which is NaN and
    // would spoil any sum it enters, so tiny arguments must give exactly 0.
    EXPECT_EQ(itk::TpsKernel::Evaluate(0.0), 0.0);
    EXPECT_EQ(itk::TpsKernel::Evaluate(0.9e-15), 0.0);
    EXPECT_DOUBLE_EQ(itk::TpsKernel::Evaluate(std::exp(1.0)), std::exp(1.0));
    EXPECT_DOUBLE_EQ(itk::TpsKernel::Evaluate(4.0), 4.0 * std::log(4.0));
}

TEST(TpsTransform, StiffnessIsClampedAndUnchangedValuesDoNotModify)
{
    Tps::Pointer t = Tps::New();
    t->SetStiffness(-1.0);
    // Negative values are raised to 0 and infinity is lowered to the largest finite double, so the
    // stored stiffness stays finite for these inputs.
    EXPECT_EQ(t->GetStiffness(), 0.0);
    t->SetStiffness(std::numeric_limits<double>::infinity());
    EXPECT_EQ(t->GetStiffness(), std::numeric_limits<double>::max());
    t->SetStiffness(2.5);
    // An unchanged modification time means that setting the same value again does not make a
    // pipeline see the object as changed.
    const auto before = t->GetMTime();
    t->SetStiffness(2.5);
    EXPECT_EQ(t->GetMTime(), before);
}

TEST(TpsTransform, InverseSwapsTheLandmarks)
{
    const auto src = landmarks(scattered);
    const auto dst = landmarks(bent);
    const auto t = fit(src, dst);
    EXPECT_FALSE(t->GetInverse(nullptr));

    Tps::Pointer inv = Tps::New();
    // Set to something other than the default to show that GetInverse keeps the receiver's own
    // choice of solver.
    inv->SetFactorization(Tps::Svd);
    ASSERT_TRUE(t->GetInverse(inv));
    // Pointer equality: the inverse refers to the same landmark containers, with the roles
    // swapped, and not to copies.
    EXPECT_EQ(inv->GetSourceLandmarks(), dst.GetPointer());
    EXPECT_EQ(inv->GetTargetLandmarks(), src.GetPointer());
    EXPECT_EQ(inv->GetFactorization(), Tps::Svd);
    // The inverse is a new fit in the other direction. Between landmarks such a fit is in general
    // not the exact inverse, so only the landmarks are compared.
    for (unsigned int i = 0; i < bent.size(); ++i) {
        EXPECT_NEAR(inv->TransformPoint(bent[i])[0], scattered[i][0], 1e-9);
        EXPECT_NEAR(inv->TransformPoint(bent[i])[1], scattered[i][1], 1e-9);
    }
}

TEST(TpsTransform, ParametersAreTheCoefficientRows)
{
    const auto src = landmarks({pt(0, 0), pt(10, 0), pt(0, 10)});
    const auto t = fit(src, moved(src, 3, -2));
    const auto& p = t->GetParameters();
    ASSERT_EQ(p.Size(), 12u);
    EXPECT_EQ(t->GetNumberOfParameters(), 12u);
    // Three landmarks give 3 + 3 rows of 2 values, stored row by row: six kernel zeros, then 1, 0
    // for x, 0, 1 for y and the translation 3, -2.
    const double expected[12] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 3, -2};
    for (unsigned int i = 0; i < 12; ++i)
        EXPECT_NEAR(p[i], expected[i], 1e-9) << i;

    Tps::Pointer copy = Tps::New();
    copy->SetSourceLandmarks(src);
    // Source landmarks and parameters are enough to evaluate the transform, with no
    // ComputeTransform call: (4, 7) goes to (7, 5).
    copy->SetParameters(p);
    EXPECT_NEAR(copy->TransformPoint(pt(4, 7))[0], 7.0, 1e-9);
    EXPECT_NEAR(copy->TransformPoint(pt(4, 7))[1], 5.0, 1e-9);

    Tps::JacobianType j;
    t->ComputeJacobianWithRespectToParameters(pt(1, 2), j);
    ASSERT_EQ(j.rows(), 2u);
    ASSERT_EQ(j.cols(), 12u);
    EXPECT_EQ(j.absolute_value_max(), 0.0);
}

// An empty result means that nothing was thrown. Exceptions that are not ITK's pass through and
// fail the calling test.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return {};
}

TEST(TpsTransform, UnknownFactorizationThrowsAndKeepsTheCoefficients)
{
    const auto src = landmarks(square);
    const auto t = fit(src, moved(src, 3, -2));
    t->SetFactorization(static_cast<Tps::FactorizationType>(7));
    const std::string text = thrownText([&] { t->ComputeTransform(); });
    // The ITK message has the object's address between the parentheses, which differs from run to
    // run, so the text before and after it is checked separately. rfind with position 0 tests for
    // a prefix.
    EXPECT_EQ(text.rfind("itk::ERROR: TpsTransform(", 0), 0u) << text;
    EXPECT_NE(text.find("): Tps transform: unhandled factorization"), std::string::npos) << text;
    EXPECT_NEAR(t->TransformPoint(pt(1, 1))[0], 4.0, 1e-9);
    // Only a fixed underlying type makes storing 7 defined.
    EXPECT_TRUE((std::is_same<std::underlying_type_t<Tps::FactorizationType>, int>::value));
}

// Systems without a unique, reliable solution are refused; the previous fit stays.
TEST(TpsTransform, SingularSystemsAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<P> source;
        double stiffness;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"horizontal line", {pt(0, 5), pt(1, 5), pt(2, 5), pt(3, 5), pt(7, 5)}, 0.0, "lie on one line"},
        {"slanted line y = 2x + 1", {pt(0, 1), pt(1, 3), pt(2, 5), pt(3, 7)}, 0.0, "lie on one line"},
        {"slanted line, stiff", {pt(0, 1), pt(1, 3), pt(2, 5), pt(3, 7)}, 1.0, "lie on one line"},
        {"nearly on a line", {pt(0, 1), pt(100, 201), pt(200, 401 + 1e-5), pt(300, 601)}, 0.0, "lie on one line"},
        {"two landmarks", {pt(0, 0), pt(5, 1)}, 0.0, "at least 3"},
        {"coincident landmarks", {pt(0, 0), pt(10, 0), pt(0, 10), pt(10, 10), pt(10, 10)}, 0.0, "coincide"},
        {"nearly coincident", {pt(0, 0), pt(10, 0), pt(0, 10), pt(10, 10), pt(10, 10 + 1e-9)}, 0.0, "coincide"},
    };
    for (const Case& c : cases) {
        const auto good = landmarks(square);
        const auto t = fit(good, moved(good, 3, -2));
        const auto src = landmarks(c.source);
        t->SetSourceLandmarks(src);
        t->SetTargetLandmarks(moved(src, 1, 1));
        t->SetStiffness(c.stiffness);
        const std::string text = thrownText([&] { t->ComputeTransform(); });
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
        // Seven rows are the 4 + 3 of the first fit, and row 6 holds its shift of 3. The row count
        // alone would not do, since a new fit of 4 landmarks also has 7 rows; its shift, however,
        // would be 1.
        EXPECT_EQ(t->GetCoefficients().rows(), 7u) << c.name;
        EXPECT_NEAR(t->GetCoefficients()(6, 0), 3.0, 1e-9) << c.name;
    }
}

TEST(TpsTransform, CoincidentLandmarksAreAcceptedWithStiffness)
{
    const auto src = landmarks({pt(0, 0), pt(10, 0), pt(0, 10), pt(10, 10), pt(10, 10)});
    // The same five points are refused at stiffness 0. Both copies of (10, 10) also have the same
    // target here, so the plain shift fits them exactly.
    const auto t = fit(src, moved(src, 3, -2), Tps::Qr, 1.0);
    EXPECT_NEAR(t->TransformPoint(pt(5, 5))[0], 8.0, 1e-9);
    EXPECT_NEAR(t->TransformPoint(pt(10, 10))[1], 8.0, 1e-9);
}

TEST(TpsTransform, MissingOrShortContainersAreRefused)
{
    Tps::Pointer t = Tps::New();
    EXPECT_NE(thrownText([&] { t->ComputeTransform(); }).find("landmarks not set"), std::string::npos);
    t->SetSourceLandmarks(landmarks(scattered));
    t->SetTargetLandmarks(landmarks(square));
    // With both containers set but of unequal length the error must name both counts, target
    // first.
    EXPECT_NE(thrownText([&] { t->ComputeTransform(); }).find("4 target landmarks for 6"), std::string::npos);
    // Never fitted: points pass unchanged instead of reading coefficients that do not exist.
    EXPECT_EQ(t->TransformPoint(pt(2, 3)), pt(2, 3));
}

TEST(TpsTransform, PrintsLandmarksAndStiffness)
{
    const auto src = landmarks(square);
    const auto t = fit(src, src, Tps::Qr, 0.5);
    std::ostringstream os;
    t->Print(os);
    EXPECT_NE(os.str().find("SourceLandmarks: "), std::string::npos);
    EXPECT_NE(os.str().find("TargetLandmarks: "), std::string::npos);
    EXPECT_NE(os.str().find("Stiffness: 0.5"), std::string::npos);
    EXPECT_STREQ(t->GetNameOfClass(), "TpsTransform");
}

} // namespace tpstransform
} // namespace
