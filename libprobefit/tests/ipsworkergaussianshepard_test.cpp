/*
 * Checks how the Gaussian-Shepard worker turns one value per fibre into an image of shorts.
 * Settings go into the shared configuration first, then setUp builds a list of (slot, weight)
 * pairs per pixel, and run feeds a value vector through those lists. The order matters, because a
 * bad sigma or too few fibres are refused during setUp. Value vectors hold one entry more than
 * there are fibres: slot k + 1 serves fibre k.
 */
#include "ipsfixtures.h"

#include <libbasics/processingexception.h>
#include <libprobefit/ipsworkergaussianshepard.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using qv::test::ScopedIpsConfig;

struct GaussShepTest : ::testing::Test
{
    ScopedIpsConfig cfg;
    qv::IPSWorkerGaussianShepard worker {nullptr};

    GaussShepTest()
    {
        ScopedIpsConfig::ips()._value_masking = 0;
        ScopedIpsConfig::ips()._value_nbpix_per_fiber = 3.5f;
        ScopedIpsConfig::ips()._value_mask_level = 7;
    }
    void setUp(const std::vector<float>& fibers, unsigned w, unsigned h, const qv::BundleBoxType* box = nullptr)
    {
        itk::Size<2u> size = {{w, h}};
        itk::Vector<double, 2u> spacing;
        spacing.Fill(0.5);
        // b takes its own reference within this statement, while the temporary box is still alive.
        // The default box is far larger than the rasters used here.
        qv::BundleBoxType::Pointer b =
            box ? const_cast<qv::BundleBoxType*>(box) : qv::test::boxOf(-5000, -5000, 5000, 5000).GetPointer();
        worker.fakeinitfromrecons(qv::test::meshOf(fibers), size, spacing, b);
    }
    std::vector<short> run(std::vector<float> vec, unsigned w, unsigned h)
    {
        qv::DispImage2DType::Pointer img = qv::test::dispImage(w, h);
        worker.processVecToDisp(vec, img);
        EXPECT_EQ(img->GetSpacing()[0], 0.5);
        return std::vector<short>(img->GetBufferPointer(), img->GetBufferPointer() + w * h);
    }
};

TEST_F(GaussShepTest, ConstantValueWhereverAFibreReachesZeroElsewhere)
{
    // 3.5 pixels per fibre make a pitch of sqrt(2 * 3.5 / sqrt(3)) = 2.01 pixels, and half of that
    // is the sigma.
    ScopedIpsConfig::ips().gaussshep._value_output_sigma_filter = 0.5f; // sigma ~ 1.005, R = 3
    const std::vector<float> fibers = qv::test::jitteredHexDisc(4.0, 12.0, 30.0, 30.0, 0.8, 2u);
    setUp(fibers, 60, 60);
    for (float v : {1234.f, -3.f, 2.49f, 300.2f}) {
        std::vector<float> vec(fibers.size() / 2 + 1, v);
        vec[0] = 99999.f; // slot 0 belongs to no fibre
        const std::vector<short> img = run(vec, 60, 60);
        for (std::size_t p = 0; p < img.size(); ++p) {
            const short expected = worker.coefficients()[p].empty() ? short(0) : short(std::floor(double(v) + 0.5));
            EXPECT_EQ(img[p], expected) << p;
        }
        // The corner lies about 42 pixels from the disc's centre, well beyond its radius of 12
        // plus R = 3.
        EXPECT_EQ(img[0], 0);
        EXPECT_NE(img[30 * 60 + 30], 0);
    }
    EXPECT_GT(worker.maxFibersPerPixel(), 1u);
    for (const auto& list : worker.coefficients()) {
        float sum = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            sum += list[i].second;
            // Strictly rising slots mean that a fibre appears at most once in a pixel's list.
            if (i > 0) {
                EXPECT_LT(list[i - 1].first, list[i].first);
            }
        }
        if (!list.empty()) {
            EXPECT_NEAR(sum, 1.f, 1e-5f);
        }
    }
}

TEST_F(GaussShepTest, ZeroSigmaAveragesFibresOnOnePixelAndMaskingEmptiesPixels)
{
    ScopedIpsConfig::ips().gaussshep._value_output_sigma_filter = 0.f;
    setUp({2.4f, 2.4f, 1.6f, 2.4f, 7.f, 7.f, 20.f, -3.f}, 10, 10);
    const std::vector<short> img = run({0.f, 10.f, 15.f, 40.f, 8.f}, 10, 10);
    EXPECT_EQ(img[2 * 10 + 2], 13); // (10 + 15) / 2 = 12.5, half up
    EXPECT_EQ(img[3 * 10 + 2], 0);
    EXPECT_EQ(img[7 * 10 + 7], 40);
    EXPECT_EQ(worker.coefficients()[9].size(), 0u); // clamped to (10, 0): outside the raster
    struct Rounding
    {
        float v;
        short out;
    };
    // Slot 3 is the fibre at (7, 7), alone on its pixel, so the output shows the rounding itself:
    // floor(-2.51 + 0.5) = floor(-2.01) = -3.
    for (const Rounding& r : {Rounding {2.5f, 3}, Rounding {2.49f, 2}, Rounding {-2.5f, -2}, Rounding {-2.51f, -3}})
        EXPECT_EQ(run({0.f, 1.f, 1.f, r.v, 1.f}, 10, 10)[7 * 10 + 7], r.out) << r.v;

    ScopedIpsConfig::ips()._value_masking = 1;
    qv::BundleBoxType::Pointer box = qv::test::boxOf(0, 0, 6, 6);
    setUp({2.4f, 2.4f, 1.6f, 2.4f, 7.f, 7.f}, 10, 10, box);
    const std::vector<short> masked = run({0.f, 10.f, 15.f, 40.f}, 10, 10);
    EXPECT_EQ(masked[2 * 10 + 2], 13);
    // The expected 0 differs from the fixture's mask level of 7: a masked pixel here behaves like
    // one that no fibre reaches.
    EXPECT_EQ(masked[7 * 10 + 7], 0);
}

TEST_F(GaussShepTest, NegativeSigmaAndTooFewFibresAreRefused)
{
    ScopedIpsConfig::ips().gaussshep._value_output_sigma_filter = -1.f;
    try {
        setUp({0, 0, 5, 0, 0, 5}, 8, 8);
        ADD_FAILURE() << "negative sigma accepted";
    } catch (const qv::ProcessingException& e) {
        EXPECT_EQ(e.code(), QStringLiteral("IPSGSBADSIGMA"));
    }
    // Sigma has to be valid again, or the two-fibre set-up could be refused for the wrong reason.
    ScopedIpsConfig::ips().gaussshep._value_output_sigma_filter = 0.5f;
    EXPECT_THROW(setUp({0, 0, 5, 0}, 8, 8), qv::ProcessingException);
}

} // namespace
