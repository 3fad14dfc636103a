/*
 * Tests the exhaustive rotation search, which turns the fixed image through a range of angles,
 * correlates a central window with the moving image and keeps the best angle and translation. It
 * is exercised both as a thread object, through search(), and as the exhaustiveSearch() function
 * that handles several ranges with several threads. copyingSearch() is a plain sequential
 * reference, and sameBits() compares results with it exactly. Synthetic images with a known turn
 * and shift provide the expected answers, while captured log records show how many angles were
 * evaluated and how failures were reported.
 */
#include "texture.h"

#include <libimagecore/cloneimage.h>
#include <libimagecore/exhaustivesearchthread.h>
#include <libimagecore/normxcorr2.h>
#include <libimagecore/processingexception.h>
#include <libimagecore/threadingguards.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

#include <itkCropImageFilter.h>
#include <itkResampleImageFilter.h>
#include <itkRigid2DTransform.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

using Image = itk::Image<float, 2u>;
using Linear = qv::ExhaustiveSearchThread<itk::LinearInterpolateImageFunction<Image, float>>;
using Nearest = qv::ExhaustiveSearchThread<itk::NearestNeighborInterpolateImageFunction<Image, float>>;
using qv::test::sample;

const qv::test::Texture texture(11, 0.35);

// The moving image shows the fixed image turned by `degrees` about the fixed grid's centre c:
// mov(p) = fix(R (p - c - shift) + c).
Image::Pointer turned(unsigned int size, double degrees, double sx, double sy)
{
    // The centre lies between pixels for an even size: 127.5 for 256.
    const double a = degrees / 180.0 * 3.141592653589793, c = (size - 1) / 2.0;
    return sample(size, size, [=](double x, double y) {
        // The shift is taken off before the turn, so the fixed image's centre appears at c + (sx,
        // sy) in the moving image. The search reports the opposite sign: a shift of (3, -2) is
        // expected back as about (-3, 2).
        const double u = x - c - sx, v = y - c - sy;
        return texture(std::cos(a) * u - std::sin(a) * v + c, std::sin(a) * u + std::cos(a) * v + c);
    });
}

// Runs one search to its end in its own thread. wait() has to come before bestTransform(), which
// would otherwise read a result still being computed. The guards are declared before the search
// object, so they outlive it.
template <class TSearch>
float search(const Image* fix, const Image* mov, float start, float end, float step, unsigned int win, float& angle,
             float& tx, float& ty)
{
    qv::FFTThreadingGuard fft(1);
    qv::ITKThreadingGuard itk(1);
    TSearch s(fix, mov, start, end, step, win);
    s.start();
    s.wait();
    return s.bestTransform(angle, tx, ty);
}

// The angles tried are 0, 2.5, 5, 7.5 and 10. All are exact in float, so the true angle is hit
// precisely and can be compared with EXPECT_EQ; the translation is allowed one pixel of error.
TEST(ExhaustiveSearchThread, FindsAKnownRotationAndItsTranslation)
{
    auto fix = sample(256, 256, texture);
    auto mov = turned(256, 5.0, 3.0, -2.0);
    float angle = -1, tx = 0, ty = 0;
    const float corr = search<Linear>(fix, mov, 0.0f, 10.0f, 2.5f, 128, angle, tx, ty);
    EXPECT_GT(corr, 0.9f);
    EXPECT_EQ(angle, 5.0f);
    EXPECT_NEAR(tx, -3.0f, 1.0f);
    EXPECT_NEAR(ty, 2.0f, 1.0f);

    const float nearestCorr = search<Nearest>(fix, mov, 0.0f, 10.0f, 2.5f, 128, angle, tx, ty);
    EXPECT_GT(nearestCorr, 0.8f);
    EXPECT_EQ(angle, 5.0f);
}

