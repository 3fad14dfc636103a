/*
 * Compares the table-driven resampling of 16-bit frames with reference(), a plain version of the
 * same rules, and demands equal bits. noise() makes repeatable input and run() calls the table
 * under test on a marked output buffer. The table object keeps its contents between calls, so
 * tests that pass the same object to run() also check when it is rebuilt. The last tests cover
 * empty and one-column frames and angles whose formula would leave the row.
 */
#include <libprobefit/fastdistortiontransformation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Frame = std::vector<std::uint16_t>;

// The table and its application written out from the rules: reverse distortion per column,
// floor of the raw position, weight rounded on 65535, the last row never reading past its end.
Frame reference(double t0, double t1, unsigned int width, unsigned int height, const Frame& in)
{
    // Holds two entries per column: the source index, then the weight of its right neighbour.
    // Needs at least two columns, as wm1 would otherwise be 0, and different angles unless both
    // are 0.
    std::vector<unsigned int> lut(2 * width);
    const double wm1 = width - 1.0;
    for (unsigned int i = 0; i < width; ++i) {
        if (t0 == 0.0 && t1 == 0.0) {
            lut[2 * i] = i;
            lut[2 * i + 1] = 0;
            continue;
        }
        const double a = std::asin(std::sin(t0) + (i / wm1) * (std::sin(t1) - std::sin(t0)));
        const double pos = wm1 * ((a - t0) / (t1 - t0));
        const double idx = std::floor(pos);
        lut[2 * i] = static_cast<unsigned int>(idx);
        // The fraction is below 1, so the weight is at most 65535 and the left sample keeps a
        // share of at least 1 in 65536.
        lut[2 * i + 1] = static_cast<unsigned int>(std::floor((pos - idx) * 65535.0 + 0.5));
    }
    Frame out(in.size());
    for (unsigned int r = 0; r < height; ++r)
        for (unsigned int j = 0; j < width; ++j) {
            const std::size_t base = static_cast<std::size_t>(r) * width;
            const std::uint32_t idx = lut[2 * j], w = lut[2 * j + 1];
            // The last column has index width - 1 and weight 0, so its right neighbour is the next
            // row's first sample, which counts for nothing. After the last row there is no such
            // sample, hence the plain copy; both ways give the same value.
            if (r == height - 1 && w == 0)
                out[base + j] = in[base + idx];
            else
                out[base + j] =
                    static_cast<std::uint16_t>(((65536u - w) * in[base + idx] + w * in[base + idx + 1]) >> 16);
        }
    return out;
}

// A fixed seed makes a failure repeatable. The frame must not be empty, because its first and last
// samples are overwritten. Two full-scale neighbours sum to 65536 * 65535 = 4294901760, which
// still fits in 32 bits.
Frame noise(unsigned int width, unsigned int height, unsigned int seed = 7)
{
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> dist(0, 65535);
    Frame f(static_cast<std::size_t>(width) * height);
    for (auto& v : f)
        v = static_cast<std::uint16_t>(dist(gen));
    // Full-scale samples exercise the largest products.
    f[0] = 65535;
    f[f.size() - 1] = 65535;
    return f;
}

Frame run(qv::FastDistortionTransformation& table, double t0, double t1, unsigned int width, unsigned int height,
          const Frame& in)
{
    // The fill value shows up wherever transform writes nothing.
    Frame out(in.size(), 0xABCD);
    table.transform(t0, t1, width, height, in.data(), out.data());
    return out;
}

TEST(FastDistortionTransformation, MatchesTheRulesBitForBit)
{
    struct Case
    {
        double t0, t1;
        unsigned int width, height;
    };
    // ±π/2 are the limits of asin. With height 1 the first row is also the last, and with width 2
    // both columns are ends.
    const Case cases[] = {
        {-0.5, 0.5, 896, 9}, {-1.5707963267948966, 1.5707963267948966, 896, 3},
        {-0.2, 0.7, 640, 5}, {0.0, 0.0, 896, 4},
        {-0.5, 0.5, 896, 1}, {-0.5, 0.5, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << ", " << c.t1 << " " << c.width << " x " << c.height);
        qv::FastDistortionTransformation table;
        const Frame in = noise(c.width, c.height);
        EXPECT_EQ(run(table, c.t0, c.t1, c.width, c.height, in), reference(c.t0, c.t1, c.width, c.height, in));
    }
}

