/*
 * Draws small triangles into pixel buffers with TriangleScanConvertor and checks which pixels are
 * written and with what value. The float instance is checked for linear interpolation, the
 * unsigned one for coverage, rounding and the order of overlapping triangles. Each buffer starts
 * with a value no triangle here produces, so untouched pixels stand out.
 */
#include <libprobefit/trianglescanconvertor.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::TriangleScanConvertor;

TEST(TriangleScanConvertor, CornersKeepTheirValuesAndInsideIsLinear)
{
    const unsigned W = 11, H = 11;
    std::vector<float> buf(W * H, -1.f);
    TriangleScanConvertor<float> scan(W, H, buf.data());
    // The value falls by 0.1 per step in x or y: pixel (3, 2) gets 1 - 5/10 = 0.5. Pixels with x +
    // y = 10 lie on the slanted edge and count as inside.
    scan.ScanTriangle(0, 0, 1.f, 10, 0, 0.f, 0, 10, 0.f); // weight of corner (0, 0)
    for (unsigned y = 0; y < H; ++y)
        for (unsigned x = 0; x < W; ++x) {
            const float v = buf[y * W + x];
            if (x + y <= 10)
                EXPECT_NEAR(v, 1.f - (x + y) / 10.f, 1e-5f) << x << "," << y;
            else
                EXPECT_EQ(v, -1.f) << x << "," << y;
        }
}

TEST(TriangleScanConvertor, RowsTopsAndLaterTriangles)
{
    struct Case
    {
        const char* name;
        unsigned xa, ya, xb, yb, xc, yc;
        std::vector<unsigned> covered; // pixels x + 8 * y expected written
    };
    // In "flat top", row 1 spans x = 1.5 to 2.5, so just x = 2 is written, index 2 + 8 = 10.
    const Case cases[] = {
        {"one row, any corner order", 5, 2, 1, 2, 3, 2, {17, 18, 19, 20, 21}},
        {"flat top", 1, 0, 3, 0, 2, 2, {1, 2, 3, 10, 18}},
        {"flat bottom", 2, 0, 1, 2, 3, 2, {2, 10, 17, 18, 19}},
        {"vertical segment", 4, 1, 4, 3, 4, 2, {12, 20, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> buf(64, 0xFFFFFFFFu);
        TriangleScanConvertor<std::uint32_t> scan(8, 8, buf.data());
        scan.ScanTriangle(c.xa, c.ya, 7, c.xb, c.yb, 7, c.xc, c.yc, 7);
        std::vector<unsigned> written;
        for (unsigned p = 0; p < 64; ++p)
            if (buf[p] != 0xFFFFFFFFu) {
                EXPECT_EQ(buf[p], 7u);
                written.push_back(p);
            }
        EXPECT_EQ(written, c.covered);
    }

    // A later triangle takes the pixels of the shared edge; the unsigned instance rounds
    // half up and stores 0 for values not above 0.
    std::vector<std::uint32_t> buf(64, 0xFFFFFFFFu);
    TriangleScanConvertor<std::uint32_t> scan(8, 8, buf.data());
    scan.ScanTriangle(0, 0, 1, 4, 0, 1, 0, 4, 1);
    scan.ScanTriangle(4, 0, 2, 0, 4, 2, 4, 4, 2);
    // Pixel (2, 2) lies on x + y = 4, the edge both triangles share.
    EXPECT_EQ(buf[2 + 8 * 2], 2u);
    EXPECT_EQ(buf[0], 1u);
    scan.ScanTriangle(0, 6, 0, 3, 6, 5, 6, 6, 0);
    // The 0 here was stored by the triangle; an unwritten pixel would still hold 0xFFFFFFFF.
    EXPECT_EQ(buf[0 + 8 * 6], 0u);
    EXPECT_EQ(buf[1 + 8 * 6], 2u); // 5/3 -> 1.67 -> 2
    EXPECT_EQ(buf[3 + 8 * 6], 5u);
}

} // namespace
