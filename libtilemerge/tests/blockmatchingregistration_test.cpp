/*
 * Tests the block matching registration on synthetic images whose true motion is known. A Texture
 * is a smooth function of the physical position, moved() carries it through a rigid motion and
 * image() samples either one on a grid, so the estimated parameters can be compared with the ones
 * put in. The selection tests call MakeBlockSelection directly, while the registration tests go
 * through run(), which returns the text printed on standard output for further checks. Expected
 * errors are read as text through failureText().
 */
#include <libtilemerge/itkBlockMatchingImageRegistrationMethod.h>

#include <gtest/gtest.h>

#include <itkAffineTransform.h>
#include <itkRigid2DTransform.h>
#include <itkTranslationTransform.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace bmreg {

typedef itk::Image<float, 2> Image;
typedef itk::BlockMatchingImageRegistrationMethod<Image, Image> Method;

// Exposes the estimator and the block-selection settings the public interface fixes.
class TestMethod : public Method
{
public:
    // Self must be declared again: with the inherited typedef, New() would create a plain Method
    // without the setters below.
    typedef TestMethod Self;
    typedef itk::SmartPointer<Self> Pointer;
    itkNewMacro(Self);
    // The setters write the members directly and do not call Modified(), so they belong before the
    // first run.
    void SetEstimator(EstimatorType e) { this->m_Estimator = e; }
    void SetSigmaThreshold(double t) { this->m_BlockSigmaThreshold = t; }
    void SetMinimumOtsuConfidence(double c) { this->m_MinimumOtsuConfidence = c; }
};

// A smooth aperiodic texture: random plane waves and blobs.
struct Texture
{
    // The seed fixes the whole texture, so that each test can use its own and still repeat
    // exactly.
    explicit Texture(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int k = 0; k < 24; ++k) {
            // Frequencies run from 0.04 to 0.34 radians per unit, that is wavelengths from about
            // 157 down to 18 units: several pixels per period, so the sampled image stays smooth.
            const double f = 0.04 + 0.3 * u(rng), a = 2 * 3.141592653589793 * u(rng);
            // Braced initialisers are evaluated from left to right, which fixes the order of the
            // random draws; plain function arguments would not promise that.
            waves.push_back({f * std::cos(a), f * std::sin(a), 6.28 * u(rng), 10.0 + 20.0 * u(rng)});
        }
        // Centres lie between -50 and 450, so that blobs also reach over the image edges.
        for (int k = 0; k < 80; ++k)
            blobs.push_back({-50 + 500 * u(rng), -50 + 500 * u(rng), 3 + 6 * u(rng), 80 * (u(rng) - 0.5)});
    }
    double operator()(double x, double y) const
    {
        double v = 100.0;
        for (const auto& w : waves)
            v += w[3] * std::cos(w[0] * x + w[1] * y + w[2]);
        for (const auto& b : blobs) {
            const double d2 = (x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1]);
            // Beyond five widths a blob adds at most 40 * exp(-12.5), about 0.00015, to values
            // around 100; skipping it saves time without a visible step.
            if (d2 < 25 * b[2] * b[2])
                v += b[3] * std::exp(-d2 / (2 * b[2] * b[2]));
        }
        return v;
    }
    // Frequency in x, frequency in y, phase, amplitude.
    std::vector<std::array<double, 4>> waves;
    // Centre x, centre y, width (standard deviation), height, which may be negative.
    std::vector<std::array<double, 4>> blobs;
};

// f sampled at the physical positions of a w x h grid whose origin is (origin, origin).
Image::Pointer image(unsigned w, unsigned h, const std::function<double(double, double)>& f, double origin = 0.0)
{
    Image::Pointer img = Image::New();
    Image::RegionType r;
    r.SetSize(0, w);
    r.SetSize(1, h);
    img->SetRegions(r);
    img->Allocate();
    Image::PointType o;
    o.Fill(origin);
    img->SetOrigin(o);
    // The spacing stays 1, so the position is index plus origin. The buffer runs along x first:
    // pixel (3, 2) of an image 100 wide is element 203.
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x)
            img->GetBufferPointer()[y * w + x] = float(f(x + origin, y + origin));
    return img;
}

