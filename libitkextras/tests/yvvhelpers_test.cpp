/*
 * Checks the coefficient functions and the row and column line passes of the recursive Gaussian on
 * plain arrays. The pass tests first obtain coefficients and the nine-element end matrix M,
 * through the Filter alias or by YvVfilterCoef followed by TriggsM, then hand both to a pass
 * together with the image size. Depending on the test, the expected values come from a slow
 * reference recursion, the transposed image, an out-of-place run or another pixel type. The column
 * pass also needs a caller's work buffer, sized here at five elements per column. The last test
 * flips the shared CPU switch and puts it back.
 */
#include <libitkextras/cpuid.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include "itkextrastestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace qv::YvVRecursiveFilterHelpers;

namespace {

using Filter = qv::test::YvVCoefficients;

// The filtered line as the limit of an infinite extension of the line by its last
// sample: run the recursions over a long constant tail, start the anticausal pass at
// the steady state far away. This is what the Triggs-Sdika end condition computes.
std::vector<double> referenceLine(const std::vector<double>& x, const double* c)
{
    // The array lists the causal weights from the farthest sample to the nearest, then B, then the
    // anticausal weights from the nearest to the farthest. So c[0] multiplies p3, while c[4]
    // multiplies q1.
    const double a3 = c[0], a2 = c[1], a1 = c[2], B = c[3], b1 = c[4], b2 = c[5], b3 = c[6];
    // The tail must outlast the memory of the filter, so that an error in the assumed far-end
    // state has died out before the kept samples are reached. For sigma 5 it spans 800 sigmas.
    const std::size_t tail = 4000;
    std::vector<double> ext(x);
    ext.resize(x.size() + tail, x.back());
    std::vector<double> w(ext.size());
    // A constant input v settles at v / B in the causal pass, because B = 1 - a1 - a2 - a3.
    // Starting from that value continues the line to the left by x[0].
    double p1 = x[0] / B, p2 = p1, p3 = p1;
    for (std::size_t n = 0; n < ext.size(); ++n) {
        w[n] = ext[n] + a1 * p1 + a2 * p2 + a3 * p3;
        p3 = p2;
        p2 = p1;
        p1 = w[n];
    }
    // With w = v / B the anticausal input B * B * w is B * v, and dividing by 1 - b1 - b2 - b3 = B
    // gives v back. The steady state is therefore the last sample itself.
    const double steady = x.back();
    double q1 = steady, q2 = steady, q3 = steady;
    std::vector<double> y(ext.size());
    // The index is unsigned, so the decrement sits in the condition: n runs from size - 1 down to
    // 0 and the loop ends without testing for a negative value.
    for (std::size_t n = ext.size(); n-- > 0;) {
        y[n] = B * B * w[n] + b1 * q1 + b2 * q2 + b3 * q3;
        q3 = q2;
        q2 = q1;
        q1 = y[n];
    }
    y.resize(x.size());
    return y;
}

// Row-major image with values from 0 to 999 / 7, about 142.7; the absolute tolerances of the
// callers rely on this small range.
std::vector<double> randomImage(unsigned long w, unsigned long h)
{
    std::vector<double> im(w * h);
    for (auto& v : im)
        v = static_cast<double>(std::rand() % 1000) / 7.0;
    return im;
}

} // namespace

TEST(YvVfilterCoef, WorkedValuesAndUnitGain)
{
    struct Case
    {
        double sigma, b3, b2, b1, B;
    };
    // For sigma 1 the table itself satisfies the gain relation: 1 - 0.0083395013 + 0.0997021937 -
    // 0.5127986911 = 0.5785640013.
    const Case cases[] = {
        {1.0, 0.0083395013, -0.0997021937, 0.5127986911, 0.5785640013},
        {2.0, 0.0891526756, -0.5356502709, 1.2120616768, 0.2344359184},
    };
    for (const Case& c : cases) {
        double coef[7];
        YvVfilterCoef(c.sigma, coef);
        EXPECT_NEAR(coef[0], c.b3, 1e-9);
        EXPECT_NEAR(coef[1], c.b2, 1e-9);
        EXPECT_NEAR(coef[2], c.b1, 1e-9);
        EXPECT_NEAR(coef[3], c.B, 1e-9);
        EXPECT_EQ(coef[4], coef[2]);
        EXPECT_EQ(coef[5], coef[1]);
        EXPECT_EQ(coef[6], coef[0]);
        EXPECT_NEAR(coef[3], 1.0 - coef[0] - coef[1] - coef[2], 1e-12);
    }
}

