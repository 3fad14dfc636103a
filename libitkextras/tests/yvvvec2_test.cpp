// The 2-vector recursive Gaussian against the scalar filter on each component, both code paths,
// coefficient reuse, refusals; the scalar filter on an aligned image.

#include <libitkextras/itkAlignedImage.h>
#include <libitkextras/yvvrecursivefilter.h>
#include <libitkextras/yvvrecursivefilterhelpers.h>

#include "expectthrown.h"
#include "itktestimage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace yvvvec2test {

typedef itk::Vector<double, 2u> Vec2;
typedef itk::Image<Vec2, 2u> FieldImage;
typedef itk::Image<double, 2u> ScalarImage;
typedef qv::YvVRecursiveFilter<Vec2, Vec2> Vec2Filter;

// Makes the protected switch public so that a test can choose the code path instead of taking the
// default.
class Vec2Probe : public Vec2Filter
{
public:
    using Vec2Filter::_useSSE;
};

class ScalarProbe : public qv::YvVRecursiveFilter<double, double>
{
public:
    using qv::YvVRecursiveFilter<double, double>::_useSSE;
};

// A smooth field with noise-like detail, different in its two components.
FieldImage::Pointer makeField(unsigned w, unsigned h)
{
    // Depends on the size and position alone, so two calls with the same size give identical
    // fields. The tests use this to get a fresh input after an in-place run. At x = 1, y = 0 the
    // added detail is 2/13 in component 0 and 1 in component 1.
    auto field = qv::test::allocateImage<FieldImage>(w, h);
    Vec2* p = field->GetBufferPointer();
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x, ++p) {
            (*p)[0] = 3.0 * std::sin(0.7 * x + 0.3 * y) + std::fmod(x * 7919.0 + y * 104729.0, 13.0) / 13.0;
            (*p)[1] = -2.0 + 0.25 * x - 0.5 * y + std::fmod(x * 31.0 + y * 17.0, 5.0);
        }
    }
    return field;
}

FieldImage::Pointer blankLike(const FieldImage* in)
{
    auto out = qv::test::allocateImage<FieldImage>(in->GetLargestPossibleRegion().GetSize(0),
                                                   in->GetLargestPossibleRegion().GetSize(1));
    // A value far from the filtered results, so a pixel the filter did not write stands out. The
    // refusal test also relies on finding it unchanged.
    Vec2 junk;
    junk.Fill(-999.0);
    out->FillBuffer(junk);
    return out;
}

ScalarImage::Pointer component(const FieldImage* field, unsigned k)
{
    const auto size = field->GetLargestPossibleRegion().GetSize();
    auto out = qv::test::allocateImage<ScalarImage>(size[0], size[1]);
    // Pixels are copied in buffer order, so the scalar image has the same layout as the field and
    // can be compared index by index.
    for (std::size_t i = 0; i < size[0] * size[1]; ++i)
        out->GetBufferPointer()[i] = field->GetBufferPointer()[i][k];
    return out;
}

ScalarImage::Pointer scalarSmoothed(const ScalarImage* in, double su, double sv)
{
    ScalarProbe filter;
    // The plain path is the reference for both settings of the vector filter. It has to be chosen
    // before filter() runs.
    filter._useSSE = false;
    filter.setSigmas(su, sv);
    auto out = qv::test::allocateImage<ScalarImage>(in->GetLargestPossibleRegion().GetSize(0),
                                                    in->GetLargestPossibleRegion().GetSize(1));
    filter.filter(in, out);
    return out;
}

// Largest difference between a field component and a scalar image.
double largestDifference(const FieldImage* field, unsigned k, const ScalarImage* expected)
{
    // The pixel count comes from the field, so the expected image must hold at least as many
    // pixels. A result of 0 means that the compared values are equal.
    double worst = 0;
    const std::size_t n = field->GetLargestPossibleRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(field->GetBufferPointer()[i][k] - expected->GetBufferPointer()[i]));
    return worst;
}

