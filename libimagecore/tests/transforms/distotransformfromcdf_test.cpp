/*
 * Checks a transform that maps each axis separately through a table: a point's position on the
 * grid selects the nearest entry, and the output is the grid origin plus that entry times the grid
 * extent. Points outside the grid come back unchanged with a logged warning. The fixture builds
 * configured transforms for double and float; the tests cover the lookup, the borders, parameter
 * handling, refused calls and degenerate grids.
 */
#include <libimagecore/distotransformfromcdf.h>

#include <libjournal/logcapture.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <itkEuler2DTransform.h>

#include <functional>
#include <sstream>
#include <string>

namespace {

// Returns the description of the ITK exception f throws, or an empty string if it throws none.
// Searching the empty string finds nothing, so the EXPECT_NE checks against npos then fail as they
// should.
std::string thrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return {};
}

// The helpers sit in the fixture so that the typed tests reach them through TestFixture, already
// bound to their scalar type.
template <typename T>
class DistoTransformFromCdfTest : public ::testing::Test
{
public:
    using Disto = itk::DistoTransformFromCdf<T, 2u>;
    using Point = typename Disto::InputPointType;

    static Point pt(double x, double y)
    {
        Point p;
        p[0] = static_cast<T>(x);
        p[1] = static_cast<T>(y);
        return p;
    }

    // size nodes per axis at `origin`, `spacing` apart; n table entries, entry k of axis d
    // = table(d, k).
    static typename Disto::Pointer make(unsigned int n, unsigned long size, double spacing, double origin,
                                        const std::function<double(unsigned int, unsigned int)>& table)
    {
        typename Disto::Pointer t = Disto::New();
        // Has to come before SetField, which refuses a field whose length differs from this
        // number.
        t->SetNumberOfParametersPerDimension(n);
        t->SetGridRegion(qv::test::region(0, 0, size, size));
        typename Disto::SpacingType h;
        h.Fill(spacing);
        t->SetGridSpacing(h);
        typename Disto::OriginType o;
        o.Fill(origin);
        t->SetGridOrigin(o);
        for (unsigned int d = 0; d < 2; ++d) {
            typename Disto::FieldType v(n);
            for (unsigned int k = 0; k < n; ++k)
                v[k] = static_cast<T>(table(d, k));
            t->SetField(d, v);
        }
        return t;
    }

    // Squares the relative position on axis 0, halves it on axis 1.
    static double curve(unsigned int d, unsigned int k, unsigned int n)
    {
        // The 1.0 forces floating-point division; n must be at least 2.
        const double u = k / (n - 1.0);
        return d == 0 ? u * u : 0.5 * u;
    }
};

using Scalars = ::testing::Types<double, float>;
TYPED_TEST_SUITE(DistoTransformFromCdfTest, Scalars);

// The distance between entries is the extent divided by n - 1, here 16 / 4 = 4. For y = 20 the
// position is 10 / 4 = 2.5, which rounds up to entry 3 with the value 0.375, so the result is 10 +
// 16 * 0.375 = 16.
TYPED_TEST(DistoTransformFromCdfTest, MapsThroughTheNearestTableEntry)
{
    // 9 nodes of spacing 2 from 10: extent 16; 5 entries, one every 4 units.
    auto t = TestFixture::make(5, 9, 2.0, 10.0, [](unsigned d, unsigned k) { return TestFixture::curve(d, k, 5); });
    struct Case
    {
        double x, y, ex, ey;
    };
    const Case cases[] = {
        {10, 10, 10, 10},                                // origin: entry 0
        {26, 26, 26, 18},                                // last node: entry 4
        {18, 18, 10 + 16 * 0.25, 14},                    // middle: entry 2
        {15.9, 20, 10 + 16 * 0.0625, 16},                // 5.9 / 4 = 1.475: entry 1; 10 / 4 = 2.5: entry 3
        {16, 10, 10 + 16 * 0.25, 10},                    // 6 / 4 = 1.5: the half goes up, entry 2
        {12.0, 13.0, 10 + 16 * 0.0625, 10 + 16 * 0.125}, // the axes are independent
    };
    for (const Case& c : cases) {
        const auto q = t->TransformPoint(TestFixture::pt(c.x, c.y));
        EXPECT_NEAR(q[0], c.ex, 1e-5) << c.x << "," << c.y;
        EXPECT_NEAR(q[1], c.ey, 1e-5) << c.x << "," << c.y;
    }
    // Both axes together: 2 * 5 entries.
    EXPECT_EQ(t->GetNumberOfParameters(), 10u);
    EXPECT_EQ(t->GetNumberOfParametersPerDimension(), 5u);
}