TEST(ExhaustiveSearchThread, RangesEvaluatedAndTheirBestAngle)
{
    // The per-angle records counted below need the trace level. The logger is shared by the whole
    // program, so the level is set to info again at the end, and the loop uses no ASSERT that
    // could return before that.
    qv::Logger::logger("processing.exhaustivesearchthread")->setLevel(qv::LogLevel::getTrace());
    auto fix = sample(96, 96, texture);
    auto mov = turned(96, 0.0, 0.0, 0.0);
    struct Case
    {
        float start, end, step;
        int evaluated;
        float corrAtLeast; // -1: nothing evaluated
    };
    // Both ends of a range are included: 0 to 10 by 2.5 gives five angles, 4 to 4 gives one, and a
    // start above the end gives none.
    const Case cases[] = {
        {0.0f, 10.0f, 2.5f, 5, 0.99f},
        {4.0f, 4.0f, 1.0f, 1, 0.0f},
        {5.0f, 4.0f, 1.0f, 0, -1.0f},
    };
    for (const Case& c : cases) {
        qv::LogCapture capture;
        // Starting at 99 makes sure that the zero translation checked below was written by the
        // search.
        float angle = 99, tx = 99, ty = 99;
        const float corr = search<Linear>(fix, mov, c.start, c.end, c.step, 48, angle, tx, ty);
        int evaluated = 0;
        for (const auto& r : capture.records())
            evaluated += r.message.startsWith(QStringLiteral("Angle=")) ? 1 : 0;
        EXPECT_EQ(evaluated, c.evaluated) << c.start;
        if (c.corrAtLeast < 0) {
            EXPECT_EQ(corr, -1.0f);
        } else {
            EXPECT_GE(corr, c.corrAtLeast);
            // The start wins in both evaluated cases: angle 0 because the images are identical,
            // angle 4 because it is the only candidate.
            EXPECT_EQ(angle, c.start);
            EXPECT_EQ(tx, 0.0f);
            EXPECT_EQ(ty, 0.0f);
        }
    }
    qv::Logger::logger("processing.exhaustivesearchthread")->setLevel(qv::LogLevel::getInfo());
}

TEST(ExhaustiveSearchThread, WindowLargerThanTheMovingImageIsLoggedAndFindsNothing)
{
    auto fix = sample(96, 96, texture);
    auto mov = sample(40, 40, texture);
    qv::LogCapture capture;
    // Left unset because nothing is read from them when no angle succeeds.
    float angle, tx, ty;
    EXPECT_EQ(search<Linear>(fix, mov, 0.0f, 2.0f, 1.0f, 64, angle, tx, ty), -1.0f);
    const auto records = capture.withCode(QStringLiteral("EXSEARCHEX"));
    // The range holds the angles 0, 1 and 2, yet there is one record: the first failure ends the
    // search instead of being repeated for each angle.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].message.startsWith(QStringLiteral("Caught BaseException in exhaustive search thread: ")));
}

