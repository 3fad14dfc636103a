// The exponential of a velocity field by scaling and squaring: copies for zero squarings, the
// automatic count, uniform fields, a reference composition, counts of 31 and more.

#include <libtilemerge/itkExponentialDeformationFieldImageFilter.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>
#include <itkCommand.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace exponentialtest {

typedef itk::Image<itk::Vector<float, 2u>, 2u> Field2;
typedef itk::Image<itk::Vector<double, 2u>, 2u> FieldD;
typedef itk::Image<itk::Vector<float, 3u>, 3u> Field3;

// Gives each axis its own multiple of c, so a swapped or dropped component shows up: c = 0.7 in
// 3-D fills the field with (0.7, 1.4, 2.1).
template <class TField>
typename TField::Pointer uniform(const typename TField::SizeType& size, double c)
{
    typename TField::Pointer f = TField::New();
    f->SetRegions(size);
    f->Allocate();
    typename TField::PixelType v;
    for (unsigned i = 0; i < TField::ImageDimension; ++i)
        v[i] = c * (i + 1);
    f->FillBuffer(v);
    return f;
}

// Number of squarings of one run, from the smallest progress step 1 / (n + 1).
template <class TFilter>
unsigned squarings(TFilter* filter)
{
    std::vector<float> values;
    // A lambda without captures converts to the plain function pointer that CStyleCommand takes,
    // yet it can still name a static variable. The pointer aims at this call's local vector, so it
    // is set before each run, and the observer is removed before that vector goes away.
    static std::vector<float>* sink;
    sink = &values;
    auto command = itk::CStyleCommand::New();
    command->SetCallback([](itk::Object* o, const itk::EventObject&, void*) {
        sink->push_back(static_cast<itk::ProcessObject*>(o)->GetProgress());
    });
    const unsigned long tag = filter->AddObserver(itk::ProgressEvent(), command);
    // Forces a new run even if the output is up to date. Without one there would be no progress
    // events, and the result would wrongly read 0.
    filter->Modified();
    filter->Update();
    filter->RemoveObserver(tag);
    // Starting at 1 gives 0 squarings when nothing below 1 is reported; zeros are skipped because
    // the result divides by this value. Three squarings have the step 0.25, and 1 / 0.25 - 1 = 3.
    // lround absorbs the float error of steps such as 1/41.
    float smallest = 1.0f;
    for (float v : values)
        if (v > 0.0f)
            smallest = std::min(smallest, v);
    return unsigned(std::lround(1.0 / smallest)) - 1;
}

TEST(ExponentialField, ZeroFieldAndZeroCountCopyTheInput)
{
    Field2::Pointer zero = uniform<Field2>({{9, 7}}, 0.0);
    auto filter = itk::ExponentialDeformationFieldImageFilter<Field2, Field2>::New();
    filter->SetInput(zero);
    EXPECT_EQ(squarings(filter.GetPointer()), 0u);
    EXPECT_EQ(filter->GetOutput()->GetPixel({{4, 4}}).GetNorm(), 0.0f);

    Field2::Pointer field = Field2::New();
    field->SetRegions(itk::Size<2u> {{9, 7}});
    field->Allocate();
    // The buffer runs along x first: p % 9 is the column, p / 9 the row.
    for (std::size_t p = 0; p < 63; ++p) {
        field->GetBufferPointer()[p][0] = 0.3f * float(p % 9);
        field->GetBufferPointer()[p][1] = -0.2f * float(p / 9);
    }
    filter->SetInput(field);
    // This field is not zero, so the copy has to come from the explicit maximum of 0, not from the
    // vector lengths.
    filter->AutomaticNumberOfIterationsOff();
    filter->SetMaximumNumberOfIterations(0);
    EXPECT_EQ(squarings(filter.GetPointer()), 0u);
    for (std::size_t p = 0; p < 63; ++p)
        EXPECT_EQ(filter->GetOutput()->GetBufferPointer()[p], field->GetBufferPointer()[p]);
    // The input keeps its values after a copy run.
    EXPECT_FLOAT_EQ(field->GetBufferPointer()[10][0], 0.3f);
}

TEST(ExponentialField, AutomaticCount)
{
    struct Case
    {
        double length;
        double spacing0;
        unsigned expected;
    };
    // With x = 2 + log2(length), the expected count is the whole part of x plus one, and 0 for
    // negative x. Length 3 gives x = 3.58 and 4; length 1 gives exactly x = 2 and still goes up to
    // 3; 0.2 gives x = -0.32 and 0. Length 1e6 would ask for 22 but stops at the default maximum
    // of 20. The last row halves the first spacing and expects the same 3 as unit spacing.
    const Case cases[] = {{3, 1, 4}, {1, 1, 3}, {0.5, 1, 2}, {0.25, 1, 1}, {0.2, 1, 0}, {1e6, 1, 20}, {1, 0.5, 3}};
    for (const Case& c : cases) {
        Field2::Pointer f = uniform<Field2>({{6, 5}}, 0.0);
        itk::Vector<float, 2u> v;
        v[0] = float(c.length);
        v[1] = 0.0f;
        f->SetPixel({{2, 3}}, v);
        Field2::SpacingType spacing;
        spacing[0] = c.spacing0;
        spacing[1] = 1.0;
        f->SetSpacing(spacing);
        auto filter = itk::ExponentialDeformationFieldImageFilter<Field2, Field2>::New();
        filter->SetInput(f);
        EXPECT_EQ(squarings(filter.GetPointer()), c.expected) << "length " << c.length << " spacing " << c.spacing0;
    }
}

