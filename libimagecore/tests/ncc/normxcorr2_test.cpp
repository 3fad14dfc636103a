/*
 * Checks normalized cross-correlation against a directly computed Pearson coefficient, and pins
 * down the reuse of spectra, refused calls and recovery from failed allocations. Pixels come from
 * makeImage or randomImage; a correlation object takes an image, a template and a region of both,
 * returns the peak score, and is then asked for its map and translations. That object carries
 * state from one call to the next, so the reuse and refusal tests depend on the order of their
 * calls. The death test runs in a child process, where lowering the address-space limit cannot
 * disturb the other tests.
 */
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>

#include "expectthrown.h"
#include "itktestimage.h"
#include "normxcorr2_instances.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

template <class T>
using Image = itk::Image<T, 2u>;

using qv::test::expectThrown;
using qv::test::region;

// Logger name the exceptions of refused calls must carry.
const char* const kLogger = "processing.normxcorr2";

// Fills the buffer row by row with x running fastest. The region starts at index (0, 0), so a
// pixel's index is also its buffer position, y * w + x, which the raw buffer reads further down
// rely on.
template <class T>
typename Image<T>::Pointer makeImage(unsigned long w, unsigned long h, const std::function<T(long, long)>& value)
{
    auto img = Image<T>::New();
    img->SetRegions(region(0, 0, w, h));
    img->Allocate();
    for (unsigned long y = 0; y < h; ++y)
        for (unsigned long x = 0; x < w; ++x)
            img->GetBufferPointer()[y * w + x] = value(long(x), long(y));
    return img;
}

// Ranges by pixel type: 0 to 999 for unsigned short, -500 to 499 for short, and 0 to 1 with both
// ends included otherwise. The signed range makes window sums of either sign occur.
template <class T>
T randomPixel()
{
    if (std::is_same<T, unsigned short>::value)
        return static_cast<T>(std::rand() % 1000);
    if (std::is_same<T, short>::value)
        return static_cast<T>(std::rand() % 1000 - 500);
    return static_cast<T>(std::rand() / double(RAND_MAX));
}

template <class T>
typename Image<T>::Pointer randomImage(unsigned long w, unsigned long h)
{
    return makeImage<T>(w, h, [](long, long) { return randomPixel<T>(); });
}

// Pearson coefficient of the template with the zero-padded image region under it, for every
// output position, and the denominator n * S2 - S1^2 that decides whether a position counts.
struct Reference
{
    long w = 0, h = 0;
    std::vector<double> coeff, denom;
};

// Sums directly over the template for each output position, with no transform, so it shares no
// shortcut with the code under test. The cost is template pixels times map pixels, which suits
// only small regions.
template <class T>
Reference bruteForce(const Image<T>* img, const itk::ImageRegion<2u>& iroi, const Image<T>* tpl,
                     const itk::ImageRegion<2u>& troi, bool full)
{
    // The suffix 1 belongs to the template and 2 to the image region.
    const long nx1 = troi.GetSize(0), ny1 = troi.GetSize(1), nx2 = iroi.GetSize(0), ny2 = iroi.GetSize(1);
    // The strides are the widths of the whole buffers, not of the regions. A region narrower than
    // its buffer would otherwise be read with skewed rows.
    const long iw = img->GetBufferedRegion().GetSize(0), tw = tpl->GetBufferedRegion().GetSize(0);
    // Padding starts at the edge of the region, not of the buffer: pixels that exist in the image
    // but lie outside iroi count as zero too.
    const auto f = [&](long x, long y) {
        if (x < 0 || y < 0 || x >= nx2 || y >= ny2)
            return 0.0;
        return double(img->GetBufferPointer()[(y + iroi.GetIndex(1)) * iw + x + iroi.GetIndex(0)]);
    };
    const auto t = [&](long x, long y) {
        return double(tpl->GetBufferPointer()[(y + troi.GetIndex(1)) * tw + x + troi.GetIndex(0)]);
    };
    Reference ref;
    // For an image region 9 wide and a template 4 wide, the full map has 4 + 9 - 1 = 12 columns
    // and the valid one 9 - 4 + 1 = 6.
    ref.w = full ? nx1 + nx2 - 1 : nx2 - nx1 + 1;
    ref.h = full ? ny1 + ny2 - 1 : ny2 - ny1 + 1;
    const double n = double(nx1 * ny1);
    for (long Y = 0; Y < ref.h; ++Y)
        for (long X = 0; X < ref.w; ++X) {
            // Offset of the template's first pixel within the image region. In a full map X = 0
            // with a 4-wide template gives -3, so only the template's last column touches the
            // image; a valid map starts at offset 0 and never leaves the region.
            const long ox = full ? X - nx1 + 1 : X, oy = full ? Y - ny1 + 1 : Y;
            double st = 0, st2 = 0, sf = 0, sf2 = 0, stf = 0;
            for (long v = 0; v < ny1; ++v)
                for (long u = 0; u < nx1; ++u) {
                    const double a = t(u, v), b = f(ox + u, oy + v);
                    st += a;
                    st2 += a * a;
                    sf += b;
                    sf2 += b * b;
                    stf += a * b;
                }
            // This is n squared times the variance of the window, so it is zero for a flat window,
            // where the coefficient has no value. Such positions get 0 in the next line instead of
            // a division by zero.
            const double d = n * sf2 - sf * sf;
            ref.denom.push_back(d);
            ref.coeff.push_back(d > 0 ? (n * stf - st * sf) / std::sqrt((n * st2 - st * st) * d) : 0.0);
        }
    return ref;
}