TEST(YvVfilterCoef, BranchAtThreshold)
{
    // sigma = 3.556 takes the linear branch: q = 2.5091 exactly.
    const double q = 2.5091;
    // For this q the denominator is about 3.6759 * 15.0586 = 55.354, so the third weight is about
    // 0.28537 and B about 0.06753.
    const double d = (q + 1.1668) * (q * q + 2.21566 * q + 3.2037296485);
    double coef[7];
    YvVfilterCoef(3.556, coef);
    EXPECT_NEAR(coef[0], q * q * q / d, 1e-15);
    EXPECT_NEAR(coef[3], 3.7381117538698008 / d, 1e-15);

    // Just below, the quadratic branch gives q close to 2.50938.
    double below[7];
    YvVfilterCoef(3.556 - 1e-9, below);
    // The two branches do not meet exactly: q differs by about 0.00028, which moves B by roughly
    // 1.4e-5. The tolerance has to admit that step.
    EXPECT_NEAR(below[3], coef[3], 1e-4);
    EXPECT_NE(below[3], coef[3]);

    // q = 0 at sigma about 0.42635: the identity filter.
    const double sigma0 = (-0.5784 + std::sqrt(0.5784 * 0.5784 + 4 * 0.0561 * 0.2568)) / (2 * 0.0561);
    double id[7];
    YvVfilterCoef(sigma0, id);
    // At q = 0 the denominator shrinks to 1.1668 * 3.2037296485, which equals the numerator of B,
    // so B is 1. The weight in coef[0] is proportional to q cubed and vanishes.
    EXPECT_NEAR(id[3], 1.0, 1e-12);
    EXPECT_NEAR(id[0], 0.0, 1e-12);
}

TEST(YvVfilterCoef, FloatInstanceAgreesWithDouble)
{
    for (double sigma : {0.8, 1.5, 3.556, 7.0}) {
        double cd[7], Md[9];
        float cf[7], Mf[9];
        YvVfilterCoef(sigma, cd);
        TriggsM(cd, Md);
        // The type of sigma and of the array selects the float instance; without the cast the
        // argument would still be a double.
        YvVfilterCoef(static_cast<float>(sigma), cf);
        TriggsM(cf, Mf);
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(cf[i], cd[i], 1e-5 * (1.0 + std::abs(cd[i]))) << sigma;
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(Mf[i], Md[i], 1e-3 * (1.0 + std::abs(Md[i]))) << sigma;
    }
}

TEST(YvVLinePasses, RowPassMatchesInfiniteExtensionReference)
{
    // Widths around the 16-sample unrolling, and the shortest valid line.
    for (double sigma : {0.7, 2.0, 5.0}) {
        const Filter f(sigma);
        for (unsigned long width : {2ul, 3ul, 4ul, 15ul, 16ul, 17ul, 33ul, 64ul}) {
            const unsigned long height = 3;
            const std::vector<double> in = randomImage(width, height);
            std::vector<double> out(in.size());
            // M is used only by the pass under test. The reference reaches the same end values by
            // its long tail, so a wrong matrix shows up near the end of a row.
            yvv_iir_xline_filter_unrolled16(in.data(), out.data(), width, height, f.coef, f.M);
            for (unsigned long r = 0; r < height; ++r) {
                const std::vector<double> line(in.begin() + r * width, in.begin() + (r + 1) * width);
                const std::vector<double> ref = referenceLine(line, f.coef);
                for (unsigned long n = 0; n < width; ++n)
                    ASSERT_NEAR(out[r * width + n], ref[n], 1e-9)
                        << "sigma " << sigma << " width " << width << " row " << r << " n " << n;
            }
        }
    }
}

TEST(YvVLinePasses, ColumnPassEqualsRowPassOnTransposedImage)
{
    const Filter f(1.7);
    // A width of 1 is allowed here because columns are filtered independently; the filtered
    // direction is the height, which starts at 2.
    for (unsigned long width : {1ul, 2ul, 15ul, 16ul, 17ul, 40ul}) {
        for (unsigned long height : {2ul, 3ul, 19ul}) {
            const std::vector<double> in = randomImage(width, height);
            std::vector<double> transposed(in.size());
            for (unsigned long r = 0; r < height; ++r)
                for (unsigned long c = 0; c < width; ++c)
                    transposed[c * height + r] = in[r * width + c];

            std::vector<double> byColumns(in.size());
            // The buffer starts with a conspicuous value, so a pass that read an element before
            // writing it would give a visibly different result.
            std::vector<double> work(5 * width, 12345.0);
            yvv_iir_yline_filter_unrolled16(in.data(), byColumns.data(), width, height, f.coef, f.M, work.data());
            std::vector<double> byRows(in.size());
            // Width and height change places: each column of the image is now a row of length
            // height. With width 15 and height 19, the pixel in column 1 of row 2 moves from index
            // 31 to index 21.
            yvv_iir_xline_filter_unrolled16(transposed.data(), byRows.data(), height, width, f.coef, f.M);

            for (unsigned long r = 0; r < height; ++r)
                for (unsigned long c = 0; c < width; ++c)
                    ASSERT_NEAR(byColumns[r * width + c], byRows[c * height + r], 1e-12)
                        << width << "x" << height << " at " << c << "," << r;
        }
    }
}

