/*
 * Runs the one-scene search on a synthetic movie of 40 frames with known steps, one dark frame and
 * one large jump. A thin subclass opens the finder's protected state, so the tests can compare
 * window, links and bounds with values computed from the same step table that built the movie. The
 * movie is written once for the suite and shared, while finders are built inside the tests. The
 * remaining tests cover the bounding box, progress reporting, reuse of a finder, refusal of a bad
 * centre and cancellation.
 */
#include <libtilemerge/zrvonescenefinder.h>

#include <expectthrown.h>
#include <scenemovie.h>
#include <testenv.h>

#include <libbasics/baseexception.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
namespace osf {

// The using declarations make the listed members public here, so tests can read them after a
// search or set them before calling a single stage.
template <class T>
class OneScene : public qv::OneSceneFinder<T>
{
public:
    using Base = qv::OneSceneFinder<T>;
    using Base::Base;
    using Base::m_FramesProps;
    using Base::m_LeftBound;
    using Base::m_LinkProps;
    using Base::m_NbFramesToProcess;
    using Base::m_RightBound;
    using Base::m_SceneEnd;
    using Base::m_SceneStart;

    // The settings of the wizard's one-scene search.
    void programSettings(unsigned left = 40, unsigned right = 10)
    {
        // The margins count frames on either side of the centre, which is itself part of the
        // window.
        this->SetLeftMargin(left);
        this->SetRightMargin(right);
        this->UseMaskOn();
        this->SetMaskingErosionRadius(4.0);
        this->UseESMOff();
        this->UseDownsampleNormXCorr2On();
    }
};

constexpr int kFrames = 40;
constexpr int kDark = 30;   // low signal
constexpr int kJumpTo = 13; // couple (12, 13) spans a jump across the tissue

// Whole-pixel steps between frames k and k + 1 (even, so the downsampled correlation finds them).
std::pair<int, int> step(int k)
{
    // The step belongs to the couple (k, k + 1) and repeats after six couples. The movie and the
    // expected links both come from this table.
    static const std::pair<int, int> cycle[] = {{4, -2}, {-2, 4}, {6, 2}, {2, -4}, {-4, -2}, {2, 2}};
    return cycle[k % 6];
}

// One 40-frame movie for the whole suite.
struct OneSceneMovie : public testing::Test
{
    static qv::test::TempDir* s_dir;
    static QString s_path;
    static void SetUpTestSuite()
    {
        s_dir = new qv::test::TempDir;
        qv::test::SceneMovieSpec spec;
        // Size of one pixel in the movie's position units, used to turn the whole-pixel steps into
        // stage positions.
        const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
        spec.frames.resize(kFrames);
        for (int k = 1; k < kFrames; ++k) {
            // Each position builds on the previous one, so the jump added at frame 13 also shifts
            // the frames after it, and couple (12, 13) is the only one broken.
            spec.frames[k].tx = spec.frames[k - 1].tx + step(k - 1).first * sx;
            spec.frames[k].ty = spec.frames[k - 1].ty + step(k - 1).second * sy;
            if (k == kJumpTo) {
                spec.frames[k].tx += 3000.0;
                spec.frames[k].ty -= 2000.0;
            }
        }
        spec.frames[kDark].dark = true;
        s_path = qv::test::writeSceneMovie(spec, s_dir->filePath(QStringLiteral("one.mov"))).path;
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
};
qv::test::TempDir* OneSceneMovie::s_dir = nullptr;
QString OneSceneMovie::s_path;

TEST_F(OneSceneMovie, WindowsAndWhereEachSideStops)
{
    // Each side stops at a low-signal frame (the dark one, or one whose level the frame
    // statistics of the window find too low), at the couple across the jump, or at the window's
    // edge; the scene bounds named here hold when the dark frame is the only low-signal one.
    struct Case
    {
        const char* name;
        unsigned centre, left, right;
        int leftBound, rightBound;
        unsigned first, last;
    };
    // The window is centre - left, not below 0, up to but excluding centre + right + 1, not above
    // 40. Centre 25 with margins 40 and 10 gives 0 and 36; centre 39 gives 0 and 40.
    const Case cases[] = {
        {"program margins", 25, 40, 10, 0, 36, kJumpTo, kDark - 1},
        {"low signal at the centre + 3", kDark - 3, 40, 10, 0, 38, kJumpTo, kDark - 1},
        {"failing couple at the centre - 5", kJumpTo + 5, 40, 10, 0, 29, kJumpTo, 28},
        {"first frame", 0, 40, 10, 0, 11, 0, 10},
        {"last frame", kFrames - 1, 40, 10, 0, kFrames, kDark + 1, kFrames - 1},
        {"narrow window", 20, 3, 2, 17, 23, 17, 22},
        {"low-signal centre", kDark, 40, 10, 0, kFrames, kDark, kDark},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneScene<short> f(s_path);
        f.programSettings(c.left, c.right);
        const auto sp = f.FindScene(c.centre, nullptr);
        EXPECT_EQ(f.m_LeftBound, c.leftBound);
        EXPECT_EQ(f.m_RightBound, c.rightBound);
        EXPECT_EQ(f.m_NbFramesToProcess, c.rightBound - c.leftBound);

        // Frame properties are stored from the left bound on, so a movie index has to be shifted
        // by it.
        const auto low = [&](int k) { return f.m_FramesProps[std::size_t(k - c.leftBound)].lowSignal; };
        // The dark frame must be flagged whenever the window contains it.
        EXPECT_TRUE(kDark >= c.rightBound || low(kDark));
        // Recomputes the expected scene by walking outwards from the centre until a low-signal
        // frame, the jump or the window's edge. For centre 25 this gives 13 to 29. A low-signal
        // centre stops both walks at once and leaves a scene of one frame.
        int first = int(c.centre), last = int(c.centre);
        while (last + 1 < c.rightBound && !low(last) && !low(last + 1) && last + 1 != kJumpTo)
            ++last;
        while (first - 1 >= c.leftBound && !low(first) && !low(first - 1) && first != kJumpTo)
            --first;
        // The bounds in the table hold only if no other frame of the window is flagged, so they
        // are compared under that condition; the walk above is checked in any case.
        bool onlyDark = true;
        for (int k = c.leftBound; k < c.rightBound; ++k)
            onlyDark = onlyDark && (low(k) == (k == kDark));
        if (onlyDark) {
            EXPECT_EQ(unsigned(first), c.first);
            EXPECT_EQ(unsigned(last), c.last);
        }
        EXPECT_EQ(sp.first, unsigned(first));
        EXPECT_EQ(sp.last, unsigned(last));
        // There is one link per couple and one position per frame: a scene from 13 to 29 has 16
        // links and 17 positions.
        ASSERT_EQ(f.m_LinkProps.size(), sp.last - sp.first);
        ASSERT_EQ(sp.cumtrans.size(), sp.last - sp.first + 1);
        // Frames placed by the exact steps, pairs in frame order.
        double x = 0, y = 0;
        for (unsigned k = sp.first; k < sp.last; ++k) {
            const auto& p = f.m_LinkProps[k - sp.first];
            EXPECT_EQ(p.first.from, k);
            EXPECT_EQ(p.first.to, k + 1);
            EXPECT_EQ(p.second.from, k + 1);
            // The second half of a pair is the link back from k + 1 to k, so its step is the first
            // one negated.
            EXPECT_EQ((std::vector<int> {p.first.tx, p.first.ty, p.second.tx, p.second.ty}),
                      (std::vector<int> {step(k).first, step(k).second, -step(k).first, -step(k).second}))
                << k;
            x += step(k).first;
            y += step(k).second;
            // The steps are whole numbers, which doubles add without rounding, so exact equality
            // is right here.
            EXPECT_EQ(sp.cumtrans[k + 1 - sp.first], std::make_pair(x, y));
        }
        // Width and height of the box must be even.
        EXPECT_EQ((sp.bbox[2] - sp.bbox[0]) % 2, 0);
        EXPECT_EQ((sp.bbox[3] - sp.bbox[1]) % 2, 0);
        EXPECT_GT(sp.pixarea, 0u);
        EXPECT_EQ(sp.bboxpixarea, std::uint32_t(sp.bbox[2] - sp.bbox[0]) * std::uint32_t(sp.bbox[3] - sp.bbox[1]));
    }
}

TEST_F(OneSceneMovie, OddBoxGrowsAtItsEndAndOversizeBoxIsKept)
{
    // Frames 0 .. 2: steps (4, -2) and (-2, 4) place the frames at x 0, 4, 2 and y 0, -2, 2,
    // a box of 100 x 100; a limit of 99 refuses it but the scene comes back.
    OneScene<short> f(s_path);
    f.programSettings(0, 2);
    auto sp = f.FindScene(0, nullptr);
    // Frames are 96 pixels wide and high, so x runs from 0 to 4 + 96 = 100 and y from -2 to 2 + 96
    // = 98.
    EXPECT_EQ((std::vector<int>(sp.bbox, sp.bbox + 4)), (std::vector<int> {0, -2, 100, 98}));
    EXPECT_GT(sp.pixarea, 0u);
    f.SetMaxSceneWidthOrHeight(99);
    sp = f.FindScene(0, nullptr);
    EXPECT_EQ(sp.last, 2u);
    // A pixel area of 0 marks the refused box, while the box area still tells how large it would
    // have been.
    EXPECT_EQ(sp.pixarea, 0u);
    EXPECT_EQ(sp.bboxpixarea, 100u * 100u);

    // One step of 3 pixels: a box 99 wide becomes 100.
    f.m_LinkProps.assign(1, {});
    // The state is set by hand so that ComputeScene runs alone. Frames 4 and 5 need exactly one
    // link, and its step gives a width of 3 + 96 = 99.
    f.m_LinkProps[0].first.tx = 3;
    f.m_LinkProps[0].second.tx = -3;
    f.m_SceneStart = 4;
    f.m_SceneEnd = 5;
    // The limit of 99 from above would refuse the widened box.
    f.SetMaxSceneWidthOrHeight(4096);
    f.ComputeScene(sp);
    // The odd width gains its extra pixel at the right end and the left edge stays at 0; the
    // height of 96 is already even.
    EXPECT_EQ((std::vector<int>(sp.bbox, sp.bbox + 4)), (std::vector<int> {0, 0, 100, 96}));
    EXPECT_EQ(sp.first, 4u);
}

TEST_F(OneSceneMovie, ProgressEndsAtOneAndStaysFinite)
{
    struct Case
    {
        const char* name;
        unsigned centre, left, right;
    };
    // Centre 28 stops at the dark frame 30 with most of its right margin unused, so the unused
    // share must still be reported. The window of one frame has no couples to divide the progress
    // among.
    const Case cases[] = {
        {"side stops early", kDark - 2, 40, 10},
        {"window of one frame", 5, 0, 0},
        {"bounds on both sides", 5, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneScene<short> f(s_path);
        f.programSettings(c.left, c.right);
        std::vector<double> steps;
        {
            // The callback receives increments that add up to 1000. The block ends the reporter's
            // life before they are summed.
            qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1000.0);
            f.FindScene(c.centre, &reporter);
            EXPECT_DOUBLE_EQ(reporter.current(), 1.0);
        }
        double sum = 0;
        for (double s : steps) {
            // A share divided by a count of zero would show up here as NaN or infinity.
            EXPECT_TRUE(std::isfinite(s));
            EXPECT_GE(s, 0.0);
            sum += s;
        }
        EXPECT_NEAR(sum, 1000.0, 1e-6);
    }
}

TEST_F(OneSceneMovie, ASecondSearchEqualsAFreshFinder)
{
    OneScene<short> reused(s_path);
    reused.programSettings();
    // The first search fills the finder with another window and scene; nothing of it may show in
    // the second result.
    reused.FindScene(25, nullptr);
    const auto again = reused.FindScene(kJumpTo + 3, nullptr);
    OneScene<short> fresh(s_path);
    fresh.programSettings();
    const auto once = fresh.FindScene(kJumpTo + 3, nullptr);
    EXPECT_EQ(again.first, once.first);
    EXPECT_EQ(again.last, once.last);
    EXPECT_EQ(again.cumtrans, once.cumtrans);
    EXPECT_EQ(std::vector<int>(again.bbox, again.bbox + 4), std::vector<int>(once.bbox, once.bbox + 4));
    EXPECT_EQ(again.pixarea, once.pixarea);
    ASSERT_EQ(reused.m_LinkProps.size(), fresh.m_LinkProps.size());
    for (std::size_t k = 0; k < fresh.m_LinkProps.size(); ++k) {
        EXPECT_EQ(reused.m_LinkProps[k].first.from, fresh.m_LinkProps[k].first.from);
        // Both finders do the same computation on the same frames, so the values are compared
        // without a tolerance.
        EXPECT_EQ(reused.m_LinkProps[k].first.mseosFsM, fresh.m_LinkProps[k].first.mseosFsM);
        EXPECT_EQ(reused.m_LinkProps[k].second.nxcc, fresh.m_LinkProps[k].second.nxcc);
    }
}

TEST_F(OneSceneMovie, CentreOutsideTheMovieIsRefusedBeforeReading)
{
    // Valid centres are 0 to 39, so 40 is the first index past the end and 47 lies well beyond it.
    for (unsigned centre : {unsigned(kFrames), unsigned(kFrames) + 7u}) {
        OneScene<short> f(s_path);
        f.programSettings();
        qv::test::expectThrown([&] { f.FindScene(centre, nullptr); },
                               {QStringLiteral("SCENEFIND"), "Attempting to create an inconsistent frame.",
                                qv::IMPROCESS, "mosaicing.scenefinderbase"});
        // The value -1 means not set, which shows that the refusal came before a window was
        // chosen.
        EXPECT_EQ(f.m_LeftBound, -1);
        EXPECT_EQ(f.m_SceneStart, -1);
    }
}

TEST_F(OneSceneMovie, ThrowingCallbackCancelsTheSearch)
{
    OneScene<short> f(s_path);
    f.programSettings();
    int calls = 0;
    qv::ProgressReporter reporter(
        [&calls](double) {
            // Only the third call throws. The later calls arrive while that exception is unwinding
            // the search, and a second exception leaving a destructor then would end the program.
            if (++calls == 3) // in the frame statistics
                throw std::runtime_error("cancelled");
        },
        1.0);
    // A completed search leaves valid scene bounds behind, so the -1 values checked at the end
    // prove that the cancelled search cleared them.
    f.FindScene(20, nullptr);
    EXPECT_THROW(f.FindScene(25, &reporter), std::runtime_error);
    EXPECT_EQ(calls, 5); // the two sub-reporters report their rest while the search unwinds
    EXPECT_EQ(f.m_LeftBound, 0); // the new window, whose search was cut short
    EXPECT_EQ(f.m_SceneEnd, -1);
    EXPECT_EQ(f.m_SceneStart, -1);
}

} // namespace osf
} // namespace
