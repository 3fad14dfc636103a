/*
 * Checks the SSE2 row, column, strided, blocked and two-component passes against the plain
 * unrolled passes, which serve as the reference. Random integer-valued images go into buffers with
 * a chosen 16-byte alignment, a pass runs in place or into a second buffer, and the result is
 * compared within a relative tolerance. Widths, heights and offsets are picked so that the vector
 * loops, their single-sample ends and the scalar fallbacks are all entered. Guard values around
 * the image reveal stray writes, and work rows filled with NaN reveal a read of a value the pass
 * has not written itself.
 */
#include <libitkextras/yvvrecursivefilter_sse.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace qv::YvVRecursiveFilterHelpers;

namespace {

// Lies outside the range of randomValues(), -1000 to 3095, so a stray copy of input data cannot
// pass for an intact guard.
const double kGuard = -7777.0;

// A buffer of n doubles whose start lies `offset` doubles (0 or 1) after a 16-byte
// boundary, with guard values on both sides to catch stray writes.
class Buffer
{
public:
    // The 8 spare doubles hold the guards. With 8-byte aligned storage the boundary is found at
    // index 2 or 3, so with offset 1 the data starts at index 4 at the latest and at least four
    // guards remain behind it.
    Buffer(std::size_t n, unsigned offset) : _store(n + 8, kGuard), _n(n)
    {
        std::size_t first = 2;
        while ((reinterpret_cast<std::uintptr_t>(_store.data() + first) & 15u) != 0)
            ++first;
        // Points into _store, so a copied Buffer would still refer to the storage of its source.
        // The tests use the objects directly or by reference.
        _data = _store.data() + first + offset;
    }
    double* data() { return _data; }
    double& operator[](std::size_t i) { return _data[i]; }
    std::vector<double> values() const { return std::vector<double>(_data, _data + _n); }
    bool guardsIntact() const
    {
        for (const double* p = _store.data(); p < _data; ++p)
            if (*p != kGuard)
                return false;
        for (const double* p = _data + _n; p < _store.data() + _store.size(); ++p)
            if (*p != kGuard)
                return false;
        return true;
    }

private:
    std::vector<double> _store;
    double* _data;
    std::size_t _n;
};

using Filter = qv::test::YvVCoefficients;

std::vector<double> randomValues(std::size_t n)
{
    std::vector<double> v(n);
    // Whole numbers from -1000 to 3095, both signs, exactly representable in a double, so the
    // input itself brings no rounding.
    for (auto& x : v)
        x = static_cast<double>(std::rand() % 4096) - 1000.0;
    return v;
}

void fill(Buffer& b, const std::vector<double>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i)
        b[i] = v[i];
}

// A work buffer on a 16-byte boundary whose contents are NaN: they must not matter.
std::vector<double> nanWork(std::size_t n, double*& aligned)
{
    std::vector<double> w(n + 2, std::numeric_limits<double>::quiet_NaN());
    // Stays valid after the return, because returning the local vector elides or moves it and
    // keeps its heap block. The caller must hold the returned vector for as long as it uses the
    // pointer.
    aligned = w.data();
    if ((reinterpret_cast<std::uintptr_t>(aligned) & 15u) != 0)
        ++aligned;
    return w;
}

void expectClose(const std::vector<double>& got, const std::vector<double>& want, const char* what)
{
    // A failed ASSERT leaves this helper but not the calling test, so the guard checks after the
    // call still run.
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is relative for large values and absolute near zero: 1e-9 for a wanted 0,
    // about 1e-6 for a wanted 1000.
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], want[i], 1e-9 * (1.0 + std::abs(want[i]))) << what << " at " << i;
}

std::vector<double> plainRows(const std::vector<double>& in, unsigned long w, unsigned long h, const Filter& f)
{
    std::vector<double> out(in.size());
    yvv_iir_xline_filter_unrolled16(in.data(), out.data(), w, h, f.coef, f.M);
    return out;
}

std::vector<double> plainColumns(const std::vector<double>& in, unsigned long w, unsigned long h, const Filter& f)
{
    std::vector<double> out(in.size()), work(5 * w);
    yvv_iir_yline_filter_unrolled16(in.data(), out.data(), w, h, f.coef, f.M, work.data());
    return out;
}

} // namespace

TEST(YvVSsePasses, RowPassMatchesPlainPass)
{
    // The widths are even and both buffers share one offset, so pairs of rows take the vector
    // path. Height 1 has no pair, and heights 3 and 7 leave one last row to the scalar path.
    // Offset 1 makes the vector path do the first sample by itself.
    const Filter f(2.3);
    for (unsigned long width : {2ul, 4ul, 6ul, 16ul, 30ul, 64ul})
        for (unsigned long height : {1ul, 2ul, 3ul, 7ul})
            for (unsigned offset : {0u, 1u})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << "x" << height << " offset " << offset << (inPlace ? " in place" : ""));
                    const std::vector<double> in = randomValues(width * height);
                    Buffer src(in.size(), offset), dst(in.size(), offset);
                    fill(src, in);
                    double* out = inPlace ? src.data() : dst.data();
                    yvv_iir_xline_filter_sse(src.data(), out, width, height, f.coef, f.M);
                    expectClose((inPlace ? src : dst).values(), plainRows(in, width, height, f), "row");
                    EXPECT_TRUE(src.guardsIntact());
                    EXPECT_TRUE(dst.guardsIntact());
                }
}

