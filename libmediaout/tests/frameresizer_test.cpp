/*
 * Checks how frames of differing sizes are fitted into one output size, either by padding alone or
 * by linear scaling followed by padding. The helpers sort output pixels into fill and frame by
 * comparing them with the fill value, and derive the four margins from that. Test frames therefore
 * hold values that differ from the fill of their type. Frames that already have the output size
 * must come back as the same pointer.
 */
#include <libmediaout/frameresizer.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace frameresizer_test {

// Where each output pixel came from: the fill value, or the frame.
template <class T>
std::vector<std::string> layout(const T* out, int W, int H, T fill)
{
    std::vector<std::string> rows;
    for (int y = 0; y < H; ++y) {
        std::string row;
        // The comparison is by bytes, so it is exact for float too. A frame pixel that happened to
        // equal the fill would count as margin.
        for (int x = 0; x < W; ++x)
            row += std::memcmp(&out[y * W + x], &fill, sizeof(T)) == 0 ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

// Fill columns left and right of the frame, and fill rows above and below it.
struct Margins
{
    int left, right, top, bottom;
};

template <class T>
Margins margins(const T* out, int W, int H, T fill)
{
    const auto rows = layout(out, W, H, fill);
    Margins m {0, 0, 0, 0};
    int firstRow = -1, lastRow = -1;
    for (int y = 0; y < H; ++y)
        if (rows[y].find('#') != std::string::npos) {
            if (firstRow < 0)
                firstRow = y;
            lastRow = y;
        }
    // An output of nothing but fill has no frame row to measure; the whole size is then reported
    // as left and top margin.
    if (firstRow < 0)
        return {W, 0, H, 0};
    m.top = firstRow;
    m.bottom = H - 1 - lastRow;
    // Left and right are read from the first frame row alone, which is enough as long as the frame
    // covers a plain rectangle.
    m.left = int(rows[firstRow].find('#'));
    m.right = W - 1 - int(rows[firstRow].rfind('#'));
    return m;
}

template <class T>
void expectPadFill(T value, T fill)
{
    qv::PadFrameResizer<T> pad(5, 3);
    const std::vector<T> frame(3, value);
    const T* out = static_cast<const T*>(pad.resize(frame.data(), 3, 1));
    for (int k = 0; k < 15; ++k) {
        // The 3 x 1 frame has one column and one row of margin before it in the 5 x 3 output, so
        // it starts at index 1 * 5 + 1 = 6 and ends at 8.
        const bool inside = k >= 6 && k <= 8;
        const T want = inside ? value : fill;
        EXPECT_EQ(std::memcmp(&out[k], &want, sizeof(T)), 0) << k;
    }
}

} // namespace frameresizer_test

using namespace frameresizer_test;

TEST(FrameResizer, PadCentresWithTheExtraMarginBottomRight)
{
    struct Case
    {
        int w, h;
        Margins want;
    };
    // For 301 x 199 the spare 99 columns split into 99 / 2 = 49 and 50, and the single spare row
    // goes below.
    const Case cases[] = {{300, 200, {50, 50, 0, 0}}, {301, 199, {49, 50, 0, 1}}, {1, 1, {199, 200, 99, 100}}};
    // One resizer serves all cases. The 1 x 1 frame comes last, so pixels left over from the
    // larger frames before it would show up as wrong margins.
    qv::PadFrameResizer<std::uint16_t> pad(400, 200);
    for (const Case& c : cases) {
        const std::vector<std::uint16_t> frame(std::size_t(c.w) * c.h, 4095);
        const auto* out = static_cast<const std::uint16_t*>(pad.resize(frame.data(), c.w, c.h));
        const Margins m = margins<std::uint16_t>(out, 400, 200, 0);
        EXPECT_EQ(m.left, c.want.left) << c.w << "x" << c.h;
        EXPECT_EQ(m.right, c.want.right) << c.w << "x" << c.h;
        EXPECT_EQ(m.top, c.want.top) << c.w << "x" << c.h;
        EXPECT_EQ(m.bottom, c.want.bottom) << c.w << "x" << c.h;
    }
}

TEST(FrameResizer, FillValueIsTheTypesSmallest)
{
    expectPadFill<std::int16_t>(5, -32768);
    expectPadFill<std::int8_t>(5, -128);
    expectPadFill<std::uint8_t>(5, 0);
    expectPadFill<std::uint16_t>(5, 0);
    expectPadFill<std::uint32_t>(5, 0);
    expectPadFill<std::int32_t>(5, std::int32_t(0x80000000u));
    // For float the fill is the smallest positive normal number, 2 to the power -126, and not the
    // most negative one. It is built from its bits so that the expected value is exact.
    float smallestNormal;
    const std::uint32_t bits = 0x00800000u;
    std::memcpy(&smallestNormal, &bits, 4);
    expectPadFill<float>(5.0f, smallestNormal);
}

TEST(FrameResizer, FrameOfTheOutputSizeIsPassedThrough)
{
    const std::vector<std::int16_t> frame(12, 3);
    std::unique_ptr<qv::FrameResizer> pad(qv::createFrameResizer<std::int16_t>(4, 3, qv::MovieJoiner::Pad));
    std::unique_ptr<qv::FrameResizer> linear(
        qv::createFrameResizer<std::int16_t>(4, 3, qv::MovieJoiner::ResizeToBiggest));
    // No copy is made here: the result points into the caller's frame and is valid only as long as
    // that frame is.
    EXPECT_EQ(pad->resize(frame.data(), 4, 3), frame.data());
    EXPECT_EQ(linear->resize(frame.data(), 4, 3), frame.data());
    EXPECT_NE(dynamic_cast<qv::PadFrameResizer<std::int16_t>*>(pad.get()), nullptr);
    EXPECT_NE((dynamic_cast<qv::LinearFrameResizer<std::int16_t>*>(linear.get())), nullptr);
}

TEST(FrameResizer, LinearScaledSize)
{
    struct Case
    {
        int W, H, w, h, nw, nh;
    };
    // The factor is the smaller of W / w and H / h. In the last case that is 4/3, and the width of
    // 1.33 ends as 2, just as the height of 0.1 does in the case before: 2 is the smallest side
    // expected.
    const Case cases[] = {
        {400, 400, 200, 100, 400, 200}, // f = 2
        {320, 320, 640, 480, 320, 240}, // f = 0.5
        {5, 100, 2, 3, 5, 8},           // f = 2.5: 7.5 rounds up to 8
        {10, 10, 100, 1, 10, 2},        // 0.1 becomes 2
        {2, 400, 1, 300, 2, 400},       // height ratio smaller: 4/3 · 300
    };
    for (const Case& c : cases) {
        int nw = 0, nh = 0;
        qv::LinearFrameResizer<std::uint16_t>::scaledSize(c.W, c.H, c.w, c.h, nw, nh);
        EXPECT_EQ(nw, c.nw) << c.w << "x" << c.h << " into " << c.W << "x" << c.H;
        EXPECT_EQ(nh, c.nh) << c.w << "x" << c.h << " into " << c.W << "x" << c.H;
    }
}

TEST(FrameResizer, LinearScalesAndCentres)
{
    struct Case
    {
        int W, H, w, h;
        Margins want;
    };
    // 200 x 100 doubles to 400 x 200 and leaves 200 rows, 100 on each side. 640 x 480 halves to
    // 320 x 240 and leaves 80 rows, 40 on each side.
    const Case cases[] = {{400, 400, 200, 100, {0, 0, 100, 100}}, {320, 320, 640, 480, {0, 0, 40, 40}}};
    for (const Case& c : cases) {
        // A constant frame stays constant once scaled: every covered pixel holds 1000.
        const std::vector<std::uint16_t> frame(std::size_t(c.w) * c.h, 1000);
        qv::LinearFrameResizer<std::uint16_t> linear(c.W, c.H);
        const auto* out = static_cast<const std::uint16_t*>(linear.resize(frame.data(), c.w, c.h));
        const Margins m = margins<std::uint16_t>(out, c.W, c.H, 0);
        EXPECT_EQ(m.top, c.want.top);
        EXPECT_EQ(m.bottom, c.want.bottom);
        EXPECT_EQ(m.left, 0);
        EXPECT_EQ(m.right, 0);
        // Values between 0 and 1000 would mean that the scaling had blended frame pixels with the
        // fill at the edges.
        for (int k = 0; k < c.W * c.H; ++k)
            ASSERT_TRUE(out[k] == 0 || out[k] == 1000) << k;
    }
    // Signed and float instances keep their fill and their values.
    qv::LinearFrameResizer<float> f(6, 6);
    const std::vector<float> ramp = {0.0f, 10.0f, 20.0f};
    const auto* fo = static_cast<const float*>(f.resize(ramp.data(), 3, 1));
    // The 3 x 1 ramp doubles to 6 x 2 and covers rows 2 and 3 of the output. Its end values must
    // survive the interpolation unchanged, while row 0 holds fill.
    EXPECT_FLOAT_EQ(fo[2 * 6 + 0], 0.0f);
    EXPECT_FLOAT_EQ(fo[2 * 6 + 5], 20.0f);
    EXPECT_EQ(fo[0], std::numeric_limits<float>::min());
    qv::LinearFrameResizer<std::int32_t, 0> l(4, 4);
    const std::vector<std::int32_t> two = {-5, -5};
    const auto* lo = static_cast<const std::int32_t*>(l.resize(two.data(), 2, 1));
    // 2 x 1 doubles to 4 x 2 in rows 1 and 2, so indices 4 and 7 are the ends of the first covered
    // row and index 0 is fill.
    EXPECT_EQ(lo[0], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(lo[4], -5);
    EXPECT_EQ(lo[7], -5);
}
