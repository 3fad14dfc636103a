/*
 * Checks how fibres are rated from their label image and the gamma functions behind the
 * probability. For each label the calculator derives a compactness and a relative area, turns
 * their distance from a configured mean into a chi-square probability, and sums the good fibres up
 * in one rate and a coloured image. Tests build tiny label images by hand, write the shared
 * settings through a fixture, and then read the calculator's own tables. Those tables are indexed
 * by label, with entry 0 for the background.
 */
#include <libprobefit/calibrationconfig.h>
#include <libprobefit/confidencecalculator.h>
#include <libprobefit/geocalibworkerstd.h>

#include <libimagecore/imageresizer.h>

#include <expectthrown.h>
#include <itktestimage.h>

#include <boost/math/special_functions/gamma.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Calculator = qv::ConfidenceCalculator<qv::LabelImage2DType>;
using qv::LabelImage2DType;

// Takes the width from the first row, so there must be at least one row and all need the same
// length. Pixel (x, y) is rows[y][x].
LabelImage2DType::Pointer labelsFromRows(const std::vector<std::vector<unsigned>>& rows)
{
    const auto h = static_cast<unsigned>(rows.size()), w = static_cast<unsigned>(rows[0].size());
    return qv::test::makeImage<qv::LabelPixelType>(
        w, h, [&](double x, double y) { return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]; });
}

// A row of fibres `widths` wide and 4 pixels high, labelled 1..n from the left, filling the
// interior of a frame of background one pixel wide; `gap` background columns between them.
LabelImage2DType::Pointer fibreRow(const std::vector<unsigned>& widths, unsigned gap = 0)
{
    // Widths {2, 2} without a gap give the columns 0 1 1 2 2 0. An empty list gives just the two
    // frame columns, hence an image with no interior.
    std::vector<unsigned> columns {0};
    for (std::size_t i = 0; i < widths.size(); ++i) {
        if (i > 0)
            columns.insert(columns.end(), gap, 0u);
        columns.insert(columns.end(), widths[i], static_cast<unsigned>(i + 1));
    }
    columns.push_back(0);
    std::vector<std::vector<unsigned>> rows(6, std::vector<unsigned>(columns.size(), 0u));
    // Rows 0 and 5 keep their zeros and form the top and bottom of the frame.
    for (std::size_t y = 1; y <= 4; ++y)
        rows[y] = columns;
    return labelsFromRows(rows);
}

// Settings of the measure, put back after each test.
class Confidence : public ::testing::Test
{
protected:
    // The reference is bound to the settings shared by the whole process, and the copy is taken in
    // the body, once the reference exists. The destructor puts the copy back even when an
    // assertion ended the test early.
    Confidence() : _saved(), _cfg(qv::calibrationConfig().standard.fiber_confidence) { _saved = _cfg; }
    ~Confidence() override { _cfg = _saved; }

    // Changes the live settings, so it has to run before the confidence is computed. The values
    // narrow to float on the way in.
    void setMeasure(double c00, double c01, double c10, double c11, double m0, double m1, double chi2test)
    {
        _cfg.cov_matrix._value_c00 = static_cast<float>(c00);
        _cfg.cov_matrix._value_c01 = static_cast<float>(c01);
        _cfg.cov_matrix._value_c10 = static_cast<float>(c10);
        _cfg.cov_matrix._value_c11 = static_cast<float>(c11);
        _cfg.mean_vector._value_m0 = static_cast<float>(m0);
        _cfg.mean_vector._value_m1 = static_cast<float>(m1);
        _cfg._value_chi2test = static_cast<float>(chi2test);
    }

private:
    qv::FiberConfidenceConfiguration _saved;
    qv::FiberConfidenceConfiguration& _cfg;
};

// Three 2 x 2 fibres and a background column inside the interior (columns 1..5, rows 1..3).
const std::vector<std::vector<unsigned>> kThreeFibres = {
    {0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 2, 2, 0, 0}, {0, 1, 1, 2, 2, 0, 0}, {0, 3, 3, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0, 0},
};

