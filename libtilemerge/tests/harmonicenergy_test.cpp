// The harmonic energy of a displacement field: the rule's values, regions, failures.

#include <libtilemerge/itkWarpHarmonicEnergyCalculator.h>

#include <gtest/gtest.h>
#include <itkImageRegionIteratorWithIndex.h>

#include <string>

namespace energytest {

typedef itk::Image<itk::Vector<float, 2u>, 2u> Field2;
typedef itk::Image<itk::Vector<float, 3u>, 3u> Field3;
typedef qvitk::WarpHarmonicEnergyCalculator<Field2> Energy2;
typedef qvitk::WarpHarmonicEnergyCalculator<Field3> Energy3;

// An image whose spacing may hold 0, which ITK 5.2's SetSpacing refuses.
class ForcedSpacingField : public Field2
{
public:
    typedef ForcedSpacingField Self;
    typedef itk::SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    // Writes the member directly, so the matrices between index and physical space and the
    // modified time stay as they were. That is enough for code that reads the spacing itself.
    void ForceSpacing(const SpacingType& spacing) { this->m_Spacing = spacing; }

protected:
    ForcedSpacingField() = default;
};

// u = (x, 0[, 0]) on `columns` x `rows` (x 2) pixels.
template <class TField>
typename TField::Pointer alongX(unsigned columns, unsigned rows, double spacing = 1.0, float constant = 0.0f)
{
    // A nonzero constant fills every component; the default 0 selects the ramp. The ramp holds the
    // pixel index, not a physical position, so its slope per physical unit is 1 / spacing.
    auto field = TField::New();
    typename TField::RegionType region;
    region.SetSize(0, columns);
    region.SetSize(1, rows);
    // The axis is written as ImageDimension - 1 because this plain if is compiled for 2-D fields
    // too, where a literal 2 would name an axis that does not exist.
    if (TField::ImageDimension == 3)
        region.SetSize(TField::ImageDimension - 1, 2);
    field->SetRegions(region);
    field->Allocate();
    typename TField::SpacingType s;
    s.Fill(spacing);
    field->SetSpacing(s);
    for (itk::ImageRegionIteratorWithIndex<TField> it(field, region); !it.IsAtEnd(); ++it) {
        typename TField::PixelType v;
        v.Fill(constant);
        if (constant == 0.0f)
            v[0] = static_cast<float>(it.GetIndex()[0]);
        it.Set(v);
    }
    return field;
}

TEST(WarpHarmonicEnergy, ValuesOfTheRule)
{
    struct Case
    {
        const char* what;
        Field2::Pointer field;
        double expected;
    };
    // The energy is the mean over pixels of the squared central differences. On 4 columns the ramp
    // has slope 1 inside and 0.5 in the first and last columns, so (0.25 + 1 + 1 + 0.25) / 4 =
    // 0.625 for any number of rows. Spacing 2 halves the slopes and quarters the result, 0.15625.
    const Case cases[] = {
        {"constant field", alongX<Field2>(4, 3, 1.0, 2.5f), 0.0},
        {"u = (x, 0), 4 columns", alongX<Field2>(4, 3), 0.625},
        {"u = (x, 0), 4 columns, 7 rows", alongX<Field2>(4, 7), 0.625},
        {"u = (x, 0) at spacing 2", alongX<Field2>(4, 3, 2.0), 0.15625},
    };
    for (const Case& c : cases) {
        auto energy = Energy2::New();
        energy->SetImage(c.field);
        energy->Compute();
        EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), c.expected) << c.what;
    }
    auto energy3 = Energy3::New();
    energy3->SetImage(alongX<Field3>(4, 3));
    energy3->Compute();
    EXPECT_DOUBLE_EQ(energy3->GetHarmonicEnergy(), 0.625);
}

TEST(WarpHarmonicEnergy, UserRegionAndRequestedRegion)
{
    auto field = alongX<Field2>(4, 4);
    auto energy = Energy2::New();
    energy->SetImage(field);
    // Columns 1 and 2 have both neighbours in the buffer, although those neighbours lie outside
    // the region. All slopes are then 1, and the mean is 1 rather than 0.625.
    Field2::RegionType inner;
    inner.SetIndex(0, 1);
    inner.SetIndex(1, 1);
    inner.SetSize(0, 2);
    inner.SetSize(1, 2);
    energy->SetRegion(inner);
    energy->Compute();
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 1.0);

    // Without SetRegion, the image's requested region is taken at every call.
    auto follower = Energy2::New();
    follower->SetImage(field);
    // The region changes after SetImage, and no setter of the calculator is called in between, so
    // Compute itself has to look the region up.
    field->SetRequestedRegion(inner);
    follower->Compute();
    EXPECT_DOUBLE_EQ(follower->GetHarmonicEnergy(), 1.0);
    field->SetRequestedRegionToLargestPossibleRegion();
    follower->Compute();
    EXPECT_DOUBLE_EQ(follower->GetHarmonicEnergy(), 0.625);
}

