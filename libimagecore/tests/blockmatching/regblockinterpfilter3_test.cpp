/*
 * Exercises RegBlockInterpFilter3 on three synthetic strips of two images each, where the odd
 * inputs are matched and the even ones are carried along by the deformation found. Small tests
 * cover the defaults, the order of inputs, the merging of point lists and the refusal of bad
 * settings. Two full runs follow: identical strips must come back unchanged, and strips warped by
 * the known functions d2 and d3 must come back aligned with the first. warpedSample() builds those
 * strips, and the same functions then serve as the truth for T2 and T3.
 */
#include "texture.h"

#include <libimagecore/regblockinterpfilter3.h>

#include <libjournal/logcapture.h>

#include <itkOutputWindow.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Image = itk::Image<float, 2u>;
using Filter = qv::RegBlockInterpFilter3<Image, Image>;
using PointSet = Filter::PointSetType;
using qv::test::sample;
using qv::test::Texture;

// Matched images (odd inputs) and carried images (even inputs) show different scenes.
const Texture matched(7);
// A seed of its own, so a warp applied to the wrong image of a pair would show as wrong pixels.
const Texture carried(11);

using Displacement = std::function<std::pair<double, double>(double, double)>;

// Strip 2 and strip 3 show at p + d(p) what strip 1 shows at p.
const Displacement d2 = [](double x, double y) {
    // Within the strip x moves by 3 to 4.5 and y by -4 to -2, so some warped positions leave the
    // strip at the right and at the top.
    return std::make_pair(3.0 + 1.5 * std::sin(x / 512.0 * 3.14159), -3.0 + std::cos(y / 512.0 * 3.14159));
};
const Displacement d3 = [](double x, double y) {
    // Roughly the opposite way: x moves by -3.5 to -1.5 and y by 2.5 to 4, and here the shift in x
    // depends on y and the shift in y on x.
    return std::make_pair(-2.5 + std::cos(y / 512.0 * 3.14159), 2.5 + 1.5 * std::sin(x / 512.0 * 3.14159));
};

Image::Pointer warpedSample(const Texture& t, const Displacement& d)
{
    return sample(512, 512, [&t, &d](double X, double Y) {
        double x = X, y = Y;
        // Fixed-point iteration for p + d(p) = (X, Y): d changes by less than 0.01 per pixel, so
        // each round shrinks the error about a hundredfold and 30 rounds are more than enough.
        // With d2 and (256, 256) the first round gives (251.5, 259), the second about (251.5006,
        // 259.0184).
        for (int k = 0; k < 30; ++k) {
            const auto u = d(x, y);
            x = X - u.first;
            y = Y - u.second;
        }
        return t(x, y);
    });
}

// Takes the place of ITK's global output window, to which warnings are written as text, and
// gathers that text for a check.
class CaptureWindow : public itk::OutputWindow
{
public:
    ITK_DISALLOW_COPY_AND_MOVE(CaptureWindow);
    using Self = CaptureWindow;
    using Pointer = itk::SmartPointer<Self>;
    itkNewMacro(Self);
    void DisplayText(const char* text) override { captured += text; }
    std::string captured;

protected:
    CaptureWindow() = default;
};

itk::Point<double, 2u> pt(double x, double y)
{
    itk::Point<double, 2u> p;
    p[0] = x;
    p[1] = y;
    return p;
}

PointSet::Pointer points(const std::vector<itk::Point<double, 2u>>& list)
{
    auto set = PointSet::New();
    for (const auto& p : list)
        set->push_back(p);
    return set;
}

std::vector<itk::Point<double, 2u>> listOf(const PointSet* set)
{
    return std::vector<itk::Point<double, 2u>>(set->begin(), set->end());
}

void setInputs(Filter* f, const std::vector<Image::Pointer>& images)
{
    for (unsigned int i = 0; i < images.size(); ++i)
        f->SetInput(i, images[i]);
}

float at(const Image* im, long x, long y) { return im->GetPixel({{x, y}}); }

