/*
 * Tests the steps that feed the correlation, window sums and padded copies, by calling them
 * directly rather than through a whole correlation. An access struct forwards each call to the
 * correlation object, and the typed tests repeat it for every listed pixel pair. The sum tests
 * hand in plain double arrays, whereas the copy tests first have the object set up its transform
 * buffers and then read the plans' source memory. Inputs are mostly small whole numbers, so
 * results can be compared for exact equality.
 */
#include <libimagecore/normxcorr2.h>

#include "normxcorr2_instances.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qv {

// Reaches the buffer and sum operations of the correlation.
template <class I, class W>
struct NormXCorr2TestAccess
{
    typedef NormXCorr2<I, W> N;
    typedef typename N::SizeType S;
    // Strides is and os count elements from one row to the next, not bytes; t is the window size.
    // The input is not const because it is overwritten, so a caller that needs the pixels again
    // must keep a copy.
    static void cumSum(N& n, double* in, const S& size, unsigned int is, double* out, unsigned int os, const S& t)
    {
        n.CumSum(in, size, is, out, os, t);
    }
    static void fullCumSum(N& n, double* in, const S& size, unsigned int is, double* out, unsigned int os, const S& t)
    {
        n.FullCumSum(in, size, is, out, os, t);
    }
    static void integralImage(N& n, const double* in, const S& size, unsigned int is, double* out, unsigned int os)
    {
        n.IntegralImage(in, size, is, out, os);
    }
    // Called before copyPad, copyFlipPad or either source accessor, since those tests work on the
    // buffers of the size given here.
    static void initBuffers(N& n, const S& fft, const S& out) { n.InitBuffers(fft, out); }
    static void copyPad(N& n, const I* img, const S& size, unsigned int stride) { n.CopyPad(img, size, stride); }
    static void copyFlipPad(N& n, const I* img, const S& size, unsigned int stride, double mean)
    {
        n.CopyFlipPad(img, size, stride, mean);
    }
    static FFTBufferInfo<W>* inputSource(N& n) { return n._inputPlan->srcBuffer(); }
    static FFTBufferInfo<W>* templSource(N& n) { return n._templPlan->srcBuffer(); }
};

} // namespace qv

namespace {

template <class P>
class NormXCorr2Sums : public ::testing::Test
{};

TYPED_TEST_SUITE(NormXCorr2Sums, qv::test::NormXCorr2Instances);

itk::Size<2u> sz(unsigned long w, unsigned long h)
{
    itk::Size<2u> s;
    s[0] = w;
    s[1] = h;
    return s;
}

TYPED_TEST(NormXCorr2Sums, WorkedExample)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2TestAccess<I, W> A;
    qv::NormXCorr2<I, W> ncc;

    std::vector<double> in = {1, 2, 3, 4, 5, 6};
    std::vector<double> valid(2, -1);
    // A 2 x 2 window fits a 3 x 2 image at two places: 1+2+4+5 = 12 and 2+3+5+6 = 16. From the
    // table the second is 21 - 5.
    A::cumSum(ncc, in.data(), sz(3, 2), 3, valid.data(), 2, sz(2, 2));
    EXPECT_EQ(valid, (std::vector<double> {12, 16}));
    EXPECT_EQ(in, (std::vector<double> {1, 3, 6, 5, 12, 21})) << "input becomes its summed-area table";

    in = {1, 2, 3, 4, 5, 6};
    std::vector<double> full(12, -1);
    // Full size is (3+2-1) x (2+2-1) = 4 x 3. The first window touches only the pixel 1, the last
    // only the pixel 6.
    A::fullCumSum(ncc, in.data(), sz(3, 2), 3, full.data(), 4, sz(2, 2));
    EXPECT_EQ(full, (std::vector<double> {1, 3, 5, 3, 5, 12, 16, 9, 4, 9, 11, 6}));

    in = {1, 2, 3, 4, 5, 6};
    std::vector<double> table(8, -1);
    // With an output stride of 4 for 3 columns, the fourth element of each row must keep its -1.
    A::integralImage(ncc, in.data(), sz(3, 2), 3, table.data(), 4);
    EXPECT_EQ(table, (std::vector<double> {1, 3, 6, -1, 5, 12, 21, -1}));
    EXPECT_EQ(in, (std::vector<double> {1, 2, 3, 4, 5, 6}));
}