// Content of the fixed image f seen through T(p) = R(theta) p + t: moving(q) = f(T^-1(q)).
std::function<double(double, double)> moved(const Texture& f, double theta, double tx, double ty)
{
    // The texture is held by reference and must outlive the returned function. The rotation is
    // undone with its transpose: for angle 0 and translation (7, -4), the value at (7, -4) is f(0,
    // 0).
    return [&f, theta, tx, ty](double x, double y) {
        const double c = std::cos(theta), s = std::sin(theta);
        const double u = x - tx, v = y - ty;
        return f(c * u + s * v, -s * u + c * v);
    };
}

itk::Array<double> params(std::initializer_list<double> v)
{
    itk::Array<double> p(unsigned(v.size()));
    unsigned i = 0;
    for (double x : v)
        p[i++] = x;
    return p;
}

// An empty result means that nothing was thrown, which makes the callers' text searches fail.
// Exceptions of other types pass through to the test framework.
std::string failureText(const std::function<void()>& call)
{
    try {
        call();
    } catch (const itk::ExceptionObject& e) {
        return e.GetDescription();
    }
    return std::string();
}

// Runs one registration with standard output captured.
std::string run(Method* m)
{
    // Only one capture of standard output can be active, so it is also ended before an exception
    // is passed on; otherwise the next run could not start its own.
    testing::internal::CaptureStdout();
    try {
        m->Update();
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

// Indexed by the numeric value of the estimator, so the order must follow EstimatorType and a new
// estimator needs a name here.
const char* const estimatorNames[] = {"WLS", "LMS", "RANSAC", "MSAC", "MUSE", "BEATON_TUKEY"};

} // namespace bmreg

// With 40-pixel blocks starting every 20 pixels, 100 pixels hold the starts 0, 20, 40 and 60,
// hence 4 x 4 = 16 blocks. A width of 105 leaves 5 pixels over, half of which, rounded down,
// shifts the grid to 2, 22, 42 and 62.
TEST(BlockMatchingRegistrationTest, GridAndSelection)
{
    const bmreg::Texture tex(1);
    struct Case
    {
        unsigned width;
        long firstStart;
    };
    // The region comes from Initialize; run the selection on a defined region.
    for (const Case& c : {Case {100, 0}, Case {105, 2}}) {
        bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
        bmreg::Image::Pointer img = bmreg::image(c.width, 100, tex);
        m->SetFixedImage(img);
        m->SetFixedImageRegion(img->GetLargestPossibleRegion());
        // Keeps all blocks, so that the selection shows the complete grid.
        m->SetUsedBlocksRatio(1.0);
        testing::internal::CaptureStdout();
        m->MakeBlockSelection();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(m->GetBlockSelectionVector().size(), 16u);
        std::vector<long> xs;
        for (const auto& b : m->GetBlockSelectionVector()) {
            xs.push_back(b.referenceregion.GetIndex()[0]);
            EXPECT_EQ(b.referenceregion.GetSize()[0], 40u);
        }
        // The selection is ordered by deviation, not by place, so the starts are sorted before the
        // first and last are compared.
        std::sort(xs.begin(), xs.end());
        EXPECT_EQ(xs.front(), c.firstStart);
        EXPECT_EQ(xs.back(), c.firstStart + 60);
        // Decreasing deviation.
        for (std::size_t k = 1; k < 16; ++k)
            EXPECT_GE(m->GetBlockSelectionVector()[k - 1].sigma, m->GetBlockSelectionVector()[k].sigma);
    }
}

// Checks how many of the 16 grid blocks survive. Of the starts 0, 20, 40 and 60, two columns reach
// x >= 60 and three rows reach y >= 40, which gives the 6 textured blocks. The expected counts, 4
// out of 6 and 9 out of 16, are both half of the remaining blocks plus one.
TEST(BlockMatchingRegistrationTest, SelectionCounts)
{
    const bmreg::Texture tex(2);
    std::mt19937 rng(5);
    std::normal_distribution<double> faint(0.0, 0.3);
    // Texture only where x >= 60 and y >= 40: 6 textured blocks, 10 nearly flat ones.
    bmreg::Image::Pointer tenFlat =
        bmreg::image(100, 100, [&](double x, double y) { return x >= 60 && y >= 40 ? tex(x, y) : 50 + faint(rng); });
    bmreg::Image::Pointer textured = bmreg::image(100, 100, tex);
    bmreg::Image::Pointer checker =
        bmreg::image(100, 100, [](double x, double y) { return (int(x) + int(y)) % 2 ? 1.0 : 0.0; });
    struct Case
    {
        const char* name;
        // Not owned: the smart pointers above keep the images alive during the loop.
        bmreg::Image* img;
        double presetThreshold;
        bool otsu; // false: the Otsu step never takes its threshold
        std::size_t kept;
        // Null means that no line about discarded blocks may be printed.
        const char* discardLine;
    };
    // A preset threshold of 1e9 lies above every deviation, yet the expected result is the same as
    // without a threshold: one that would leave no block at all must not be applied.
    const Case cases[] = {
        {"ten flat", tenFlat, 0.0, true, 4, "Number of discarded block (variance below threshold) 10\n"},
        {"none discarded", textured, 0.0, false, 9, nullptr},
        {"all below the threshold", textured, 1e9, false, 9, nullptr},
        {"equal deviations", checker, 0.25, true, 9, nullptr},
    };
    for (const Case& c : cases) {
        bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
        m->SetFixedImage(c.img);
        m->SetFixedImageRegion(c.img->GetLargestPossibleRegion());
        m->SetSigmaThreshold(c.presetThreshold);
        if (!c.otsu)
            m->SetMinimumOtsuConfidence(2.0);
        testing::internal::CaptureStdout();
        m->MakeBlockSelection();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(m->GetBlockSelectionVector().size(), c.kept) << c.name << "\n" << out;
        if (c.discardLine)
            EXPECT_NE(out.find(c.discardLine), std::string::npos) << out;
        else
            EXPECT_EQ(out.find("Number of discarded block"), std::string::npos) << c.name << "\n" << out;
        // In the checkerboard each 40 x 40 block holds as many ones as zeros, so all deviations
        // are equal and there are no two classes to separate. The criterion must be 0 and the
        // preset threshold must stay.
        if (std::string(c.name) == "equal deviations") {
            EXPECT_NE(out.find("Otsu criterion 0\n"), std::string::npos) << out;
            EXPECT_EQ(m->GetBlockSigmaThreshold(), 0.25);
        }
    }
}

// A shift by whole pixels copies the samples unchanged, so a correct match is exact and the
// tolerance can be as small as 1e-9.
TEST(BlockMatchingRegistrationTest, IntegerTranslationWithEveryEstimator)
{
    const bmreg::Texture tex(3);
    // The moving image reaches 20 pixels beyond the fixed one: every block's true place lies
    // in it, as its window needs for an exact match.
    bmreg::Image::Pointer fixed = bmreg::image(200, 200, tex);
    // With origin -20, moving pixel (27, 16) lies at (7, -4) and holds the value of fixed pixel
    // (0, 0).
    bmreg::Image::Pointer moving = bmreg::image(240, 240, bmreg::moved(tex, 0.0, 7.0, -4.0), -20.0);
    for (int e = 0; e <= bmreg::Method::BEATON_TUKEY; ++e) {
        bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
        m->SetEstimator(bmreg::Method::EstimatorType(e));
        m->SetFixedImage(fixed);
        m->SetMovingImage(moving);
        auto t = itk::TranslationTransform<double, 2>::New();
        m->SetTransform(t);
        m->SetInitialTransformParameters(bmreg::params({0.0, 0.0}));
        const std::string out = bmreg::run(m);
        EXPECT_NEAR(m->GetLastTransformParameters()[0], 7.0, 1e-9) << bmreg::estimatorNames[e] << out;
        EXPECT_NEAR(m->GetLastTransformParameters()[1], -4.0, 1e-9) << bmreg::estimatorNames[e];
        // The output refers to the very transform that was set, so the caller's object carries the
        // result too.
        EXPECT_EQ(m->GetOutput()->Get(), t.GetPointer());
        EXPECT_NEAR(t->GetParameters()[0], 7.0, 1e-9);
        EXPECT_NE(out.find("estimated params: "), std::string::npos);
    }
}

TEST(BlockMatchingRegistrationTest, RigidMotionWithEveryEstimator)
{
    const bmreg::Texture tex(4);
    // The corners of the fixed image are about 255 units from the origin, so 2 degrees move them
    // by about 8.9 units; with the origin in a corner, the opposite one would move twice as far.
    const double angle = 2.0 * 3.141592653589793 / 180.0;
    // Physical origin at the fixed image's centre, so that the rotation about the origin
    // moves no block by more than the search radius; the moving image reaches 20 pixels
    // beyond the fixed one.
    bmreg::Image::Pointer fixed = bmreg::image(360, 360, tex, -180.0);
    bmreg::Image::Pointer moving = bmreg::image(400, 400, bmreg::moved(tex, angle, 5.0, 3.0), -200.0);
    for (int e = 0; e <= bmreg::Method::BEATON_TUKEY; ++e) {
        bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
        m->SetEstimator(bmreg::Method::EstimatorType(e));
        m->SetFixedImage(fixed);
        m->SetMovingImage(moving);
        m->SetTransform(itk::Rigid2DTransform<double>::New());
        m->SetInitialTransformParameters(bmreg::params({0.0, 0.0, 0.0}));
        bmreg::run(m);
        // A fit to a small sample carries the matching errors of its few pairs, so these
        // estimators get a wider tolerance than the two that weight the pairs.
        const bool sampling = e != bmreg::Method::WLS && e != bmreg::Method::BEATON_TUKEY;
        const double angleTol = (sampling ? 0.2 : 0.05) * 3.141592653589793 / 180.0;
        const double transTol = sampling ? 1.0 : 0.3;
        // The parameters are the angle in radians and then the translation. The transform's centre
        // stays at the physical origin, the same point about which moved() rotates.
        const auto& p = m->GetLastTransformParameters();
        EXPECT_NEAR(p[0], angle, angleTol) << bmreg::estimatorNames[e];
        EXPECT_NEAR(p[1], 5.0, transTol) << bmreg::estimatorNames[e];
        EXPECT_NEAR(p[2], 3.0, transTol) << bmreg::estimatorNames[e];
    }
}

TEST(BlockMatchingRegistrationTest, RobustEstimatorsIgnoreASecondMotion)
{
    const bmreg::Texture tex(5);
    bmreg::Image::Pointer fixed = bmreg::image(300, 300, tex);
    // The left 30 % of the moving image moves by (-11, 12), the rest by (6, 2).
    const auto main = bmreg::moved(tex, 0.0, 6.0, 2.0), other = bmreg::moved(tex, 0.0, -11.0, 12.0);
    bmreg::Image::Pointer moving =
        bmreg::image(300, 300, [&](double x, double y) { return x < 90 ? other(x, y) : main(x, y); });
    for (int e = 0; e <= bmreg::Method::BEATON_TUKEY; ++e) {
        bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
        m->SetEstimator(bmreg::Method::EstimatorType(e));
        m->SetFixedImage(fixed);
        m->SetMovingImage(moving);
        m->SetTransform(itk::TranslationTransform<double, 2>::New());
        m->SetInitialTransformParameters(bmreg::params({0.0, 0.0}));
        // Keeps the blocks of both motions in play instead of only those with the largest
        // deviation.
        m->SetUsedBlocksRatio(1.0);
        bmreg::run(m);
        const auto& p = m->GetLastTransformParameters();
        // Distance from the main motion. A plain mean with 30 % of the pairs on the other motion
        // would give about (0.9, 5), an error near 5.9, far above the 2 demanded of WLS.
        const double error = std::hypot(p[0] - 6.0, p[1] - 2.0);
        if (e == bmreg::Method::WLS)
            EXPECT_GT(error, 2.0) << "weighted least squares follows both motions";
        else
            EXPECT_LT(error, 0.5) << bmreg::estimatorNames[e];
    }
}

// Covers blocks that yield no pair, first for some of the selection and then for all of it.
TEST(BlockMatchingRegistrationTest, EdgeBlocksAndFlatWindows)
{
    const bmreg::Texture tex(6);
    bmreg::Image::Pointer fixed = bmreg::image(160, 160, tex);
    bmreg::Image::Pointer moving = bmreg::image(160, 160, bmreg::moved(tex, 0.0, -1.0, 0.0));
    bmreg::TestMethod::Pointer m = bmreg::TestMethod::New();
    m->SetFixedImage(fixed);
    m->SetMovingImage(moving);
    m->SetTransform(itk::TranslationTransform<double, 2>::New());
    m->SetUsedBlocksRatio(1.0);
    // Started one pixel to the left: centres of the first column of blocks (x = 20) land on
    // x = 19, less than half a block from the edge, and give no pair; the next column's
    // windows are cut at the edge and still match.
    m->SetInitialTransformParameters(bmreg::params({-1.0, 0.0}));
    bmreg::run(m);
    // Counted from the selection, because blocks may have been discarded from it. A full grid on
    // 160 pixels has 7 x 7 = 49 blocks, 7 of them in the first column, which leaves 42 pairs.
    std::size_t firstColumn = 0;
    for (const auto& b : m->GetBlockSelectionVector())
        firstColumn += b.referenceregion.GetIndex()[0] == 0;
    EXPECT_EQ(m->GetAssociationVector().size(), m->GetBlockSelectionVector().size() - firstColumn);
    EXPECT_NEAR(m->GetLastTransformParameters()[0], -1.0, 1e-9);

    // A flat moving image: every window is flat, no block matches, and the estimate stops
    // with an error instead of fitting nothing.
    bmreg::TestMethod::Pointer flat = bmreg::TestMethod::New();
    flat->SetFixedImage(fixed);
    flat->SetMovingImage(bmreg::image(160, 160, [](double, double) { return 10.0; }));
    flat->SetTransform(itk::TranslationTransform<double, 2>::New());
    flat->SetInitialTransformParameters(bmreg::params({0.0, 0.0}));
    const std::string text = bmreg::failureText([&] { bmreg::run(flat); });
    EXPECT_NE(text.find("No block of the selection could be matched"), std::string::npos) << text;
}

// Adds one missing input at a time to the same method object, so each message also shows the order
// in which the inputs are checked.
TEST(BlockMatchingRegistrationTest, Failures)
{
    const bmreg::Texture tex(7);
    bmreg::Image::Pointer fixed = bmreg::image(100, 100, tex);
    bmreg::Image::Pointer moving = bmreg::image(100, 100, tex);
    bmreg::Method::Pointer m = bmreg::Method::New();
    const std::string prefix = "itk::ERROR: BlockMatchingImageRegistrationMethod(";
    auto expectText = [&](const char* text) {
        const std::string d = bmreg::failureText([&] { bmreg::run(m); });
        // The description must begin with the prefix. The object's address follows it and changes
        // from run to run, so the message is looked for after the closing bracket.
        EXPECT_EQ(d.rfind(prefix, 0), 0u) << d;
        EXPECT_NE(d.find(std::string("): ") + text), std::string::npos) << d;
        // After a failed start the last parameters are a single 0, not a leftover of an earlier
        // estimate.
        EXPECT_EQ(m->GetLastTransformParameters().size(), 1u);
        EXPECT_EQ(m->GetLastTransformParameters()[0], 0.0);
    };
    expectText("FixedImage is not present");
    m->SetFixedImage(fixed);
    expectText("MovingImage is not present");
    m->SetMovingImage(moving);
    expectText("Transform is not present");
    auto translation = itk::TranslationTransform<double, 2>::New();
    m->SetTransform(translation);
    expectText("Size mismatch between initial parameter and transform");
    m->SetInitialTransformParameters(bmreg::params({0.0, 0.0}));
    bmreg::Image::Pointer other = bmreg::image(100, 100, tex);
    auto spacing = other->GetSpacing();
    // The next double above 1.0: even the smallest difference in spacing must be refused, so the
    // comparison has no tolerance.
    spacing[1] = std::nextafter(1.0, 2.0);
    other->SetSpacing(spacing);
    m->SetMovingImage(other);
    expectText("This filter only works with images having the same spacing. Please resample one image");
    m->SetMovingImage(moving);

    // The only output has index 0, so index 1 is already out of range.
    std::string d = bmreg::failureText([&] { m->MakeOutput(1); });
    EXPECT_NE(d.find("): MakeOutput request for an output number larger than the expected number of outputs"),
              std::string::npos)
        << d;

    // An unsupported transform is found after the block search.
    bmreg::Method::Pointer affine = bmreg::Method::New();
    affine->SetFixedImage(fixed);
    affine->SetMovingImage(moving);
    auto a = itk::AffineTransform<double, 2>::New();
    affine->SetTransform(a);
    // The transform's own parameters have the right length, which gets the run past the size
    // check.
    affine->SetInitialTransformParameters(a->GetParameters());
    d = bmreg::failureText([&] { bmreg::run(affine); });
    EXPECT_NE(d.find("): The transformation type used is not supported yet"), std::string::npos) << d;
    // Pairs are present, which shows that the block search ran before the transform was refused.
    EXPECT_FALSE(affine->GetAssociationVector().empty());

    // Regions without a whole block, and blocks not larger than the overlap.
    bmreg::Method::Pointer small = bmreg::Method::New();
    small->SetFixedImage(fixed);
    small->SetMovingImage(moving);
    small->SetTransform(itk::TranslationTransform<double, 2>::New());
    small->SetInitialTransformParameters(bmreg::params({0.0, 0.0}));
    bmreg::Image::RegionType r;
    // 30 pixels are less than the 40 of one block, although the height would be enough.
    r.SetSize(0, 30);
    r.SetSize(1, 100);
    small->SetFixedImageRegion(r);
    d = bmreg::failureText([&] { bmreg::run(small); });
    EXPECT_NE(d.find("): The fixed image region holds no whole block"), std::string::npos) << d;
    // The full region is put back, so that the next error can only come from the block size.
    small->SetFixedImageRegion(fixed->GetLargestPossibleRegion());
    itk::Size<2> block;
    // Equal to the overlap of 20, which would make the step from block to block 0.
    block.Fill(20);
    small->SetBlockSize(block);
    d = bmreg::failureText([&] { bmreg::run(small); });
    EXPECT_NE(d.find("): The block size must be larger than the block overlap"), std::string::npos) << d;
}

TEST(BlockMatchingRegistrationTest, EstimateOfTheWrongLengthIsKeptFromTheTransform)
{
    // One block, one pair: the rigid search cannot draw its two-point sample and leaves an
    // empty vector, which must not reach the transform.
    const bmreg::Texture tex(8);
    bmreg::Image::Pointer fixed = bmreg::image(100, 100, tex);
    bmreg::Method::Pointer m = bmreg::Method::New();
    m->SetFixedImage(fixed);
    m->SetMovingImage(fixed);
    auto rigid = itk::Rigid2DTransform<double>::New();
    m->SetTransform(rigid);
    // Values other than zero, so that kept parameters can be told from reset ones.
    m->SetInitialTransformParameters(bmreg::params({0.01, 1.0, 2.0}));
    bmreg::Image::RegionType r;
    // Exactly the size of one block, so the grid has a single place.
    r.SetSize(0, 40);
    r.SetSize(1, 40);
    m->SetFixedImageRegion(r);
    // The run must end without an exception: the failed estimate is only reported in the printed
    // text.
    const std::string out = bmreg::run(m);
    EXPECT_NE(out.find("LMS failed!!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("the previous parameters are kept"), std::string::npos) << out;
    EXPECT_EQ(rigid->GetParameters()[0], 0.01);
    EXPECT_EQ(rigid->GetParameters()[2], 2.0);
}

} // namespace