TYPED_TEST(DistoTransformFromCdfTest, ToleranceBandAroundTheGrid)
{
    // Lets warnings through whatever level was set before; the logger is shared, so the level
    // stays after this test.
    qv::Logger::logger("processing.distotransformfromcdf")->setLevel(qv::LogLevel::getWarning());
    // Spacing 1, as many entries as nodes.
    auto t = TestFixture::make(11, 11, 1.0, 0.0, [](unsigned d, unsigned k) { return d + k / 10.0; });
    struct Case
    {
        double x;
        bool inside;
        double ex;
    };
    // The band reaches at least 0.009 beyond the last node and less than 0.02 beyond either end.
    // Leaving it on x alone is enough for y to pass unchanged too.
    const Case cases[] = {
        {-0.005, true, 0.0}, {-0.02, false, -0.02}, {10.009, true, 10.0}, {10.02, false, 10.02}, {4.4, true, 4.0},
    };
    for (const Case& c : cases) {
        // A new capture for each point, created before the call, so that the count covers this
        // point alone.
        qv::LogCapture log;
        const auto q = t->TransformPoint(TestFixture::pt(c.x, 5.0));
        EXPECT_NEAR(q[0], c.ex, 1e-6) << c.x;
        EXPECT_NEAR(q[1], c.inside ? 15.0 : 5.0, 1e-5) << c.x;
        const auto warnings = log.withCode("DISTOTRANSPTOUTGRID");
        // ASSERT and not EXPECT, because warnings[0] is read next.
        ASSERT_EQ(warnings.size(), c.inside ? 0u : 1u) << c.x;
        if (!c.inside) {
            EXPECT_EQ(warnings[0].message, "Point ouside grid");
            EXPECT_EQ(warnings[0].logger, "processing.distotransformfromcdf");
            EXPECT_EQ(warnings[0].origin, qv::IMPROCESS);
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
        }
    }
}

// Inside the band the table position can fall before the first or after the last entry.
TYPED_TEST(DistoTransformFromCdfTest, PositionsBeyondTheTableAreClamped)
{
    // 3 nodes, 201 entries: 100 entries per grid unit.
    auto t = TestFixture::make(201, 3, 1.0, 0.0, [](unsigned, unsigned k) { return k / 200.0; });
    // -0.008 * 100 = -0.8 rounds to entry -1, and 2.008 * 100 = 200.8 to entry 201, while the
    // table ends at 200. Both points lie within the band, so the index has to be limited to 0 and
    // 200.
    EXPECT_NEAR(t->TransformPoint(TestFixture::pt(-0.008, 1))[0], 0.0, 1e-6);
    EXPECT_NEAR(t->TransformPoint(TestFixture::pt(2.008, 1))[0], 2.0, 1e-6);
}

TYPED_TEST(DistoTransformFromCdfTest, FieldAndParameterErrors)
{
    auto t = TestFixture::make(4, 5, 1.0, 0.0, [](unsigned, unsigned k) { return k / 3.0; });
    typename TestFixture::Disto::FieldType five(5), four(4);
    // Both the length and the axis are wrong here, and the length is reported: it is checked
    // first. With four entries, the next call gets as far as the axis check.
    const std::string mismatch = thrownText([&] { t->SetField(2, five); });
    // rfind with position 0 tests whether the text starts with this prefix.
    EXPECT_EQ(mismatch.rfind("itk::ERROR: DistoTransformFromCdf(", 0), 0u) << mismatch;
    EXPECT_NE(mismatch.find("): Mismatched between parameters size and expected size"), std::string::npos);
    EXPECT_NE(thrownText([&] { t->SetField(2, four); }).find("): Wrong dimension specification"), std::string::npos);
    EXPECT_NE(thrownText([&] { t->SetFieldInDouble(2, std::vector<double>(4)); }).find("Wrong dimension"),
              std::string::npos);
    EXPECT_NE(thrownText([&] { t->GetField(2, four); }).find("Wrong dimension"), std::string::npos);

    // Two axes of four entries need 8 parameters, so 7 are refused.
    typename TestFixture::Disto::ParametersType p(7);
    p.Fill(0);
    EXPECT_NE(thrownText([&] { t->SetParameters(p); }).find("Mismatched between parameters size and expected size"),
              std::string::npos);
    p.SetSize(8);
    // Filled again after the resize. Eighths are exact in float, so the comparisons below can be
    // exact for both scalar types.
    for (unsigned int k = 0; k < 8; ++k)
        p[k] = k / 8.0f;
    t->SetParameters(p);
    typename TestFixture::Disto::FieldType axis1;
    t->GetField(1, axis1);
    ASSERT_EQ(axis1.size(), 4u);
    // The parameters hold all of axis 0 and then all of axis 1, so entry 3 of axis 1 is parameter
    // 4 + 3 = 7.
    EXPECT_EQ(axis1[3], static_cast<TypeParam>(7 / 8.0f));
    EXPECT_EQ(t->GetParameters()[5], p[5]);
}

TYPED_TEST(DistoTransformFromCdfTest, UnchangedGridDoesNotModify)
{
    auto t = TestFixture::make(4, 5, 1.0, 0.0, [](unsigned, unsigned k) { return k / 3.0; });
    // ITK reruns whatever depends on an object whose modification time has grown, so setting equal
    // values must leave it alone.
    const auto before = t->GetMTime();
    t->SetGridRegion(qv::test::region(0, 0, 5, 5));
    t->SetGridSpacing(t->GetGridSpacing());
    t->SetGridOrigin(t->GetGridOrigin());
    EXPECT_EQ(t->GetMTime(), before);
    EXPECT_EQ(t->GetValidRegion(), t->GetGridRegion());
}

