/*
 * Checks the function that tells whether a point of the plane lies in an axis-aligned box, with
 * the bounds counted as inside. A table drives the inside test; the other tests cover the modified
 * time, the printed text and creation through the base class.
 */
#include <libitkextras/itkBoxSpatialFunction.h>

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>

namespace {

using BoxFunction = itk::BoxSpatialFunction<2, itk::Point<double, 2>>;
using PointType = BoxFunction::InputType;

PointType point(double x, double y)
{
    PointType p;
    p[0] = x;
    p[1] = y;
    return p;
}

TEST(BoxSpatialFunction, InsideTestTable)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        PointType lower, upper, p;
        bool inside;
    };
    // The band of a 64 x 48 sub image: [1, 62] x [1, 46].
    const PointType lo = point(1, 1), hi = point(62, 46);
    // A NaN coordinate satisfies no comparison and must come out as outside. With lower above
    // upper no point can satisfy both bounds, so the box is empty; the bounds are not swapped.
    const Case cases[] = {
        {"as constructed: the origin", point(0, 0), point(0, 0), point(0, 0), true},
        {"as constructed: any other point", point(0, 0), point(0, 0), point(1e-9, 0), false},
        {"lower corner", lo, hi, point(1, 1), true},
        {"upper corner", lo, hi, point(62, 46), true},
        {"on x = 1", lo, hi, point(1, 20), true},
        {"on x = W - 2", lo, hi, point(62, 20), true},
        {"on y = H - 2", lo, hi, point(30, 46), true},
        {"x = 0.9", lo, hi, point(0.9, 20), false},
        {"x = W - 1.5", lo, hi, point(62.5, 20), false},
        {"y below", lo, hi, point(30, 0.5), false},
        {"y above", lo, hi, point(30, 46.001), false},
        {"NaN x", lo, hi, point(nan, 20), false},
        {"NaN y", lo, hi, point(30, nan), false},
        {"lower above upper", hi, lo, point(30, 20), false},
    };
    for (const Case& c : cases) {
        auto f = BoxFunction::New();
        // Rows with both bounds at the origin skip the setters, so they test the box exactly as
        // constructed.
        if (c.lower != point(0, 0) || c.upper != point(0, 0)) {
            f->SetLowerBound(c.lower);
            f->SetUpperBound(c.upper);
        }
        EXPECT_EQ(f->Evaluate(c.p), c.inside) << c.name;
    }
}

TEST(BoxSpatialFunction, SettersMarkModifiedOnlyOnChange)
{
    auto f = BoxFunction::New();
    EXPECT_EQ(f->GetLowerBound(), point(0, 0));
    EXPECT_EQ(f->GetUpperBound(), point(0, 0));
    f->SetUpperBound(point(5, 6));
    // Taken after the first real change. The next two calls repeat the current values, the lower
    // bound's being its default (0, 0), and must not move the time.
    const auto t = f->GetMTime();
    f->SetUpperBound(point(5, 6));
    f->SetLowerBound(point(0, 0));
    EXPECT_EQ(f->GetMTime(), t);
    f->SetLowerBound(point(1, 0));
    EXPECT_GT(f->GetMTime(), t);
    EXPECT_EQ(f->GetLowerBound(), point(1, 0));
    EXPECT_EQ(f->GetUpperBound(), point(5, 6));
}

TEST(BoxSpatialFunction, NameAndPrintout)
{
    auto f = BoxFunction::New();
    EXPECT_STREQ(f->GetNameOfClass(), "BoxSpatialFunction");
    f->SetLowerBound(point(1, 2.5));
    f->SetUpperBound(point(62, 46));
    std::ostringstream os;
    f->Print(os);
    const std::string text = os.str();
    // Each coordinate is followed by a comma and a space, including the last, so the text before
    // the bracket is part of the expected format.
    EXPECT_NE(text.find("Lower Bound: [1, 2.5, ]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Upper Bound: [62, 46, ]\n"), std::string::npos) << text;
    EXPECT_LT(text.find("Lower Bound"), text.find("Upper Bound"));
    auto other = f->CreateAnother();
    EXPECT_STREQ(other->GetNameOfClass(), "BoxSpatialFunction");
}

} // namespace