TEST(YvVLinePasses, InPlaceEqualsOutOfPlace)
{
    const Filter f(2.5);
    const unsigned long width = 37, height = 21;
    const std::vector<double> in = randomImage(width, height);
    std::vector<double> work(5 * width);

    std::vector<double> rowOut(in.size()), rowInPlace(in);
    yvv_iir_xline_filter_unrolled16(in.data(), rowOut.data(), width, height, f.coef, f.M);
    yvv_iir_xline_filter_unrolled16(rowInPlace.data(), rowInPlace.data(), width, height, f.coef, f.M);
    // The comparison is exact, since reading from the output buffer must not alter a single
    // operation.
    EXPECT_EQ(rowOut, rowInPlace);

    std::vector<double> colOut(in.size()), colInPlace(in);
    yvv_iir_yline_filter_unrolled16(in.data(), colOut.data(), width, height, f.coef, f.M, work.data());
    yvv_iir_yline_filter_unrolled16(colInPlace.data(), colInPlace.data(), width, height, f.coef, f.M, work.data());
    EXPECT_EQ(colOut, colInPlace);
}

TEST(YvVLinePasses, ConstantImageUnchanged)
{
    for (double sigma : {0.5, 1.0, 3.0, 12.0}) {
        const Filter f(sigma);
        const unsigned long width = 23, height = 18;
        std::vector<double> im(width * height, 417.25);
        std::vector<double> work(5 * width);
        yvv_iir_xline_filter_unrolled16(im.data(), im.data(), width, height, f.coef, f.M);
        yvv_iir_yline_filter_unrolled16(im.data(), im.data(), width, height, f.coef, f.M, work.data());
        for (double v : im)
            ASSERT_NEAR(v, 417.25, 1e-9) << sigma;
    }
}

TEST(YvVLinePasses, IntegerInputConvertedToOutputType)
{
    const Filter f(1.2);
    const unsigned long width = 19, height = 5;
    std::vector<unsigned short> in16(width * height);
    std::vector<short> inS(width * height);
    std::vector<double> inD(width * height);
    for (std::size_t i = 0; i < in16.size(); ++i) {
        // The values wrap within 1 to 60000 and start at 60000, which would turn into -5536 if the
        // pass read the pixels as signed 16-bit numbers.
        in16[i] = static_cast<unsigned short>(60000 - 997 * i % 60000);
        // The remainder is cast to int before 1000 is subtracted, because i is unsigned and the
        // difference would wrap. The results lie between -1000 and 999.
        inS[i] = static_cast<short>(static_cast<int>(i * 311 % 2000) - 1000);
    }
    std::vector<double> work(5 * width);
    const auto check = [&](const auto* in) {
        for (std::size_t i = 0; i < inD.size(); ++i)
            inD[i] = static_cast<double>(in[i]);
        std::vector<double> a(inD.size()), b(inD.size());
        yvv_iir_xline_filter_unrolled16(in, a.data(), width, height, f.coef, f.M);
        yvv_iir_xline_filter_unrolled16(inD.data(), b.data(), width, height, f.coef, f.M);
        // Both 16-bit types convert to double without rounding, so the two runs must agree
        // exactly.
        EXPECT_EQ(a, b);
        yvv_iir_yline_filter_unrolled16(in, a.data(), width, height, f.coef, f.M, work.data());
        yvv_iir_yline_filter_unrolled16(inD.data(), b.data(), width, height, f.coef, f.M, work.data());
        EXPECT_EQ(a, b);
    };
    check(in16.data());
    check(inS.data());
}

TEST(YvVLinePasses, SinglePrecisionAgreesWithDouble)
{
    const unsigned long width = 29, height = 13;
    const std::vector<double> inD = randomImage(width, height);
    std::vector<float> inF(inD.begin(), inD.end());
    double cd[7], Md[9];
    float cf[7], Mf[9];
    YvVfilterCoef(2.2, cd);
    TriggsM(cd, Md);
    YvVfilterCoef(2.2f, cf);
    TriggsM(cf, Mf);
    std::vector<double> outD(inD.size()), workD(5 * width);
    std::vector<float> outF(inF.size()), workF(5 * width);
    yvv_iir_xline_filter_unrolled16(inD.data(), outD.data(), width, height, cd, Md);
    // The column pass works in place on the row result, so the final comparison covers the
    // rounding of both passes together.
    yvv_iir_yline_filter_unrolled16(outD.data(), outD.data(), width, height, cd, Md, workD.data());
    yvv_iir_xline_filter_unrolled16(inF.data(), outF.data(), width, height, cf, Mf);
    yvv_iir_yline_filter_unrolled16(outF.data(), outF.data(), width, height, cf, Mf, workF.data());
    for (std::size_t i = 0; i < outD.size(); ++i)
        ASSERT_NEAR(outF[i], outD[i], 1e-4 * (1.0 + std::abs(outD[i])));
}

TEST(CpuID, SwitchForcesPlainPaths)
{
#if defined(__x86_64__)
    EXPECT_TRUE(qv::CpuID::processorHasSSE2());
#endif
    // The switch is shared by all users of CpuID in the process, so its earlier state is saved
    // here and restored at the end.
    const bool before = qv::CpuID::forcePlainPaths();
    qv::CpuID::setForcePlainPaths(true);
    EXPECT_FALSE(qv::CpuID::hasSSE2());
    qv::CpuID::setForcePlainPaths(false);
    EXPECT_EQ(qv::CpuID::hasSSE2(), qv::CpuID::processorHasSSE2());
    qv::CpuID::setForcePlainPaths(before);
}
