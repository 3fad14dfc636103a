/*
 * Runs a connected component filter on small drawn images and on random masks, and checks both the
 * labels and the component count. Text rows become an image through parse, label runs the filter
 * on it, and print turns the result back into rows, so that an expectation reads as a picture. For
 * random masks the expected labels come from bruteForce, a slow labelling that works without the
 * filter. The last test keeps one filter alive and edits its input between two updates.
 */
#include <libprobefit/connectedcomponentfilter.h>

#include "itktestimage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using LabelImage = itk::Image<qv::LabelPixelType, 2>;

namespace {
// Own names: the test program compiles its files as one unit.
namespace connectedcomponent {

// An image from rows of characters: '.' is 0, a digit its value.
LabelImage::Pointer parse(const std::vector<std::string>& rows)
{
    // The width comes from the first row alone, so rows must not be empty and its strings must
    // have equal length: the pointer below runs straight through the buffer and would drift or
    // overrun otherwise.
    auto im = qv::test::allocateImage<LabelImage>(rows[0].size(), rows.size());
    qv::LabelPixelType* p = im->GetBufferPointer();
    for (const std::string& r : rows)
        for (char ch : r)
            *p++ = ch == '.' ? 0 : static_cast<qv::LabelPixelType>(ch - '0');
    return im;
}

// Inverse of parse for values 0 to 9. A label of 10 would print as ':', the character after '9',
// so drawn cases should stay below ten regions.
std::vector<std::string> print(const LabelImage* im)
{
    const auto w = im->GetBufferedRegion().GetSize(0);
    const auto h = im->GetBufferedRegion().GetSize(1);
    std::vector<std::string> rows(h);
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const auto v = im->GetBufferPointer()[y * w + x];
            rows[y] += v == 0 ? '.' : static_cast<char>('0' + v);
        }
    return rows;
}

struct Labelled
{
    std::vector<std::string> rows;
    std::uint32_t nb;
};

Labelled label(const LabelImage* im)
{
    auto f = qv::ConnectedComponentFilter::New();
    f->SetInput(im);
    f->Update();
    // The rows are copied out here because the output image belongs to the filter, which is
    // released on return.
    return {print(f->GetOutput()), f->GetNbCompo()};
}

// Reference labelling: repeated relaxation to the smallest raster index in each 4-connected
// region, then renumbering in raster order of first pixels.
std::vector<qv::LabelPixelType> bruteForce(const std::vector<char>& mask, int w, int h)
{
    // Background keeps root -1; a foreground pixel starts as its own root.
    std::vector<long> root(mask.size(), -1);
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            root[i] = static_cast<long>(i);
    // Each change lowers a root and none can drop below the smallest index of its region, so the
    // loop ends.
    for (bool changed = true; changed;) {
        changed = false;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                if (!mask[i])
                    continue;
                const int nx[4] = {x - 1, x + 1, x, x};
                const int ny[4] = {y, y, y - 1, y + 1};
                for (int k = 0; k < 4; ++k) {
                    // Without this test, x - 1 in column 0 would index the last pixel of the
                    // previous row and join regions across the border.
                    if (nx[k] < 0 || nx[k] >= w || ny[k] < 0 || ny[k] >= h)
                        continue;
                    const int j = ny[k] * w + nx[k];
                    if (mask[j] && root[j] < root[i]) {
                        root[i] = root[j];
                        changed = true;
                    }
                }
            }
    }
    // The second array is indexed by root, and 0 there means that the region has no number yet.
    std::vector<qv::LabelPixelType> out(mask.size(), 0), number(mask.size(), 0);
    qv::LabelPixelType next = 0;
    for (std::size_t i = 0; i < mask.size(); ++i) {
        if (!mask[i])
            continue;
        // A region is numbered when the scan first meets it. For rows "1.1" and "1.." the roots
        // are 0, -1, 2 and 0, -1, -1, which gives "1.2" and "1..".
        if (number[root[i]] == 0)
            number[root[i]] = ++next;
        out[i] = number[root[i]];
    }
    return out;
}