TEST(YvVVec2Filter, EqualsTheScalarFilterOnEachComponent)
{
    struct Case
    {
        unsigned w;
        unsigned h;
        double su;
        double sv;
    };
    // From the smallest accepted size, 2 by 2, upwards, with odd and even widths and unequal
    // sigmas. The column pass sees two columns per pixel, so width 33 becomes 66 columns and width
    // 40 becomes 80.
    const Case cases[] = {{2, 2, 1.0, 1.0}, {7, 5, 1.5, 0.8}, {8, 9, 2.0, 2.0}, {33, 18, 3.0, 1.2}, {40, 21, 5.0, 4.0}};
    for (const Case& c : cases) {
        const FieldImage::Pointer field = makeField(c.w, c.h);
        ScalarImage::Pointer expected[2];
        for (unsigned k = 0; k < 2; ++k)
            expected[k] = scalarSmoothed(component(field, k), c.su, c.sv);
        for (bool sse : {false, true}) {
            for (bool inPlace : {false, true}) {
                // A new filter for each combination, so no coefficients carry over from another
                // size, sigma or code path.
                Vec2Probe filter;
                filter._useSSE = sse;
                filter._su = c.su;
                filter._sv = c.sv;
                // Built anew because the in-place run overwrites its input; the reference images
                // were made from a separate copy.
                FieldImage::Pointer in = makeField(c.w, c.h);
                FieldImage::Pointer out = inPlace ? in : blankLike(in);
                filter.filter(in, out);
                const std::string label = std::to_string(c.w) + "x" + std::to_string(c.h) + (sse ? " sse" : " plain") +
                                          (inPlace ? " in place" : "");
                for (unsigned k = 0; k < 2; ++k) {
                    // The plain passes do the scalar filter's arithmetic in its order.
                    const double tolerance = sse ? 1e-11 : 0.0;
                    // A tolerance of 0 demands equal values from the plain path, while the SSE2
                    // path is allowed rounding differences of up to 1e-11.
                    EXPECT_LE(largestDifference(out, k, expected[k]), tolerance) << label << " component " << k;
                }
            }
        }
    }
}

TEST(YvVVec2Filter, ConstantFieldPassesUnchanged)
{
    Vec2 value;
    value[0] = 3.5;
    value[1] = -2.0;
    for (bool sse : {false, true}) {
        Vec2Probe filter;
        filter._useSSE = sse;
        filter._su = 2.5;
        filter._sv = 1.5;
        // Input and output are the same image here, so the pass must also cope with reading what
        // it overwrites.
        auto field = qv::test::allocateImage<FieldImage>(19, 6);
        field->FillBuffer(value);
        filter.filter(field, field);
        for (std::size_t i = 0; i < 19 * 6; ++i) {
            ASSERT_NEAR(field->GetBufferPointer()[i][0], 3.5, 1e-12) << i;
            ASSERT_NEAR(field->GetBufferPointer()[i][1], -2.0, 1e-12) << i;
        }
    }
    // The row pass alone: the steady-state start and the boundary rule both assume the value goes on.
    double coef[7], M[9];
    // The order matters: TriggsM() takes the coefficients that YvVfilterCoef() has just written.
    qv::YvVRecursiveFilterHelpers::YvVfilterCoef(4.0, coef);
    qv::YvVRecursiveFilterHelpers::TriggsM(coef, M);
    // 37 interleaved pixels. As 37 = 2 * 16 + 5, the length is no multiple of 16 and also
    // exercises what an unrolled loop leaves over.
    double row[2 * 37];
    for (int n = 0; n < 37; ++n) {
        row[2 * n] = 7.0;
        row[2 * n + 1] = -1.25;
    }
    qv::YvVRecursiveFilterHelpers::yvv_iir_xline_filter_vec2_unrolled16(row, row, 37, 1, coef, M);
    for (int n = 0; n < 37; ++n) {
        EXPECT_NEAR(row[2 * n], 7.0, 1e-12);
        EXPECT_NEAR(row[2 * n + 1], -1.25, 1e-12);
    }
}

TEST(YvVVec2Filter, CoefficientsStayUntilInitDoneIsCleared)
{
    const FieldImage::Pointer field = makeField(12, 10);
    // Gives the reference for one sigma from a filter used just once, so its coefficients surely
    // belong to that sigma.
    auto smoothWith = [&](double sigma) {
        Vec2Filter fresh;
        fresh._su = fresh._sv = sigma;
        FieldImage::Pointer out = blankLike(field);
        fresh.filter(field, out);
        return out;
    };
    const FieldImage::Pointer atOne = smoothWith(1.0);
    const FieldImage::Pointer atThree = smoothWith(3.0);
    const ScalarImage::Pointer one0 = component(atOne, 0);
    const ScalarImage::Pointer three0 = component(atThree, 0);

    Vec2Filter filter;
    filter._su = filter._sv = 1.0;
    FieldImage::Pointer out = blankLike(field);
    filter.filter(field, out);
    // Written directly and without clearing _initDone. The image size is unchanged as well, so the
    // next run keeps the coefficients for sigma 1.
    filter._su = filter._sv = 3.0;
    filter.filter(field, out);
    // Exact comparison is possible because both filters are of the same class with the same
    // default path and, as the test expects, the same coefficients.
    EXPECT_EQ(largestDifference(out, 0, one0), 0.0);
    // Clearing the flag makes the next run compute coefficients from the current sigmas, so the
    // same object now matches the result for sigma 3.
    filter._initDone = false;
    filter.filter(field, out);
    EXPECT_EQ(largestDifference(out, 0, three0), 0.0);
    EXPECT_EQ(filter._sizeX, 12u);
    EXPECT_EQ(filter._sizeY, 10u);
}