// The search of one range as a thread of its own made it: private copies of both images, a
// crop of each rotated fixed image into a window of its own, a correlator per range.
qv::ExhaustiveSearchResult copyingSearch(const Image* fixIn, const Image* movIn, float start, float end, float step,
                                         unsigned int win)
{
    qv::FFTThreadingGuard fft(1);
    qv::ITKThreadingGuard itk(1);
    // The moving image's region and origin are overwritten below, so the work is done on copies
    // and the caller's images stay as they were for the next range.
    Image::Pointer fix = qv::CloneImage(fixIn), mov = qv::CloneImage(movIn);
    auto resampler = itk::ResampleImageFilter<Image, Image, float>::New();
    auto transform = itk::Rigid2DTransform<float>::New();
    auto crop = itk::CropImageFilter<Image, Image>::New();
    const auto region = fix->GetLargestPossibleRegion();
    resampler->SetInterpolator(itk::LinearInterpolateImageFunction<Image, float>::New());
    resampler->SetTransform(transform);
    resampler->SetDefaultPixelValue(0);
    resampler->SetOutputOrigin(fix->GetOrigin());
    resampler->SetOutputSpacing(mov->GetSpacing());
    resampler->SetOutputStartIndex(region.GetIndex());
    resampler->SetSize(region.GetSize());
    resampler->SetInput(fix);
    itk::Rigid2DTransform<float>::InputPointType centre;
    itk::Size<2u> k;
    for (unsigned int d = 0; d < 2; ++d) {
        // Computed in long double and narrowed once, because a different rounding of the centre
        // would change the resampled pixels and with them the bits being compared. For 120 pixels
        // at spacing 1 and origin 0 it is 59.5.
        centre[d] = static_cast<float>(static_cast<long double>(region.GetSize(d) - 1) * mov->GetSpacing()[d] * 0.5L +
                                       fix->GetOrigin()[d]);
        // Margin cut from each side: (120 - 90) >> 1 = 15 leaves a window of 90. An odd difference
        // leaves one pixel more than win, as 121 gives 91. The subtraction is unsigned, so win
        // must not exceed the image size.
        k[d] = (static_cast<std::uint32_t>(region.GetSize(d)) - win) >> 1;
    }
    transform->SetCenter(centre);
    itk::ImageRegion<2u> movRegion = mov->GetLargestPossibleRegion();
    movRegion.SetIndex({{0, 0}});
    mov->SetRegions(movRegion);
    mov->SetOrigin(Image::PointType());
    qv::NormXCorr2<float, float> correlator;
    correlator.setFFTWPlannerFlags(1);
    correlator.setCorrelationSize(qv::NormXCorr2<float, float>::Valid);
    qv::ExhaustiveSearchResult best;
    // The angle is accumulated in float rather than computed as start + i * step. A step such as
    // 0.4 is not exact, so the running sum decides both the bits of every angle and whether the
    // last one still falls within end.
    for (float angle = start; end >= angle; angle = angle + step) {
        transform->SetAngle(static_cast<float>(static_cast<double>(angle) / 180.0 * 3.141592653589793));
        crop->SetInput(resampler->GetOutput());
        crop->SetUpperBoundaryCropSize(k);
        crop->SetLowerBoundaryCropSize(k);
        crop->UpdateLargestPossibleRegion();
        // Detached from the filter so that the next angle gets an output of its own. The crop
        // keeps its offset as start index, (15, 15) for a margin of 15, hence the reset to 0
        // below; only the index changes, so the pixel buffer still fits.
        Image::Pointer window = crop->GetOutput();
        window->DisconnectPipeline();
        itk::ImageRegion<2u> r = window->GetLargestPossibleRegion();
        r.SetIndex({{0, 0}});
        window->SetRegions(r);
        double corr;
        try {
            corr = correlator.computeCorrelation(mov, mov->GetBufferedRegion(), window, window->GetBufferedRegion());
        } catch (const qv::ProcessingException&) {
            // Skips this angle only; the loop still adds the step.
            continue;
        }
        // The strict comparison keeps the earlier angle on a tie. best.corr was narrowed to float
        // while corr is a double, so a later angle can win by a difference that float cannot hold.
        if (corr > best.corr) {
            best.corr = static_cast<float>(corr);
            best.angle = angle;
            best.tx = static_cast<float>(-correlator.getCenterTranslation()[0]);
            best.ty = static_cast<float>(-correlator.getCenterTranslation()[1]);
        }
    }
    return best;
}

// Compares field by field so that padding in the struct cannot matter. Unlike ==, this tells 0
// from -0 and accepts two NaNs with the same bits.
bool sameBits(const qv::ExhaustiveSearchResult& a, const qv::ExhaustiveSearchResult& b)
{
    return std::memcmp(&a.corr, &b.corr, sizeof a.corr) == 0 && std::memcmp(&a.angle, &b.angle, sizeof a.angle) == 0 &&
           std::memcmp(&a.tx, &b.tx, sizeof a.tx) == 0 && std::memcmp(&a.ty, &b.ty, sizeof a.ty) == 0;
}

// A fibre image: cores of pitch 5 on a jittered hexagonal lattice, dark gaps, noise, the
// bundle cut by the image's edge; the moving window shows it turned and shifted.
Image::Pointer fibreImage(unsigned int size, double degrees, double sx, double sy, unsigned int seed)
{
    // The fixed seed gives the same cores on every call, so two images show one bundle; the seed
    // parameter changes the noise alone.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-0.6, 0.6), level(400.0, 3000.0);
    struct Core
    {
        double x, y, v;
    };
    // Rows are 5 * 0.866 = 4.33 apart and odd rows move by half a pitch, 2.5. Indices from -60 to
    // 60 reach 300 in x and about 260 in y, well beyond the radius of 140 used below. The braces
    // evaluate left to right, which fixes the order of the random draws.
    std::vector<Core> cores;
    for (int j = -60; j <= 60; ++j)
        for (int i = -60; i <= 60; ++i)
            cores.push_back({i * 5.0 + (j & 1 ? 2.5 : 0.0) + jitter(rng), j * 5.0 * 0.8660254 + jitter(rng), level(rng)});
    std::mt19937 noiseRng(seed);
    std::normal_distribution<double> noise(0.0, 30.0);
    const double a = degrees / 180.0 * 3.141592653589793, c = (size - 1) / 2.0;
    // Captured by reference because each pixel advances noiseRng; the noise therefore depends on
    // the order in which pixels are visited.
    return sample(size, size, [&](double x, double y) {
        const double u = x - c - sx, v = y - c - sy;
        const double px = std::cos(a) * u - std::sin(a) * v, py = std::sin(a) * u + std::cos(a) * v;
        double value = 60.0;
        if (px * px + py * py < 140.0 * 140.0)
            for (const Core& k : cores) {
                // Cores further than 3 pixels away are left out: at that distance exp(-4.5) is
                // about 0.011 of the core's level.
                const double d2 = (px - k.x) * (px - k.x) + (py - k.y) * (py - k.y);
                if (d2 < 9.0)
                    value += k.v * std::exp(-d2 / 2.0);
            }
        return value + noise(noiseRng);
    });
}