TEST(RegBlockInterpFilter3, DefaultsAndName)
{
    auto f = Filter::New();
    EXPECT_STREQ(f->GetNameOfClass(), "RegBlockInterpFilter");
    EXPECT_EQ(f->GetCubicSplineGridSize(), 32);
    EXPECT_EQ(f->GetNIter(), 2);
    EXPECT_EQ(f->GetNumberOfIndexedOutputs(), 6u);
}

TEST(RegBlockInterpFilter3, InputsInAscendingOrderOnly)
{
    auto f = Filter::New();
    auto a = sample(16, 16, matched);
    f->SetInput(a);
    try {
        f->SetInput(2, a);
        ADD_FAILURE() << "no exception";
    } catch (const itk::ExceptionObject& e) {
        const std::string text = e.GetDescription();
        // rfind from position 0 can match at the start alone, so this tests a prefix. Between the
        // brackets ITK prints the object's address, which differs from run to run and is skipped.
        EXPECT_EQ(text.rfind("itk::ERROR: RegBlockInterpFilter(", 0), 0u) << text;
        EXPECT_NE(text.find("): Inputs have to be set up in ascending order"), std::string::npos) << text;
    }
    // Stored all the same; the count did not move, so input 1 comes next.
    EXPECT_EQ(f->GetInput(2), a.GetPointer());
    EXPECT_NO_THROW(f->SetInput(1, a));
    EXPECT_NO_THROW(f->SetInput(2, a));
}

TEST(RegBlockInterpFilter3, MergeCentersAppendsWhatALacks)
{
    const auto p1 = pt(1, 1), p2 = pt(2, 5), p3 = pt(7, 3);
    struct Case
    {
        const char* name;
        std::vector<itk::Point<double, 2u>> a, b, merged;
        // One entry per point of b: its index in a, or -1 if a lacks it and it was appended.
        std::vector<int> map;
    };
    // Equality is exact in both coordinates: a y that differs by 1e-12 makes a new point. In "b
    // order kept" p3 and p1 go behind p2 in b's order, while p2 is found at index 0, which gives
    // {-1, -1, 0}.
    const Case cases[] = {
        {"shared point", {p1, p2}, {p2, p3}, {p1, p2, p3}, {1, -1}},
        {"repeat in a: last wins", {p1, p1}, {p1}, {p1, p1}, {1}},
        {"equal x, other y", {pt(2, 5)}, {pt(2, 5.5)}, {pt(2, 5), pt(2, 5.5)}, {-1}},
        {"equal y, other x", {pt(2, 5)}, {pt(2.5, 5)}, {pt(2, 5), pt(2.5, 5)}, {-1}},
        {"near is not equal", {pt(2, 5)}, {pt(2, 5 + 1e-12)}, {pt(2, 5), pt(2, 5 + 1e-12)}, {-1}},
        {"b order kept", {p2}, {p3, p1, p2}, {p2, p3, p1}, {-1, -1, 0}},
        {"empty b", {p1, p2}, {}, {p1, p2}, {}},
        {"empty a", {}, {p3, p1}, {p3, p1}, {-1, -1}},
    };
    auto f = Filter::New();
    for (const Case& c : cases) {
        auto merged = points({pt(99, 99)}); // emptied first
        // Filled, and longer than any expected map, so leftovers from before the call would show.
        std::vector<int> map = {5, 5, 5, 5};
        f->MergeCenters(points(c.a), points(c.b), merged, map);
        EXPECT_EQ(listOf(merged), c.merged) << c.name;
        EXPECT_EQ(map, c.map) << c.name;
    }
}