TEST(YvVSsePasses, RowPassOddRowsFilterLastRowAsInAPair)
{
    const Filter f(1.4);
    const unsigned long width = 10;
    const std::vector<double> three = randomValues(width * 3);
    // Rows 1 and 2 of the three. Row 2 is the unpaired scalar row in the first call and the upper
    // lane of a pair in the second.
    const std::vector<double> lastTwo(three.begin() + width, three.end());
    Buffer a(three.size(), 0), b(lastTwo.size(), 0);
    fill(a, three);
    fill(b, lastTwo);
    yvv_iir_xline_filter_sse(a.data(), a.data(), width, 3, f.coef, f.M);
    yvv_iir_xline_filter_sse(b.data(), b.data(), width, 2, f.coef, f.M);
    // Compared for exact equality: a row's result must not depend on whether it had a partner,
    // which holds only while lane and scalar code group their sums alike.
    for (unsigned long n = 0; n < width; ++n)
        EXPECT_EQ(a[2 * width + n], b[width + n]);
}

TEST(YvVSsePasses, RowPassLayoutsOutsideTheFastPathStillFilter)
{
    // Odd width, or input and output with different alignment: scalar path, same values.
    const Filter f(3.1);
    struct Case
    {
        unsigned long width;
        unsigned srcOffset, dstOffset;
    };
    // Widths 7 and 33 are odd with equal alignment; widths 8 and 12 are even, but source and
    // destination differ by 8 bytes modulo 16.
    const Case cases[] = {{7, 0, 0}, {33, 1, 1}, {8, 0, 1}, {12, 1, 0}};
    for (const Case& c : cases) {
        const unsigned long height = 5;
        const std::vector<double> in = randomValues(c.width * height);
        Buffer src(in.size(), c.srcOffset), dst(in.size(), c.dstOffset);
        fill(src, in);
        yvv_iir_xline_filter_sse(src.data(), dst.data(), c.width, height, f.coef, f.M);
        expectClose(dst.values(), plainRows(in, c.width, height, f), "row fallback");
        EXPECT_TRUE(dst.guardsIntact());
    }
}

TEST(YvVSsePasses, ColumnPassMatchesPlainPass)
{
    // With offset 1 and an even width no row starts on a 16-byte boundary, so the whole pass runs
    // scalar. With an odd width the row starts alternate between aligned and misaligned.
    const Filter f(1.9);
    // 31: all single columns; 32: one vector block; 40: a block and 8 singles; odd widths
    // of at least 32 alternate vector and single rows when run in place.
    for (unsigned long width : {1ul, 2ul, 31ul, 32ul, 33ul, 40ul, 65ul, 96ul})
        for (unsigned long height : {1ul, 2ul, 5ul, 17ul})
            for (unsigned offset : {0u, 1u})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << "x" << height << " offset " << offset << (inPlace ? " in place" : ""));
                    const std::vector<double> in = randomValues(width * height);
                    Buffer src(in.size(), offset), dst(in.size(), offset);
                    fill(src, in);
                    double* work = nullptr;
                    // Five work lines, each rounded up to an even length, fit into 5 * (width +
                    // 1): width 31 needs 5 * 32 = 160 doubles, exactly that. The store must
                    // outlive the call because work points into it.
                    const std::vector<double> workStore = nanWork(5 * (width + 1), work);
                    double* out = inPlace ? src.data() : dst.data();
                    yvv_iir_yline_filter_sse(src.data(), out, width, height, f.coef, f.M, work);
                    expectClose((inPlace ? src : dst).values(), plainColumns(in, width, height, f), "column");
                    EXPECT_TRUE(src.guardsIntact());
                    EXPECT_TRUE(dst.guardsIntact());
                }
}

TEST(YvVSsePasses, StridedColumnPassFiltersOnlyItsColumns)
{
    const Filter f(2.7);
    // Stride and first column are even, so each row of the strip starts on a 16-byte boundary. The
    // 35 columns split into one vector block of 32 and 3 single columns, and columns 6 to 40 are
    // the ones filtered.
    const unsigned long stride = 50, height = 9, first = 6, width = 35;
    const std::vector<double> in = randomValues(stride * height);
    Buffer img(in.size(), 0);
    fill(img, in);
    double* work = nullptr;
    const std::vector<double> workStore = nanWork(5 * (width + 1), work);
    yvv_iir_yline_filter_sse(img.data() + first, img.data() + first, stride, width, height, f.coef, f.M, work);

    // The strip is copied into a compact image so that the plain pass, which takes no stride, can
    // give the reference.
    std::vector<double> block(width * height);
    for (unsigned long r = 0; r < height; ++r)
        for (unsigned long c = 0; c < width; ++c)
            block[r * width + c] = in[r * stride + first + c];
    const std::vector<double> want = plainColumns(block, width, height, f);
    for (unsigned long r = 0; r < height; ++r)
        for (unsigned long c = 0; c < stride; ++c) {
            // Columns outside the strip are compared exactly, since they may not even be rewritten
            // with a rounded value.
            const double got = img[r * stride + c];
            if (c >= first && c < first + width)
                ASSERT_NEAR(got, want[r * width + c - first], 1e-9 * (1.0 + std::abs(got)));
            else
                ASSERT_EQ(got, in[r * stride + c]) << "column " << c << " must stay untouched";
        }
}

