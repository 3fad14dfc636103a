/*
 * Checks the conversions from floating point to integers that round half up or cut off the
 * fraction, and that stop at the limits of the target type. One table feeds the same input to
 * several target types, and a second test repeats the critical spots with float arguments.
 */
#include <libbasics/mathutil.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// One row per input, expected results for each target type.
struct Case
{
    double v;
    std::int64_t round32;  // saturatingRound<std::int32_t>
    std::int64_t roundU8;  // saturatingRound<unsigned char>
    std::int64_t round64;  // saturatingRound<std::int64_t>
    std::int64_t cast32;   // saturatingCast<std::int32_t>
    // Unsigned, because 2^63 and the largest 64-bit value do not fit the signed type used for the
    // other results.
    std::uint64_t castU64; // saturatingCast<std::uint64_t>
};

// Several rows sit where floor(v + 0.5) goes wrong in double arithmetic: 0.49999999999999994 would
// become 1, and 2^52 + 1 would become 2^52 + 2. Others straddle a limit: -2147483648.5 rounds to
// exactly the 32-bit minimum, while -2147483648.51 rounds one below and is held there. NaN gives 0
// for each target.
const Case kCases[] = {
    {0.0, 0, 0, 0, 0, 0},
    {-0.0, 0, 0, 0, 0, 0},
    {0.5, 1, 1, 1, 0, 0},
    {0.49999999999999994, 0, 0, 0, 0, 0},
    {1.49, 1, 1, 1, 1, 1},
    {2.5, 3, 3, 3, 2, 2},
    {-0.5, 0, 0, 0, 0, 0},
    {-0.51, -1, 0, -1, 0, 0},
    {-1.5, -1, 0, -1, -1, 0},
    {-2.5, -2, 0, -2, -2, 0},
    {-2.51, -3, 0, -3, -2, 0},
    {254.5, 255, 255, 255, 254, 254},
    {255.49, 255, 255, 255, 255, 255},
    {255.5, 256, 255, 256, 255, 255},
    {1e6, 1000000, 255, 1000000, 1000000, 1000000},
    {2147483646.5, kInt32Max, 255, 2147483647, 2147483646, 2147483646},
    {2147483647.0, kInt32Max, 255, 2147483647, kInt32Max, 2147483647},
    {2147483647.5, kInt32Max, 255, 2147483648, kInt32Max, 2147483647},
    {-2147483648.5, kInt32Min, 0, -2147483648, kInt32Min, 0},
    {-2147483648.51, kInt32Min, 0, -2147483649, kInt32Min, 0},
    {-3e9, kInt32Min, 0, -3000000000, kInt32Min, 0},
    {4503599627370497.0, kInt32Max, 255, 4503599627370497, kInt32Max, 4503599627370497},   // 2^52 + 1
    {9.2233720368547758e18, kInt32Max, 255, kInt64Max, kInt32Max, 9223372036854775808ull}, // 2^63
    {-9.2233720368547758e18, kInt32Min, 0, kInt64Min, kInt32Min, 0},
    {1.8446744073709552e19, kInt32Max, 255, kInt64Max, kInt32Max, std::numeric_limits<std::uint64_t>::max()},
    {1e300, kInt32Max, 255, kInt64Max, kInt32Max, std::numeric_limits<std::uint64_t>::max()},
    {kInf, kInt32Max, 255, kInt64Max, kInt32Max, std::numeric_limits<std::uint64_t>::max()},
    {-kInf, kInt32Min, 0, kInt64Min, kInt32Min, 0},
    {kNaN, 0, 0, 0, 0, 0},
};

TEST(SaturatingRound, TableOfTargets)
{
    for (const auto& c : kCases) {
        EXPECT_EQ(qv::saturatingRound<std::int32_t>(c.v), c.round32) << c.v;
        EXPECT_EQ(qv::saturatingRound<unsigned char>(c.v), c.roundU8) << c.v;
        EXPECT_EQ(qv::saturatingRound<std::int64_t>(c.v), c.round64) << c.v;
        EXPECT_EQ(qv::saturatingCast<std::int32_t>(c.v), c.cast32) << c.v;
        EXPECT_EQ(qv::saturatingCast<std::uint64_t>(c.v), c.castU64) << c.v;
        // iRound has to agree with the 32-bit rounding column for the whole table, limits and NaN
        // included.
        EXPECT_EQ(qv::iRound(c.v), c.round32) << c.v;
    }
}

// The limits also hold for float input: -32768.51f rounds to -32769 and is held at -32768, while
// 65534.5f rounds to 65535, which is just the maximum and needs no limiting.
TEST(SaturatingRound, FloatArgumentIsExact)
{
    EXPECT_EQ(qv::iRound(0.49999997f), 0);
    EXPECT_EQ(qv::iRound(3e9f), kInt32Max);
    EXPECT_EQ(qv::saturatingRound<std::int16_t>(-32768.5f), -32768);
    EXPECT_EQ(qv::saturatingRound<std::int16_t>(-32768.51f), -32768);
    EXPECT_EQ(qv::saturatingRound<std::uint16_t>(65534.5f), 65535);
}

} // namespace