TEST(RegBlockInterpFilter3, MergeDestinationsAveragesSharedPoints)
{
    const auto d1 = pt(10, 10), d2p = pt(20, 40), e2 = pt(22, 44), e3 = pt(70, 30);
    struct Case
    {
        const char* name;
        std::vector<itk::Point<double, 2u>> da, db;
        // In the form MergeCenters writes: an index into da for each point of db, -1 to append it.
        std::vector<int> map;
        std::vector<itk::Point<double, 2u>> merged;
    };
    // A shared point becomes the midpoint: (20, 40) and (22, 44) give (21, 42). An index that
    // comes twice is averaged in turn: x is 10, then (10 + 14) / 2 = 12, then (12 + 16) / 2 = 14,
    // not the mean of all three, 13.33.
    const Case cases[] = {
        {"shared point", {d1, d2p}, {e2, e3}, {1, -1}, {d1, pt(21, 42), e3}},
        {"same index twice", {d1}, {pt(14, 10), pt(16, 10)}, {0, 0}, {pt(14, 10)}},
        {"all appended", {d1}, {e2, e3}, {-1, -1}, {d1, e2, e3}},
        {"empty db", {d1, d2p}, {}, {}, {d1, d2p}},
    };
    auto f = Filter::New();
    for (const Case& c : cases) {
        auto merged = points({pt(99, 99)});
        f->MergeDestinations(points(c.da), points(c.db), merged, c.map);
        EXPECT_EQ(listOf(merged), c.merged) << c.name;
    }
}

TEST(RegBlockInterpFilter3, RefusesMissingInputsAndBadSettingsBeforeMatching)
{
    struct Case
    {
        const char* name;
        unsigned int inputs;
        int nIter, grid;
        const char* text;
    };
    const Case cases[] = {
        {"five inputs", 5, 2, 32, "Input 5 is missing: inputs 0 to 5 are required"},
        {"one input", 1, 2, 32, "Input 1 is missing: inputs 0 to 5 are required"},
        {"no iteration", 6, 0, 32, "NIter must be at least 1, not 0"},
        {"negative iterations", 6, -3, 32, "NIter must be at least 1, not -3"},
        {"zero grid", 6, 2, 0, "CubicSplineGridSize must be at least 1, not 0"},
        {"negative grid", 6, 2, -30, "CubicSplineGridSize must be at least 1, not -30"},
    };
    auto image = sample(256, 256, matched);
    for (const Case& c : cases) {
        // These levels let messages of the filter and of the matching through, so an empty record
        // shows that the work had not begun.
        qv::Logger::logger("processing.regblockinterpfilter3")->setLevel(qv::LogLevel::getDebug());
        qv::Logger::logger("processing.blockmatchingmstransform")->setLevel(qv::LogLevel::getInfo());
        qv::LogCapture capture;
        auto f = Filter::New();
        setInputs(f, std::vector<Image::Pointer>(c.inputs, image));
        f->SetNIter(c.nIter);
        f->SetCubicSplineGridSize(c.grid);
        try {
            f->UpdateLargestPossibleRegion();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const itk::ExceptionObject& e) {
            const std::string text = e.GetDescription();
            EXPECT_EQ(text.rfind("itk::ERROR: RegBlockInterpFilter(", 0), 0u) << text;
            EXPECT_NE(text.find(c.text), std::string::npos) << c.name << ": " << text;
        }
        // The message is built on failure alone, when there is a first record to read.
        EXPECT_TRUE(capture.records().empty()) << c.name << ": " << capture.records()[0].message.toStdString();
    }
}

