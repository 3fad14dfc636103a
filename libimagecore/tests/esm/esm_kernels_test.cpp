// Every similarity kernel against one slow reference written pixel by pixel from the common
// kernel steps, over a table of translations, metrics, masks and subsets.

#include "esmprobe.h"
#include "esmtestimages.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

using qv::test::EsmProbe;
using qv::test::makeImage;

using qv::test::cindex;

namespace {
// Own names: the test program compiles its files as one unit.
namespace esmkernels {

// Signed pixels, because the test images hold negative values. The masks use char, where -1 is
// non-zero whether char is signed or not.
typedef EsmProbe<short, char> Probe;
typedef Probe::InputImageType ImageType;
typedef Probe::MaskImageType MaskType;
typedef Probe::ContinuousIndexType CI;
typedef Probe::GradientPixelType Grad;

// Which fixed pixels a kernel walks over and which masks it applies. The number of the entry shows
// up in the failure trace.
enum class Visit
{
    Whole,
    TwoMasks,
    Subset,
    SubsetMovingMask
};

// What a kernel call should return and leave in the object. jtj holds the entries 00, 01 and 11;
// the matrix is symmetric, so the fourth is left out.
struct Expected
{
    double value;
    double jtj[3];
    double g[2];
    double weight; // NaN: the kernel leaves _ArmijoWeight as it was
    unsigned long count;
};

// One accepted pixel: the fixed value, the interpolated moving value and the gradients of both
// images.
struct Sample
{
    double F, M;
    Grad gF, gM;
};

// The reference: per fixed pixel, the sample position, its floor and fractions, the corners
// kept by the 1e-5 / 0.99999 rule, the window of the kernels (x + floor(cx) >= 0,
// x < floor(mw - cx), x < fw, rows alike), bilinear value, nearest-pixel moving gradient.
// The correlation subset kernel with a moving mask keeps all four corners on a window one
// shorter and reads the mask at the nearest moving pixel.
Expected reference(const ImageType* fixed, const ImageType* moving, const MaskType* fixedMask,
                   const MaskType* movingMask, const Grad* gF, const Grad* gM, const std::vector<unsigned int>& subset,
                   Visit visit, bool ncc, const CI& t, unsigned long minCount)
{
    // Kept in signed longs, as they are combined with negative offsets; the unsigned size type
    // would wrap around.
    const long fw = fixed->GetLargestPossibleRegion().GetSize()[0];
    const long fh = fixed->GetLargestPossibleRegion().GetSize()[1];
    const long mw = moving->GetLargestPossibleRegion().GetSize()[0];
    const long mh = moving->GetLargestPossibleRegion().GetSize()[1];
    const double invalid = ncc ? 1.0 : DBL_MAX;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Result of a call that cannot be evaluated: the worst value, an identity matrix and a zero
    // right side. Solving that system gives a zero step instead of a division by zero.
    Expected identity = {invalid, {1.0, 0.0, 1.0}, {0.0, 0.0}, nan, 0};
    const double cx = t[0], cy = t[1];
    // Written as a negated "inside" test so that NaN, which fails every comparison, is turned away
    // too. This must happen before the casts below, since converting NaN or infinity to long is
    // undefined. With widths 23 and 21, cx may run from -22 to 21.
    if (!(cx >= 1.0 - fw && cy >= 1.0 - fh && cx <= mw && cy <= mh))
        return identity;

    // floor, not truncation: -2.7 becomes -3 with a fraction of 0.3, so fractions stay within 0
    // and 1.
    const long tx = static_cast<long>(std::floor(cx));
    const long ty = static_cast<long>(std::floor(cy));
    const double fx = cx - tx, fy = cy - ty;
    const bool allFour = visit == Visit::SubsetMovingMask && ncc;
    // A corner with practically no weight is not read at all. At cx = 0 the window reaches the
    // last moving column, 20, and its right neighbour, 21, does not exist; fx = 0 drops it. The
    // remaining weights are not scaled up again.
    const bool useCol[2] = {allFour || fx <= 0.99999, allFour || fx >= 1e-5};
    const bool useRow[2] = {allFour || fy <= 0.99999, allFour || fy >= 1e-5};
    const double wCol[2] = {1.0 - fx, fx};
    const double wRow[2] = {1.0 - fy, fy};
    // With all four corners read even at fraction zero, the window has to end one pixel earlier to
    // keep the right and lower corners inside the image.
    const long shorter = allFour ? 1 : 0;
    // For cx = 1.4 and mw = 21, floor(19.6) = 19, so x ends at 18 and reads the moving columns 19
    // and 20.
    const long xEnd = std::min(static_cast<long>(std::floor(mw - cx)), fw) - shorter;
    const long yEnd = std::min(static_cast<long>(std::floor(mh - cy)), fh) - shorter;

    std::vector<std::pair<long, long>> pixels;
    if (visit == Visit::Subset || visit == Visit::SubsetMovingMask) {
        // The subset is a flat list x0, y0, x1, y1, ...; a lone last value would be ignored.
        for (std::size_t k = 0; k + 1 < subset.size(); k += 2)
            pixels.emplace_back(subset[k], subset[k + 1]);
    } else {
        for (long y = 0; y < fh; ++y)
            for (long x = 0; x < fw; ++x)
                pixels.emplace_back(x, y);
    }

    std::vector<Sample> samples;
    for (const auto& p : pixels) {
        const long x = p.first, y = p.second;
        if (x + tx < 0 || y + ty < 0 || x >= xEnd || y >= yEnd)
            continue;
        // Nearest moving pixel, used for the gradient and for one kind of mask test. A fraction of
        // exactly 0.5 goes to the lower index, which the translation (0.5, 0.5) pins down.
        const long nx = x + tx + (fx > 0.5 ? 1 : 0);
        const long ny = y + ty + (fy > 0.5 ? 1 : 0);
        if (visit == Visit::TwoMasks && fixedMask->GetBufferPointer()[x + y * fw] == 0)
            continue;
        bool inside = true;
        double M = 0.0;
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c) {
                // Skipped before the mask test, so a zero mask under a dropped corner does not
                // reject the pixel.
                if (!useCol[c] || !useRow[r])
                    continue;
                const long off = (x + tx + c) + (y + ty + r) * mw;
                // One masked-out corner is enough to reject the pixel. The loop still runs on, but
                // the sum M is then thrown away.
                if ((visit == Visit::TwoMasks || (visit == Visit::SubsetMovingMask && !ncc)) &&
                    movingMask->GetBufferPointer()[off] == 0)
                    inside = false;
                M += static_cast<double>(moving->GetBufferPointer()[off]) * wCol[c] * wRow[r];
            }
        if (visit == Visit::SubsetMovingMask && ncc && movingMask->GetBufferPointer()[nx + ny * mw] == 0)
            inside = false;
        if (!inside)
            continue;
        samples.push_back(
            {static_cast<double>(fixed->GetBufferPointer()[x + y * fw]), M, gF[x + y * fw], gM[nx + ny * mw]});
    }