TEST(YvVSsePasses, BlockedColumnPassMatchesPlainPassForAnyBlockSize)
{
    const Filter f(1.3);
    const unsigned long width = 70, height = 11;
    const std::vector<double> in = randomValues(width * height);
    const std::vector<double> want = plainColumns(in, width, height, f);
    // Of the 70 columns, block size 32 leaves a strip of 6 and 3 leaves a strip of 1, while 7, 35
    // and 70 divide evenly. Size 100 exceeds the width, so the remainder strip is the whole image.
    for (unsigned long blocksize : {1ul, 3ul, 7ul, 32ul, 35ul, 64ul, 70ul, 100ul}) {
        Buffer img(in.size(), 0);
        fill(img, in);
        double* work = nullptr;
        // Sized by the block, not by the image width: the strips run one after another and share
        // the same work lines.
        const std::vector<double> workStore = nanWork(5 * (blocksize + 1), work);
        yvv_iir_yline_filter_sse_blocked(img.data(), img.data(), blocksize, width, height, f.coef, f.M, work);
        SCOPED_TRACE(blocksize);
        expectClose(img.values(), want, "blocked");
    }
}

TEST(YvVSsePasses, VectorRowPassFiltersEachComponentAlone)
{
    // Offset 0 with height 4 filters rows in pairs and with height 1 a single row; offset 1 uses
    // the lanes shifted by one component. Width 1 has no backward run after the end values.
    const Filter f(2.1);
    for (unsigned long width : {1ul, 2ul, 3ul, 17ul, 32ul})
        for (unsigned long height : {1ul, 4ul})
            for (unsigned offset : {0u, 1u})
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(testing::Message()
                                 << width << "x" << height << " offset " << offset << (inPlace ? " in place" : ""));
                    const std::vector<double> in = randomValues(2 * width * height);
                    Buffer src(in.size(), offset), dst(in.size(), offset);
                    fill(src, in);
                    double* out = inPlace ? src.data() : dst.data();
                    yvv_iir_xline_filter_sse_vec2(src.data(), out, width, height, f.coef, f.M);
                    const std::vector<double> got = (inPlace ? src : dst).values();
                    for (int comp = 0; comp < 2; ++comp) {
                        std::vector<double> plane(width * height);
                        // Component comp of pixel i sits at 2 * i + comp; filtering that plane
                        // alone with the plain scalar pass shows whether the two components mix.
                        for (std::size_t i = 0; i < plane.size(); ++i)
                            plane[i] = in[2 * i + comp];
                        const std::vector<double> want = plainRows(plane, width, height, f);
                        for (std::size_t i = 0; i < plane.size(); ++i)
                            ASSERT_NEAR(got[2 * i + comp], want[i], 1e-9 * (1.0 + std::abs(want[i])))
                                << "component " << comp << " pixel " << i;
                    }
                    EXPECT_TRUE(src.guardsIntact());
                    EXPECT_TRUE(dst.guardsIntact());
                }
}

TEST(YvVSsePasses, ConstantImageUnchangedByEveryPass)
{
    const unsigned long width = 36, height = 7;
    // A constant line tests the start and end rules together: if either did not assume that the
    // value goes on beyond the line, the ends would drift away from -321.5.
    for (double sigma : {0.6, 4.0, 15.0}) {
        const Filter f(sigma);
        const std::vector<double> in(2 * width * height, -321.5);
        double* work = nullptr;
        const std::vector<double> workStore = nanWork(5 * (2 * width + 1), work);
        for (unsigned offset : {0u, 1u}) {
            Buffer img(in.size(), offset);
            fill(img, in);
            // Takes the buffer as 36 columns by 7 rows and so covers its first half; the other
            // three passes cover all 504 values.
            yvv_iir_xline_filter_sse(img.data(), img.data(), width, height, f.coef, f.M);
            yvv_iir_xline_filter_sse_vec2(img.data(), img.data(), width, height, f.coef, f.M);
            yvv_iir_yline_filter_sse(img.data(), img.data(), 2 * width, height, f.coef, f.M, work);
            // Blocks of 5 out of 72 columns give 14 strips and a last one of 2. The passes run on
            // each other's output, so the tolerance covers their summed rounding.
            yvv_iir_yline_filter_sse_blocked(img.data(), img.data(), 5, 2 * width, height, f.coef, f.M, work);
            for (double v : img.values())
                ASSERT_NEAR(v, -321.5, 1e-9) << sigma;
        }
    }
}