TEST_F(Confidence, CompactnessAndAreasOfHandMadeLabels)
{
    // Construction stores its arguments and computes nothing, which the two cleared flags confirm.
    Calculator calc(labelsFromRows(kThreeFibres), "calibration.xml");
    EXPECT_EQ(calc._paramFile, "calibration.xml");
    EXPECT_FALSE(calc._confidenceComputed);
    EXPECT_FALSE(calc._confImgCreated);
    calc.compactness();
    // Interior pixels only: the background keeps its 3 pixels of column 5.
    EXPECT_EQ(calc._fiSize, (std::vector<std::uint32_t> {3, 4, 4, 4}));
    // Distinct other labels around each pixel, summed: fibres 1 and 2 have 1 + 2 + 2 + 2,
    // fibre 3 (touching 1, 2 and the background) 2 + 3 + 3 + 2.
    ASSERT_EQ(calc._fiComp.size(), 4u);
    // Compactness is the square of the summed count over the area: 7 * 7 / 4 = 12.25 for fibres 1
    // and 2, and 10 * 10 / 4 = 25 for fibre 3.
    EXPECT_DOUBLE_EQ(calc._fiComp[1], 49.0 / 4.0);
    EXPECT_DOUBLE_EQ(calc._fiComp[2], 49.0 / 4.0);
    EXPECT_DOUBLE_EQ(calc._fiComp[3], 100.0 / 4.0);

    // Starting from 7 shows that each entry is written. Fibre 1 comes out as 0 although it borders
    // the outer frame, so just the background inside the interior counts as touching.
    std::vector<std::uint8_t> flags(4, 7);
    calc.getFiberOnBorder(flags);
    EXPECT_EQ(flags, (std::vector<std::uint8_t> {1, 0, 1, 1}));
}

// The measure is the pair (compactness, area over mean area). Fibre 1 sits exactly on the mean
// (12.25, 1), so its distance and probability are 0, while fibre 3 differs in compactness alone.
TEST_F(Confidence, ProbabilityIsTheChiSquareOfTheMahalanobisDistance)
{
    struct Case
    {
        const char* name;
        double c00, c01, c10, c11;
        double q3; // fibre 3: d = (25 - 12.25, 1 - 1)
    };
    // Since the area term of fibre 3 is zero, q is 12.75 squared times the first element of the
    // inverse covariance. In the correlated case the determinant is 4 * 2 - 1 * 1 = 7, which makes
    // that element 2/7. A determinant of 0 cannot be inverted, so compactness is then divided by
    // its own variance.
    const Case cases[] = {
        {"diagonal", 100, 0, 0, 1, 12.75 * 12.75 / 100},
        {"correlated", 4, 1, 1, 2, 12.75 * 12.75 * 2.0 / 7.0},
        {"singular: the area does not count", 100, 0, 0, 0, 12.75 * 12.75 / 100},
    };
    for (const Case& c : cases) {
        setMeasure(c.c00, c.c01, c.c10, c.c11, 12.25, 1.0, 0.5);
        Calculator calc(labelsFromRows(kThreeFibres), "");
        calc.computeFiberConfidence();
        EXPECT_TRUE(calc._confidenceComputed);
        ASSERT_EQ(calc._fiConf.size(), 4u) << c.name;
        EXPECT_EQ(calc._fiConf[0], 0.0) << c.name;
        EXPECT_NEAR(calc._fiConf[1], 0.0, 1e-15) << c.name;
        // With two degrees of freedom the chi-square distribution is 1 - exp(-q / 2). The diagonal
        // case has q of about 1.626 and a probability of about 0.556.
        EXPECT_NEAR(calc._fiConf[3], 1.0 - std::exp(-c.q3 / 2), 1e-12) << c.name;
        // Only fibre 1 stays clear of the background, and it is good.
        EXPECT_EQ(calc._fiberConfidence, 1.f) << c.name;
    }
}

TEST_F(Confidence, RateTable)
{
    // Fibres 2 wide are typical (probability 0), 4 wide far off (probability 1).
    struct Case
    {
        const char* name;
        std::vector<unsigned> widths;
        unsigned gap;
        float rate;
    };
    // The expected rates follow twice the good share minus one, held at 0 from below: three of
    // four give 2 * 0.75 - 1 = 0.5, and one half gives 0. Fibres that touch interior background
    // are not rated, so a gap beside every fibre leaves nothing to rate and the result is 0.
    const Case cases[] = {
        {"all good", {2, 2, 2, 2, 2, 2}, 0, 1.f},
        {"three good of four", {2, 2, 4, 2}, 0, 0.5f},
        {"half good", {2, 4, 2, 4, 2, 4}, 0, 0.f},
        {"fewer than half good", {4, 2, 4, 4}, 0, 0.f},
        {"all touching the background", {2, 2, 2}, 1, 0.f},
        {"one fibre", {2}, 0, 1.f},
        {"background only", {}, 0, 0.f},
    };
    for (const Case& c : cases) {
        unsigned total = 0;
        for (unsigned w : c.widths)
            total += 4 * w;
        // Mean area in pixels, at 4 rows per column of width. The fallback of 1 avoids dividing by
        // zero when there are no fibres.
        const double mean = c.widths.empty() ? 1.0 : double(total) / double(c.widths.size());
        // Only the relative area counts: typical fibres sit on the mean.
        setMeasure(0, 0, 0, 1e-4, 0, 8.0 / mean, 0.95);
        Calculator calc(fibreRow(c.widths, c.gap), "");
        calc.computeFiberConfidence();
        EXPECT_EQ(calc._fiberConfidence, c.rate) << c.name;
        for (std::size_t l = 1; l <= c.widths.size(); ++l)
            EXPECT_NEAR(calc._fiConf[l], c.widths[l - 1] == 2 ? 0.0 : 1.0, 1e-9) << c.name << ", fibre " << l;
    }
}