    const unsigned long n = samples.size();
    Expected e = identity;
    e.count = n;
    if (!ncc) {
        // Set before the count check, so the mean-square kernels change the weight even when they
        // fail. With no samples it is 2 / 0, which is infinity and has its own branch in
        // expectClose. The correlation kernels leave the weight alone in that case.
        e.weight = 2.0 / static_cast<double>(n);
        if (n <= minCount)
            return e;
    } else if (n <= minCount) {
        return e;
    }

    // A gain of 1 and a bias of 0 reduce the residual below to F - M, so both metrics share one
    // loop.
    double gain = 1.0, bias = 0.0, sFF = 0.0, sMM = 0.0, sFM = 0.0;
    if (ncc) {
        double mF = 0.0, mM = 0.0;
        for (const Sample& s : samples) {
            mF += s.F;
            mM += s.M;
        }
        mF /= n;
        mM /= n;
        for (const Sample& s : samples) {
            sFF += (s.F - mF) * (s.F - mF);
            sMM += (s.M - mM) * (s.M - mM);
            sFM += (s.F - mF) * (s.M - mM);
        }
        // Least-squares line that maps the moving values onto the fixed ones; the residuals are
        // what this line leaves over.
        gain = sFM / sMM;
        bias = mF - gain * mM;
    }
    double sumSq = 0.0;
    e.jtj[0] = e.jtj[1] = e.jtj[2] = e.g[0] = e.g[1] = 0.0;
    for (const Sample& s : samples) {
        const double r = s.F - gain * s.M - bias;
        // Mean of both gradients, with the moving one scaled by the gain because the moving values
        // are scaled too.
        const double jx = 0.5 * (s.gF.first + gain * s.gM.first);
        const double jy = 0.5 * (s.gF.second + gain * s.gM.second);
        sumSq += r * r;
        e.g[0] += r * jx;
        e.g[1] += r * jy;
        e.jtj[0] += jx * jx;
        e.jtj[1] += jx * jy;
        e.jtj[2] += jy * jy;
    }
    if (ncc) {
        // The negated squared correlation: -1 is a perfect match and 0 is none, so the failure
        // value 1.0 is worse than any real result.
        e.value = -sFM * sFM / (sFF * sMM);
        e.weight = 2.0 / sFF;
    } else {
        e.value = sumSq / n;
    }
    return e;
}

// NaN and infinity get their own branches, as a difference with either never falls within a
// tolerance. Otherwise the tolerance is absolute near zero and relative for large values.
void expectClose(double actual, double expected, const char* what)
{
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what;
        return;
    }
    if (std::isinf(expected)) {
        EXPECT_EQ(actual, expected) << what;
        return;
    }
    EXPECT_NEAR(actual, expected, 1e-9 * (1.0 + std::fabs(expected))) << what;
}