// Carries no state; it only gives the typed tests a suite to hang on. Each type in the list
// supplies an Input pixel type and a Work type for the computation.
template <class P>
class NormXCorr2Instances : public ::testing::Test
{};

TYPED_TEST_SUITE(NormXCorr2Instances, qv::test::NormXCorr2Instances);

TYPED_TEST(NormXCorr2Instances, MapAndPeakMatchBruteForcePearson)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2<I, W> NCC;
    // The tolerance follows the working type, not the pixel type, as rounding in the transforms
    // dominates the error.
    const double tol = std::is_same<W, float>::value ? 2e-3 : 1e-9;
    struct Case
    {
        itk::ImageRegion<2u> iroi, troi;
        typename NCC::CorrelationSizeType mode;
    };
    // The regions stay inside the 14 x 12 image and the 8 x 7 template drawn below. Most start
    // away from (0, 0), so a mix-up of region offset and buffer offset shows. The third case has a
    // template as large as its image region.
    const Case cases[] = {
        {region(0, 0, 9, 7), region(0, 0, 4, 3), NCC::Full},   {region(2, 1, 10, 8), region(1, 2, 3, 5), NCC::Full},
        {region(1, 1, 7, 7), region(0, 0, 7, 7), NCC::Full},   {region(0, 0, 9, 7), region(0, 0, 4, 3), NCC::Valid},
        {region(2, 3, 11, 8), region(1, 0, 6, 4), NCC::Valid}, {region(0, 2, 12, 9), region(3, 1, 5, 5), NCC::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "image " << c.iroi << " template " << c.troi << " mode " << c.mode);
        auto img = randomImage<I>(14, 12);
        auto tpl = randomImage<I>(8, 7);
        NCC ncc;
        ncc.setCorrelationSize(c.mode);
        const double peak = ncc.computeCorrelation(img, c.iroi, tpl, c.troi);
        const Reference ref = bruteForce<I>(img, c.iroi, tpl, c.troi, c.mode == NCC::Full);

        auto map = ncc.getOutput();
        // The sizes are asserted first because the loop below indexes the map's buffer by the
        // reference's length.
        ASSERT_EQ(long(map->GetBufferedRegion().GetSize(0)), ref.w);
        ASSERT_EQ(long(map->GetBufferedRegion().GetSize(1)), ref.h);
        double best = 0;
        for (std::size_t i = 0; i < ref.coeff.size(); ++i) {
            // Near-empty corner windows are too ill-conditioned to compare in float.
            if (ref.denom[i] > 1e-6 * ref.denom[ref.denom.size() / 2]) {
                // A failed assertion ends the test here, so one wrong map does not print a line
                // per pixel.
                ASSERT_NEAR(map->GetBufferPointer()[i], ref.coeff[i], tol) << "position " << i;
            }
            // Positions left out of the comparison still compete for the peak. Starting from 0
            // means that negative coefficients never win.
            best = std::max(best, ref.coeff[i]);
        }
        EXPECT_NEAR(peak, best, tol);
        // The translation is the peak's position relative to the middle of the map, so adding
        // (size - 1) / 2 gives the position back. With 12 columns the middle is 5.5, and a
        // translation of 1.5 means column 7. Rounding removes the floating-point residue before
        // the value is used as an index.
        const long px = std::lround(ncc.getCenterTranslation()[0] + (ref.w - 1) / 2.0);
        const long py = std::lround(ncc.getCenterTranslation()[1] + (ref.h - 1) / 2.0);
        ASSERT_TRUE(px >= 0 && px < ref.w && py >= 0 && py < ref.h);
        // Compares the score found at the reported position, not the position itself, so two
        // nearly equal maxima may be resolved either way.
        EXPECT_NEAR(ref.coeff[py * ref.w + px], best, tol) << "peak at " << px << "," << py;
    }
}