TEST_F(Confidence, LabelsWithoutInteriorPixelsAreLeftOut)
{
    setMeasure(0, 0, 0, 1e-4, 0, 1.0, 0.95);
    // Reference: fibres 1..3 of a row, all on the mean.
    Calculator reference(fibreRow({2, 2, 2}), "");
    // Three fibres of 8 pixels each have a relative area of 1, the configured mean.
    reference.computeFiberConfidence();

    struct Case
    {
        const char* name;
        std::function<void(LabelImage2DType*)> edit;
        qv::LabelPixelType absent;
    };
    // Both edits raise the largest label to 4 but leave one label with no counted pixel: 3 after
    // the renaming, or 4 when it lies in row 0, which is outside the interior.
    const Case cases[] = {
        {"a gap in the numbering",
         [](LabelImage2DType* im) {
             for (qv::LabelPixelType *p = im->GetBufferPointer(), *end = p + 8 * 6; p != end; ++p)
                 if (*p == 3)
                     *p = 4;
         },
         3},
        {"a fibre on the outer row only",
         [](LabelImage2DType* im) {
             im->GetBufferPointer()[2] = 4;
             im->GetBufferPointer()[3] = 4;
         },
         4},
    };
    for (const Case& c : cases) {
        LabelImage2DType::Pointer labels = fibreRow({2, 2, 2});
        c.edit(labels);
        Calculator calc(labels, "");
        ASSERT_NO_THROW(calc.computeFiberConfidence()) << c.name;
        // The tables still span labels 0 to 4, so the absent label keeps a slot, filled with
        // zeros.
        ASSERT_EQ(calc._fiConf.size(), 5u) << c.name;
        EXPECT_EQ(calc._fiSize[c.absent], 0u) << c.name;
        EXPECT_EQ(calc._fiConf[c.absent], 0.0) << c.name;
        EXPECT_EQ(calc._fiComp[c.absent], 0.0) << c.name;
        EXPECT_EQ(calc._fiberConfidence, reference._fiberConfidence) << c.name;
        // An absent label must stay out of the mean area. Dividing 24 pixels by four labels
        // instead of three would give 6 rather than 8 and move each fibre off the mean.
        EXPECT_NEAR(calc._fiConf[1], reference._fiConf[1], 1e-12) << c.name;
    }
}

TEST_F(Confidence, ColoursShadeFromWhiteThroughYellowToRed)
{
    setMeasure(1, 0, 0, 1, 0, 1, 0.5);
    Calculator calc(labelsFromRows(kThreeFibres), "");
    calc.computeFiberConfidence();
    // Overwrites the computed probabilities with chosen ones. The flag is already set by the call
    // above, so the image is drawn from these values and not from a fresh computation.
    calc._fiConf = {0.0, 0.0, 250.0 / 255.0, 1.0};
    calc.createFiberConfidenceImage(calc._labelImg->GetLargestPossibleRegion().GetSize());
    ASSERT_TRUE(calc._confImgCreated);
    ASSERT_EQ(calc._confImg->GetLargestPossibleRegion().GetSize(),
              calc._labelImg->GetLargestPossibleRegion().GetSize());
    struct Case
    {
        long x, y;
        unsigned char r, g, b;
    };
    // Red stays at 255 and blue falls as 255 - c, so c = 250 leaves 5. Pixel (3, 2) belongs to
    // fibre 2 and pixel (2, 3) to fibre 3.
    const Case cases[] = {
        {0, 0, 255, 255, 255}, // background, value 0
        {1, 1, 255, 255, 255}, // value 0
        {3, 2, 255, 196, 5},   // c = 250
        {2, 3, 255, 0, 0},     // c = 255
    };
    for (const Case& c : cases) {
        qv::RGBImageType::IndexType i = {{c.x, c.y}};
        const qv::RGBImageType::PixelType p = calc._confImg->GetPixel(i);
        // The unary plus promotes the bytes to int, so a failure prints numbers and not
        // characters.
        EXPECT_EQ(+p[0], +c.r) << c.x << "," << c.y;
        EXPECT_EQ(+p[1], +c.g) << c.x << "," << c.y;
        EXPECT_EQ(+p[2], +c.b) << c.x << "," << c.y;
    }
}

