/*
 * Checks a filter that turns scattered points with values into an image by dividing a smoothed sum
 * of values by a smoothed weight wherever that weight exceeds a limit. Most tests build a point
 * set and a filter with a fixed grid through the helpers, run Update and read pixels back; the
 * division functor is also called directly. Sigma 0 does no smoothing, so expected pixels can be
 * worked out by hand, while larger sigmas are compared with a constant or a brute-force sum. The
 * outside value, -1 unless a test sets another, marks pixels without enough weight.
 */
#include <libtilemerge/zrvGaussianInterpolationPointSetToImageFilter.h>

#include "fibrebundleframes.h"
#include "tilemergetestutil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <vector>

namespace {
namespace gint {

using Set = itk::GaussianInterpolationFloatPointSet;
using FloatFilter = itk::GaussianInterpolationPointSetToImageFilter<Set, itk::Image<float, 2u>>;
using ShortFilter = itk::GaussianInterpolationPointSetToImageFilter<Set, itk::Image<short, 2u>>;

// xy holds x, y pairs. A point and its value are joined by the shared id i, so a shorter values
// list leaves the last points without a value.
Set::Pointer makeSet(const std::vector<double>& xy, const std::vector<float>& values)
{
    Set::Pointer s = Set::New();
    auto points = Set::PointsContainer::New();
    auto data = Set::PointDataContainer::New();
    for (std::size_t i = 0; i < xy.size() / 2; ++i) {
        Set::PointType p;
        p[0] = xy[2 * i];
        p[1] = xy[2 * i + 1];
        points->InsertElement(i, p);
    }
    for (std::size_t i = 0; i < values.size(); ++i)
        data->InsertElement(i, values[i]);
    s->SetPoints(points);
    s->SetPointData(data);
    return s;
}

template <class TFilter>
typename TFilter::Pointer makeFilter(unsigned long w, unsigned long h, double sigma, double outside = -1.0)
{
    typename TFilter::Pointer f = TFilter::New();
    typename TFilter::SizeType size = {{w, h}};
    f->SetSize(size);
    f->SetSigma(sigma);
    f->SetOutsideValue(static_cast<typename TFilter::OutputPixelType>(outside));
    return f;
}

float pixel(const itk::Image<float, 2u>* im, long x, long y)
{
    itk::Image<float, 2u>::IndexType i = {{x, y}};
    return im->GetPixel(i);
}

TEST(GaussianInterpolationPointSetToImageFilter, SigmaZeroGivesPerPixelMeans)
{
    // Binning: 2.5 goes to 3, −0.3 is skipped, the last index is kept.
    const std::vector<double> xy = {2.5, 1.0, 3.2, 1.4, 0.0, 0.0, -0.3, 0.0, 9.0, 5.0, 8.6, 4.6};
    // (2.5, 1.0) and (3.2, 1.4) both land on (3, 1): (4 + 6) / 2 = 5. The point at -0.3 would
    // round to column 0, so it has to be dropped by its unrounded position, or its 100 would spoil
    // the 1.5 at (0, 0). The last two points share (9, 5): (8 + 10) / 2 = 9.
    const std::vector<float> values = {4.0f, 6.0f, 1.5f, 100.0f, 8.0f, 10.0f};
    auto f = makeFilter<FloatFilter>(10, 6, 0.0);
    f->SetInput(makeSet(xy, values));
    f->Update();
    const auto* out = f->GetOutput();
    std::map<std::pair<long, long>, float> expected = {{{3, 1}, 5.0f}, {{0, 0}, 1.5f}, {{9, 5}, 9.0f}};
    for (long y = 0; y < 6; ++y)
        for (long x = 0; x < 10; ++x) {
            auto it = expected.find({x, y});
            EXPECT_EQ(pixel(out, x, y), it == expected.end() ? -1.0f : it->second) << x << "," << y;
        }
    EXPECT_NEAR(f->GetLimit(), 3.4815e-4f, 1e-8f);
    EXPECT_FLOAT_EQ(f->GetLimit(), static_cast<float>(std::exp(-6.125f) / (2.0 * 3.141592653589793)));
}

TEST(GaussianInterpolationPointSetToImageFilter, TwoInputsAveragedAndAGapSkipped)
{
    auto f = makeFilter<FloatFilter>(6, 6, 0.0);
    f->SetInput(0, makeSet({2.0, 2.0}, {1.0f}));
    // Input 1 stays unset. (2.2, 1.9) rounds to (2, 2) and joins the point of input 0: (1 + 3) / 2
    // = 2.
    f->SetInput(2, makeSet({2.2, 1.9, 4.0, 4.0}, {3.0f, 7.0f}));
    f->Update();
    EXPECT_EQ(pixel(f->GetOutput(), 2, 2), 2.0f);
    EXPECT_EQ(pixel(f->GetOutput(), 4, 4), 7.0f);
}

TEST(GaussianInterpolationPointSetToImageFilter, ConstantValuesGiveTheValueOrOutside)
{
    std::mt19937 rng(5);
    std::vector<double> xy;
    for (int i = 0; i < 300; ++i)
        xy.push_back(qv::test::detail::uniform(rng, 5.0, 45.0));
    // With equal values, sum and weight differ by the factor 42.5 at each pixel, so the quotient
    // does not depend on sigma or on where the points lie.
    for (double sigma : {0.0, 1.0, 2.5}) {
        auto f = makeFilter<FloatFilter>(50, 50, sigma);
        f->SetInput(makeSet(xy, std::vector<float>(150, 42.5f)));
        f->Update();
        const auto* out = f->GetOutput();
        std::size_t inside = 0;
        for (long y = 0; y < 50; ++y)
            for (long x = 0; x < 50; ++x) {
                const float v = pixel(out, x, y);
                if (v != -1.0f) {
                    EXPECT_NEAR(v, 42.5f, 1e-3f) << sigma;
                    ++inside;
                }
            }
        // Outside pixels are skipped above, so without this count an image of nothing but -1 would
        // pass.
        EXPECT_GT(inside, 100u);
    }
}

TEST(GaussianInterpolationPointSetToImageFilter, FittedGridIsKept)
{
    auto f = FloatFilter::New();
    f->SetInput(makeSet({2.0, -1.0, 12.4, 5.0, 7.0, 2.0}, {1.0f, 2.0f, 3.0f}));
    f->Update();
    // No size was set, so the grid comes from the points: x spans 10.4 and gives 12, y spans 6 and
    // gives 8, the whole part plus 2. The origin is the smallest corner.
    EXPECT_EQ(f->GetSize()[0], 12u);
    EXPECT_EQ(f->GetSize()[1], 8u);
    EXPECT_EQ(f->GetOrigin()[0], 2.0);
    EXPECT_EQ(f->GetOrigin()[1], -1.0);
    EXPECT_EQ(f->GetOutput()->GetLargestPossibleRegion().GetSize()[0], 12u);
    EXPECT_EQ(f->GetOutput()->GetOrigin()[1], -1.0);
    // A second run with another input keeps the grid.
    f->SetInput(makeSet({0.0, 0.0, 30.0, 30.0}, {1.0f, 2.0f}));
    f->Update();
    EXPECT_EQ(f->GetSize()[0], 12u);
    EXPECT_EQ(f->GetSize()[1], 8u);
    EXPECT_EQ(f->GetOrigin()[0], 2.0);
    // The bounding box does follow the new points. Bounds are ordered x min, x max, y min, y max,
    // so b[1] is the largest x.
    const auto& b = f->GetBoundingBox()->GetBounds();
    EXPECT_EQ(b[1], 30.0);
}

TEST(GaussianInterpolationPointSetToImageFilter, LimitIsStrict)
{
    FloatFilter::DivisionFunctor div;
    // A weight equal to the limit gives the outside value; 0.5 lies above it and gives 1 / 0.5 =
    // 2. With a limit of 0, a weight of 0 is still turned away, so 0 / 0 does not put a NaN into
    // the image.
    div.m_Limit = 0.25f;
    div.m_OutsideValue = -7.0f;
    EXPECT_EQ(div(1.0f, 0.25f), -7.0f);
    EXPECT_EQ(div(1.0f, 0.5f), 2.0f);
    EXPECT_EQ(div(1.0f, 0.0f), -7.0f);
    div.m_Limit = 0.0f;
    EXPECT_EQ(div(0.0f, 0.0f), -7.0f);
    FloatFilter::DivisionFunctor other = div;
    EXPECT_TRUE(other == div);
    other.m_OutsideValue = 1.0f;
    EXPECT_TRUE(other != div);
}

TEST(GaussianInterpolationPointSetToImageFilter, ShortOutputTruncatesAndSaturates)
{
    ShortFilter::DivisionFunctor div;
    div.m_Limit = 0.0f;
    div.m_OutsideValue = 5;
    struct Case
    {
        float a, b;
        short expected;
    };
    // Quotients are cut toward zero and clamped to the range of short, because converting a float
    // beyond that range is undefined in C++: -1e9 / 2 ends at -32768. A NaN quotient gives the
    // outside value.
    const Case cases[] = {{12.7f, 1.0f, 12},     {-12.7f, 1.0f, -12}, {40000.0f, 1.0f, 32767},
                          {-1e9f, 2.0f, -32768}, {1.0f, 0.0f, 5},     {std::nanf(""), 1.0f, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(div(c.a, c.b), c.expected) << c.a;

    auto f = makeFilter<ShortFilter>(4, 4, 0.0);
    f->SetInput(makeSet({1.0, 1.0, 2.0, 2.0}, {12.7f, -12.7f}));
    f->Update();
    itk::Image<short, 2u>::IndexType i = {{1, 1}}, j = {{2, 2}};
    EXPECT_EQ(f->GetOutput()->GetPixel(i), 12);
    EXPECT_EQ(f->GetOutput()->GetPixel(j), -12);
}

// Brute-force normalised convolution with a sampled Gaussian, against the recursive one.
TEST(GaussianInterpolationPointSetToImageFilter, MatchesBruteForceNormalisedConvolution)
{
    const double sigma = 2.0;
    const long w = 60, h = 50;
    std::mt19937 rng(17);
    std::vector<double> xy;
    std::vector<float> values;
    for (int i = 0; i < 900; ++i) {
        const double x = qv::test::detail::uniform(rng, 0.0, w - 1.0), y = qv::test::detail::uniform(rng, 0.0, h - 1.0);
        xy.insert(xy.end(), {x, y});
        values.push_back(static_cast<float>(100 + 40 * std::sin(x / 7.0) * std::cos(y / 9.0) +
                                            10 * qv::test::detail::uniform(rng, -1.0, 1.0)));
    }
    auto f = makeFilter<FloatFilter>(w, h, sigma);
    f->SetInput(makeSet(xy, values));
    f->Update();

    std::vector<double> sum(w * h, 0.0), weight(w * h, 0.0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Rounds halves upward, as the filter's binning does. Coordinates reach at most w - 1 and
        // h - 1, so the indices stay inside both arrays.
        const long px = static_cast<long>(std::floor(xy[2 * i] + 0.5)),
                   py = static_cast<long>(std::floor(xy[2 * i + 1] + 0.5));
        sum[py * w + px] += values[i];
        weight[py * w + px] += 1.0;
    }
    double maxError = 0.0;
    const long margin = 8;
    for (long y = margin; y < h - margin; ++y)
        for (long x = margin; x < w - margin; ++x) {
            double s = 0, g = 0;
            for (long v = std::max(0L, y - 12); v <= std::min(h - 1, y + 12); ++v)
                for (long u = std::max(0L, x - 12); u <= std::min(w - 1, x + 12); ++u) {
                    // The kernel needs no scale factor, since it would cancel in s / g. The window
                    // ends at 12 pixels, 6 sigma, where k has dropped to exp(-18), about 1.5e-8.
                    const double k = std::exp(-((u - x) * (u - x) + (v - y) * (v - y)) / (2 * sigma * sigma));
                    s += k * sum[v * w + u];
                    g += k * weight[v * w + u];
                }
            maxError = std::max(maxError, std::fabs(pixel(f->GetOutput(), x, y) - s / g));
        }
    // The value range is about 100 (texture and noise): within 2 %.
    EXPECT_LT(maxError, 2.0);
}

TEST(GaussianInterpolationPointSetToImageFilter, FailuresAndOddInputs)
{
    const std::string cls = "GaussianInterpolationPointSetToImageFilter";
    for (double sigma : {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // No input is set either, so expecting the sigma message also fixes the order of the
        // checks: sigma first, then the inputs. NaN and infinity are refused like negative values,
        // while 0 is accepted.
        auto f = makeFilter<FloatFilter>(8, 8, sigma);
        qv::test::expectItkError([&] { f->Update(); }, cls, "Please provide a positive sigma");
        EXPECT_EQ(f->GetLimit(), -1.0f);
    }
    auto noInput = makeFilter<FloatFilter>(8, 8, 1.0);
    qv::test::expectItkError([&] { noInput->Update(); }, cls, "Input 0 is not present");

    // Fewer values than points: the points without a value are not used.
    auto f = makeFilter<FloatFilter>(8, 8, 0.0);
    f->SetInput(makeSet({1.0, 1.0, 2.0, 2.0, 3.0, 3.0}, {5.0f}));
    f->Update();
    EXPECT_EQ(pixel(f->GetOutput(), 1, 1), 5.0f);
    EXPECT_EQ(pixel(f->GetOutput(), 2, 2), -1.0f);

    // One zero size component: an empty output.
    auto empty = makeFilter<FloatFilter>(8, 0, 2.0);
    empty->SetInput(makeSet({1.0, 1.0}, {5.0f}));
    empty->Update();
    EXPECT_EQ(empty->GetOutput()->GetLargestPossibleRegion().GetNumberOfPixels(), 0u);
    EXPECT_STREQ(empty->GetNameOfClass(), "GaussianInterpolationPointSetToImageFilter");
}

} // namespace gint
} // namespace
