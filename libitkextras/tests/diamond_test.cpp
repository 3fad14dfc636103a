/*
 * Checks itk::DiamondStructuringElement by writing its elements as rows of 0 and 1, and by
 * rebuilding one over old contents.
 */
#include <libitkextras/itkDiamondStructuringElement.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using Diamond = itk::DiamondStructuringElement<unsigned short, 2>;

namespace {

// Relies on x running fastest: a slash goes before every index that is a multiple of the row
// length, except 0.
std::string pattern(const Diamond& d)
{
    std::string s;
    for (unsigned int i = 0; i < d.Size(); ++i) {
        if (i > 0 && i % d.GetSize(0) == 0)
            s += '/';
        s += d[i] ? '1' : '0';
    }
    return s;
}

} // namespace

TEST(DiamondStructuringElement, ElementsInNeighbourhoodOrder)
{
    struct Case
    {
        unsigned long rx, ry;
        const char* expected; // rows top to bottom, x fastest
    };
    // An element is 1 where |x| + |y| ≤ rx. For radii {1, 2} the outer rows have |y| = 2 > 1 and
    // stay empty.
    const Case cases[] = {
        {0, 0, "1"},
        {1, 1, "010/111/010"},
        {2, 2, "00100/01110/11111/01110/00100"},
        // The x radius sets the diamond; the y radius only the size.
        {2, 1, "01110/11111/01110"},
        {1, 2, "000/010/111/010/000"},
    };
    for (const Case& c : cases) {
        Diamond d;
        Diamond::SizeType radius;
        radius[0] = c.rx;
        radius[1] = c.ry;
        d.SetRadius(radius);
        d.CreateStructuringElement();
        EXPECT_EQ(pattern(d), c.expected) << c.rx << "," << c.ry;
    }
}

TEST(DiamondStructuringElement, RecreatingReplacesPreviousElements)
{
    Diamond d;
    d.SetRadius(2);
    // Prefilling with 9 exposes any element that is not rewritten. Radius 2 must then give 1 + 3 +
    // 5 + 3 + 1 = 13 ones.
    for (unsigned int i = 0; i < d.Size(); ++i)
        d[i] = 9;
    d.CreateStructuringElement();
    unsigned int ones = 0;
    for (unsigned int i = 0; i < d.Size(); ++i) {
        ASSERT_TRUE(d[i] == 0 || d[i] == 1);
        ones += d[i];
    }
    EXPECT_EQ(ones, 13u);
}
