// The Jacobian determinant of a displacement field, 2-D and 3-D: the rule's table of values,
// weights from the spacing or given, refusals, radius and thread count without effect.

#include <libtilemerge/itkWarpJacobianDeterminantFilter.h>

#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <cmath>
#include <functional>
#include <string>

namespace jacobiantest {

// Gathers the field, output and filter types of one dimension, so the helpers and typed tests need
// nothing but the number D.
template <unsigned D>
struct Types
{
    typedef itk::Image<itk::Vector<float, D>, D> Field;
    typedef itk::Image<float, D> Output;
    typedef itk::WarpJacobianDeterminantFilter<Field, Output> Filter;
};

// A field of `columns` x 4 (x 3) pixels, u(index) given.
template <unsigned D>
typename Types<D>::Field::Pointer makeField(unsigned columns,
                                            const std::function<itk::Vector<float, D>(const itk::Index<D>&)>& u,
                                            double spacing = 1.0)
{
    // The function u receives the pixel index and not a physical point, so the spacing changes the
    // derivatives but leaves the stored vectors alone.
    auto field = Types<D>::Field::New();
    typename Types<D>::Field::RegionType region;
    region.SetSize(0, columns);
    // Four rows, and three slices in 3-D, leave at least one pixel with both neighbours on every
    // axis.
    for (unsigned d = 1; d < D; ++d)
        region.SetSize(d, d == 1 ? 4 : 3);
    field->SetRegions(region);
    field->Allocate();
    typename Types<D>::Field::SpacingType s;
    s.Fill(spacing);
    field->SetSpacing(s);
    for (itk::ImageRegionIteratorWithIndex<typename Types<D>::Field> it(field, region); !it.IsAtEnd(); ++it)
        it.Set(u(it.GetIndex()));
    return field;
}

// The determinant of this field is 1 + weight x slope, because a single diagonal term of the
// matrix differs from the identity.
template <unsigned D>
itk::Vector<float, D> alongX(const itk::Index<D>& i)
{
    itk::Vector<float, D> v;
    v.Fill(0.0f);
    v[0] = static_cast<float>(i[0]);
    return v;
}

// Mixes the axes so that terms off the diagonal are nonzero too. No closed value is expected of
// it: the test using it compares runs of the filter with each other.
template <unsigned D>
itk::Vector<float, D> curved(const itk::Index<D>& i)
{
    itk::Vector<float, D> v;
    for (unsigned k = 0; k < D; ++k)
        v[k] = static_cast<float>(0.3 * std::sin(0.7 * i[0] + k) + 0.02 * i[1] * i[k] - 0.1 * k * i[D - 1]);
    return v;
}

// Every pixel of the output must equal `inside` away from the first and last columns and
// `edge` in them.
template <unsigned D>
void expectColumns(const typename Types<D>::Output* out, double inside, double edge, const std::string& what)
{
    const auto region = out->GetBufferedRegion();
    // The size is unsigned, so it is cast before the subtraction. Five columns from index 0 give 4
    // as the last.
    const long last = region.GetIndex(0) + static_cast<long>(region.GetSize(0)) - 1;
    for (itk::ImageRegionConstIteratorWithIndex<typename Types<D>::Output> it(out, region); !it.IsAtEnd(); ++it) {
        const long x = it.GetIndex()[0];
        const double want = (x == region.GetIndex(0) || x == last) ? edge : inside;
        // ASSERT leaves this helper at the first wrong pixel, which avoids one message per pixel;
        // the calling test carries on with its next case.
        ASSERT_FLOAT_EQ(it.Get(), static_cast<float>(want)) << what << " at " << it.GetIndex();
    }
}

// Typed tests need a class template even with nothing to share. The dimension travels as an
// integral_constant because the type list takes types, not numbers.
template <class T>
class JacobianDeterminant : public ::testing::Test
{};
typedef ::testing::Types<std::integral_constant<unsigned, 2>, std::integral_constant<unsigned, 3>> Dimensions;
TYPED_TEST_SUITE(JacobianDeterminant, Dimensions);

TYPED_TEST(JacobianDeterminant, TableOfFields)
{
    constexpr unsigned D = TypeParam::value;
    typedef typename Types<D>::Filter Filter;
    const auto zero = [](const itk::Index<D>&) {
        itk::Vector<float, D> v;
        v.Fill(0.0f);
        return v;
    };
    const auto constant = [](const itk::Index<D>&) {
        itk::Vector<float, D> v;
        v.Fill(-2.5f);
        v[0] = 3.0f;
        return v;
    };
    struct Case
    {
        const char* what;
        std::function<itk::Vector<float, D>(const itk::Index<D>&)> u;
        double spacing;
        double weight; // 0: weights from the spacing
        double inside;
        double edge;
    };
    // The slope of the ramp is 1 inside and 0.5 in the edge columns. Spacing 0.5 gives weight 2,
    // hence 1 + 2 = 3 and 1 + 1 = 2; a given weight of 0.5 leads to 1.5 and 1.25. Constant fields
    // have no slope and stay at 1.
    const Case cases[] = {
        {"zero field", zero, 1.0, 0.0, 1.0, 1.0},
        {"constant field", constant, 1.0, 0.0, 1.0, 1.0},
        {"u = (x, 0)", alongX<D>, 1.0, 0.0, 2.0, 1.5},
        {"u = (x, 0) at spacing 0.5", alongX<D>, 0.5, 0.0, 3.0, 2.0},
        {"u = (x, 0) with weights 0.5", alongX<D>, 1.0, 0.5, 1.5, 1.25},
    };
    for (const Case& c : cases) {
        auto filter = Filter::New();
        filter->SetInput(makeField<D>(5, c.u, c.spacing));
        if (c.weight != 0.0) {
            double weights[D];
            std::fill(weights, weights + D, c.weight);
            filter->SetDerivativeWeights(weights);
            EXPECT_FALSE(filter->GetUseImageSpacing());
        }
        filter->Update();
        expectColumns<D>(filter->GetOutput(), c.inside, c.edge, c.what);
    }
}

// ITK 5.2 images refuse a zero spacing themselves (and the pipeline copies the input's spacing to
// the output before the filter runs), so a negative one stands for both here.
TYPED_TEST(JacobianDeterminant, NonPositiveSpacingThrowsAfterEarlierWeights)
{
    constexpr unsigned D = TypeParam::value;
    {
        auto field = makeField<D>(5, alongX<D>);
        typename Types<D>::Field::SpacingType spacing;
        spacing.Fill(1.0);
        // The first axis gets a valid spacing and the second a refused one, so the test can see
        // how far the weights were filled when the exception came.
        spacing[0] = 0.5;
        spacing[1] = -1.0;
        field->SetSpacing(spacing);
        auto filter = Types<D>::Filter::New();
        filter->SetInput(field);
        EXPECT_EQ(filter->GetDerivativeWeights()[0], 1.0);
        try {
            filter->Update();
            FAIL() << "no exception";
        } catch (const itk::ExceptionObject& e) {
            const std::string text = e.GetDescription();
            EXPECT_EQ(text.rfind("itk::ERROR: WarpJacobianDeterminantFilter(", 0), 0u) << text;
            EXPECT_NE(text.find("): Image spacing in dimension 1 is zero."), std::string::npos) << text;
        }
        // 1 / 0.5 = 2 replaced the initial 1 before axis 1 was refused. After a failed update the
        // weights are thus partly new.
        EXPECT_EQ(filter->GetDerivativeWeights()[0], 2.0);

        // Without the spacing, the same field is accepted.
        auto unweighted = Types<D>::Filter::New();
        unweighted->SetInput(field);
        // Switching the spacing off sets the weights back to 1, which explains 2 and 1.5 here
        // despite the spacing of 0.5 along x.
        unweighted->SetUseImageSpacingOff();
        EXPECT_NO_THROW(unweighted->Update());
        expectColumns<D>(unweighted->GetOutput(), 2.0, 1.5, "spacing off");
    }
}

TYPED_TEST(JacobianDeterminant, RadiusAndThreadsDoNotChangeTheValues)
{
    constexpr unsigned D = TypeParam::value;
    auto field = makeField<D>(37, curved<D>);
    auto run = [&](unsigned radius, unsigned workUnits) {
        auto filter = Types<D>::Filter::New();
        filter->SetInput(field);
        typename Types<D>::Filter::RadiusType r;
        r.Fill(radius);
        filter->SetNeighborhoodRadius(r);
        filter->SetNumberOfWorkUnits(workUnits);
        filter->Update();
        typename Types<D>::Output::Pointer out = filter->GetOutput();
        // Detaches the image from its filter, which ends with this lambda, so the result stands
        // alone while the runs are compared.
        out->DisconnectPipeline();
        return out;
    };
    const auto reference = run(1, 1);
    const std::size_t n = reference->GetBufferedRegion().GetNumberOfPixels();
    // The comparison is exact, not within a tolerance: neither the radius nor the split into work
    // units may alter the arithmetic done for a pixel.
    for (auto other : {run(2, 1), run(1, 4), run(2, 3)}) {
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(other->GetBufferPointer()[i], reference->GetBufferPointer()[i]) << i;
    }
    // Not all ones: the field does deform.
    EXPECT_NE(reference->GetBufferPointer()[n / 2], 1.0f);
}

TYPED_TEST(JacobianDeterminant, SettingsAndRefusals)
{
    constexpr unsigned D = TypeParam::value;
    auto filter = Types<D>::Filter::New();
    EXPECT_STREQ(filter->GetNameOfClass(), "WarpJacobianDeterminantFilter");
    EXPECT_TRUE(filter->GetUseImageSpacing());
    double weights[D];
    std::fill(weights, weights + D, 0.25);
    filter->SetDerivativeWeights(weights);
    // Turning the spacing on does not touch the weights until the filter runs, while turning it
    // off resets them to 1 at once. The two checks that follow show the difference.
    filter->SetUseImageSpacingOn();
    EXPECT_EQ(filter->GetDerivativeWeights()[0], 0.25) << "kept until an update";
    filter->SetUseImageSpacingOff();
    EXPECT_EQ(filter->GetDerivativeWeights()[D - 1], 1.0);

    typename Types<D>::Filter::RadiusType radius;
    radius.Fill(1);
    // A single zero is enough for a refusal, and the radius in force before the call must survive
    // it.
    radius[D - 1] = 0;
    EXPECT_THROW(filter->SetNeighborhoodRadius(radius), itk::ExceptionObject);
    EXPECT_EQ(filter->GetNeighborhoodRadius()[D - 1], 1u);
    // Setting the radius already in force must leave the modified time alone, or the pipeline
    // would run the filter again for nothing.
    const itk::ModifiedTimeType t = filter->GetMTime();
    radius.Fill(1);
    filter->SetNeighborhoodRadius(radius);
    EXPECT_EQ(filter->GetMTime(), t);

    std::ostringstream printed;
    filter->Print(printed);
    // The weights print as ones because of SetUseImageSpacingOff above. Looking for two of them
    // suits 2-D and 3-D alike.
    EXPECT_NE(printed.str().find("m_DerivativeWeights = 1 1 "), std::string::npos) << printed.str();
}

} // namespace jacobiantest
