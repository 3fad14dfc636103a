/*
 * Checks the 16-bit fixed-point bilinear resizer against results worked out by hand from its step
 * and 8-bit weights. Source images come from a repeatable pattern, and output pixels are compared
 * with the same weighted sums written out in the test. The other cases cover the value limits,
 * sides of one pixel, equal sizes and an empty target.
 */
#include <libmediaout/integerimageresize.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

template <class T>
std::vector<T> patterned(unsigned w, unsigned h, int base)
{
    // The width is widened before the multiplication, so the product is formed as size_t.
    std::vector<T> v(std::size_t(w) * h);
    for (std::size_t i = 0; i < v.size(); ++i)
        v[i] = T(base + int((i * 131u) % 3000u));
    return v;
}

template <class T, class Acc>
void check100To200(int base)
{
    // Bases -1500 and 60000 give at most 1499 and 62999, so no sample wraps in its type.
    const std::vector<T> src = patterned<T>(100, 100, base);
    std::vector<T> dst(200 * 200);
    qv::resizeIntegerImageFastBilinear<T, T, Acc, 8>(src.data(), 100, 100, dst.data(), 200, 200);
    auto s = [&](int r, int c) { return Acc(src[std::size_t(r) * 100 + std::size_t(c)]); };
    auto d = [&](int r, int c) { return dst[std::size_t(r) * 200 + std::size_t(c)]; };

    // Positions are 16.16 fixed point, and first and last samples of both sides line up: 6488064 /
    // 199 truncates to 32603. Truncation puts row 199 at 6487997, just short of row 99, hence
    // weights 1 and 255.
    const unsigned step = (99u << 16) / 199u;
    EXPECT_EQ(d(0, 0), T(s(0, 0)));
    // Row 199 lies at 199 * step: source row 98, vertical weight 255.
    const unsigned p = 199 * step;
    ASSERT_EQ(p >> 16, 98u);
    ASSERT_EQ((p >> 8) & 0xFF, 255u);
    EXPECT_EQ(d(199, 0), T((Acc(1) * (s(98, 0) * 256) + Acc(255) * (s(99, 0) * 256)) >> 16));
    // The same for the last column, which also lies between columns 98 and 99.
    const Acc top = s(98, 98) * 1 + s(98, 99) * 255, bottom = s(99, 98) * 1 + s(99, 99) * 255;
    EXPECT_EQ(d(199, 199), T((Acc(1) * top + Acc(255) * bottom) >> 16));
    // Row 0 falls exactly on source row 0: one weight only.
    const unsigned q = 3 * step;
    // For column 3, q is 97809: source column 1 with fx 126, so the weights are 130 and 126.
    const Acc fx = (q >> 8) & 0xFF;
    EXPECT_EQ(d(0, 3), T((s(0, q >> 16) * (256 - fx) + s(0, (q >> 16) + 1) * fx) >> 8));
}

TEST(ResizeIntegerImageFastBilinear, WorkedCaseBothInstances)
{
    check100To200<short, int>(-1500);
    check100To200<unsigned short, unsigned int>(60000);
}

TEST(ResizeIntegerImageFastBilinear, ExtremeValuesDoNotOverflow)
{
    // Both weight pairs sum to 256, so the sum reaches 65535 * 65536 = 4294901760, which still
    // fits 32 unsigned bits. For -32768 it is exactly the lowest int.
    const std::vector<unsigned short> u {65535, 65535, 65535, 65535};
    std::vector<unsigned short> ud(9);
    qv::resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(u.data(), 2, 2, ud.data(), 3,
                                                                                        3);
    for (unsigned short v : ud)
        EXPECT_GE(v, 65534);
    const std::vector<short> s {-32768, -32768, -32768, -32768};
    std::vector<short> sd(9);
    qv::resizeIntegerImageFastBilinear<short, short, int, 8>(s.data(), 2, 2, sd.data(), 3, 3);
    for (short v : sd)
        EXPECT_EQ(v, -32768);
}

TEST(ResizeIntegerImageFastBilinear, SideOfOneSamplesSourceZero)
{
    const std::vector<short> src = patterned<short>(5, 4, 0);
    std::vector<short> column(7), row(9), one(1);
    // A target side of one leaves no interval to divide by, so source index 0 is expected there.
    qv::resizeIntegerImageFastBilinear<short, short, int, 8>(src.data(), 5, 4, column.data(), 1, 7);
    qv::resizeIntegerImageFastBilinear<short, short, int, 8>(src.data(), 5, 4, row.data(), 9, 1);
    qv::resizeIntegerImageFastBilinear<short, short, int, 8>(src.data(), 5, 4, one.data(), 1, 1);
    EXPECT_EQ(column.front(), src[0]);
    EXPECT_EQ(column.back(), src[15]); // last row, column 0
    EXPECT_EQ(row.front(), src[0]);
    EXPECT_EQ(row.back(), src[4]); // row 0, last column (step 0.5 exactly)
    EXPECT_EQ(one[0], src[0]);
}

TEST(ResizeIntegerImageFastBilinear, SameSizeCopiesAndEmptyTargetWritesNothing)
{
    const std::vector<unsigned short> src = patterned<unsigned short>(7, 5, 100);
    // The fill value 1 never occurs in the source, whose samples start at 100.
    std::vector<unsigned short> dst(35, 1);
    qv::resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(src.data(), 7, 5, dst.data(), 7,
                                                                                        5);
    EXPECT_EQ(dst, src);
    std::vector<unsigned short> untouched(4, 9);
    qv::resizeIntegerImageFastBilinear<unsigned short, unsigned short, unsigned int, 8>(src.data(), 7, 5,
                                                                                        untouched.data(), 4, 0);
    EXPECT_EQ(untouched, std::vector<unsigned short>(4, 9));
}

} // namespace