TEST(RegBlockInterpFilter3, IdenticalStripsStayInPlace)
{
    // The output window is global: holding the old one in a smart pointer keeps it alive until it
    // is put back.
    itk::OutputWindow::Pointer previous = itk::OutputWindow::GetInstance();
    CaptureWindow::Pointer window = CaptureWindow::New();
    itk::OutputWindow::SetInstance(window);
    const bool display = itk::Object::GetGlobalWarningDisplay();
    // ITK drops warnings while this global flag is off.
    itk::Object::GlobalWarningDisplayOn();

    auto c = sample(512, 512, carried);
    auto m = sample(512, 512, matched);
    const std::vector<Image::Pointer> inputs = {c,
                                                m,
                                                sample(512, 512, carried),
                                                sample(512, 512, matched),
                                                sample(512, 512, carried),
                                                sample(512, 512, matched)};
    auto f = Filter::New();
    setInputs(f, inputs);
    // A seventh input is warned about and never read, whatever its size.
    f->SetInput(6, sample(8, 8, matched));
    // Put back right after the inputs are set, since the warning is expected from SetInput and not
    // from the update.
    itk::OutputWindow::SetInstance(previous);
    itk::Object::SetGlobalWarningDisplay(display);
    EXPECT_NE(window->captured.find("There should be only 6 images so only the first 6 inputs will be taken"),
              std::string::npos)
        << window->captured;

    f->UpdateLargestPossibleRegion();

    const auto grid = f->GetT2()->GetGridRegion();
    // 512 / 32 = 16 intervals plus 5 further nodes make 21; the origin at -32 is the one node
    // before the image.
    EXPECT_EQ(grid.GetSize(), (itk::Size<2u> {{21, 21}}));
    EXPECT_EQ(f->GetT2()->GetGridSpacing()[0], 32.0);
    EXPECT_EQ(f->GetT3()->GetGridOrigin()[1], -32.0);
    EXPECT_EQ(f->GetT3()->GetGridRegion(), grid);

    for (unsigned int i = 0; i < 6; ++i) {
        const Image* out = f->GetOutput(i);
        ASSERT_EQ(out->GetBufferedRegion().GetSize(), (itk::Size<2u> {{512, 512}})) << i;
        double worst = 0;
        for (long y = 8; y < 504; ++y)
            for (long x = 8; x < 504; ++x)
                worst = std::max(worst, std::fabs(double(at(out, x, y)) - at(inputs[i], x, y)));
        // Outputs 0 and 1 must be exact copies; the others pass through a fitted transform and get
        // a tolerance.
        EXPECT_LT(worst, i < 2 ? 1e-30 : 1e-3) << "output " << i;
    }

    // Outputs 0 and 1 own their pixels.
    for (unsigned int i = 0; i < 2; ++i) {
        Image* out = f->GetOutput(i);
        EXPECT_NE(out->GetBufferPointer(), inputs[i]->GetBufferPointer());
        const float before = at(inputs[i], 10, 10);
        out->SetPixel({{10, 10}}, before + 100.0f);
        EXPECT_EQ(at(inputs[i], 10, 10), before);
    }
}

