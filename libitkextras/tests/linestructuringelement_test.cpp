/*
 * Checks a line-shaped neighbourhood by drawing it as text. Radius and angle are set first,
 * CreateStructuringElement then fills the cells, and pattern() turns them into rows of 0 and 1
 * that are compared with a literal. One test walks a table of angles; the other refills the same
 * element at a second angle.
 */
#include <libitkextras/itkBinaryLineStructuringElement.h>

#include <gtest/gtest.h>

#include <string>

using Line = itk::BinaryLineStructuringElement<bool, 2>;

namespace {

// Rows top to bottom separated by '/', column fastest.
std::string pattern(const Line& l)
{
    std::string s;
    for (unsigned int i = 0; i < l.Size(); ++i) {
        // The i > 0 test keeps a separator off the front. With radius 2 in x a row has 5 cells, so
        // a '/' goes in before cells 5, 10, 15 and so on.
        if (i > 0 && i % l.GetSize(0) == 0)
            s += '/';
        s += l[i] ? '1' : '0';
    }
    return s;
}

} // namespace

TEST(BinaryLineStructuringElement, DiagonalChosenByAngle)
{
    struct Case
    {
        float angle;
        unsigned long rx, ry;
        const char* expected;
    };
    const Case cases[] = {
        {0.f, 4, 0, "111111111"},
        // (0,6) (0,5) (1,4) (2,3) (3,2) (4,1) (4,0)
        {-120.f, 2, 3, "00001/00001/00010/00100/01000/10000/10000"},
        // (0,0) (0,1) (1,2) (2,3) (3,4) (4,5) (4,6)
        {120.f, 2, 3, "10000/10000/01000/00100/00010/00001/00001"},
        {90.f, 0, 4, "1/1/1/1/1/1/1/1/1"},
        {45.f, 3, 3, "0000001/0000010/0000100/0001000/0010000/0100000/1000000"},
        {-45.f, 3, 3, "1000000/0100000/0010000/0001000/0000100/0000010/0000001"},
        // Wider than tall: one point per column, rows truncated.
        {30.f, 3, 2, "0000001/0000010/0011100/0100000/1000000"},
        {0.f, 0, 0, "1"},
    };
    for (const Case& c : cases) {
        Line l;
        Line::SizeType radius;
        radius[0] = c.rx;
        radius[1] = c.ry;
        l.SetRadius(radius);
        l.SetAngle(c.angle);
        l.CreateStructuringElement();
        EXPECT_EQ(pattern(l), c.expected) << c.angle;
        EXPECT_EQ(l.GetAngle(), c.angle);
    }
}

TEST(BinaryLineStructuringElement, RebuildClearsPreviousShape)
{
    Line l;
    Line::SizeType radius;
    radius[0] = 2;
    radius[1] = 3;
    l.SetRadius(radius);
    l.SetAngle(-120.f);
    l.CreateStructuringElement();
    l.SetAngle(120.f);
    l.CreateStructuringElement();
    // The two shapes share just the centre cell (2,3), so cells left over from the first fill
    // would show up here as an X.
    EXPECT_EQ(pattern(l), "10000/10000/01000/00100/00010/00001/00001");
}