TEST(WarpHarmonicEnergy, FailuresKeepThePreviousValue)
{
    ForcedSpacingField::Pointer field = ForcedSpacingField::New();
    // Graft shares the pixels and copies the regions and spacing, which gives the ramp to an image
    // type whose spacing can be forced.
    field->Graft(alongX<Field2>(4, 3));
    auto energy = Energy2::New();
    energy->SetImage(field);
    energy->Compute();
    ASSERT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.625);

    Field2::SpacingType spacing;
    spacing[0] = 0.5;
    spacing[1] = 0.0;
    field->ForceSpacing(spacing);
    try {
        energy->Compute();
        FAIL() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        const std::string text = e.GetDescription();
        // rfind from position 0 tests a prefix. The text between the parentheses is left unchecked
        // because it differs from run to run.
        EXPECT_EQ(text.rfind("itk::ERROR: WarpHarmonicEnergyCalculator(", 0), 0u) << text;
        EXPECT_NE(text.find("): Image spacing in dimension 1 is zero."), std::string::npos) << text;
    }
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.625);
    // Weights are inverse spacings stored axis by axis: 1 / 0.5 = 2 was already written for axis 0
    // when axis 1 was refused. The energy is kept on failure, but the weights are not.
    EXPECT_EQ(energy->GetDerivativeWeights()[0], 2.0);

    // A region outside the buffer is refused rather than read.
    spacing.Fill(1.0);
    // A valid spacing is put back so that the next exception can come from the region alone:
    // columns 2 to 6 are asked of a buffer holding 0 to 3.
    field->SetSpacing(spacing);
    Field2::RegionType outside;
    outside.SetIndex(0, 2);
    outside.SetSize(0, 5);
    outside.SetSize(1, 2);
    energy->SetRegion(outside);
    EXPECT_THROW(energy->Compute(), itk::ExceptionObject);
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.625);

    EXPECT_THROW(energy->SetImage(nullptr), itk::ExceptionObject);
    Energy2::RadiusType radius;
    radius[0] = 0;
    radius[1] = 1;
    EXPECT_THROW(energy->SetNeighborhoodRadius(radius), itk::ExceptionObject);
}

TEST(WarpHarmonicEnergy, EmptyRegionGivesZero)
{
    auto energy = Energy2::New();
    energy->Compute(); // the empty image held before SetImage
    EXPECT_EQ(energy->GetHarmonicEnergy(), 0.0);

    auto field = alongX<Field2>(4, 3);
    energy->SetImage(field);
    // Leaves 0.625 in the calculator first, so the 0 expected below must come from the empty
    // region and not from a value never set.
    energy->Compute();
    // A default region has size 0 on each axis. Setting it still counts as a choice by the user
    // and replaces the image's region.
    Field2::RegionType empty;
    energy->SetRegion(empty);
    energy->Compute();
    EXPECT_EQ(energy->GetHarmonicEnergy(), 0.0);
}

TEST(WarpHarmonicEnergy, WeightsAndRadius)
{
    auto field = alongX<Field2>(4, 3, 2.0);
    auto energy = Energy2::New();
    energy->SetImage(field);
    double weights[2] = {1.0, 1.0};
    // Giving weights also switches the spacing off. Weights of 1 on a field of spacing 2 therefore
    // give the unit spacing result, 0.625.
    energy->SetDerivativeWeights(weights);
    EXPECT_FALSE(energy->GetUseImageSpacing());
    energy->Compute();
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.625);
    Energy2::RadiusType radius;
    // A wider neighbourhood must not change the value, since the derivative uses the nearest
    // neighbours whatever the radius.
    radius.Fill(2);
    energy->SetNeighborhoodRadius(radius);
    energy->Compute();
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.625);
    // The next Compute derives the weights from the spacing again, 1 / 2 per axis, and overwrites
    // the ones given above: 0.625 / 4 = 0.15625.
    energy->SetUseImageSpacingOn();
    energy->Compute();
    EXPECT_DOUBLE_EQ(energy->GetHarmonicEnergy(), 0.15625);
    EXPECT_STREQ(energy->GetNameOfClass(), "WarpHarmonicEnergyCalculator");
    std::ostringstream printed;
    energy->Print(printed);
    EXPECT_NE(printed.str().find("Region set by User: 0"), std::string::npos) << printed.str();
}

} // namespace energytest