TEST_F(Confidence, ImageOfAnotherSizeUsesResizedLabels)
{
    setMeasure(100, 0, 0, 1, 12.25, 1.0, 0.5);
    LabelImage2DType::Pointer labels = labelsFromRows(kThreeFibres);
    Calculator calc(labels, "");
    itk::Size<2> size = {{15, 11}};
    // No confidence was computed beforehand, so this call has to do it first. The label image held
    // by the calculator must keep its own 7 x 5 size.
    calc.createFiberConfidenceImage(size);
    EXPECT_TRUE(calc._confidenceComputed);
    EXPECT_EQ(calc._labelImg.GetPointer(), labels.GetPointer());
    EXPECT_EQ(labels->GetLargestPossibleRegion().GetSize()[0], 7u);
    ASSERT_EQ(calc._confImg->GetLargestPossibleRegion().GetSize(), size);

    // Repeats the enlargement with nearest-neighbour sampling. Labels are names and cannot be
    // averaged: a blend of 1 and 3 would yield fibre 2.
    const auto resized =
        qv::resizeImage<qv::LabelPixelType, qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction,
                        qv::Int2Type<1>,
                        qv::ResizeTraits<qv::LabelPixelType, itk::NearestNeighborInterpolateImageFunction, true>>(
            labels.GetPointer(), size);
    const qv::LabelPixelType* l = resized->GetBufferPointer();
    const qv::RGBImageType::PixelType* p = calc._confImg->GetBufferPointer();
    for (std::size_t i = 0; i < 15 * 11; ++i) {
        // The blue channel gives the probability back, cut to an integer, and so ties each
        // enlarged pixel to its label.
        const double c = calc._fiConf[l[i]] * 255.0;
        ASSERT_EQ(+p[i][2], static_cast<int>(255.0 - c)) << i;
    }
}

// P(a, x) against Boost's regularised incomplete gamma. The approximation of ln Γ limits the
// agreement for larger a.
TEST(IncompleteGamma, AgreesWithBoost)
{
    for (double a : {0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 7.5, 10.0})
        for (double x : {0.0, 1e-3, 0.1, 0.5, 1.0, 2.0, 4.0, 8.0, 11.0, 15.0, 25.0, 40.0}) {
            EXPECT_NEAR(qv::gammp(a, x), boost::math::gamma_p(a, x), 1e-12) << "a " << a << ", x " << x;
            EXPECT_NEAR(qv::gammq(a, x), boost::math::gamma_q(a, x), 1e-12) << "a " << a << ", x " << x;
        }
    for (double x : {0.5, 1.0, 2.5, 7.0, 10.0})
        EXPECT_NEAR(qv::gammln(x), std::lgamma(x), 1e-9) << x;
    EXPECT_EQ(qv::gammp(1, 0), 0.0);
    // For a = 1 the function reduces to 1 - exp(-x), the form the confidence uses with two degrees
    // of freedom, so agreement is asked to machine precision.
    for (double q : {0.0, 0.3, 2.0, 9.2, 60.0})
        EXPECT_NEAR(qv::gammp(1, q / 2), 1 - std::exp(-q / 2), std::numeric_limits<double>::epsilon()) << q;
}

TEST(IncompleteGamma, RefusalTexts)
{
    // With NaN no convergence test can succeed, so the iteration runs into its limit and reports
    // that.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* message;
        std::function<void()> call;
    };
    double g = 0, gln = 0;
    const Case cases[] = {
        {"x is less than 0 in routine gser", [&] { qv::gser(g, 1.0, -0.5, gln); }},
        {"a too large, ITMAX too small in routine gser", [&] { qv::gser(g, 1e4, 1e4, gln); }},
        {"a too large, ITMAX too small in routine gcf", [&] { qv::gcf(g, 1.0, nan, gln); }},
        {"Invalid arguments in routine gammp", [] { qv::gammp(0.0, 1.0); }},
        {"Invalid arguments in routine gammp", [] { qv::gammp(1.0, -1e-9); }},
        {"Invalid arguments in routine gammq", [] { qv::gammq(-1.0, 1.0); }},
        {"Invalid arguments in routine gammq", [] { qv::gammq(1.0, -1.0); }},
    };
    for (const Case& c : cases) {
        // Hands back the caught exception as an optional, which has to be checked before it is
        // dereferenced below.
        const auto e = qv::test::expectThrown(
            c.call, {QStringLiteral("GAMMA_BADARGS"), c.message, qv::SOFTWARE, qv::test::kNotLogged});
        ASSERT_TRUE(e.has_value()) << c.message;
        EXPECT_FALSE(e->getLocation().isAvailable()) << c.message;
    }
}

} // namespace