TEST(RegBlockInterpFilter3, WarpedStripsAreBroughtOntoTheFirst)
{
    const std::vector<Image::Pointer> inputs = {sample(512, 512, carried), sample(512, 512, matched),
                                                warpedSample(carried, d2), warpedSample(matched, d2),
                                                warpedSample(carried, d3), warpedSample(matched, d3)};
    qv::Logger::logger("processing.regblockinterpfilter3")->setLevel(qv::LogLevel::getDebug());
    qv::LogCapture capture;
    auto f = Filter::New();
    setInputs(f, inputs);
    f->SetCubicSplineGridSize(30);
    f->UpdateLargestPossibleRegion();

    std::vector<QString> messages;
    for (const auto& r : capture.records())
        if (r.logger == QLatin1String("processing.regblockinterpfilter3"))
            messages.push_back(r.message);
    ASSERT_EQ(messages.size(), 7u);
    // The numbers are those of the matched inputs; 3 and 5 are matched both ways round.
    const char* matches[] = {"1 and 3", "5 and 3", "3 and 5", "1 and 5"};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(messages[k], QStringLiteral("Block match MS between strip ") + QLatin1String(matches[k]));
    EXPECT_TRUE(messages[4].startsWith(QStringLiteral("ComputeTransformationsCenters time: ")))
        << messages[4].toStdString();
    EXPECT_TRUE(messages[5].startsWith(QStringLiteral("ComputeInverseTransforms time: "))) << messages[5].toStdString();
    EXPECT_TRUE(messages[6].startsWith(QStringLiteral("Applying found transformations time: ")))
        << messages[6].toStdString();
    EXPECT_TRUE(messages[6].endsWith(QStringLiteral(" ms")));

    // 512 / 30 = 17 intervals, plus one node before and four after.
    EXPECT_EQ(f->GetT2()->GetGridRegion().GetSize(), (itk::Size<2u> {{22, 22}}));
    EXPECT_EQ(f->GetT3()->GetGridSpacing()[1], 30.0);

    // The deformations at the interior grid nodes against the truth.
    const std::pair<const Filter::BSplineTransformType*, Displacement> deformations[] = {{f->GetT2(), d2},
                                                                                         {f->GetT3(), d3}};
    for (const auto& t : deformations) {
        double sum2 = 0, worst = 0;
        int n = 0;
        for (int j = 3; j <= 16; ++j)
            for (int k = 3; k <= 16; ++k) {
                // Node 0 lies at -30, so node k is at (k - 1) * 30: nodes 3 to 16 span 60 to 450,
                // away from the border.
                const auto p = pt((k - 1) * 30.0, (j - 1) * 30.0);
                // T2 and T3 take a position in strip 1 to the one in strip 2 or 3, so q - p should
                // come close to d(p).
                const auto q = t.first->TransformPoint(itk::Point<float, 2u>(p));
                const auto u = t.second(p[0], p[1]);
                const double e2 = std::pow(q[0] - p[0] - u.first, 2) + std::pow(q[1] - p[1] - u.second, 2);
                sum2 += e2;
                worst = std::max(worst, std::sqrt(e2));
                ++n;
            }
        EXPECT_LT(std::sqrt(sum2 / n), 0.5);
        EXPECT_LT(worst, 1.0);
    }

    // Outputs 2 to 5 show strip 1 inside; 0 exactly where the warped position leaves the strip.
    for (unsigned int i = 2; i < 6; ++i) {
        const Image* out = f->GetOutput(i);
        // Even outputs compare with input 0 and odd ones with input 1; outputs 2 and 3 use T2, 4
        // and 5 use T3.
        const Image* truth = inputs[i % 2];
        const Filter::BSplineTransformType* t = i < 4 ? f->GetT2() : f->GetT3();
        double sum2 = 0, lo = 1e9, hi = -1e9;
        long n = 0, outside = 0, inside = 0;
        for (long y = 0; y < 512; ++y)
            for (long x = 0; x < 512; ++x) {
                itk::Point<float, 2u> p;
                p[0] = float(x);
                p[1] = float(y);
                const auto q = t->TransformPoint(p);
                const bool in = q[0] >= 0 && q[0] <= 511 && q[1] >= 0 && q[1] <= 511;
                // Positions within 0.01 of the edge count as neither, since rounding may put them
                // on either side.
                const bool clear = q[0] < -0.01 || q[0] > 511.01 || q[1] < -0.01 || q[1] > 511.01;
                if (clear) {
                    ++outside;
                    EXPECT_EQ(at(out, x, y), 0.0f) << i << " at " << x << ", " << y;
                } else if (in && q[0] > 0.01 && q[0] < 510.99 && q[1] > 0.01 && q[1] < 510.99) {
                    ++inside;
                    // The texture stays far from 0, so a 0 here would mean the pixel was treated
                    // as outside.
                    EXPECT_NE(at(out, x, y), 0.0f) << i << " at " << x << ", " << y;
                }
                if (x >= 40 && x < 472 && y >= 40 && y < 472) {
                    const double v = at(truth, x, y);
                    sum2 += std::pow(at(out, x, y) - v, 2);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                    ++n;
                }
            }
        // Makes sure that both branches above were really used: more than one full row of pixels
        // outside, well over half of the image inside.
        EXPECT_GT(outside, 512);
        EXPECT_GT(inside, 400 * 400);
        EXPECT_LT(std::sqrt(sum2 / n), 0.03 * (hi - lo)) << "output " << i;
    }
}

} // namespace
