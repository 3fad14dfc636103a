/*
 * Tests the search for the bounding box of the brightest region and the sampling of points on the
 * ellipse inscribed in a box. The box tests use synthetic noisy frames whose discs give exact
 * expected corners. The sampler tests depend on the shared DistoMgr singleton: each first puts it
 * in the state it needs, and the fixture saves and restores that state around the test.
 */
#include <libbasics/processingexception.h>
#include <libprobefit/bundlecontoursampler.h>
#include <libprobefit/distomgr.h>
#include <libprobefit/quickbundleboundingbox.h>

#include <expectthrown.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

struct Disc
{
    double cx, cy, r;
};

// A dark frame with bright discs: background 60 ... 500, discs 800 ... 1200, each level
// spread by a clipped half-normal noise so that the histogram has one clear valley.
itk::Image<unsigned short, 2>::Pointer discFrame(unsigned w, unsigned h, const std::vector<Disc>& discs)
{
    auto image = itk::Image<unsigned short, 2>::New();
    itk::Image<unsigned short, 2>::RegionType region;
    region.SetSize(0, w);
    region.SetSize(1, h);
    image->SetRegions(region);
    image->Allocate();
    // The fixed seed repeats the same noise on every run, so the expected boxes stay stable.
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 120);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            bool inside = false;
            for (const Disc& d : discs)
                inside = inside || std::hypot(x - d.cx, y - d.cy) <= d.r;
            // One draw is made per pixel, inside a disc or not. The clips keep the levels apart:
            // discs stay at 800 or above, background at 500 or below.
            const double spread = std::fabs(noise(rng));
            const double v = inside ? 1200 - std::min(spread, 400.0) : 60 + std::min(spread, 440.0);
            image->GetBufferPointer()[y * w + x] = static_cast<unsigned short>(std::floor(v + 0.5));
        }
    return image;
}

TEST(QuickBundleBoundingBox, BoxOfTheLargestBrightRegion)
{
    struct Case
    {
        const char* name;
        std::vector<Disc> discs;
        int x0, y0, x1, y1;
    };
    // Corners are inclusive pixel indexes, centre ± radius: the first disc gives 100 − 40 = 60 and
    // 100 + 40 = 140 in x. The last would span x −30 to 50 and y 90 to 170, and is clipped to 0
    // and 159.
    const Case cases[] = {
        {"one disc", {{100, 70, 40}}, 60, 30, 140, 110},
        {"two discs, the larger second", {{30, 30, 12}, {120, 80, 30}}, 90, 50, 150, 110},
        {"two discs, the larger first", {{60, 60, 35}, {150, 120, 20}}, 25, 25, 95, 95},
        {"disc cut by the frame", {{10, 130, 40}}, 0, 90, 50, 159},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
        qv::QuickBundleBoundingBox().findBBox(discFrame(200, 160, c.discs), x0, y0, x1, y1);
        EXPECT_EQ(x0, c.x0);
        EXPECT_EQ(y0, c.y0);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(y1, c.y1);
    }

    auto flat = discFrame(20, 10, {});
    // A single grey level leaves the histogram without a valley, so the search has no threshold to
    // find and must throw.
    flat->FillBuffer(7);
    int x0, y0, x1, y1;
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { qv::QuickBundleBoundingBox().findBBox(flat, x0, y0, x1, y1); },
        qv::test::Thrown {QStringLiteral("BKGCUT"), "Unable to find threshold"});
}

class BundleContourSamplerTest : public ::testing::Test
{
protected:
    BundleContourSamplerTest()
    {
        // The singleton outlives the test, so its parameters and validity flag are saved before
        // the test body changes them.
        qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
        disto->getDistortionParameters(_t0, _t1);
        _valid = disto->isValid();
    }
    ~BundleContourSamplerTest() override
    {
        qv::DistoMgr* disto = qv::SimpleSingleton<qv::DistoMgr>::instance();
        disto->computeDistortionsFromParameters(_t0, _t1);
        // Set last, so the saved flag stands whatever the recomputation did to it.
        disto->setValid(_valid);
    }
    static qv::BundleContourSampler::PointType pt(float x, float y)
    {
        qv::BundleContourSampler::PointType p;
        p[0] = x;
        p[1] = y;
        return p;
    }