// Cuts the template from a known place, so the peak score and both translations can be written
// down in advance. Unequal spacings and a shifted origin keep pixel and world units, as well as x
// and y, from being confused unnoticed.
TYPED_TEST(NormXCorr2Instances, TemplateCutFromTheImageIsFoundAtItsOffset)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2<I, W> NCC;
    const double tol = std::is_same<W, float>::value ? 1e-3 : 1e-9;
    auto img = randomImage<I>(40, 32);
    itk::Vector<double, 2u> spacing;
    spacing[0] = 0.5;
    spacing[1] = 2.0;
    img->SetSpacing(spacing);
    typename Image<I>::PointType origin;
    origin[0] = 10;
    origin[1] = -3;
    img->SetOrigin(origin);

    const auto iroi = region(3, 2, 30, 24);
    // Offset of the template within iroi, not within the image; the region's own start (3, 2) is
    // added where buffer positions are needed.
    const long ox = 13, oy = 5;
    const auto troi = region(3 + ox, 2 + oy, 9, 7);
    // The same pixels in an image of their own, placed elsewhere in space.
    auto copy =
        makeImage<I>(9, 7, [&](long x, long y) { return img->GetBufferPointer()[(y + 2 + oy) * 40 + x + 3 + ox]; });
    copy->SetSpacing(spacing);
    typename Image<I>::PointType copyOrigin;
    copyOrigin[0] = 100;
    copyOrigin[1] = 200;
    copy->SetOrigin(copyOrigin);

    // One expectation serves both modes because the centre translation does not depend on the
    // map's size. In x the valid map has 22 columns, peak 13 and middle 10.5; the full map has 38
    // columns, peak 13 + 8 = 21 and middle 18.5. Both give 2.5.
    for (auto mode : {NCC::Valid, NCC::Full}) {
        SCOPED_TRACE(mode);
        NCC ncc;
        ncc.setCorrelationSize(mode);
        EXPECT_NEAR(ncc.computeCorrelation(img, iroi, img, troi), 1.0, tol);
        EXPECT_NEAR(ncc.getCenterTranslation()[0], ox - (30 - 9) / 2.0, 1e-12);
        EXPECT_NEAR(ncc.getCenterTranslation()[1], oy - (24 - 7) / 2.0, 1e-12);
        // Image and template are regions of one image here, so the matching pixels already share
        // their place in space and the world translation is zero.
        EXPECT_NEAR(ncc.getWorldTranslation()[0], 0.0, 1e-12);
        EXPECT_NEAR(ncc.getWorldTranslation()[1], 0.0, 1e-12);

        // Same pixels, different template object and region: the pixel translation must stay as it
        // was, while the world translation now reflects the two origins.
        EXPECT_NEAR(ncc.computeCorrelation(img, iroi, copy, region(0, 0, 9, 7)), 1.0, tol);
        EXPECT_NEAR(ncc.getCenterTranslation()[0], ox - (30 - 9) / 2.0, 1e-12);
        // The template's first pixel lands on index (3 + ox, 2 + oy) of the image.
        EXPECT_NEAR(ncc.getWorldTranslation()[0], (3 + ox) * 0.5 + 10 - 100, 1e-12);
        // Row 7 of the image lies at 7 * 2.0 - 3 = 11 and the copy's first row at 200, which gives
        // -189. In x it is 16 * 0.5 + 10 - 100 = -82.
        EXPECT_NEAR(ncc.getWorldTranslation()[1], (2 + oy) * 2.0 - 3 - 200, 1e-12);
    }

    // No mode is set on this object, and the map index below uses the full width 2 * 30 - 1 = 59.
    // The peak is at column 29, exactly the middle of 59 columns, so the centre translation can be
    // compared with zero without a tolerance.
    NCC self;
    EXPECT_NEAR(self.computeCorrelation(img, iroi, img, iroi), 1.0, tol);
    EXPECT_EQ(self.getCenterTranslation()[0], 0.0);
    EXPECT_EQ(self.getCenterTranslation()[1], 0.0);
    EXPECT_NEAR(self.getWorldTranslation()[0], 0.0, 1e-12);
    EXPECT_NEAR(self.getWorldTranslation()[1], 0.0, 1e-12);
    auto map = self.getOutput();
    EXPECT_NEAR(map->GetBufferPointer()[(24 - 1) * (2 * 30 - 1) + 30 - 1], 1.0, tol) << "peak at (nx - 1, ny - 1)";
}