TEST(FastDistortionTransformation, ColumnsReadNearerTheCentre)
{
    const unsigned int width = 896;
    Frame ramp(width * 2);
    // A sample is 64 times its column, so dividing an output by 64 gives the column it was read
    // from. The largest, 895 * 64 = 57280, fits in 16 bits.
    for (unsigned int j = 0; j < ramp.size(); ++j)
        ramp[j] = static_cast<std::uint16_t>((j % width) * 64);
    qv::FastDistortionTransformation table;
    const Frame out = run(table, -0.5, 0.5, width, 2, ramp);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[895], 895 * 64);
    // Column 224 reads from 895 * (asin(-0.2394) + 0.5), about 231.1. The angles are symmetric, so
    // column 671 = 895 - 224 mirrors it, checked here in the second row.
    EXPECT_NEAR(out[224] / 64.0, 231.0, 0.5);
    EXPECT_NEAR(out[width + 671] / 64.0, 895.0 - 231.0, 0.5);
}

TEST(FastDistortionTransformation, IdentityCopies)
{
    qv::FastDistortionTransformation table;
    const Frame in = noise(896, 4);
    EXPECT_EQ(run(table, 0.0, 0.0, 896, 4, in), in);
    // Equal angles are the formulas' limit, the identity.
    EXPECT_EQ(run(table, 0.3, 0.3, 896, 4, in), in);
}

TEST(FastDistortionTransformation, TableIsReusedWithinAThousandth)
{
    const Frame in = noise(896, 3);
    qv::FastDistortionTransformation table;
    const Frame first = run(table, -0.5, 0.5, 896, 3, in);
    const Frame nearby = reference(-0.5005, 0.5, 896, 3, in);
    // Without a visible difference between the two tables, the equalities below could not tell a
    // reused table from a rebuilt one.
    ASSERT_NE(first, nearby);
    EXPECT_EQ(run(table, -0.5005, 0.5, 896, 3, in), first);
    EXPECT_EQ(run(table, -0.5, 0.5005, 896, 3, in), first);
    // -0.502 is 0.002 away from the table's -0.5, past the thousandth, so the table is built
    // again.
    EXPECT_EQ(run(table, -0.502, 0.5, 896, 3, in), reference(-0.502, 0.5, 896, 3, in));
    // The same angles on another width rebuild the table.
    const Frame narrow = noise(640, 3);
    EXPECT_EQ(run(table, -0.502, 0.5, 640, 3, narrow), reference(-0.502, 0.5, 640, 3, narrow));
}

TEST(FastDistortionTransformation, DegenerateSizes)
{
    qv::FastDistortionTransformation table;
    const Frame column {1, 2, 3};
    // One column has no interval to stretch and is copied; a zero width or height writes nothing
    // at all.
    EXPECT_EQ(run(table, -0.5, 0.5, 1, 3, column), column);
    const Frame untouched(4, 0xABCD);
    EXPECT_EQ(run(table, -0.5, 0.5, 0, 4, Frame(4, 1)), untouched);
    EXPECT_EQ(run(table, -0.5, 0.5, 4, 0, Frame(4, 1)), untouched);
}

TEST(FastDistortionTransformation, NoReadLeavesTheRow)
{
    // Rows of one value each: any read in another row would show.
    const unsigned int width = 64, height = 4;
    Frame in(width * height);
    for (unsigned int j = 0; j < in.size(); ++j)
        in[j] = static_cast<std::uint16_t>(1000 * (j / width + 1));
    // asin stays within ±π/2, so for angles beyond that the raw position can leave the row: -3 and
    // -2 give 63 * 2.858, about 180, for column 0 of 64, and 1.0 and 2.5 give about -15 for the
    // last.
    const std::pair<double, double> pairs[] = {{-0.5, 0.5}, {1.0, 2.5}, {-3.0, -2.0}, {-2.0, 2.0}};
    for (const auto& angles : pairs) {
        SCOPED_TRACE(testing::Message() << angles.first << ", " << angles.second);
        qv::FastDistortionTransformation table;
        // The two weights sum to 65536, so blending equal samples returns them unchanged and the
        // output must equal the input.
        EXPECT_EQ(run(table, angles.first, angles.second, width, height, in), in);
    }
}

} // namespace