    itk::Size<2> _size = {{640, 480}};

private:
    double _t0 = 0, _t1 = 0;
    bool _valid = false;
};

TEST_F(BundleContourSamplerTest, QuarterPointsOfTheInscribedEllipse)
{
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
    const qv::BundleContourSampler sampler(pt(100, 50), pt(300, 250)); // centre (200, 150), radii 100
    std::vector<qv::BundleContourSampler::PointType> pts(4, pt(-1, -1));
    sampler.sample(pts, false, _size);
    // Samples start at angle 0 on the right side and advance by 90° towards larger y.
    const float expected[4][2] = {{300, 150}, {200, 250}, {100, 150}, {200, 50}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(pts[k][0], expected[k][0], 1e-4) << k;
        EXPECT_NEAR(pts[k][1], expected[k][1], 1e-4) << k;
    }
    std::vector<qv::BundleContourSampler::PointType> one(1);
    sampler.sample(one, true, _size);
    EXPECT_NEAR(one[0][0], 300, 1e-4);
    EXPECT_NEAR(one[0][1], 150, 1e-4);
}

// The box moves into the corrected geometry and every sample comes back: the x extremes
// stay on the raw box's sides, the top and bottom points sit below the corrected centre.
TEST_F(BundleContourSamplerTest, SamplesFollowTheScanDistortion)
{
    // n1 is the last column, 640 − 1. Both mappings below keep 0 and 639 fixed, and reverse undoes
    // direct.
    const double t0 = -1.0, t1 = 1.0, n1 = 639.0;
    ASSERT_TRUE(qv::SimpleSingleton<qv::DistoMgr>::instance()->computeDistortionsFromParameters(t0, t1));
    auto direct = [&](double x) {
        return n1 * (std::sin(t0 + x / n1 * (t1 - t0)) - std::sin(t0)) / (std::sin(t1) - std::sin(t0));
    };
    auto reverse = [&](double x) {
        return n1 * (std::asin(std::sin(t0) + x / n1 * (std::sin(t1) - std::sin(t0))) - t0) / (t1 - t0);
    };
    const qv::BundleContourSampler sampler(pt(100, 50), pt(300, 250));
    std::vector<qv::BundleContourSampler::PointType> pts(4);
    sampler.sample(pts, false, _size);
    // The centre is the middle in corrected x, not in raw x: 100 and 300 map to about 78.7 and
    // 296.3, whose middle 187.5 maps back to about 206.
    const double centre = reverse((direct(100) + direct(300)) / 2);
    EXPECT_NEAR(pts[0][0], 300, 1e-2);
    EXPECT_NEAR(pts[2][0], 100, 1e-2);
    EXPECT_NEAR(pts[1][0], centre, 1e-2);
    EXPECT_NEAR(pts[3][0], centre, 1e-2);
    // Guards the test itself: with hardly any distortion, a sampler that ignored it would pass
    // too.
    EXPECT_GT(std::fabs(centre - 200), 1.0);
    EXPECT_NEAR(pts[1][1], 250, 1e-4);
}

TEST_F(BundleContourSamplerTest, InvalidManagerIsRefusedUnlessNothingIsAsked)
{
    qv::SimpleSingleton<qv::DistoMgr>::instance()->setValid(false);
    const qv::BundleContourSampler sampler(pt(100, 50), pt(300, 250));
    std::vector<qv::BundleContourSampler::PointType> none;
    EXPECT_NO_THROW(sampler.sample(none, true, _size));
    std::vector<qv::BundleContourSampler::PointType> pts(3, pt(7, 8));
    qv::test::expectThrown<qv::ProcessingException>(
        [&] { sampler.sample(pts, true, _size); },
        qv::test::Thrown {QStringLiteral("DISTOMGRINVALID"), "DistoMgr is not valid"});
    // The exception must leave the caller's points as they were, so the validity check has to come
    // before the first write.
    for (const auto& p : pts)
        EXPECT_EQ(p, pt(7, 8));
}

} // namespace