// Correlates a fixed template cut from `base` at (5, 4) with `img`; the image and template
// objects are kept so that the correlation may reuse their spectra.
struct ReuseFixture
{
    // Must stay the first member: the initializers of img and tpl read it, and members are
    // initialized in declaration order.
    Image<float>::Pointer base = randomImage<float>(24, 20);
    // A separate buffer with the same pixels, so that overwriting img leaves base intact for
    // restoring it and for reference runs.
    Image<float>::Pointer img = makeImage<float>(24, 20, [this](long x, long y) { return base->GetPixel({{x, y}}); });
    Image<float>::Pointer tpl = makeImage<float>(8, 6, [this](long x, long y) {
        return base->GetPixel({{x + 5, y + 4}});
    });
    qv::NormXCorr2<float, float> ncc;

    // Writes pixels without telling the image.
    static void overwrite(Image<float>* image, const Image<float>* from)
    {
        // Copying through the raw buffer leaves the modification time alone until a test calls
        // Modified(). The target must hold at least as many pixels as the source.
        std::copy(from->GetBufferPointer(), from->GetBufferPointer() + from->GetBufferedRegion().GetNumberOfPixels(),
                  image->GetBufferPointer());
    }
    double run(const Image<float>* image, const itk::ImageRegion<2u>& iroi, const Image<float>* t)
    {
        return ncc.computeCorrelation(image, iroi, t, region(0, 0, 8, 6));
    }
    // Reference value from an object that has nothing cached yet.
    static double fresh(const Image<float>* image, const itk::ImageRegion<2u>& iroi, const Image<float>* t)
    {
        qv::NormXCorr2<float, float> other;
        return other.computeCorrelation(image, iroi, t, region(0, 0, 8, 6));
    }
};

// Makes reuse visible by changing pixels behind the image's back: an unchanged result proves that
// the stored spectrum was used, and a changed one proves a new transform.
TEST(NormXCorr2, UnchangedImageIsNotTransformedAgain)
{
    ReuseFixture f;
    const auto whole = region(0, 0, 24, 20);
    const double first = f.run(f.img, whole, f.tpl);
    EXPECT_NEAR(first, 1.0, 1e-3);
    const auto center = f.ncc.getCenterTranslation();

    auto other = randomImage<float>(24, 20);
    ReuseFixture::overwrite(f.img, other); // unannounced: the cached spectrum and sums stay in use
    // Exact equality is intended, since the same stored data goes through the same arithmetic.
    EXPECT_EQ(f.run(f.img, whole, f.tpl), first);
    EXPECT_EQ(f.ncc.getCenterTranslation(), center);

    // Advances the modification time, so the pixels written above now have to be picked up.
    f.img->Modified();
    const double changed = f.run(f.img, whole, f.tpl);
    EXPECT_NE(changed, first);
    EXPECT_DOUBLE_EQ(changed, ReuseFixture::fresh(other, whole, f.tpl));

    // Another region of the same size is transformed anew.
    ReuseFixture::overwrite(f.img, f.base);
    // The pixels were put back without a call to Modified(), so the region is the only thing that
    // tells this call apart from the previous one.
    const auto shifted = region(1, 0, 23, 20);
    EXPECT_DOUBLE_EQ(f.run(f.img, shifted, f.tpl), ReuseFixture::fresh(f.base, shifted, f.tpl));
}