struct Fixture
{
    ImageType::Pointer fixed, moving;
    MaskType::Pointer fixedMask, movingMask;
    std::vector<unsigned int> subset;

    Fixture()
    {
        // The fixed seed repeats the same noise in each run on a platform. Another rand() only
        // changes the images, and the reference reads those same images.
        std::srand(3);
        // Smooth signed texture plus noise; different sizes for the two images.
        fixed = makeImage<short>(23, 17, [](double x, double y) {
            return qv::test::texturePattern(4 * x, 4 * y) - 1000 + (std::rand() % 41) - 20;
        });
        // Samples the same pattern slightly displaced and with fresh noise, so no translation
        // gives zero residuals.
        moving = makeImage<short>(21, 19, [](double x, double y) {
            return qv::test::texturePattern(4 * x - 3, 4 * y + 5) - 1000 + (std::rand() % 41) - 20;
        });
        // Masks with holes; -1 and 2 count as inside.
        const char values[4] = {1, 2, -1, 0};
        // The holes come only from the first condition, for example at (1, 5), where 7 + 15 = 22.
        // The index modulo 3 never picks the 0 at the end of values.
        fixedMask = makeImage<char>(23, 17, [&](double x, double y) {
            return (static_cast<int>(x) * 7 + static_cast<int>(y) * 3) % 11 == 0
                       ? 0
                       : values[(static_cast<int>(x) + static_cast<int>(y)) % 3];
        });
        movingMask = makeImage<char>(21, 19, [&](double x, double y) {
            return (static_cast<int>(x) * 5 + static_cast<int>(y) * 2) % 13 == 0
                       ? 0
                       : values[(static_cast<int>(x) * 2 + static_cast<int>(y)) % 3];
        });
        // Every second column, starting at 0, 1 or 2 depending on the row, so the list is neither
        // dense nor a regular grid.
        for (unsigned int y = 0; y < 17; ++y)
            for (unsigned int x = (y % 3); x < 23; x += 2) {
                subset.push_back(x);
                subset.push_back(y);
            }
        // (4, 6) is already listed by the loop, as row 6 starts at column 0. It must count twice,
        // which makes 194 entries.
        subset.push_back(4); // a pixel listed twice
        subset.push_back(6);
    }
};