// Window sums against a direct sum, for template sizes from 1 x 1 to the whole image and
// strides wider than the rows.
TYPED_TEST(NormXCorr2Sums, WindowSumsMatchDirectSums)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2TestAccess<I, W> A;
    qv::NormXCorr2<I, W> ncc;
    struct Case
    {
        unsigned long w, h, tw, th, stride;
    };
    const Case cases[] = {{5, 4, 2, 3, 5}, {5, 4, 1, 1, 7}, {5, 4, 5, 4, 5},
                          {6, 3, 4, 1, 9}, {1, 6, 1, 2, 1}, {4, 4, 4, 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " template " << c.tw << "x" << c.th);
        // The elements between row end and stride get random digits too, so a sum that strays into
        // them is likely to show.
        std::vector<double> img(c.stride * c.h);
        for (double& v : img)
            v = std::rand() % 10;
        // Pixels outside the image count as zero, which is what a full-mode window hanging over
        // the edge must see.
        const auto at = [&](long x, long y) -> double {
            return (x < 0 || y < 0 || x >= long(c.w) || y >= long(c.h)) ? 0.0 : double(img[y * c.stride + x]);
        };
        for (bool fullMode : {false, true}) {
            const long ow = fullMode ? c.w + c.tw - 1 : c.w - c.tw + 1;
            const long oh = fullMode ? c.h + c.th - 1 : c.h - c.th + 1;
            // In full mode the first window starts 1 - tw columns left of the image. For w = 5 and
            // tw = 2 it starts at -1, covers just column 0, and there are 6 positions against 4 in
            // valid mode.
            const long shift = fullMode ? 1 - long(c.tw) : 0, shiftY = fullMode ? 1 - long(c.th) : 0;
            // A fresh copy for each mode, because the sums overwrite their input.
            std::vector<double> in = img, out(ow * oh, -1);
            if (fullMode)
                A::fullCumSum(ncc, in.data(), sz(c.w, c.h), c.stride, out.data(), ow, sz(c.tw, c.th));
            else
                A::cumSum(ncc, in.data(), sz(c.w, c.h), c.stride, out.data(), ow, sz(c.tw, c.th));
            for (long y = 0; y < oh; ++y)
                for (long x = 0; x < ow; ++x) {
                    double want = 0;
                    for (long v = 0; v < long(c.th); ++v)
                        for (long u = 0; u < long(c.tw); ++u)
                            want += at(x + shift + u, y + shiftY + v);
                    ASSERT_EQ(double(out[y * ow + x]), want)
                        << (fullMode ? "full" : "valid") << " at " << x << "," << y;
                }
        }
    }
}

TYPED_TEST(NormXCorr2Sums, CopiesPadWithZerosAndTurnTheTemplate)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2TestAccess<I, W> A;
    qv::NormXCorr2<I, W> ncc;
    A::initBuffers(ncc, sz(4, 3), sz(2, 2));
    for (auto* buf : {A::inputSource(ncc), A::templSource(ncc)}) {
        ASSERT_EQ(buf->_firstDimSize, 4u);
        // Filling with 7 makes any padding that the copies fail to zero visible.
        std::fill(buf->_ptr, buf->_ptr + buf->_size, W(7));
    }

    // [a b; c d] with a = 1, b = 2, c = 3, d = 4, in an image 3 wide.
    const std::vector<I> tmpl = {1, 2, 9, 3, 4, 9};
    // The half turn puts the last pixel first, giving rows 4 3 and 2 1 in the top left corner; the
    // stride of 3 skips the 9s.
    A::copyFlipPad(ncc, tmpl.data(), sz(2, 2), 3, 0.0);
    const W* t = A::templSource(ncc)->_ptr;
    EXPECT_EQ(std::vector<W>(t, t + 12), (std::vector<W> {4, 3, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0}));
    // Centred on its mean: only the template's own pixels move, the padding stays zero.
    A::copyFlipPad(ncc, tmpl.data(), sz(2, 2), 3, 2.5);
    // Pixel 1 becomes 1 - 2.5 = -1.5, so the subtraction must not happen in an unsigned pixel
    // type. Halves are exact in float.
    EXPECT_EQ(std::vector<W>(t, t + 12), (std::vector<W> {1.5, 0.5, 0, 0, -0.5, -1.5, 0, 0, 0, 0, 0, 0}));

    // A 3 x 2 region at (1, 0) of an image 5 wide: only the region's pixels are copied.
    const std::vector<I> img = {9, 1, 2, 3, 9, 9, 4, 5, 6, 9};
    A::copyPad(ncc, img.data() + 1, sz(3, 2), 5);
    const W* p = A::inputSource(ncc)->_ptr;
    EXPECT_EQ(std::vector<W>(p, p + 12), (std::vector<W> {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));
}

// Neither 0.1 nor 1/3 is exact in binary, so exact equality with the float constants checks the
// rounding of the conversion.
TEST(NormXCorr2Sums, DoublePixelsBecomeTheNearestFloat)
{
    typedef qv::NormXCorr2TestAccess<double, float> A;
    qv::NormXCorr2<double, float> ncc;
    A::initBuffers(ncc, sz(2, 1), sz(1, 1));
    const std::vector<double> img = {0.1, 1.0 / 3.0};
    A::copyPad(ncc, img.data(), sz(2, 1), 2);
    EXPECT_EQ(A::inputSource(ncc)->_ptr[0], 0.1f);
    EXPECT_EQ(A::inputSource(ncc)->_ptr[1], 1.0f / 3.0f);
}

} // namespace