TEST(NormXCorr2, OtherImageObjectIsTransformedEvenWhenItsSizesMatch)
{
    ReuseFixture f;
    const auto whole = region(0, 0, 24, 20);
    const double first = f.run(f.img, whole, f.tpl);
    // Same size and same region, so only the identity of the image object can reveal that the
    // pixels differ.
    auto other = randomImage<float>(24, 20);
    const double second = f.run(other, whole, f.tpl);
    EXPECT_NE(second, first);
    EXPECT_DOUBLE_EQ(second, ReuseFixture::fresh(other, whole, f.tpl));
}

TEST(NormXCorr2, UnchangedTemplateKeepsItsSpectrumAcrossImages)
{
    ReuseFixture f;
    const auto whole = region(0, 0, 24, 20);
    f.run(f.img, whole, f.tpl);
    auto replacement = randomImage<float>(8, 6);
    ReuseFixture::overwrite(f.tpl, replacement); // unannounced
    auto next = randomImage<float>(24, 20);
    // The image is new and must be transformed, while the template's spectrum must still be that
    // of the old pixels. The result therefore differs from a correlation with the replacement.
    EXPECT_NE(f.run(next, whole, f.tpl), ReuseFixture::fresh(next, whole, replacement)) << "spectrum from the cache";
    f.tpl->Modified();
    EXPECT_DOUBLE_EQ(f.run(next, whole, f.tpl), ReuseFixture::fresh(next, whole, replacement));
}

// A float holds every 16-bit integer exactly, so both instances see equal values and the results
// are compared without a tolerance. The pixels range up to 65535, where the sum of just two
// squares can exceed 32 bits, so a narrow accumulator would show.
TEST(NormXCorr2, UnsignedShortTemplateStatisticsMatchFloat)
{
    auto u16 = makeImage<unsigned short>(20, 16, [](long x, long y) {
        return static_cast<unsigned short>((x * 7919 + y * 104729 + x * y * 31) % 65536);
    });
    auto f32 = makeImage<float>(20, 16, [&](long x, long y) { return float(u16->GetPixel({{x, y}})); });
    qv::NormXCorr2<unsigned short, float> a;
    qv::NormXCorr2<float, float> b;
    const auto iroi = region(0, 0, 20, 16), troi = region(4, 3, 7, 6);
    EXPECT_EQ(a.computeCorrelation(u16, iroi, u16, troi), b.computeCorrelation(f32, iroi, f32, troi));
    EXPECT_EQ(a.getCenterTranslation(), b.getCenterTranslation());
}

TEST(NormXCorr2, DenominatorEqualToTheThresholdDoesNotCount)
{
    // Integers in double: the corner window of the full map holds only pixel (0, 0) = 3,
    // so its denominator is 4 * 9 - 9 = 27 exactly.
    auto img = makeImage<double>(5, 4, [](long x, long y) { return double((x * 3 + y * 5) % 7 + 3); });
    // Pixels 0, 1, 2 and 3, so the template is not flat. In the corner only its last pixel, 3,
    // meets the image's 3, giving (4 * 9 - 6 * 3) / sqrt(20 * 27), about 0.77, whenever the
    // position counts.
    auto tpl = makeImage<double>(2, 2, [](long x, long y) { return double(x + 2 * y * y); });
    // At 27 the denominator equals the threshold and the position is dropped; at 26 it lies above
    // and the score survives.
    for (double threshold : {27.0, 26.0}) {
        qv::NormXCorr2<double, double> ncc;
        ncc.setDenominatorThreshold(threshold);
        ncc.computeCorrelation(img, region(0, 0, 5, 4), tpl, region(0, 0, 2, 2));
        const double corner = ncc.getOutput()->GetBufferPointer()[0];
        if (threshold == 27.0)
            EXPECT_EQ(corner, 0.0);
        else
            EXPECT_NE(corner, 0.0);
    }
}

