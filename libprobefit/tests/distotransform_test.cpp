/*
 * Checks the direct, reverse and identity grid transforms against formulas written out here, for
 * double and float scalars. makeTransform returns a configured transform as a base-class pointer,
 * so the tests call TransformPoint the same way whichever class is behind it. The direct mapping
 * goes through a sine and the reverse through an arcsine, both along x with the two grid ends
 * fixed. Other tests cover the margin around the grid and its warning, refused input, modification
 * times and class defaults.
 */
#include <libprobefit/distotransform.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
// Own names: the test program compiles its files as one unit.
namespace distotransform {

const double kPi = 3.14159265358979323846;

// The model written out: x in the grid of origin o, spacing s and N columns (length L).
double closedDirect(double x, double t0, double t1, double o, double L)
{
    // The quotient is 0 at x = o and 1 at x = o + L, so both grid ends map to themselves. Equal
    // angles would make it 0/0, so callers must pass two different ones.
    return o + L * (std::sin(t0 + (x - o) * (t1 - t0) / L) - std::sin(t0)) / (std::sin(t1) - std::sin(t0));
}

double closedReverse(double x, double t0, double t1, double o, double L)
{
    // Solves the direct formula for x. asin returns values in [-π/2, π/2], so this undoes
    // closedDirect for angles inside that range, as the ones used below are.
    return o + L * (std::asin(std::sin(t0) + (x - o) * (std::sin(t1) - std::sin(t0)) / L) - t0) / (t1 - t0);
}

// Left undefined here, so a scalar type without its own specialisation fails to compile instead of
// getting a default tolerance.
template <typename T>
struct Tolerance;
template <>
struct Tolerance<double>
{
    static constexpr double value = 1e-9;
};
template <>
struct Tolerance<float>
{
    // Neighbouring floats near 895 lie 2^-14, about 6e-5, apart, so this leaves room for some
    // sixteen rounding steps.
    static constexpr double value = 1e-3;
};

// A transform of class TTransform over a grid of n columns, set up as the manager does it.
template <template <typename, unsigned int> class TTransform, typename T>
typename qv::DistoTransform<T, 2>::Pointer makeTransform(double t0, double t1, unsigned long n = 896,
                                                         double origin = 0.0, double spacing = 1.0)
{
    // New() returns a temporary smart pointer. The base-class pointer takes its own reference
    // before that temporary dies at the end of the statement, which keeps the object alive.
    typename qv::DistoTransform<T, 2>::Pointer transform = TTransform<T, 2>::New().GetPointer();
    transform->SetAngles(t0, t1);
    transform->SetInternalFactors();
    itk::FixedArray<double, 2> o, s;
    o.Fill(origin);
    s.Fill(spacing);
    transform->SetGridOrigin(o);
    transform->SetGridSpacing(s);
    itk::ImageRegion<2> region;
    // The length in x counts intervals, not columns: 896 columns with spacing 0.75 span 895 * 0.75
    // = 671.25.
    region.SetSize(0, n);
    region.SetSize(1, 640);
    transform->SetGridRegion(region);
    return transform;
}

// The rounding to T happens here, so with float a coordinate such as 895.01 reaches the transform
// as the nearest float.
template <typename T>
itk::Point<T, 2> pt(double x, double y)
{
    itk::Point<T, 2> p;
    p[0] = static_cast<T>(x);
    p[1] = static_cast<T>(y);
    return p;
}

template <typename T>
class DistoTransformTest : public ::testing::Test
{};

using ScalarTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(DistoTransformTest, ScalarTypes);

TYPED_TEST(DistoTransformTest, MatchesClosedFormsOverTheGrid)
{
    using T = TypeParam;
    struct Case
    {
        double t0, t1, origin, spacing;
    };
    // The second case has angles that are not symmetric about zero, and the third moves the origin
    // and changes the spacing; a mapping that ignored either would pass the first case alone.
    const Case cases[] = {{-kPi / 3, kPi / 3, 0.0, 1.0}, {-0.2, 0.7, 0.0, 1.0}, {-0.5, 0.5, 12.5, 0.75}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t0=" << c.t0 << " t1=" << c.t1 << " origin=" << c.origin);
        auto direct = makeTransform<qv::DirectDistoTransform, T>(c.t0, c.t1, 896, c.origin, c.spacing);
        auto reverse = makeTransform<qv::ReverseDistoTransform, T>(c.t0, c.t1, 896, c.origin, c.spacing);
        const double L = 895 * c.spacing;
        // The step 1/16 is exact in binary, so f reaches 1.0 without drift and the 17 samples
        // include both grid ends.
        for (double f = 0.0; f <= 1.0; f += 0.0625) {
            // The closed form gets the same coordinate, already rounded to T, that the transform
            // receives.
            const double x = static_cast<T>(c.origin + f * L);
            EXPECT_NEAR(direct->TransformPoint(pt<T>(x, 3))[0], closedDirect(x, c.t0, c.t1, c.origin, L),
                        Tolerance<T>::value);
            EXPECT_NEAR(reverse->TransformPoint(pt<T>(x, 3))[0], closedReverse(x, c.t0, c.t1, c.origin, L),
                        Tolerance<T>::value);
        }
    }
}

TYPED_TEST(DistoTransformTest, EndsStayAndReverseUndoesDirect)
{
    using T = TypeParam;
    auto direct = makeTransform<qv::DirectDistoTransform, T>(-kPi / 3, kPi / 3);
    auto reverse = makeTransform<qv::ReverseDistoTransform, T>(-kPi / 3, kPi / 3);
    // The braced list needs one element type; it has one because makeTransform returns the
    // base-class pointer for both.
    for (auto* transform : {direct.GetPointer(), reverse.GetPointer()}) {
        EXPECT_NEAR(transform->TransformPoint(pt<T>(0, 0))[0], 0.0, Tolerance<T>::value);
        EXPECT_NEAR(transform->TransformPoint(pt<T>(895, 0))[0], 895.0, Tolerance<T>::value);
    }
    // The reverse transform takes the direct result as its input, so that result has to stay in
    // the grid. One rounded slightly past 895 is still inside the 0.01 margin.
    for (double x = 0.0; x <= 895.0; x += 0.5)
        ASSERT_NEAR(reverse->TransformPoint(direct->TransformPoint(pt<T>(x, 1)))[0], x, Tolerance<T>::value) << x;
    // The direct curve compresses the centre: the middle stays, the quarter moves outwards.
    EXPECT_NEAR(direct->TransformPoint(pt<T>(447.5, 0))[0], 447.5, Tolerance<T>::value);
    // 224 goes to about 189.4, away from the centre at 447.5 and towards the left end.
    EXPECT_LT(direct->TransformPoint(pt<T>(224, 0))[0], 224.0);
}

TYPED_TEST(DistoTransformTest, GridMarginAndWarningOutside)
{
    using T = TypeParam;
    auto direct = makeTransform<qv::DirectDistoTransform, T>(-0.5, 0.5);
    auto reverse = makeTransform<qv::ReverseDistoTransform, T>(-0.5, 0.5);
    const double L = 895.0;
    for (bool isDirect : {true, false}) {
        auto* transform = isDirect ? direct.GetPointer() : reverse.GetPointer();
        SCOPED_TRACE(transform->GetNameOfClass());
        // Created after both transforms are set up, and anew for each of them, so the counts below
        // cover just the calls made in this pass.
        qv::LogCapture log;
        // Within the 0.01 margin: mapped by the formula.
        for (double d : {-0.01, L + 0.01}) {
            const double x = static_cast<T>(d);
            const double expected = isDirect ? closedDirect(x, -0.5, 0.5, 0.0, L) : closedReverse(x, -0.5, 0.5, 0.0, L);
            EXPECT_NEAR(transform->TransformPoint(pt<T>(x, 7))[0], expected, Tolerance<T>::value);
            // Shows that the formula and an unchanged point differ at the margin. For the direct
            // transform the slope at the end is cos(0.5) / (2 sin(0.5)), about 0.915, so -0.01
            // becomes about -0.00915; the double tolerance tells the two apart.
            EXPECT_GT(std::fabs(expected - x), 1e-4);
        }
        EXPECT_TRUE(log.records().empty());
        for (double d : {-0.02, L + 0.02}) {
            log.clear();
            const auto p = pt<T>(d, 7);
            // Past the margin the point comes back bit for bit, hence the exact comparison, and a
            // warning is logged for it.
            EXPECT_EQ(transform->TransformPoint(p), p);
            const auto warnings = log.withCode(QStringLiteral("DISTOTRANSPTOUTGRID"));
            // Must be an ASSERT: the lines below index the first record, which does not exist if
            // nothing was logged.
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(log.records().size(), 1u);
            EXPECT_EQ(warnings[0].message, QStringLiteral("Point outside grid"));
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
            EXPECT_EQ(warnings[0].origin, qv::IMPROCESS);
            EXPECT_EQ(warnings[0].logger, QStringLiteral("processing.distotransform"));
        }
    }
}

TYPED_TEST(DistoTransformTest, YIsNeverChanged)
{
    using T = TypeParam;
    auto direct = makeTransform<qv::DirectDistoTransform, T>(-0.5, 0.4);
    auto reverse = makeTransform<qv::ReverseDistoTransform, T>(-0.5, 0.4);
    // The transforms see y already rounded to T, so the result is compared exactly with the same
    // cast. -3.25 and 1e7 lie outside the 640 rows.
    for (double y : {0.0, -3.25, 639.0, 1e7})
        for (auto* transform : {direct.GetPointer(), reverse.GetPointer()})
            EXPECT_EQ(transform->TransformPoint(pt<T>(300, y))[1], static_cast<T>(y));
}

TYPED_TEST(DistoTransformTest, IdentityIsSilentEverywhere)
{
    using T = TypeParam;
    auto identity = makeTransform<qv::IdentityDistoTransform, T>(0.0, 0.0);
    qv::LogCapture log;
    // Both ±1e6 lie far outside the 896 columns, where the direct and reverse transforms would
    // warn; the identity has no such limit.
    for (double x : {-1e6, 0.0, 447.3, 1e6}) {
        const auto p = pt<T>(x, -x);
        EXPECT_EQ(identity->TransformPoint(p), p);
    }
    EXPECT_TRUE(log.records().empty());
}

TYPED_TEST(DistoTransformTest, EqualAnglesMapAsTheIdentity)
{
    using T = TypeParam;
    // The closed forms are 0/0 here, so the expected value is x itself, exactly and not within a
    // tolerance.
    for (double t : {0.3, -1.2}) {
        auto direct = makeTransform<qv::DirectDistoTransform, T>(t, t);
        auto reverse = makeTransform<qv::ReverseDistoTransform, T>(t, t);
        for (double x : {0.0, 100.25, 895.0}) {
            EXPECT_EQ(direct->TransformPoint(pt<T>(x, 2))[0], static_cast<T>(x));
            EXPECT_EQ(reverse->TransformPoint(pt<T>(x, 2))[0], static_cast<T>(x));
        }
    }
}

TYPED_TEST(DistoTransformTest, WrongParameterCountChangesNothing)
{
    using T = TypeParam;
    auto direct = makeTransform<qv::DirectDistoTransform, T>(-0.5, 0.5);
    // The two parameters are the angles t0 and t1, in that order. These differ from the ones
    // makeTransform set, so the later checks also show that the accepted call took effect.
    typename qv::DistoTransform<T, 2>::ParametersType p(2);
    p[0] = static_cast<T>(-0.4);
    p[1] = static_cast<T>(0.6);
    direct->SetParameters(p);
    const double before = direct->TransformPoint(pt<T>(200, 0))[0];
    for (unsigned int n : {1u, 3u}) {
        typename qv::DistoTransform<T, 2>::ParametersType wrong(n);
        // 0.1 matches neither stored angle, so even a partial copy before the exception would show
        // in GetParameters.
        wrong.Fill(static_cast<T>(0.1));
        try {
            direct->SetParameters(wrong);
            // Records the failure without throwing, so the checks after the try block still run.
            ADD_FAILURE() << "no exception for " << n << " parameters";
        } catch (const itk::ExceptionObject& e) {
            EXPECT_NE(std::string(e.GetDescription()).find("itk::ERROR: DirectDistoTransform("), std::string::npos);
            EXPECT_NE(std::string(e.GetDescription()).find("Mismatched between parameters size and expected size"),
                      std::string::npos);
        }
        EXPECT_EQ(direct->GetParameters(), p);
        // Compares the mapping as well as the parameters, because factors derived from the angles
        // could change while the stored angles stay the same.
        EXPECT_EQ(direct->TransformPoint(pt<T>(200, 0))[0], before);
    }
}

TYPED_TEST(DistoTransformTest, VectorsAreRefused)
{
    using T = TypeParam;
    auto direct = makeTransform<qv::DirectDistoTransform, T>(-0.5, 0.5);
    itk::Vector<T, 2> v;
    v.Fill(1);
    vnl_vector_fixed<T, 2> vnl(1, 1);
    itk::CovariantVector<T, 2> cv;
    cv.Fill(1);
    EXPECT_THROW(direct->TransformVector(v), itk::ExceptionObject);
    EXPECT_THROW(direct->TransformVector(vnl), itk::ExceptionObject);
    EXPECT_THROW(direct->TransformCovariantVector(cv), itk::ExceptionObject);
}

TEST(DistoTransform, SettersTouchTheModificationTimeOnlyOnChange)
{
    auto t = qv::DirectDistoTransform<double, 2>::New();
    itk::FixedArray<double, 2> origin;
    origin.Fill(3.0);
    t->SetGridOrigin(origin);
    // Taken after the first call, which stores a new origin; repeating the same value must leave
    // the stamp alone.
    const auto stamp = t->GetMTime();
    t->SetGridOrigin(origin);
    EXPECT_EQ(t->GetMTime(), stamp);
    // A NaN component never compares equal: always stored.
    itk::FixedArray<double, 2> spacing;
    spacing.Fill(std::numeric_limits<double>::quiet_NaN());
    t->SetGridSpacing(spacing);
    const auto nanStamp = t->GetMTime();
    EXPECT_GT(nanStamp, stamp);
    // The same NaN array again: the comparison with the stored one fails, so the setter stores it
    // and the time advances once more.
    t->SetGridSpacing(spacing);
    EXPECT_GT(t->GetMTime(), nanStamp);
}

TEST(DistoTransform, BaseClassAndNames)
{
    auto base = qv::DistoTransform<double, 2>::New();
    EXPECT_STREQ(base->GetNameOfClass(), "DistoTransform");
    EXPECT_EQ(base->GetNumberOfParameters(), 2u);
    // A new base object has an empty region, spacing 1 and origin 0, so a grid must be set before
    // the region means anything.
    EXPECT_EQ(base->GetGridRegion().GetSize()[0], 0u);
    EXPECT_EQ(base->GetGridSpacing()[0], 1.0);
    EXPECT_EQ(base->GetGridOrigin()[1], 0.0);
    EXPECT_EQ(base->GetTransformCategory(),
              itk::TransformBaseTemplateEnums::TransformCategory::UnknownTransformCategory);
    using DirectF = qv::DirectDistoTransform<float, 2>;
    using ReverseF = qv::ReverseDistoTransform<float, 2>;
    using IdentityD = qv::IdentityDistoTransform<double, 2>;
    // The aliases keep the comma between template arguments out of the macro call, where it would
    // split one argument into two.
    EXPECT_STREQ(DirectF::New()->GetNameOfClass(), "DirectDistoTransform");
    EXPECT_STREQ(ReverseF::New()->GetNameOfClass(), "ReverseDistoTransform");
    EXPECT_STREQ(IdentityD::New()->GetNameOfClass(), "IdentityDistoTransform");
    // CreateAnother returns a pointer to a general ITK base class, so the name has to come from
    // the object's real type.
    auto another = qv::DirectDistoTransform<double, 2>::New()->CreateAnother();
    EXPECT_STREQ(another->GetNameOfClass(), "DirectDistoTransform");
}

TEST(DistoTransform, FloatParametersKeepTheAnglesInDoubles)
{
    auto t = qv::DirectDistoTransform<float, 2>::New();
    t->SetAngles(-0.1234567890123, 0.5);
    // Near 0.123 floats are about 7.5e-9 apart, so an angle that had passed through a float would
    // fail this exact comparison.
    EXPECT_EQ(t->GetT0(), -0.1234567890123);
    EXPECT_FLOAT_EQ(t->GetParameters()[0], -0.1234567890123f);
}

} // namespace distotransform
} // namespace
