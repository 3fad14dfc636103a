// The multi-resolution deformable registration driver: level and iteration bookkeeping, the
// pyramid refusal, the final resampling rule, stopping, an initial field on another grid.

#include <libtilemerge/itkMultiResolutionPDEDeformableRegistration2.h>

#include <testsupport/itktestimage.h>

#include <gtest/gtest.h>
#include <itkCommand.h>
#include <itkDemonsRegistrationFilter.h>

#include <cmath>
#include <string>
#include <vector>

namespace drivertest {

typedef itk::Image<float, 2u> Image;
typedef itk::Vector<float, 2u> Vec;
typedef itk::Image<Vec, 2u> Field;
typedef itk::MultiResolutionPDEDeformableRegistration2<Image, Image, Field, float> Driver;

// A smooth pattern between 60 and 140 that varies along both axes, so the registration has
// gradients to follow.
double texture(double x, double y) { return 100 + 40 * std::sin(0.3 * x) * std::cos(0.25 * y); }

// The moving image is the fixed texture shifted by 0.7 pixels in x, which gives the filter a small
// displacement to find.
Driver::Pointer makeDriver()
{
    Driver::Pointer driver = Driver::New();
    driver->SetFixedImage(qv::test::makeImage<float>(32, 32, texture));
    driver->SetMovingImage(qv::test::makeImage<float>(32, 32, [](double x, double y) { return texture(x - 0.7, y); }));
    return driver;
}

// Counts the iteration events of the driver itself, which come once per level. The callback
// captures nothing, so the counter is static: a second call resets it, and pointers from earlier
// calls then show the new count.
unsigned* countLevels(Driver* driver)
{
    static unsigned count;
    count = 0;
    auto observer = itk::CStyleCommand::New();
    observer->SetCallback([](itk::Object*, const itk::EventObject&, void*) { ++count; });
    driver->AddObserver(itk::IterationEvent(), observer);
    return &count;
}

// The driver returns a bare pointer to one entry per level. Copying it into a vector allows whole
// lists to be compared and keeps the values when the level count changes.
std::vector<unsigned> counts(const Driver* driver)
{
    return std::vector<unsigned>(driver->GetNumberOfIterations(),
                                 driver->GetNumberOfIterations() + driver->GetNumberOfLevels());
}

TEST(MultiResolutionDriver, DefaultsRunThreeLevelsOfTen)
{
    Driver::Pointer driver = makeDriver();
    EXPECT_EQ(counts(driver), (std::vector<unsigned> {10, 10, 10}));
    typedef itk::DemonsRegistrationFilter<Image, Image, Field> PlainDemons;
    EXPECT_TRUE(dynamic_cast<PlainDemons*>(driver->GetRegistrationFilter()) != nullptr);
    const unsigned* levels = countLevels(driver);
    driver->Update();
    EXPECT_EQ(*levels, 3u);
    // Levels run from 0 to 2, and the counter ends one past the last of them.
    EXPECT_EQ(driver->GetCurrentLevel(), 3u);
    EXPECT_EQ(driver->GetOutput()->GetLargestPossibleRegion().GetSize(), (itk::Size<2u> {{32, 32}}));
    std::ostringstream os;
    driver->Print(os);
    EXPECT_NE(os.str().find("NumberOfIterations: [10, 10, 10]"), std::string::npos);
    EXPECT_NE(os.str().find("StopRegistrationFlag: 0"), std::string::npos);
    EXPECT_STREQ(driver->GetNameOfClass(), "MultiResolutionPDEDeformableRegistration2");
}

TEST(MultiResolutionDriver, LevelCountPadsWithZeroAndTruncates)
{
    Driver::Pointer driver = makeDriver();
    driver->SetNumberOfLevels(5);
    // Growing from 3 to 5 levels keeps the old entries and adds levels without iterations.
    EXPECT_EQ(counts(driver), (std::vector<unsigned> {10, 10, 10, 0, 0}));
    EXPECT_EQ(driver->GetFixedImagePyramid()->GetNumberOfLevels(), 5u);
    const unsigned* levels = countLevels(driver);
    driver->Update();
    // The two levels with zero iterations still run and report, so the count is 5 and not 3.
    EXPECT_EQ(*levels, 5u);
    driver->SetNumberOfLevels(2);
    EXPECT_EQ(counts(driver), (std::vector<unsigned> {10, 10}));
    // An unchanged count still brings a pyramid back to the driver's.
    driver->GetMovingImagePyramid()->SetNumberOfLevels(4);
    driver->SetNumberOfLevels(2);
    EXPECT_EQ(driver->GetMovingImagePyramid()->GetNumberOfLevels(), 2u);
    // The setter receives a bare pointer, so the array must hold one value per level, here two.
    const unsigned values[] = {3, 4};
    const itk::ModifiedTimeType before = driver->GetMTime();
    driver->SetNumberOfIterations(values);
    // A later modification time is what makes the pipeline run again on the next update.
    EXPECT_GT(driver->GetMTime(), before);
    EXPECT_EQ(counts(driver), (std::vector<unsigned> {3, 4}));
}

TEST(MultiResolutionDriver, PyramidWithFewerLevelsIsRefusedBeforeAnyLevel)
{
    Driver::Pointer driver = makeDriver();
    // Changed on the pyramid directly, so the driver still plans three levels and finds the
    // mismatch only on update.
    driver->GetFixedImagePyramid()->SetNumberOfLevels(2);
    const unsigned* levels = countLevels(driver);
    try {
        driver->Update();
        FAIL() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        const std::string text = e.GetDescription();
        EXPECT_NE(text.find("itk::ERROR: MultiResolutionPDEDeformableRegistration2("), std::string::npos) << text;
        EXPECT_NE(text.find("must have at least the 3 levels"), std::string::npos) << text;
    }
    EXPECT_EQ(*levels, 0u);
    // The fixed pyramid goes back to three levels, so the exception below comes from the absent
    // registration filter and not from the level check.
    driver->SetRegistrationFilter(nullptr);
    driver->GetFixedImagePyramid()->SetNumberOfLevels(3);
    EXPECT_THROW(driver->Update(), itk::ExceptionObject);
}

TEST(MultiResolutionDriver, FullResolutionLastLevelIsNotResampled)
{
    // One level with shrink factors 1: the output is the demons filter's own result.
    Driver::Pointer driver = makeDriver();
    driver->SetNumberOfLevels(1);
    // The iteration list has one entry because the driver now has one level.
    const unsigned ten[] = {10};
    driver->SetNumberOfIterations(ten);
    driver->Update();
    typedef itk::MultiResolutionPyramidImageFilter<Image, Image> Pyramid;
    // The reference run takes its images through pyramids of one level too, so both demons filters
    // work on the same input.
    Pyramid::Pointer fixedLevel = Pyramid::New(), movingLevel = Pyramid::New();
    fixedLevel->SetNumberOfLevels(1);
    movingLevel->SetNumberOfLevels(1);
    fixedLevel->SetInput(driver->GetFixedImage());
    movingLevel->SetInput(driver->GetMovingImage());
    auto direct = itk::DemonsRegistrationFilter<Image, Image, Field>::New();
    direct->SetFixedImage(fixedLevel->GetOutput(0));
    direct->SetMovingImage(movingLevel->GetOutput(0));
    direct->SetNumberOfIterations(10);
    direct->Update();
    // The fields must be equal to the last bit; a tolerance would hide an extra resampling step.
    for (std::size_t p = 0; p < 32 * 32; ++p)
        ASSERT_EQ(driver->GetOutput()->GetBufferPointer()[p], direct->GetOutput()->GetBufferPointer()[p]) << p;
}

TEST(MultiResolutionDriver, StopDuringALevelResamplesItsField)
{
    // Pyramids of 4 levels (shrink 8, 4, 2, 1) under a driver of 3; a stop during level 1.
    Driver::Pointer driver = makeDriver();
    driver->GetFixedImagePyramid()->SetNumberOfLevels(4);
    driver->GetMovingImagePyramid()->SetNumberOfLevels(4);
    // The callback cannot capture, so it reaches the driver through this static pointer.
    static Driver* current;
    current = driver;
    auto stopper = itk::CStyleCommand::New();
    stopper->SetCallback([](itk::Object*, const itk::EventObject&, void*) {
        if (current->GetCurrentLevel() == 1)
            current->StopRegistration();
    });
    // Attached to the registration filter, the callback runs within a level; events from the
    // driver mark whole levels.
    driver->GetRegistrationFilter()->AddObserver(itk::IterationEvent(), stopper);
    driver->Update();
    // The counter moves past the stopped level 1, and level 2 does not run; a full run would end
    // at 3.
    EXPECT_EQ(driver->GetCurrentLevel(), 2u);
    // Level 1 works at shrink 4, on an 8 x 8 grid. A 32 x 32 output with spacing 1 shows that its
    // field was resampled to the fixed image.
    EXPECT_EQ(driver->GetOutput()->GetLargestPossibleRegion().GetSize(), (itk::Size<2u> {{32, 32}}));
    EXPECT_EQ(driver->GetOutput()->GetSpacing()[0], 1.0);
}

TEST(MultiResolutionDriver, InitialFieldOfAnotherSpacing)
{
    // A uniform (1, 0.5) field on a 16 x 16 grid of spacing 2 over the same area, no iterations:
    // smoothing and resampling keep it uniform at every level.
    Driver::Pointer driver = makeDriver();
    Field::Pointer initial = qv::test::allocateImage<Field>(16, 16);
    Field::SpacingType spacing;
    spacing.Fill(2.0);
    initial->SetSpacing(spacing);
    Vec v;
    v[0] = 1.0f;
    v[1] = 0.5f;
    initial->FillBuffer(v);
    driver->SetInitialDeformationField(initial);
    // Without iterations the registration adds nothing, so any change in the output comes from the
    // handling of the initial field.
    const unsigned none[] = {0, 0, 0};
    driver->SetNumberOfIterations(none);
    driver->Update();
    const Field* out = driver->GetOutput();
    for (std::size_t p = 0; p < out->GetBufferedRegion().GetNumberOfPixels(); ++p) {
        ASSERT_NEAR(out->GetBufferPointer()[p][0], 1.0f, 1e-4) << p;
        ASSERT_NEAR(out->GetBufferPointer()[p][1], 0.5f, 1e-4) << p;
    }
}

} // namespace drivertest