TEST(ExhaustiveSearch, EveryRangeGivesTheBitsOfAThreadWithItsOwnCopiesWhateverTheThreads)
{
    const Image::Pointer fix = fibreImage(120, 0.0, 0.0, 0.0, 3u);
    const Image::Pointer mov = fibreImage(150, 2.0, 3.0, -2.0, 4u);
    // Angles as the calibration splits -5 .. 5 by 0.5 (boundaries shared) and 0.4 (the last
    // range cut at the end).
    struct Case
    {
        std::vector<std::pair<float, float>> ranges;
        float step;
    };
    const Case cases[] = {
        {{{-5.f, 5.f}}, 0.5f},
        {{{-5.f, -3.5f}, {-3.5f, -2.f}, {-2.f, 0.5f}, {0.5f, 2.f}, {2.f, 5.f}}, 0.5f},
        {{{-3.f, -1.4f}, {-1.4f, 0.2f}, {0.2f, 1.8f}, {1.8f, 3.f}}, 0.4f},
    };
    using Interp = itk::LinearInterpolateImageFunction<Image, float>;
    for (const Case& c : cases) {
        // One reference result per range, in the order of the ranges. A shared boundary such as
        // -3.5 belongs to both neighbours, and each has to report it as if it had searched alone.
        std::vector<qv::ExhaustiveSearchResult> want;
        for (const auto& r : c.ranges)
            want.push_back(copyingSearch(fix, mov, r.first, r.second, c.step, 90));
        for (unsigned int threads : {1u, 2u, 8u}) {
            const auto got = qv::exhaustiveSearch<Interp>(fix, mov, c.ranges, c.step, 90, threads);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t r = 0; r < want.size(); ++r)
                EXPECT_TRUE(sameBits(got[r], want[r]))
                    << threads << " threads, range " << r << ": " << got[r].corr << " at " << got[r].angle << " ("
                    << got[r].tx << ", " << got[r].ty << ") against " << want[r].corr << " at " << want[r].angle;
        }
        // The thread class has to give the same bits as the reference too, checked on the first
        // range.
        float angle, tx, ty;
        const float corr = search<Linear>(fix, mov, c.ranges[0].first, c.ranges[0].second, c.step, 90, angle, tx, ty);
        EXPECT_TRUE(sameBits(qv::ExhaustiveSearchResult {corr, angle, tx, ty}, want[0]));
    }
    // The rotation is found.
    const auto whole = qv::exhaustiveSearch<Interp>(fix, mov, {{-5.f, 5.f}}, 0.5f, 90, 8);
    // Steps of 0.5 from -5 are exact in float, so the true angle of 2 is among the candidates.
    EXPECT_EQ(whole[0].angle, 2.0f);
    EXPECT_GT(whole[0].corr, 0.8f);
}

TEST(ExhaustiveSearch, AFailingAngleEndsEveryRangeThatHoldsIt)
{
    auto fix = sample(96, 96, texture);
    auto mov = sample(40, 40, texture);
    qv::LogCapture capture;
    using Interp = itk::LinearInterpolateImageFunction<Image, float>;
    // A window of 64 cannot fit into a 40 x 40 image, so no angle can succeed. Angle 1 lies in
    // both ranges.
    const auto got = qv::exhaustiveSearch<Interp>(fix, mov, {{0.f, 1.f}, {1.f, 2.f}}, 1.f, 64, 4);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].corr, -1.0f);
    EXPECT_EQ(got[1].corr, -1.0f);
    // Two records for two ranges of two angles each: a range stops at its first failure.
    EXPECT_EQ(capture.withCode(QStringLiteral("EXSEARCHEX")).size(), 2u);
}

} // namespace
