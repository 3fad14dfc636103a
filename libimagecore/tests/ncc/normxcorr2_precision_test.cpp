#include <libimagecore/normxcorr2.h>

#include "itktestimage.h"
#include "normxcorr2_instances.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using qv::test::region;

const unsigned long kSize = 1500;

// A smooth random texture in [0, 1) that repeats nowhere, kSize x kSize, row by row.
const std::vector<double>& texture()
{
    static const std::vector<double> tex = [] {
        std::mt19937 rng(15);
        std::uniform_real_distribution<double> uniform(0.0, 1.0);
        std::vector<double> p(kSize * kSize);
        for (double& v : p)
            v = uniform(rng);
        for (int pass = 0; pass < 2; ++pass)
            for (unsigned long y = 1; y < kSize; ++y)
                for (unsigned long x = 1; x < kSize; ++x)
                    p[y * kSize + x] = 0.5 * p[y * kSize + x] + 0.25 * (p[y * kSize + x - 1] + p[(y - 1) * kSize + x]);
        return p;
    }();
    return tex;
}

// The texture as pixels of type T: as is for floating types, over most of the unsigned
// 16-bit range otherwise (a large mean, as in raw frames).
template <class T>
typename itk::Image<T, 2u>::Pointer textureImage()
{
    auto img = qv::test::allocateImage<itk::Image<T, 2u>>(kSize, kSize);
    const bool integer = std::is_integral<T>::value;
    std::transform(texture().begin(), texture().end(), img->GetBufferPointer(),
                   [integer](double v) { return static_cast<T>(integer ? std::floor(8000.0 + 57000.0 * v) : v); });
    return img;
}

template <class P>
class NormXCorr2Precision : public ::testing::Test
{};

// Instances whose transforms and map are in float; the all-double instance is the reference.
typedef ::testing::Types<qv::test::NormXCorr2Pair<float, float>, qv::test::NormXCorr2Pair<unsigned short, float>>
    PrecisionInstances;
TYPED_TEST_SUITE(NormXCorr2Precision, PrecisionInstances);

// A texture matched against itself, whole or a region of it, scores 1 within 1e-6 (never
// noticeably above), at the place it was cut from.
TYPED_TEST(NormXCorr2Precision, ExactMatchPeaksAtOne)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2<I, W> NCC;
    const auto img = textureImage<I>();
    const auto whole = region(0, 0, kSize, kSize);
    struct Case
    {
        const char* what;
        itk::ImageRegion<2u> troi;
        typename NCC::CorrelationSizeType mode;
    };
    const Case cases[] = {
        {"whole texture, full", whole, NCC::Full},
        {"400 x 300 region, full", region(611, 187, 400, 300), NCC::Full},
        {"400 x 300 region, valid", region(611, 187, 400, 300), NCC::Valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NCC ncc;
        ncc.setCorrelationSize(c.mode);
        const double peak = ncc.computeCorrelation(img, whole, img, c.troi);
        EXPECT_NEAR(peak, 1.0, 1e-6);
        // The template's centre lies this far from the image's centre.
        const double cx = c.troi.GetIndex(0) + (c.troi.GetSize(0) - 1) / 2.0 - (kSize - 1) / 2.0;
        const double cy = c.troi.GetIndex(1) + (c.troi.GetSize(1) - 1) / 2.0 - (kSize - 1) / 2.0;
        EXPECT_EQ(ncc.getCenterTranslation()[0], cx);
        EXPECT_EQ(ncc.getCenterTranslation()[1], cy);
        EXPECT_EQ(ncc.getWorldTranslation()[0], 0.0);
        EXPECT_EQ(ncc.getWorldTranslation()[1], 0.0);
    }
}

// The whole map, sparse corner windows of the full size included, stays within 1e-6 of the
// map computed in double from the same pixels.
TYPED_TEST(NormXCorr2Precision, MapFollowsTheDoubleMap)
{
    typedef typename TypeParam::Input I;
    typedef typename TypeParam::Work W;
    typedef qv::NormXCorr2<I, W> NCC;
    typedef qv::NormXCorr2<double, double> Reference;
    const auto img = textureImage<I>();
    auto same = qv::test::allocateImage<itk::Image<double, 2u>>(kSize, kSize);
    std::copy(img->GetBufferPointer(), img->GetBufferPointer() + kSize * kSize, same->GetBufferPointer());
    const auto iroi = region(100, 200, 600, 500), troi = region(311, 387, 400, 300);
    for (auto mode : {NCC::Full, NCC::Valid}) {
        SCOPED_TRACE(mode);
        NCC ncc;
        Reference reference;
        ncc.setCorrelationSize(mode);
        reference.setCorrelationSize(static_cast<typename Reference::CorrelationSizeType>(mode));
        ncc.computeCorrelation(img, iroi, img, troi);
        reference.computeCorrelation(same, iroi, same, troi);
        const auto map = ncc.getOutput();
        const auto want = reference.getOutput();
        ASSERT_EQ(map->GetBufferedRegion(), want->GetBufferedRegion());
        double drift = 0;
        for (std::size_t i = 0; i < want->GetBufferedRegion().GetNumberOfPixels(); ++i)
            drift = std::max(drift, std::fabs(map->GetBufferPointer()[i] - want->GetBufferPointer()[i]));
        EXPECT_LT(drift, 1e-6);
    }
}

} // namespace
