// Constant-scaling filters for vector images: defaults, float and double rounding, exact powers
// of two, the refused zero divisor.

#include <libtilemerge/itkDivideByConstantImageFilter.h>
#include <libtilemerge/itkMultiplyByConstantImageFilter.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>

#include <string>

namespace scalingtest {

// The input and output share one type, so results can be compared pixel by pixel, while the
// constant is a double even for float pixels.
typedef itk::Image<itk::Vector<float, 2u>, 2u> FloatField;
typedef itk::Image<itk::Vector<double, 2u>, 2u> DoubleField;
typedef itk::MultiplyByConstantImageFilter<FloatField, double, FloatField> Multiply;
typedef itk::DivideByConstantImageFilter<FloatField, double, FloatField> Divide;

template <class TField>
typename TField::Pointer field()
{
    // The grid holds 5 x 4 = 20 pixels, hence the loops over the flat buffer up to 20. In the
    // first component the values run from about -2.7 to 2.5, so both signs occur, and most are not
    // exact binary fractions, which lets rounding differences show.
    typename TField::Pointer f = qv::test::allocateImage<TField>(5, 4);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 5; ++x) {
            typename TField::PixelType v;
            v[0] = 1.3f * x - 2.7f;
            v[1] = 0.77f * y + 0.1f * x;
            f->SetPixel({{x, y}}, v);
        }
    return f;
}

TEST(ScalingFilters, NewFiltersPassTheInputThrough)
{
    const FloatField::Pointer in = field<FloatField>();
    Multiply::Pointer multiply = Multiply::New();
    Divide::Pointer divide = Divide::New();
    EXPECT_EQ(multiply->GetConstant(), 1.0);
    EXPECT_EQ(divide->GetConstant(), 1.0);
    multiply->SetInput(in);
    divide->SetInput(in);
    multiply->Update();
    divide->Update();
    for (std::size_t p = 0; p < 20; ++p) {
        EXPECT_EQ(multiply->GetOutput()->GetBufferPointer()[p], in->GetBufferPointer()[p]);
        EXPECT_EQ(divide->GetOutput()->GetBufferPointer()[p], in->GetBufferPointer()[p]);
    }
    EXPECT_STREQ(multiply->GetNameOfClass(), "MultiplyByConstantImageFilter");
    EXPECT_STREQ(divide->GetNameOfClass(), "DivideByConstantImageFilter");
}

TEST(ScalingFilters, FloatMultipliesByTheNearestFloatAndDividesInDouble)
{
    const FloatField::Pointer in = field<FloatField>();
    Multiply::Pointer multiply = Multiply::New();
    multiply->SetInput(in);
    multiply->SetConstant(0.1);
    multiply->Update();
    Divide::Pointer divide = Divide::New();
    divide->SetInput(in);
    divide->SetConstant(10.0);
    divide->Update();
    for (std::size_t p = 0; p < 20; ++p)
        for (unsigned i = 0; i < 2; ++i) {
            const float v = in->GetBufferPointer()[p][i];
            // The double 0.1 must be narrowed to float before the product. Multiplying in double
            // and narrowing afterwards could differ in the last bit, and EXPECT_EQ allows no
            // tolerance.
            EXPECT_EQ(multiply->GetOutput()->GetBufferPointer()[p][i], v * 0.1f);
            // Here the pixel is widened instead, divided in double and rounded to float once at
            // the end.
            EXPECT_EQ(divide->GetOutput()->GetBufferPointer()[p][i], float(double(v) / 10.0));
        }
    // Double fields stay in double; a power of two divides exactly.
    const DoubleField::Pointer din = field<DoubleField>();
    auto ddivide = itk::DivideByConstantImageFilter<DoubleField, double, DoubleField>::New();
    ddivide->SetInput(din);
    ddivide->SetConstant(8.0);
    ddivide->Update();
    auto dmultiply = itk::MultiplyByConstantImageFilter<DoubleField, double, DoubleField>::New();
    // The filters are chained, so the multiplication reads what the division produced. Dividing by
    // 8 changes just the exponent of these values, and multiplying by 8 restores every bit.
    dmultiply->SetInput(ddivide->GetOutput());
    dmultiply->SetConstant(8.0);
    dmultiply->Update();
    for (std::size_t p = 0; p < 20; ++p)
        EXPECT_EQ(dmultiply->GetOutput()->GetBufferPointer()[p], din->GetBufferPointer()[p]);
}

TEST(ScalingFilters, ZeroDivisorRefusedAndPreviousKept)
{
    const FloatField::Pointer in = field<FloatField>();
    Divide::Pointer divide = Divide::New();
    divide->SetInput(in);
    divide->SetConstant(4.0);
    // Taken after the accepted 4.0, so equality further down shows that the refused call did not
    // touch the modification time.
    const itk::ModifiedTimeType before = divide->GetMTime();
    try {
        divide->SetConstant(0.0);
        // FAIL returns from the test body, so an accepted zero ends the test here instead of
        // reaching the checks that need the exception.
        FAIL() << "zero accepted";
    } catch (const itk::ExceptionObject& e) {
        EXPECT_EQ(std::string(e.GetDescription()),
                  "itk::ERROR: The constant value used as denominator should not be set to zero");
    }
    EXPECT_EQ(divide->GetMTime(), before);
    // The filter still has to work after the refusal, with 4.0 as divisor: pixel (3, 2) holds
    // about 3.9 - 2.7 = 1.2 and becomes about 0.3.
    divide->Update();
    EXPECT_EQ(divide->GetOutput()->GetPixel({{3, 2}})[0], in->GetPixel({{3, 2}})[0] / 4.0f);
    // Multiplying by zero is accepted; setting an unchanged constant still marks modified.
    Multiply::Pointer multiply = Multiply::New();
    multiply->SetInput(in);
    multiply->SetConstant(0.0);
    const itk::ModifiedTimeType set = multiply->GetMTime();
    multiply->SetConstant(0.0);
    EXPECT_GT(multiply->GetMTime(), set);
    multiply->Update();
    // A zero norm covers both components in one comparison.
    EXPECT_EQ(multiply->GetOutput()->GetPixel({{4, 3}}).GetNorm(), 0.0f);
}

} // namespace scalingtest