TEST(NormXCorr2, RefusedCallsKeepTheLastResults)
{
    typedef qv::NormXCorr2<float, float> NCC;
    auto img = randomImage<float>(16, 12);
    auto flat = makeImage<float>(16, 12, [](long, long) { return 0.25f; });
    auto negative = makeImage<float>(16, 12, [&](long x, long y) { return -img->GetPixel({{x, y}}); });
    NCC ncc;
    // The one successful call whose translations have to outlive the refusals below: (6 - 5.5, 5 -
    // 4) = (0.5, 1).
    ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(6, 5, 5, 4));
    const auto center = ncc.getCenterTranslation();
    const auto world = ncc.getWorldTranslation();

    const char* badSize = "Template image must be smaller than input image";
    const char* noPeak = "No correlation peak: no position scores above zero";
    const char* badRegion = "Image or template region is empty or outside its image buffer";
    struct Case
    {
        const char* what;
        std::function<void()> call;
        const char* code;
        const char* message;
    };
    // The calls capture ncc by reference and so run one after another on the same object, each
    // starting from what the previous refusal left behind. In the size cases one axis is too large
    // while the other fits, so both axes need their own check.
    const Case cases[] = {
        {"template one pixel wider", [&] { ncc.computeCorrelation(img, region(0, 0, 5, 12), img, region(0, 0, 6, 2)); },
         "NXCORR2BADSIZE", badSize},
        {"template taller", [&] { ncc.computeCorrelation(img, region(0, 0, 16, 3), img, region(0, 0, 2, 4)); },
         "NXCORR2BADSIZE", badSize},
        {"flat image region",
         [&] {
             // In a full map the zero padding would give the windows at the border some variance
             // even over a flat image. Valid mode keeps the windows inside the region, where the
             // variance is zero.
             ncc.setCorrelationSize(NCC::Valid);
             ncc.computeCorrelation(flat, region(0, 0, 16, 12), img, region(2, 2, 4, 4));
         },
         "NXCORR2NOPEAK", noPeak},
        {"flat template", [&] { ncc.computeCorrelation(img, region(0, 0, 16, 12), flat, region(2, 2, 4, 4)); },
         "NXCORR2NOPEAK", noPeak},
        {"anti-correlated everywhere",
         [&] {
             // Equal sizes in valid mode leave a single position, whose coefficient is -1, so
             // nothing scores above zero.
             ncc.setCorrelationSize(NCC::Valid);
             ncc.computeCorrelation(img, region(0, 0, 16, 12), negative, region(0, 0, 16, 12));
         },
         "NXCORR2NOPEAK", noPeak},
        {"image region outside its buffer",
         [&] { ncc.computeCorrelation(img, region(4, 0, 13, 12), img, region(0, 0, 4, 4)); }, "NXCORR2BADREGION",
         badRegion},
        {"template region before its buffer",
         [&] { ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(-1, 0, 4, 4)); }, "NXCORR2BADREGION",
         badRegion},
        {"empty template", [&] { ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(0, 0, 0, 4)); },
         "NXCORR2BADREGION", badRegion},
        {"no image", [&] { ncc.computeCorrelation(nullptr, region(0, 0, 16, 12), img, region(0, 0, 4, 4)); },
         "NXCORR2BADREGION", badRegion},
        {"same size, first call",
         [&] {
             ncc.setCorrelationSize(NCC::Same);
             ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(6, 5, 5, 4));
         },
         "NOTIMPLEMENTED", "Normxcorr2 with same output size not yet implemented !"},
        {"same size, again",
         [&] {
             // Repeats the preceding case, so that a refused first call cannot let an identical
             // second one through.
             ncc.setCorrelationSize(NCC::Same);
             ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(6, 5, 5, 4));
         },
         "NOTIMPLEMENTED", "Normxcorr2 with same output size not yet implemented !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the mode a previous case may have set. It has to run before the call, which may
        // choose its own mode.
        ncc.setCorrelationSize(NCC::Full);
        expectThrown<qv::ProcessingException>(c.call, {c.code, c.message, qv::IMPROCESS, kLogger});
        // The translations survive a refused call, but the map does not: getOutput throws until a
        // correlation succeeds again.
        EXPECT_EQ(ncc.getCenterTranslation(), center);
        EXPECT_EQ(ncc.getWorldTranslation(), world);
        expectThrown<qv::ProcessingException>(
            [&] { ncc.getOutput(); },
            {"NXCORR2NOOUTPUT", "No correlation map: the last correlation did not succeed", qv::IMPROCESS, kLogger});
    }

    // The refusals must not have damaged the object: the first call, repeated, gives the same
    // translation and a readable map again.
    ncc.setCorrelationSize(NCC::Full);
    EXPECT_NEAR(ncc.computeCorrelation(img, region(0, 0, 16, 12), img, region(6, 5, 5, 4)), 1.0, 1e-3);
    EXPECT_EQ(ncc.getCenterTranslation(), center);
    EXPECT_NO_THROW(ncc.getOutput());
}