TYPED_TEST(DistoTransformFromCdfTest, VectorsAreRefused)
{
    auto t = TestFixture::Disto::New();
    typename TestFixture::Disto::InputVectorType v;
    v.Fill(1);
    typename TestFixture::Disto::InputVnlVectorType w(1, 1);
    typename TestFixture::Disto::InputCovariantVectorType cv;
    cv.Fill(1);
    // Cuts off the ITK prefix, which contains the object's address and differs between runs. If
    // nothing was thrown, npos + 3 wraps to 2 and substr throws out_of_range on the empty string,
    // which also fails the test.
    auto tail = [](const std::string& s) { return s.substr(s.find("): ") + 3); };
    EXPECT_EQ(tail(thrownText([&] { t->TransformVector(v); })), "Method not applicable for deformable transform.");
    // The texts are compared to the last character, trailing space included, so any change of
    // wording in the class has to be repeated here.
    EXPECT_EQ(tail(thrownText([&] { t->TransformVector(w); })), "Method not applicable for deformable transform. ");
    EXPECT_EQ(tail(thrownText([&] { t->TransformCovariantVector(cv); })),
              "Method not applicable for deformable transfrom. ");
}

TYPED_TEST(DistoTransformFromCdfTest, BulkTransformIsHeldButNotApplied)
{
    auto t = TestFixture::make(5, 9, 2.0, 10.0, [](unsigned d, unsigned k) { return TestFixture::curve(d, k, 5); });
    std::ostringstream before;
    t->Print(before);
    EXPECT_NE(before.str().find("BulkTransformType: IdentityTransform"), std::string::npos) << before.str();

    auto rotation = itk::Euler2DTransform<TypeParam>::New();
    rotation->SetAngle(0.3);
    // Taken before the rotation is set. A rotation of 0.3 radians would visibly move (18, 18), so
    // an equal point afterwards shows that it is not applied.
    const auto q0 = t->TransformPoint(TestFixture::pt(18, 18));
    t->SetBulkTransform(rotation);
    EXPECT_EQ(t->TransformPoint(TestFixture::pt(18, 18)), q0);
    std::ostringstream after;
    t->Print(after);
    EXPECT_NE(after.str().find("BulkTransformType: Euler2DTransform"), std::string::npos);
}

TYPED_TEST(DistoTransformFromCdfTest, DegenerateConfigurationsPassPoints)
{
    auto fresh = TestFixture::Disto::New();
    // Without a grid or table there is nothing to look up, and the point is returned as it came.
    EXPECT_EQ(fresh->TransformPoint(TestFixture::pt(1, 2)), TestFixture::pt(1, 2));
    EXPECT_EQ(fresh->GetNumberOfParameters(), 0u);
    // One node per axis: only the origin is inside and reads entry 0.
    auto single = TestFixture::make(3, 1, 1.0, 4.0, [](unsigned, unsigned k) { return k; });
    // The extent is (1 - 1) * 1 = 0, so the result is the origin 4 whatever the entry, and a
    // position must not come from dividing by a zero step.
    EXPECT_EQ(single->TransformPoint(TestFixture::pt(4, 4)), TestFixture::pt(4, 4));
    EXPECT_EQ(single->TransformPoint(TestFixture::pt(5, 4)), TestFixture::pt(5, 4));
}

// One third and 0.1 have no exact binary form, so their float and double values differ and an
// equality test tells which precision was stored.
TEST(DistoTransformFromCdf, FloatInstanceRoundsDoubleFieldsToFloat)
{
    using Disto = itk::DistoTransformFromCdf<float, 2u>;
    Disto::Pointer t = Disto::New();
    t->SetNumberOfParametersPerDimension(2);
    t->SetFieldInDouble(0, {0.1, 1.0 / 3.0});
    Disto::FieldType back;
    t->GetField(0, back);
    EXPECT_EQ(back[1], static_cast<float>(1.0 / 3.0));
    // Holds only if the value was rounded to float before it was stored: 0.1 in double does not
    // equal 0.1f.
    EXPECT_EQ(t->GetParameters()[0], 0.1f);

    using DistoD = itk::DistoTransformFromCdf<double, 2u>;
    DistoD::Pointer d = DistoD::New();
    d->SetNumberOfParametersPerDimension(2);
    d->SetFieldInDouble(1, {0.1, 1.0 / 3.0});
    DistoD::FieldType backD;
    d->GetField(1, backD);
    // The double instance must keep the full value, without a detour through float.
    EXPECT_EQ(backD[1], 1.0 / 3.0);
    EXPECT_STREQ(d->GetNameOfClass(), "DistoTransformFromCdf");
}

} // namespace