TEST(ExponentialField, UniformFieldComesBackUnchanged)
{
    // Divided by 2^n and doubled n times, at the edges too; 31 and 40 squarings included
    // (the divisor is formed in floating point).
    for (const unsigned n : {3u, 31u, 40u}) {
        Field3::Pointer f = uniform<Field3>({{5, 4, 3}}, 0.7);
        auto filter = itk::ExponentialDeformationFieldImageFilter<Field3, Field3>::New();
        filter->SetInput(f);
        filter->AutomaticNumberOfIterationsOff();
        filter->SetMaximumNumberOfIterations(n);
        EXPECT_EQ(squarings(filter.GetPointer()), n);
        for (std::size_t p = 0; p < 60; ++p)
            for (unsigned i = 0; i < 3; ++i)
                EXPECT_NEAR(filter->GetOutput()->GetBufferPointer()[p][i], 0.7 * (i + 1), 1e-5) << n;
    }
    // Automatic mode with a large maximum reaches counts beyond 30.
    FieldD::Pointer huge = uniform<FieldD>({{4, 4}}, 1e10);
    auto filter = itk::ExponentialDeformationFieldImageFilter<FieldD, FieldD>::New();
    filter->SetInput(huge);
    // Lifts the default maximum, which would stop the count at 20. Halving 37 times brings the
    // length 2.24e10 down to about 0.16.
    filter->SetMaximumNumberOfIterations(2000);
    // |(1e10, 2e10)|^2 = 5e20: x = 2 + 0.5 log2(5e20) = 36.4, n = 37.
    EXPECT_EQ(squarings(filter.GetPointer()), 37u);
    EXPECT_NEAR(filter->GetOutput()->GetPixel({{1, 1}})[1], 2e10, 1e-2);
}

// v(p) + v(p + v(p)) with bilinear sampling inside and the nearest edge value outside.
std::vector<double> composeOnce(const std::vector<double>& v, long w, long h)
{
    // Clamped indices repeat the edge pixels and keep bx + 1 and by + 1 inside the buffer at the
    // last column and row.
    const auto at = [&](long x, long y, int c) {
        return v[2 * (std::clamp(x, 0L, w - 1) + w * std::clamp(y, 0L, h - 1)) + c];
    };
    std::vector<double> out(v.size());
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            for (int c = 0; c < 2; ++c) {
                const double qx = x + at(x, y, 0), qy = y + at(x, y, 1);
                // floor turns qx = -0.3 into bx = -1, which counts as outside; a plain cast would
                // give bx = 0 and fx = -0.3 and extrapolate.
                long bx = long(std::floor(qx)), by = long(std::floor(qy));
                double fx = qx - bx, fy = qy - by;
                // The last column has no right neighbour: with w = 11, qx = 10.4 becomes bx = 10
                // with fx = 0, the edge value itself.
                if (bx < 0 || bx >= w - 1) {
                    bx = bx < 0 ? 0 : w - 1;
                    fx = 0;
                }
                if (by < 0 || by >= h - 1) {
                    by = by < 0 ? 0 : h - 1;
                    fy = 0;
                }
                const double s = (1 - fy) * ((1 - fx) * at(bx, by, c) + fx * at(bx + 1, by, c)) +
                                 fy * ((1 - fx) * at(bx, by + 1, c) + fx * at(bx + 1, by + 1, c));
                out[2 * (x + w * y) + c] = at(x, y, c) + s;
            }
    return out;
}

TEST(ExponentialField, ThreeSquaringsMatchReferenceComposition)
{
    const long w = 11, h = 8;
    FieldD::Pointer f = FieldD::New();
    f->SetRegions(itk::Size<2u> {{11, 8}});
    f->Allocate();
    std::vector<double> v(2 * w * h);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            // After the division by 8 some samples still fall up to about 0.6 pixels beyond the
            // right edge, so the edge rule is compared too. The spacing stays at 1, which makes
            // displacements equal to the pixel offsets of composeOnce.
            v[2 * (x + w * y)] = 2.0 * std::sin(0.5 * y) + 0.3 * x;
            v[2 * (x + w * y) + 1] = -1.5 * std::cos(0.4 * x);
            f->SetPixel({{x, y}}, itk::Vector<double, 2u>(&v[2 * (x + w * y)]));
        }
    auto filter = itk::ExponentialDeformationFieldImageFilter<FieldD, FieldD>::New();
    filter->SetInput(f);
    filter->AutomaticNumberOfIterationsOff();
    filter->SetMaximumNumberOfIterations(3);
    filter->Update();
    // The divisor is 2^3 and has to match the three compositions below.
    for (double& c : v)
        c /= 8.0;
    for (int k = 0; k < 3; ++k)
        v = composeOnce(v, w, h);
    for (long p = 0; p < w * h; ++p)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(filter->GetOutput()->GetBufferPointer()[p][c], v[2 * p + c], 1e-12) << p;

    std::ostringstream os;
    filter->Print(os);
    EXPECT_NE(os.str().find("AutomaticNumberOfIterations: 0"), std::string::npos);
    EXPECT_NE(os.str().find("MaximumNumberOfIterations:   3"), std::string::npos);
    EXPECT_STREQ(filter->GetNameOfClass(), "ExponentialDeformationFieldImageFilter");
}

} // namespace exponentialtest
