/*
 * Feeds small synthetic images to an immersion watershed filter and checks the label image that
 * comes out. Tests make an image from a formula and pass it to flood(), which sets up and updates
 * a fresh filter, then check single labels or compare two label images. Runs with one and two work
 * units show whether cutting the image by rows changes the basins. SplitProbe opens the cut
 * itself, so its regions can be checked without flooding.
 */
#include <libprobefit/itkImmersionWatershedImageFilter.h>

#include <itktestimage.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

namespace {
// Own names: the test program compiles its files as one unit.
namespace immersionwatershed {

using ImageType = itk::Image<unsigned short, 2>;
using LabelImageType = itk::Image<unsigned int, 2>;
using FilterType = itk::ImmersionWatershedImageFilter<ImageType, LabelImageType>;

// Exposes the piece split.
class SplitProbe : public FilterType
{
public:
    using Pointer = itk::SmartPointer<SplitProbe>;
    static Pointer New()
    {
        Pointer p = new SplitProbe;
        // A new ITK object starts with reference count 1 and the assignment to p makes it 2.
        // Dropping one leaves the smart pointers as sole owners, so the probe is freed with the
        // last of them.
        p->UnRegister();
        return p;
    }
    using FilterType::SplitRequestedRegion;
};

// A null list floods the whole image, whereas an empty list selects no pixel. The returned smart
// pointer keeps the output alive after the local filter is gone.
LabelImageType::Pointer flood(const ImageType* image, unsigned int threads,
                              const FilterType::IndexListType* indices = nullptr, unsigned int overlap = 50)
{
    auto filter = FilterType::New();
    filter->SetInput(image);
    filter->SetIndices(indices);
    filter->SetOverlap(overlap);
    filter->SetNumberOfWorkUnits(threads);
    filter->Update();
    return filter->GetOutput();
}

// Bumps: a dark spot at each centre on a bright ground.
ImageType::Pointer spots(unsigned int w, unsigned int h, const std::vector<std::pair<double, double>>& centres)
{
    // A lone centre falls to 1000 - 800 = 200. Spots add up, so two centres in one place would
    // reach -600, below the range of the unsigned pixels; keep centres apart.
    return qv::test::makeImage<unsigned short>(w, h, [&](double x, double y) {
        double v = 1000.0;
        for (const auto& c : centres)
            v -= 800.0 * std::exp(-((x - c.first) * (x - c.first) + (y - c.second) * (y - c.second)) / 18.0);
        return std::floor(v);
    });
}

TEST(ImmersionWatershed, ConstantImageIsOneBasin)
{
    const auto image = qv::test::makeImage<unsigned short>(7, 5, [](double, double) { return 300; });
    const auto labels = flood(image, 1);
    for (unsigned int i = 0; i < 35; ++i)
        EXPECT_EQ(labels->GetBufferPointer()[i], 1u);
}

TEST(ImmersionWatershed, OnePixelRidgeBetweenTwoMinimaIsAWatershedLine)
{
    const int column[7] = {3, 1, 3, 9, 3, 1, 3};
    const auto image = qv::test::makeImage<unsigned short>(7, 5, [&](double x, double) { return column[int(x)]; });
    const auto labels = flood(image, 1);
    for (unsigned int y = 0; y < 5; ++y)
        for (unsigned int x = 0; x < 7; ++x) {
            // Both minima have value 1, and the left one is numbered first. Column 3 is reached
            // from both sides and stays 0.
            const unsigned int expected = x < 3 ? 1 : x == 3 ? 0 : 2;
            EXPECT_EQ(labels->GetPixel({{x, y}}), expected) << x << ", " << y;
        }
}

TEST(ImmersionWatershed, IndexedBlobsAreLabelledFromTwoByTheirLowestValue)
{
    // Blob A (columns 1-2) bottoms at 50, blob B (columns 6-7) at 10.
    const auto image = qv::test::makeImage<unsigned short>(9, 4, [](double x, double y) {
        if (x == 1 && y == 1)
            return 50.0;
        if (x == 7 && y == 2)
            return 10.0;
        return 100.0 + x;
    });
    auto indices = FilterType::IndexListType::New();
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x : {1u, 2u, 6u, 7u})
            indices->push_back(y * 9 + x);
    const auto labels = flood(image, 2, indices);
    for (unsigned int y = 0; y < 4; ++y)
        for (unsigned int x = 0; x < 9; ++x) {
            // B is deeper (10 against 50), so it gets 2 although it lies further right; pixels not
            // in the list get 0.
            const unsigned int expected = (x == 1 || x == 2) ? 3 : (x == 6 || x == 7) ? 2 : 0;
            EXPECT_EQ(labels->GetPixel({{x, y}}), expected) << x << ", " << y;
        }
}

TEST(ImmersionWatershed, EmptyIndexListGivesZeros)
{
    const auto image = qv::test::makeImage<unsigned short>(5, 5, [](double x, double) { return x; });
    const auto labels = flood(image, 1, FilterType::IndexListType::New());
    for (unsigned int i = 0; i < 25; ++i)
        EXPECT_EQ(labels->GetBufferPointer()[i], 0u);
}

TEST(ImmersionWatershed, TwoPiecesShareTheOverlapRows)
{
    auto probe = SplitProbe::New();
    auto image = qv::test::allocateImage<LabelImageType>(30, 100);
    probe->GetOutput()->SetRequestedRegion(image->GetLargestPossibleRegion());
    LabelImageType::RegionType piece;
    EXPECT_EQ(probe->SplitRequestedRegion(0, 2, piece), 2u);
    // The 100 rows are cut at 50 and each piece reaches half the overlap, 25 rows, past the cut:
    // rows 0-74 and 25-99 share rows 25-74.
    EXPECT_EQ(piece, qv::test::region(0, 0, 30, 75));
    EXPECT_EQ(probe->SplitRequestedRegion(1, 2, piece), 2u);
    EXPECT_EQ(piece, qv::test::region(0, 25, 30, 75));
    EXPECT_EQ(probe->SplitRequestedRegion(0, 1, piece), 1u);
    EXPECT_EQ(piece, qv::test::region(0, 0, 30, 100));
}

// Labels of `a` map one-to-one onto those of `b`.
bool samePartition(const LabelImageType* a, const LabelImageType* b)
{
    std::map<unsigned int, unsigned int> ab, ba;
    const std::size_t n = a->GetBufferedRegion().GetNumberOfPixels();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned int la = a->GetBufferPointer()[i], lb = b->GetBufferPointer()[i];
        // emplace keeps an existing entry, so each label is compared with the partner it first
        // met. Both directions are needed: 1, 2 against 5, 5 satisfies ab, but ba still holds 5 ->
        // 1 when 2 arrives.
        if (ab.emplace(la, lb).first->second != lb || ba.emplace(lb, la).first->second != la)
            return false;
    }
    return true;
}