// Only address space beyond the current use plus `headroom` bytes can be mapped.
void limitAddressSpace(std::size_t headroom)
{
    // The first number in statm is the total virtual size in pages. If it cannot be read, pages
    // stays 0 and the limit becomes the headroom alone.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    // Only the soft limit is lowered; the hard limit stays, which lets restoreAddressSpace raise
    // it again without privileges. With 50000 pages in use and 12 MiB of headroom the limit is
    // 204800000 + 12582912 bytes.
    lim.rlim_cur = static_cast<rlim_t>(pages) * 4096 + headroom;
    setrlimit(RLIMIT_AS, &lim);
}

void restoreAddressSpace()
{
    rlimit lim;
    getrlimit(RLIMIT_AS, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_AS, &lim);
}

// After plans of a new size could not be built, a later call of that size must not run the
// plans of another size: it builds them again, fails again, and works once memory allows.
int failedPlanBuildScenario()
{
    // Both images are allocated before the limit is set, so under it only the correlation itself
    // asks for memory.
    auto big = randomImage<float>(1500, 1500);
    auto small = randomImage<float>(40, 40);
    qv::NormXCorr2<float, double> ncc;
    if (std::fabs(ncc.computeCorrelation(small, region(0, 0, 40, 40), small, region(10, 12, 8, 8)) - 1.0) > 1e-6)
        return 1;
    const auto bigRoi = region(0, 0, 1500, 1500), tmplRoi = region(700, 650, 8, 8);
    // The full map measures 1507 x 1507; one such plane of doubles takes 18168392 bytes, more than
    // the 12582912 bytes of headroom.
    limitAddressSpace(std::size_t(12) << 20);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            ncc.computeCorrelation(big, bigRoi, big, tmplRoi);
            // The correlation was expected to throw, so arriving here is a failure, and the limit
            // is lifted before reporting it.
            restoreAddressSpace();
            return 2 + attempt;
        } catch (const std::exception&) {}
    }
    restoreAddressSpace();
    if (std::fabs(ncc.computeCorrelation(big, bigRoi, big, tmplRoi) - 1.0) > 1e-6)
        return 4;
    // The peak is at column 700 + 8 - 1 = 707 and the middle at 753, so the translation is -46.
    // Whole and half numbers are exact in double, hence the plain comparison.
    if (ncc.getCenterTranslation()[0] != 700 + 7 - (1507 - 1) / 2.0)
        return 5;
    return 0;
}

TEST(NormXCorr2DeathTest, FailedPlanBuildLeavesNoPlanOfAnotherSize)
{
    // A fresh process: a forked one would inherit the FFT worker pool without its threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit turns the scenario's result into the exit code and skips static destructors and atexit
    // handlers in the child.
    EXPECT_EXIT(std::_Exit(failedPlanBuildScenario()), ::testing::ExitedWithCode(0), "");
}

} // namespace