TEST(ConnectedComponentFilter, LabelsFourConnectedRegionsInRasterOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> in;
        std::vector<std::string> out;
        std::uint32_t nb;
    };
    // In the U case the right arm joins the left one only in the bottom row, so both must end as 1
    // and the lone pixel as 2. The spiral likewise checks that runs meeting late are merged.
    const std::vector<Case> cases = {
        {"empty", {"....", "...."}, {"....", "...."}, 0},
        {"corner contact", {"1.", ".1"}, {"1.", ".2"}, 2},
        {"edge contact", {"11", ".1"}, {"11", ".1"}, 1},
        {"values only mark foreground", {"3597", "...."}, {"1111", "...."}, 1},
        // The U's first pixel comes first; the lone pixel at (2, 0) is second.
        {"raster order of first pixels", {"1.1.1", "1...1", "11111"}, {"1.2.1", "1...1", "11111"}, 2},
        {"spiral", {"11111", "....1", "111.1", "1...1", "11111"}, {"11111", "....1", "111.1", "1...1", "11111"}, 1},
    };
    for (const Case& c : cases) {
        const Labelled r = label(parse(c.in));
        EXPECT_EQ(r.rows, c.out) << c.name;
        EXPECT_EQ(r.nb, c.nb) << c.name;
    }
}

TEST(ConnectedComponentFilter, EqualsBruteForceOnRandomMasks)
{
    // The fixed seed makes a failing trial repeatable.
    std::mt19937 rng(2024);
    for (int trial = 0; trial < 40; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 40);
        const int h = 1 + static_cast<int>(rng() % 30);
        // Densities cycle from 0.2 to 0.7, from scattered pixels to large merged regions.
        const double density = 0.2 + 0.1 * (trial % 6);
        std::bernoulli_distribution on(density);
        std::vector<char> mask(static_cast<std::size_t>(w * h));
        auto im = qv::test::allocateImage<LabelImage>(w, h);
        for (int i = 0; i < w * h; ++i) {
            mask[i] = on(rng);
            // Foreground values vary from 1 to 5 because regions must not depend on them.
            im->GetBufferPointer()[i] = mask[i] ? 1 + static_cast<qv::LabelPixelType>(rng() % 5) : 0;
        }
        auto f = qv::ConnectedComponentFilter::New();
        f->SetInput(im);
        f->Update();
        const auto expected = bruteForce(mask, w, h);
        const std::vector<qv::LabelPixelType> got(f->GetOutput()->GetBufferPointer(),
                                                  f->GetOutput()->GetBufferPointer() + w * h);
        ASSERT_EQ(got, expected) << "trial " << trial << " " << w << "x" << h;
        // Reference labels are consecutive from 1, so the largest one is the region count, and 0
        // for an empty mask.
        qv::LabelPixelType top = 0;
        for (auto v : expected)
            top = std::max(top, v);
        EXPECT_EQ(f->GetNbCompo(), top);
    }
}

TEST(ConnectedComponentFilter, RecomputesOnEveryUpdate)
{
    auto im = parse({"1.1", "..."});
    auto f = qv::ConnectedComponentFilter::New();
    f->SetInput(im);
    f->Update();
    EXPECT_EQ(f->GetNbCompo(), 2u);
    // Fills the gap between the two pixels, which turns two regions into one.
    im->GetBufferPointer()[1] = 4;
    // ITK does not notice writes through the buffer pointer; this marks the image as changed for
    // the next Update.
    im->Modified();
    f->Update();
    EXPECT_EQ(f->GetNbCompo(), 1u);
    EXPECT_EQ(print(f->GetOutput()), (std::vector<std::string> {"111", "..."}));
    EXPECT_STREQ(f->GetNameOfClass(), "ConnectedComponentFilter");
}

} // namespace connectedcomponent
} // namespace