TEST(EsmKernels, AgainstReference)
{
    Fixture fx;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Covers whole, half and negative fractions and both sides of the corner rule (0.999995 and
    // 0.000005). At x = -22 one column of 17 pixels remains, too few to count. At x = 21 or y = 19
    // the range test passes but the window is empty, while y = -16.5 already fails the range test,
    // whose limit is -16.
    const std::vector<CI> translations = {
        cindex(0.0, 0.0),   cindex(2.0, -3.0),      cindex(0.5, 0.5),   cindex(0.999995, 0.3), cindex(0.000005, -0.2),
        cindex(-2.7, 1.25), cindex(1.4, 0.9999999), cindex(-21.5, 0.0), cindex(-22.0, 0.0),    cindex(21.0, 0.0),
        cindex(3.3, 19.0),  cindex(0.25, -16.5),    cindex(nan, 0.0),   cindex(0.0, INFINITY), cindex(-4.6, -2.2),
    };
    const Visit visits[] = {Visit::Whole, Visit::TwoMasks, Visit::Subset, Visit::SubsetMovingMask};
    for (bool ncc : {false, true}) {
        for (Visit visit : visits) {
            Probe reg;
            reg.setVerbosityLevel(0);
            // Metric, masks and subset are set before _init, so that the kernel pointer called
            // below fits the combination under test.
            reg.setSimilarityMetricType(ncc ? Probe::NCC2 : Probe::MSE);
            if (visit == Visit::TwoMasks)
                reg.setFixedMaskImage(fx.fixedMask);
            if (visit == Visit::TwoMasks || visit == Visit::SubsetMovingMask)
                reg.setMovingMaskImage(fx.movingMask);
            if (visit == Visit::Subset || visit == Visit::SubsetMovingMask)
                reg.setFixedImIndexesSubset(fx.subset);
            reg._init(fx.fixed, fx.moving);
            for (const CI& t : translations) {
                SCOPED_TRACE(testing::Message() << "ncc " << ncc << " visit " << static_cast<int>(visit) << " t " << t);
                // The reference takes the gradient images from the object under test, so this test
                // checks how gradients are used and not how they are computed.
                const Expected e = reference(
                    fx.fixed, fx.moving, visit == Visit::TwoMasks ? fx.fixedMask.GetPointer() : nullptr, fx.movingMask,
                    reg._fixedImGradient->GetBufferPointer(), reg._movingImGradient->GetBufferPointer(), fx.subset,
                    visit, ncc, t, reg._minNumberPixCounted);
                // A value no kernel produces, to tell "left as it was" from "written".
                reg._ArmijoWeight = -123.0;
                const unsigned int evals = reg._evalCount;
                // Called through the member pointer, the way the solver loops reach their kernel.
                const double value = (reg.*(reg._computeMatricesImplPtr))(t);
                EXPECT_EQ(reg._evalCount, evals + 1);
                expectClose(value, e.value, "value");
                expectClose(reg._JTJ(0, 0), e.jtj[0], "JTJ00");
                expectClose(reg._JTJ(0, 1), e.jtj[1], "JTJ01");
                expectClose(reg._JTJ(1, 1), e.jtj[2], "JTJ11");
                expectClose(reg._minusJTPhi[0], e.g[0], "g0");
                expectClose(reg._minusJTPhi[1], e.g[1], "g1");
                if (std::isnan(e.weight)) {
                    EXPECT_EQ(reg._ArmijoWeight, -123.0);
                } else {
                    expectClose(reg._ArmijoWeight, e.weight, "weight");
                }
                // The sample buffer matches the count only where it is rebuilt for each
                // translation. The moving-mask subset kernel keeps all listed pixels in it,
                // rejected ones included.
                if (ncc && visit != Visit::SubsetMovingMask && !std::isnan(e.weight)) {
                    EXPECT_EQ(reg._vectF.size(), e.count);
                }
            }
        }
    }
}

TEST(EsmKernels, PixelCountThreshold)
{
    // One fixed column overlaps: 17 samples <= 20 fail; with the threshold at 16 they pass.
    Fixture fx;
    for (bool ncc : {false, true}) {
        Probe reg;
        reg.setVerbosityLevel(0);
        reg.setSimilarityMetricType(ncc ? Probe::NCC2 : Probe::MSE);
        reg._init(fx.fixed, fx.fixed);
        // Fixed column 22 falls on moving column 0, which leaves one sample for each of the 17
        // rows.
        const CI oneColumn = cindex(-22.0, 0.0);
        EXPECT_EQ((reg.*(reg._computeMatricesImplPtr))(oneColumn), ncc ? 1.0 : DBL_MAX);
        // A count equal to the threshold still fails; only a larger one passes.
        reg._minNumberPixCounted = 17;
        EXPECT_EQ((reg.*(reg._computeMatricesImplPtr))(oneColumn), ncc ? 1.0 : DBL_MAX);
        reg._minNumberPixCounted = 16;
        const double v = (reg.*(reg._computeMatricesImplPtr))(oneColumn);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_NE(v, ncc ? 1.0 : DBL_MAX);
    }
}

TEST(EsmKernels, Messages)
{
    Fixture fx;
    Probe reg;
    reg._init(fx.fixed, fx.moving);
    qv::test::CoutCapture out;
    reg._computeMatricesNoMask(cindex(-30.0, 0.0));
    // 21 equals the moving width: the range test lets it through, but no pixel is left. That is
    // why this message differs from the one for -30.
    reg._computeMatricesNoMask(cindex(21.0, 0.0));
    reg._verbosity = 0;
    reg._computeMatricesNoMask(cindex(-30.0, 0.0));
    reg._computeMatricesNoMask(cindex(21.0, 0.0));
    // Each message appears once, so the two calls after _verbosity = 0 printed nothing.
    EXPECT_EQ(out.text(), "No overlap!\nToo few pixels counted!\n");
}

TEST(EsmKernels, CorrelationOfAnAffineCopy)
{
    Fixture fx;
    ImageType::Pointer affine = makeImage<short>(23, 17, [&](double x, double y) {
        return 3.0 * fx.fixed->GetBufferPointer()[static_cast<int>(x) + static_cast<int>(y) * 23] + 40.0;
    });
    Probe reg;
    reg.setVerbosityLevel(0);
    reg.setSimilarityMetricType(Probe::NCC2);
    reg._init(fx.fixed, affine);
    // A linear change of brightness must not matter: with M = 3F + 40 the fitted gain is 1/3 and
    // the bias -40/3, so all residuals vanish and the right side with them.
    EXPECT_NEAR(reg._computeNCC2MatricesNoMask(cindex(0.0, 0.0)), -1.0, 1e-12);
    EXPECT_NEAR(reg._minusJTPhi[0], 0.0, 1e-6);
    EXPECT_NEAR(reg._minusJTPhi[1], 0.0, 1e-6);
}

// The correlation subset kernel with a moving mask caches the fixed samples; the cache follows
// a modified fixed image and survives another kernel rebuilding the buffers.
TEST(EsmKernels, SubsetSelectionCache)
{
    Fixture fx;
    Probe reg;
    reg.setVerbosityLevel(0);
    reg.setSimilarityMetricType(Probe::NCC2);
    reg.setFixedImIndexesSubset(fx.subset);
    reg.setMovingMaskImage(fx.movingMask);
    reg._init(fx.fixed, fx.moving);
    const CI t = cindex(0.4, -0.6);
    const double first = reg._computeNCC2MatricesSubsetMovMask(t);
    // A copy, because the later calls write to the same buffer.
    const std::vector<double> cachedF = reg._vectF;
    reg._computeNCC2MatricesSubsetMovMask(cindex(1.2, 0.3));
    // Another translation moves only the moving samples; the fixed ones depend on the subset
    // alone.
    EXPECT_EQ(reg._vectF, cachedF);
    // Two numbers for each pixel in the list, hence the half. The pixel listed twice has two
    // entries.
    EXPECT_EQ(reg._vectSelection.size(), fx.subset.size() / 2);

    // Another kernel rebuilds the buffers; the moving-mask kernel then refills its cache.
    reg.setMovingMaskImage(nullptr);
    reg._init(fx.fixed, fx.moving);
    // This kernel stores only the pixels inside its window, so _vectF no longer holds the full
    // selection.
    reg._computeNCC2MatricesSubsetNoMask(t);
    reg.setMovingMaskImage(fx.movingMask);
    reg._init(fx.fixed, fx.moving);
    // Same translation, same value as before: samples left behind by the other kernel would change
    // it.
    EXPECT_DOUBLE_EQ(reg._computeNCC2MatricesSubsetMovMask(t), first);

    // A modified fixed image is read again after set-up.
    fx.fixed->GetBufferPointer()[4 + 6 * 23] += 500;
    // Writing through the buffer pointer does not touch ITK's time stamp; Modified() makes the
    // change visible. The changed pixel (4, 6) is part of the subset, so the cached samples have
    // to differ.
    fx.fixed->Modified();
    reg._init(fx.fixed, fx.moving);
    reg._computeNCC2MatricesSubsetMovMask(t);
    EXPECT_NE(reg._vectF, cachedF);
}

} // namespace esmkernels
} // namespace