TEST(ImmersionWatershed, OneThreadGivesThePlainLabels)
{
    // Small images run one piece whatever the thread count: 40 rows < overlap 50 + 1.
    std::mt19937 rng(3);
    const auto noisy = qv::test::makeImage<unsigned short>(37, 40, [&](double, double) { return rng() % 50; });
    const auto one = flood(noisy, 1);
    const auto two = flood(noisy, 2);
    EXPECT_TRUE(std::equal(one->GetBufferPointer(), one->GetBufferPointer() + 37 * 40, two->GetBufferPointer()));
    // Overlap 1 cannot hold the seam: one piece as well.
    const auto narrow = flood(noisy, 2, nullptr, 1);
    EXPECT_TRUE(std::equal(one->GetBufferPointer(), one->GetBufferPointer() + 37 * 40, narrow->GetBufferPointer()));
}

TEST(ImmersionWatershed, TwoPiecesSewTheSameBasinsOnASmoothImage)
{
    // At 100 rows the image is really cut in two. The centres at rows 48 and 52 lie in the shared
    // rows 25-74, the other four in one piece only.
    const auto image = spots(40, 100, {{10, 10}, {30, 20}, {12, 48}, {28, 52}, {10, 85}, {30, 90}});
    const auto one = flood(image, 1);
    const auto two = flood(image, 2);
    EXPECT_TRUE(samePartition(one, two));
    EXPECT_EQ(one->GetPixel({{10, 10}}), 1u);
    EXPECT_NE(two->GetPixel({{12, 48}}), two->GetPixel({{28, 52}}));
}

TEST(ImmersionWatershed, NameOfClass)
{
    EXPECT_STREQ(FilterType::New()->GetNameOfClass(), "ImmersionWatershedImageFilter");
    EXPECT_EQ(FilterType::New()->GetOverlap(), 50u);
}

} // namespace immersionwatershed
} // namespace