TEST(YvVVec2Filter, Refusals)
{
    // Checks the exception's code, message and category together, and that it was not logged.
    auto expectRefusal = [](const std::function<void()>& f, const char* code, const char* message) {
        qv::test::expectThrown<qv::ProcessingException>(f, {code, message, qv::SOFTWARE, qv::test::kNotLogged});
    };
    struct Case
    {
        unsigned w;
        unsigned h;
    };
    // One pixel along x, then one along y: either axis alone is enough for a refusal.
    for (const Case& c : {Case {1, 5}, Case {5, 1}}) {
        Vec2Filter filter;
        filter._su = filter._sv = 1.0;
        FieldImage::Pointer field = makeField(c.w, c.h);
        FieldImage::Pointer out = blankLike(field);
        expectRefusal([&] { filter.filter(field, out); }, "YVVTOOSMALL", "The input image is too small");
        // The refusal must come before the filter marks itself ready, and the junk value in the
        // next check shows that the output was not touched either.
        EXPECT_FALSE(filter._initDone);
        EXPECT_EQ(out->GetBufferPointer()[0][0], -999.0);
    }

    FieldImage::Pointer field = makeField(6, 5);
    FieldImage::Pointer other = makeField(6, 5);
    FieldImage::SpacingType spacing;
    spacing.Fill(0.5);
    other->SetSpacing(spacing);
    // Kept to show that the refused call leaves the output image alone. Both images have the same
    // size, so the spacing is the difference that is refused.
    const Vec2 before = other->GetBufferPointer()[0];
    Vec2Filter filter;
    filter._su = filter._sv = 1.0;
    expectRefusal([&] { filter.filter(field, other); }, "CONVDIFFCHAR",
                  "The input and output images do not have the same characteristics");
    EXPECT_EQ(other->GetBufferPointer()[0], before);
    FieldImage::Pointer wider = makeField(7, 5);
    expectRefusal([&] { filter.filter(field, wider); }, "CONVDIFFCHAR",
                  "The input and output images do not have the same characteristics");

    // Set without clearing _initDone, so this case relies on the two refusals above having left no
    // coefficients to reuse.
    filter._su = 0.0;
    FieldImage::Pointer out = blankLike(field);
    expectRefusal([&] { filter.filter(field, out); }, "YVVBADSIGMA", "The Gaussian sigmas must be positive and finite");
}

// The scalar filter on an aligned image takes the SSE2 column pass and gives the plain result.
TEST(YvVVec2Filter, ScalarFilterOnAnAlignedImage)
{
    typedef itk::AlignedImage<double, 2, 16> Aligned;
    Aligned::Pointer image = Aligned::New();
    image->SetRegions(qv::test::region(0, 0, 23, 11));
    image->Allocate();
    const ScalarImage::Pointer source = component(makeField(23, 11), 0);
    // The image is filtered in place, so it gets a copy; the source stays unfiltered for the
    // reference computed below.
    std::copy(source->GetBufferPointer(), source->GetBufferPointer() + 23 * 11, image->GetBufferPointer());
    ScalarProbe filter;
    filter._useSSE = true;
    filter.setSigmas(2.0, 2.0);
    filter.filter(image, image);
    const ScalarImage::Pointer expected = scalarSmoothed(source, 2.0, 2.0);
    // Compares by buffer index, which needs both images to store their 23 by 11 pixels
    // contiguously in the same order.
    for (std::size_t i = 0; i < 23 * 11; ++i)
        ASSERT_NEAR(image->GetBufferPointer()[i], expected->GetBufferPointer()[i], 1e-11) << i;
}

} // namespace yvvvec2test
