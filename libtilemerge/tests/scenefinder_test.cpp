/*
 * Checks how a movie is split into scenes: neighbouring frames are joined by a forward and a
 * backward link, links that fail cut the movie, and the remaining runs of frames are ranked as
 * scenes. Most tests write a synthetic movie with known motion, run FindScenes and compare links
 * and scene ranges with that motion. The SceneGeometry tests skip registration and fill the
 * finder's frame and link records by hand before calling the scene computation. The last tests
 * feed stored positions back in place of registration, and interrupt both kinds of search through
 * the progress callback. Settings have to be made before a search starts.
 */
#include <libtilemerge/zrvscenefinder.h>
#include <libtilemerge/zrvscenefinderlinks.hxx>

#include <expectthrown.h>
#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/baseexception.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {
namespace sft {

// Opens the protected state to the tests.
template <class T>
class Finder : public qv::SceneFinder<T>
{
public:
    using Base = qv::SceneFinder<T>;
    using Base::Base;
    using Base::m_FramesProps;
    using Base::m_GlobalMovieProps;
    using Base::m_LinkProps;
    using Base::m_SceneProps;
    using typename Base::LinkProps;
    using typename Base::SceneProps;

    // The settings of the wizard's scene detection.
    void programSettings()
    {
        // A common starting point: a test that needs something else calls this first and then
        // overrides single switches, as LinksOfAPanningMovie does with ESM and downsampling.
        this->UseMaskOn();
        this->SetMaskingErosionRadius(4.0);
        this->UseESMOff();
        this->UseDownsampleNormXCorr2On();
    }
};

// First and last frame of a scene, both included, so {4, 4} is a scene of one frame and {0, 3} one
// of four.
typedef std::pair<std::uint32_t, std::uint32_t> Range;

// Runs check on a finder of the movie's pixel type (QV_SHORT or QV_USHORT).
template <class Check>
void withFinder(QVImagePixelType type, const QString& path, const Check& check)
{
    // The check has to be a generic lambda, since it is compiled for both finder types. An ASSERT
    // inside it leaves the lambda but not the calling test.
    if (type == QV_SHORT) {
        Finder<short> f(path);
        check(f);
    } else {
        Finder<unsigned short> f(path);
        check(f);
    }
}

qv::test::Thrown finderError(const char* message)
{
    return qv::test::Thrown {QStringLiteral("SCENEFIND"), message, qv::IMPROCESS, "mosaicing.scenefinder"};
}

// T sits inside a nested type and cannot be deduced, so callers spell it out. The finder's ranking
// order is kept; tests that care just about the cuts sort the result themselves.
template <class T>
std::vector<Range> sceneRanges(const std::vector<typename Finder<T>::SceneProps>& scenes)
{
    std::vector<Range> r;
    for (const auto& sp : scenes)
        r.emplace_back(sp.first, sp.last);
    return r;
}

// A movie panning by the given whole-pixel steps, one per couple of frames.
qv::test::SceneMovieTruth panningMovie(const qv::test::TempDir& dir, QVImagePixelType type,
                                       const std::vector<std::pair<int, int>>& steps)
{
    qv::test::SceneMovieSpec spec;
    spec.pixType = type;
    spec.black = type == QV_USHORT ? 300 : 0;
    // Size of one pixel in field-of-view units, the unit of the frame positions. A step of 4
    // pixels is therefore written as 4 * sx.
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    // One frame more than steps: the five steps of kSteps give six frames, 0 to 5.
    spec.frames.resize(steps.size() + 1);
    for (std::size_t k = 0; k < steps.size(); ++k) {
        // Positions accumulate, so frame k + 1 depends on frame k being final. With kSteps the
        // horizontal positions in pixels are 0, 4, 7, 1, 6, 4.
        spec.frames[k + 1].tx = spec.frames[k].tx + steps[k].first * sx;
        spec.frames[k + 1].ty = spec.frames[k].ty + steps[k].second * sy;
    }
    return qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("pan.mov")));
}

// Even and odd steps of both signs are mixed because half-size registration is judged by parity.
// The first and last steps must keep a non-zero x: the cancellation test tells a computed link
// from an untouched one by it.
const std::vector<std::pair<int, int>> kSteps = {{4, -2}, {3, 5}, {-6, 1}, {5, -3}, {-2, -4}};

// ---------------------------------------------------------------- links by registration

TEST(SceneFinder, LinksOfAPanningMovie)
{
    struct Case
    {
        const char* name;
        QVImagePixelType type;
        bool esm, downsample;
        // An estimate made at half size is doubled, so one that lands on a whole pixel comes out
        // even: a step of 3 may be found as 2 or 4. With ESM, or at full size, every step must be
        // exact.
        bool exact; // else even steps exact, odd ones within a pixel
    };
    const Case cases[] = {
        {"ESM, downsampled, raw frames", QV_USHORT, true, true, true},
        {"ESM, downsampled, display frames", QV_SHORT, true, true, true},
        {"no ESM, downsampled", QV_SHORT, false, true, false},
        {"no ESM, full size", QV_SHORT, false, false, true},
        {"ESM, full size", QV_USHORT, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempDir dir;
        const auto truth = panningMovie(dir, c.type, kSteps);
        const auto check = [&](auto& f) {
            f.programSettings();
            if (c.esm)
                f.UseESMOn();
            if (!c.downsample)
                f.UseDownsampleNormXCorr2Off();
            f.FindScenes(nullptr);
            ASSERT_EQ(f.m_LinkProps.size(), kSteps.size());
            for (std::size_t k = 0; k < kSteps.size(); ++k) {
                SCOPED_TRACE(k);
                const auto& fw = f.m_LinkProps[k].first;
                const auto& bw = f.m_LinkProps[k].second;
                EXPECT_EQ(fw.from, k);
                EXPECT_EQ(fw.to, k + 1);
                EXPECT_EQ(bw.from, k + 1);
                EXPECT_EQ(bw.to, k);
                const int sx = kSteps[k].first, sy = kSteps[k].second;
                // The backward link goes from frame k + 1 to frame k, so its translation must be
                // the negated step.
                for (const auto& t : {std::make_pair(fw.tx, sx), std::make_pair(fw.ty, sy), std::make_pair(bw.tx, -sx),
                                      std::make_pair(bw.ty, -sy)}) {
                    // The remainder of a negative odd number is -1, so comparing with 0 sorts
                    // steps of both signs correctly.
                    if (c.exact || t.second % 2 == 0)
                        EXPECT_EQ(t.first, t.second);
                    else
                        EXPECT_LE(std::abs(t.first - t.second), 1);
                }
                if (c.esm) {
                    EXPECT_GT(fw.cc, 0.5);
                    EXPECT_LE(fw.cc, 1.0);
                } else {
                    // With ESM off there is no refinement after the normalised correlation, so
                    // both scores must be the same number.
                    EXPECT_EQ(fw.cc, fw.nxcc);
                    EXPECT_EQ(bw.cc, bw.nxcc);
                }
                EXPECT_GT(fw.nxcc, 0.5);
                EXPECT_LT(fw.mseosFsM, 0.7);
            }
            ASSERT_EQ(f.GetSortedScenesVect().size(), 1u);
            const auto& scene = f.GetSortedScenesVect()[0];
            // All five links hold, so the whole movie is one scene running from frame 0 to frame
            // 5.
            EXPECT_EQ(Range(scene.first, scene.last), Range(0, kSteps.size()));
            EXPECT_GT(scene.pixarea, 0u);
        };
        withFinder(c.type, truth.path, check);
    }
}

TEST(SceneFinder, TranslationsGoHalfUp)
{
    namespace l = qv::scenefinderlinks_detail;
    struct Case
    {
        double x, y;
        bool downsampled;
        int tx, ty;
    };
    // Halves go up, towards plus infinity, and not away from zero: 2.5 gives 3 but -2.5 gives -2.
    // A downsampled estimate is doubled before it is rounded: -1.25 becomes -2.5 and then -2,
    // while rounding first would give -1 and then -2 only by chance, and 1.25 would give 2 instead
    // of 3.
    const Case cases[] = {
        {2.5, -2.5, false, 3, -2}, {-0.5, 0.49, false, 0, 0},  {-2.6, 2.4999, false, -3, 2},
        {1.25, -3, true, 3, -6},   {-1.25, 0.75, true, -2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << (c.downsampled ? " downsampled" : ""));
        l::LinkEstimateType centre;
        centre[0] = c.x;
        centre[1] = c.y;
        // Neither value is an expected result, so an output that was left unwritten fails the
        // comparison.
        std::int32_t tx = 99, ty = 99;
        l::wholePixelTranslation(l::fullResolutionEstimate(centre, c.downsampled), tx, ty);
        EXPECT_EQ(tx, c.tx);
        EXPECT_EQ(ty, c.ty);
    }
}

TEST(SceneFinder, OneFrameMovie)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.width = 63; // the box is made even
    spec.height = 48;
    spec.frames = qv::test::sceneTranslations(1, 0, 0);
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("one.mov")));
    Finder<short> f(truth.path);
    f.programSettings();
    std::vector<double> steps;
    {
        // The callback receives increments and not totals, which is why they are summed below and
        // must reach the 100.0 given here.
        qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 100.0);
        f.FindScenes(&reporter);
        EXPECT_DOUBLE_EQ(reporter.current(), 1.0);
    }
    double sum = 0;
    for (double s : steps) {
        // A movie of one frame has no links, so a share of progress divided by the number of links
        // would be infinite or NaN.
        EXPECT_TRUE(std::isfinite(s));
        sum += s;
    }
    EXPECT_NEAR(sum, 100.0, 1e-9);
    EXPECT_TRUE(f.m_LinkProps.empty());
    ASSERT_EQ(f.GetSortedScenesVect().size(), 1u);
    const auto& scene = f.GetSortedScenesVect()[0];
    EXPECT_EQ(Range(scene.first, scene.last), Range(0, 0));
    EXPECT_EQ(scene.cumtrans, (std::vector<std::pair<double, double>> {{0.0, 0.0}}));
    // The width of 63 is rounded up to 64, while 48 is already even and stays.
    EXPECT_EQ(std::vector<int>(scene.bbox, scene.bbox + 4), (std::vector<int> {0, 0, 64, 48}));
    // The search accepts a single frame as a scene, but scene information cannot be made from it:
    // a range needs at least two frames, as InconsistentFrameRanges also checks.
    qv::test::expectThrown([&] { f.GetMovieSceneInfo(); }, finderError("Attempting to create an inconsistent frame."));
}

// ---------------------------------------------------------------- scenes of a movie

TEST(SceneFinder, DarkFramesAndAJumpCutTheMovie)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
    spec.frames = qv::test::sceneTranslations(12, 4 * sx, -2 * sy);
    spec.frames[4].dark = spec.frames[5].dark = true;
    // The offset goes to every frame from 9 on, so the links after the jump keep the ordinary step
    // and just the link from 8 to 9 breaks.
    for (std::size_t k = 9; k < spec.frames.size(); ++k) {
        spec.frames[k].tx += 3000.0; // another part of the tissue
        spec.frames[k].ty += 1700.0;
    }
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("cuts.mov")));
    Finder<short> f(truth.path);
    f.programSettings();
    f.FindScenes(nullptr);
    const auto& scenes = f.GetSortedScenesVect();
    auto ranges = sceneRanges<short>(scenes);
    std::sort(ranges.begin(), ranges.end());
    // The two dark frames form two scenes, not one: a dark frame is cut from both neighbours, even
    // when the neighbour is dark as well.
    EXPECT_EQ(ranges, (std::vector<Range> {{0, 3}, {4, 4}, {5, 5}, {6, 8}, {9, 11}}));
    for (std::size_t k = 1; k < scenes.size(); ++k)
        EXPECT_GE(scenes[k - 1].pixarea, scenes[k].pixarea);
    EXPECT_EQ(scenes[0].first, 0u); // four frames cover the most
}

TEST(SceneFinder, AFlatFrameIsAWeakLinkNotAFailure)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 64;
    // Without noise or offset the dark frame has no variance, which leaves a normalised
    // correlation undefined. The finder has to report a weak link with fixed values there and
    // carry on.
    spec.noise = 0.0;
    spec.offsetMin = spec.offsetMax = 0.0; // a dark frame is then 0 everywhere
    const double sx = double(spec.fovx) / spec.width;
    spec.frames = qv::test::sceneTranslations(5, 2 * sx, 0);
    spec.frames[2].dark = true;
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("flat.mov")));
    Finder<short> f(truth.path);
    f.programSettings();
    f.FindScenes(nullptr);
    // The records hold the largest float as the error when none could be measured, so it fails any
    // sensible upper limit.
    const double noError = std::numeric_limits<float>::max();
    // Links 1 and 2 are the two that touch the dark frame 2; link k joins frames k and k + 1.
    for (std::size_t k : {1u, 2u}) {
        for (const auto* lp : {&f.m_LinkProps[k].first, &f.m_LinkProps[k].second}) {
            EXPECT_EQ(lp->nxcc, 0.0);
            EXPECT_EQ(lp->cc, 0.0);
            EXPECT_EQ(lp->mseosFsM, noError);
        }
        EXPECT_FALSE(f.IsLinkPairValid(f.m_LinkProps[k]));
    }
    auto ranges = sceneRanges<short>(f.GetSortedScenesVect());
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<Range> {{0, 1}, {2, 2}, {3, 4}}));
}

TEST(SceneFinder, AmongEqualAreasLongerScenesComeFirst)
{
    // A probe held still covers the same pixels in every frame, so each of its scenes, of one
    // frame or of many, has one frame's area.
    struct Case
    {
        const char* name;
        QVImagePixelType type;
        int width, height;
        double pitch, bundleRadius;
        bool darkFirst;
        std::vector<int> runs; // still runs, parted by one dark frame
    };
    const Case cases[] = {
        {"a dark first frame", QV_SHORT, 128, 112, 4.5, 62.0, true, {7}},
        {"many still runs", QV_SHORT, 128, 112, 4.5, 62.0, false, {3, 6, 2, 8, 4, 2, 5, 3, 7, 4}},
        {"raw frames, dark first", QV_USHORT, 144, 128, 6.0, 70.0, true, {2, 5, 3, 8, 4, 2, 6, 3, 7, 2}},
    };
    // Equal areas leave the order to the tie-breaks: longer scenes first, then the earlier first
    // frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::test::TempDir dir;
        qv::test::SceneMovieSpec spec;
        spec.pixType = c.type;
        spec.black = c.type == QV_USHORT ? 300 : 0;
        spec.width = c.width;
        spec.height = c.height;
        spec.pitch = c.pitch;
        spec.coreRadius = 0.35;
        spec.bundleRadius = c.bundleRadius; // cut by the frame's top and bottom
        spec.noise = 6.0;
        spec.signal = 1200.0;
        qv::test::SceneFrameMotion dark;
        dark.dark = true;
        std::vector<std::uint32_t> darkFrames;
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            // A dark frame goes before each run, but before the first one just when darkFirst is
            // set. Runs {3, 6} without it give frames 0 to 2 still, 3 dark, 4 to 9 still.
            if (i > 0 || c.darkFirst) {
                darkFrames.push_back(static_cast<std::uint32_t>(spec.frames.size()));
                spec.frames.push_back(dark);
            }
            // Appended frames keep the default position, so the probe does not move within or
            // between runs.
            spec.frames.resize(spec.frames.size() + std::size_t(c.runs[i]));
        }
        const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("still.zrv")));
        const auto check = [&](auto& f) {
            f.programSettings();
            f.FindScenes(nullptr);
            const auto& scenes = f.GetSortedScenesVect();
            ASSERT_GT(scenes.size(), 1u);
            std::vector<Range> ranges;
            for (const auto& sp : scenes)
                ranges.emplace_back(sp.first, sp.last);
            // Each dark frame has to stand alone as a scene; otherwise two runs could have merged
            // and the ranking check would say little.
            for (std::uint32_t k : darkFrames)
                EXPECT_NE(std::find(ranges.begin(), ranges.end(), Range(k, k)), ranges.end()) << "dark frame " << k;
            std::uint32_t longest = 0;
            for (const auto& sp : scenes) {
                // The order checks below mean something just when all areas are equal, so a
                // difference stops the check here.
                ASSERT_EQ(sp.pixarea, scenes[0].pixarea) << sp.first;
                longest = std::max(longest, sp.last - sp.first);
            }
            // The difference is one less than the number of frames, which does not matter for
            // comparing lengths.
            EXPECT_EQ(scenes[0].last - scenes[0].first, longest);
            for (std::size_t k = 1; k < scenes.size(); ++k) {
                SCOPED_TRACE(k);
                const std::uint32_t before = scenes[k - 1].last - scenes[k - 1].first;
                const std::uint32_t now = scenes[k].last - scenes[k].first;
                EXPECT_GE(before, now);
                if (before == now) {
                    // Scenes of equal length follow in movie order. The strict comparison also
                    // rules out the same scene being listed twice.
                    EXPECT_LT(scenes[k - 1].first, scenes[k].first);
                }
            }
        };
        withFinder(c.type, truth.path, check);
    }
}

// ---------------------------------------------------------------- scene geometry

// A finder on a tiny movie whose statistics and links the test sets itself.
struct SceneGeometry : public testing::Test
{
    // Declared before f, so it is destroyed after the finder whose movie lies in it.
    qv::test::TempDir dir;
    std::unique_ptr<Finder<short>> f;
    void SetUp() override
    {
        // The finder needs a movie to open, but its single 2 x 2 frame plays no part in the
        // results: setMovie replaces the sizes and records.
        qv::test::TestMovie movie(2, 2);
        movie.pixType(QV_SHORT).fibres({1, 1}).frame(std::vector<std::int16_t>(4, 1));
        f.reset(new Finder<short>(movie.write(dir.filePath(QStringLiteral("m.mov")))));
        // Without a mask whole frames count towards the area, so expected areas follow from width
        // times height.
        f->UseMaskOff();
    }
    // n frames of w x h, none low-signal; link k moves by shifts[k] both ways, errors that pass.
    void setMovie(unsigned n, unsigned w, unsigned h, const std::vector<int>& shifts)
    {
        // n must be at least 1, because n - 1 is unsigned and would wrap for 0, and shifts needs n
        // - 1 entries or more, as its length is not checked. Both record lists are assigned
        // afresh, so flags and broken links from an earlier call are gone.
        f->m_GlobalMovieProps.nbFrames = n;
        f->m_GlobalMovieProps.imWidth = w;
        f->m_GlobalMovieProps.imHeight = h;
        f->m_GlobalMovieProps.numPix = w * h;
        f->m_FramesProps.assign(n, {});
        for (unsigned k = 0; k < n; ++k)
            f->m_FramesProps[k].idx = k;
        f->m_LinkProps.assign(n - 1, {});
        for (unsigned k = 0; k + 1 < n; ++k) {
            auto& p = f->m_LinkProps[k];
            p.first.tx = shifts[k];
            p.second.tx = -shifts[k];
            // All three errors have to be set, since one that is too high is enough to cut the
            // link, as breakLink shows.
            for (auto* lp : {&p.first, &p.second})
                lp->mseosFsM = lp->uh_mseosFsM = lp->lh_mseosFsM = 0.1;
        }
    }
    // Spoils one error in the backward direction alone, which must cut the link between frames k
    // and k + 1. Call it after setMovie, which resets the links.
    void breakLink(unsigned k) { f->m_LinkProps[k].second.lh_mseosFsM = 5.0; }
};

TEST_F(SceneGeometry, BoxOfTwoFramesIsEvenSided)
{
    setMovie(2, 100, 100, {0});
    f->m_LinkProps[0].first.tx = 10;
    f->m_LinkProps[0].first.ty = -3;
    f->m_LinkProps[0].second.tx = -11;
    f->m_LinkProps[0].second.ty = 3;
    const auto sp = f->GetBasicSceneProperties(0, 1);
    // A position averages both directions: (10 + 11) / 2 = 10.5 horizontally, and -3 vertically,
    // where they agree.
    EXPECT_EQ(sp.cumtrans, (std::vector<std::pair<double, double>> {{0.0, 0.0}, {10.5, -3.0}}));
    // Horizontally the frames reach 110.5, which takes 111 pixels and becomes 112. Vertically they
    // run from -3 to 100, so 103 becomes 104 and the end is 101. The area is 112 * 104 = 11648.
    EXPECT_EQ(std::vector<int>(sp.bbox, sp.bbox + 4), (std::vector<int> {0, -3, 112, 101}));
    EXPECT_EQ(sp.bboxpixarea, 11648u);
    EXPECT_EQ(sp.pixarea, 0u);
}

TEST_F(SceneGeometry, OversizeScenesAreHalvedUntilTheyFit)
{
    struct Case
    {
        const char* name;
        unsigned frames, size, limit;
        std::vector<int> shifts;
        std::vector<unsigned> broken;
        std::vector<Range> scenes;
        bool zeroArea; // single frames larger than the limit
    };
    // Ten frames moving by 10 span 40 + 9 * 10 = 130, over 100, and each half spans 80. In the
    // second case frames 3 and 4 span 40 + 15 = 55, over 50, and end up single. Single frames
    // cannot be halved further, so the third case keeps them although 40 exceeds 30, with area 0.
    const Case cases[] = {
        {"ten frames in two", 10, 40, 100, std::vector<int>(9, 10), {}, {{0, 4}, {5, 9}}, false},
        {"a couple in singles", 5, 40, 50, {0, 0, 0, 15}, {2}, {{0, 2}, {3, 3}, {4, 4}}, false},
        {"frames larger than the limit", 3, 40, 30, {0, 0}, {}, {{0, 0}, {1, 1}, {2, 2}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setMovie(c.frames, c.size, c.size, c.shifts);
        for (unsigned k : c.broken)
            breakLink(k);
        // The limit has to be in place before ComputeScenes, which does the halving.
        f->SetMaxSceneWidthOrHeight(c.limit);
        f->ComputeScenes();
        auto ranges = sceneRanges<short>(f->GetSortedScenesVect());
        std::sort(ranges.begin(), ranges.end());
        EXPECT_EQ(ranges, c.scenes);
        for (const auto& sp : f->GetSortedScenesVect())
            EXPECT_EQ(sp.pixarea == 0, c.zeroArea) << sp.first;
    }
}

TEST_F(SceneGeometry, ScenesAreRankedByCoveredArea)
{
    // [0, 1] still (1600 pixels), [2, 4] moving 10 a frame (2400), [5, 6] moving 5 (1800).
    setMovie(7, 40, 40, {0, 0, 10, 10, 0, 5});
    // Shifts are indexed by link, so the broken links 1 and 4 are those between the three groups.
    // Their own shift of 0 shows that the cut comes from the error and not from the motion.
    breakLink(1);
    breakLink(4);
    f->ComputeScenes();
    const auto& scenes = f->GetSortedScenesVect();
    // Compared without sorting, because the ranking itself is under test and differs from movie
    // order.
    EXPECT_EQ(sceneRanges<short>(scenes), (std::vector<Range> {{2, 4}, {5, 6}, {0, 1}}));
    std::vector<unsigned> areas;
    for (const auto& sp : scenes)
        areas.push_back(sp.pixarea);
    EXPECT_EQ(areas, (std::vector<unsigned> {2400, 1800, 1600}));
}

TEST_F(SceneGeometry, LowSignalFramesCutTheirLinks)
{
    setMovie(6, 40, 40, std::vector<int>(5, 0));
    f->m_FramesProps[0].lowSignal = true;
    f->m_FramesProps[3].lowSignal = true;
    std::vector<bool> valid;
    f->CutLinksWithBadFrames(valid);
    // A link needs both of its frames: frame 0 takes away link 0, and frame 3 takes away links 2
    // and 3.
    EXPECT_EQ(valid, (std::vector<bool> {false, true, false, false, true}));
    // The vector is not handed on, so ComputeScenes has to arrive at the same cuts from the
    // finder's own records.
    f->ComputeScenes();
    auto ranges = sceneRanges<short>(f->GetSortedScenesVect());
    std::sort(ranges.begin(), ranges.end());
    EXPECT_EQ(ranges, (std::vector<Range> {{0, 0}, {1, 2}, {3, 3}, {4, 5}}));
}

TEST_F(SceneGeometry, InconsistentFrameRanges)
{
    setMovie(5, 40, 40, {1, 2, 3, 4});
    struct Case
    {
        unsigned first, last;
        bool ok;
    };
    // With five frames the last valid index is 4. Refused are a single frame, an end beyond the
    // movie and a reversed range; both functions must agree on each case.
    const Case cases[] = {{3, 3, false}, {0, 5, false}, {4, 2, false}, {0, 4, true}, {1, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        if (c.ok) {
            EXPECT_EQ(f->GetBasicSceneProperties(c.first, c.last).cumtrans.size(), c.last - c.first + 1);
            EXPECT_EQ(f->GetMovieSceneInfo(c.first, c.last).GetNumFrames(), c.last - c.first + 1);
            continue;
        }
        const auto want = finderError("Attempting to create an inconsistent frame.");
        qv::test::expectThrown([&] { f->GetBasicSceneProperties(c.first, c.last); }, want);
        qv::test::expectThrown([&] { f->GetMovieSceneInfo(c.first, c.last); }, want);
    }
}

// ---------------------------------------------------------------- search from stored scene information

TEST(SceneFinder, StoredSceneInformationGivesTheSameScenes)
{
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir, QV_SHORT, kSteps);
    Finder<short> first(truth.path);
    first.programSettings();
    first.FindScenes(nullptr);
    const qv::MovieSceneInfo info = first.GetMovieSceneInfo();
    ASSERT_EQ(info.GetNumFrames(), kSteps.size() + 1);

    Finder<short> again(truth.path);
    again.programSettings();
    std::vector<double> steps;
    {
        qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1.0);
        again.FindScenesFromInitSceneInfo(info, &reporter);
        EXPECT_DOUBLE_EQ(reporter.current(), 1.0);
    }
    ASSERT_EQ(again.m_LinkProps.size(), first.m_LinkProps.size());
    for (std::size_t k = 0; k < kSteps.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& was = first.m_LinkProps[k];
        const auto& now = again.m_LinkProps[k];
        // Stored information has one position per frame, so the two directions can no longer
        // differ and the backward link is the exact negation.
        EXPECT_EQ(now.second.tx, -now.first.tx);
        EXPECT_EQ(now.second.ty, -now.first.ty);
        // No correlation is run when the positions are given, so this score stays at 0.
        EXPECT_EQ(now.first.nxcc, 0.0);
        // Where the directions disagreed, the stored position is their mean: 10 and -11 give 10.5,
        // which rounds to another shift than the one registered. Just links with matching
        // directions can be expected to return unchanged, error included.
        if (was.second.tx == -was.first.tx && was.second.ty == -was.first.ty) {
            EXPECT_EQ(now.first.tx, was.first.tx);
            EXPECT_EQ(now.first.ty, was.first.ty);
            EXPECT_EQ(now.first.mseosFsM, was.first.mseosFsM);
        }
    }
    EXPECT_EQ(sceneRanges<short>(again.GetSortedScenesVect()), sceneRanges<short>(first.GetSortedScenesVect()));
}

TEST(SceneFinder, RefusesSceneInformationThatIsNotTheWholeMovieOrNotATranslation)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.width = spec.height = 64;
    spec.fovx = spec.fovy = 32.0f; // spacing 0.5
    spec.frames = qv::test::sceneTranslations(4, 0.5, 0);
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("s.mov")));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::pair<double, double>> positions = {{0, 0}, {1.25, -0.75}, {1.0, -0.75}, {0.5, 0.0}};

    struct Case
    {
        const char* name;
        unsigned first, last, skip;
        int frame;                         // whose parameters change, -1 none
        // A pointer to member lets the table name the parameter to spoil; a null pointer leaves
        // the parameters as they are.
        double qv::MosGlobalParam::*field; // the field changed
        double value;
        bool setParams;
    };
    const Case cases[] = {
        {"starts at 1", 1, 3, 0, -1, nullptr, 0, true},
        {"ends before the last frame", 0, 2, 0, -1, nullptr, 0, true},
        {"skips frames", 0, 3, 1, -1, nullptr, 0, true},
        {"no per-frame list", 0, 3, 0, -1, nullptr, 0, false},
        {"frame 0 rotated", 0, 3, 0, 0, &qv::MosGlobalParam::rot_angle, 0.1, true},
        {"a later frame with speed", 0, 3, 0, 2, &qv::MosGlobalParam::speed_y, 1e-3, true},
        {"a NaN angle", 0, 3, 0, 1, &qv::MosGlobalParam::rot_angle, nan, true},
        {"a NaN position", 0, 3, 0, 3, &qv::MosGlobalParam::trans_x, nan, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::MovieSceneInfo info(c.first, c.last, c.skip);
        if (c.setParams) {
            // The list is cut to the frames the record covers: the range 1 to 3 takes three of the
            // four positions.
            std::vector<std::pair<double, double>> p(positions.begin(), positions.begin() + info.GetNumFrames());
            info.SetGlobalTransOnlyParameters(p);
        }
        if (c.field) {
            std::vector<qv::MosGlobalParam> params = info.GetGlobalParameters();
            params[c.frame].*c.field = c.value;
            if (!std::isfinite(c.value)) {
                // The record refuses them itself: no finder is ever given one.
                qv::test::expectThrown<qv::CriticalException>(
                    [&] { info.SetGlobalParameters(params); },
                    qv::test::Thrown {QStringLiteral("BADMOVSCENE"), "non-finite global parameter", qv::IMPROCESS,
                                      "mosaicing.mosaicmaker"});
                continue;
            }
            info.SetGlobalParameters(params);
        }
        Finder<short> f(truth.path);
        f.programSettings();
        qv::test::expectThrown([&] { f.FindScenesFromInitSceneInfo(info, nullptr); },
                               finderError("Attempting to create an inconsistent SceneFinder."));
    }

    // The accepted form: positions in field-of-view units become pixels, halves going up.
    qv::MovieSceneInfo info(0, 3, 0);
    info.SetGlobalTransOnlyParameters(positions);
    Finder<short> f(truth.path);
    f.programSettings();
    f.BasicInitialization(info);
    // Differences are divided by the spacing of 0.5 and rounded, then negated for the backward
    // link. Link 0 moves by 1.25 / 0.5 = 2.5, giving 3, and -1.5, giving -1; its backward x is -3,
    // where rounding -2.5 by itself would give -2. Link 1 moves by -0.5, which becomes 0.
    const std::vector<std::vector<int>> want = {{3, -1, -3, 1}, {0, 0, 0, 0}, {-1, 2, 1, -2}};
    ASSERT_EQ(f.m_LinkProps.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        const auto& p = f.m_LinkProps[k];
        EXPECT_EQ((std::vector<int> {p.first.tx, p.first.ty, p.second.tx, p.second.ty}), want[k]) << k;
        EXPECT_EQ(p.first.from, k);
        EXPECT_EQ(p.second.from, k + 1);
    }
}

// ---------------------------------------------------------------- cancellation

TEST(SceneFinder, ThrowingCallbackCancelsBothSearches)
{
    qv::test::TempDir dir;
    const auto truth = panningMovie(dir, QV_SHORT, kSteps);
    Finder<short> f(truth.path);
    f.programSettings();
    // A complete search comes first, so the finder holds scenes and links that a cancelled search
    // could damage.
    f.FindScenes(nullptr);
    const auto scenes = sceneRanges<short>(f.GetSortedScenesVect());
    const qv::MovieSceneInfo info = f.GetMovieSceneInfo();

    // Frame statistics take 8 calls (6 frames and two thirds); the links then start. Sub-reporters
    // copy the callback, so the count lives outside it.
    int calls = 0;
    const auto cancelAt = [&calls](int call) {
        calls = 0;
        // The call number is captured by value, because the parameter is gone when the callback
        // runs. Equality makes it throw once and stay quiet on later calls.
        return [&calls, call](double) {
            if (++calls == call)
                throw std::runtime_error("cancelled");
        };
    };
    {
        // Call 12 falls after the 8 statistics calls, so some links are done and others are not.
        qv::ProgressReporter reporter(cancelAt(12), 1.0);
        EXPECT_THROW(f.FindScenes(&reporter), std::runtime_error);
    }
    EXPECT_EQ(sceneRanges<short>(f.GetSortedScenesVect()), scenes);
    ASSERT_EQ(f.m_LinkProps.size(), kSteps.size());
    EXPECT_NE(f.m_LinkProps[0].first.tx, 0);
    // The first search had stored -2 here, so 0 shows that the links are cleared at the start of a
    // search, while the scenes keep their previous value until a search completes.
    EXPECT_EQ(f.m_LinkProps.back().first.tx, 0); // not reached
    EXPECT_EQ(f.m_LinkProps.back().first.mseosFsM, 0.0);
    {
        qv::ProgressReporter reporter(cancelAt(3), 1.0);
        EXPECT_THROW(f.FindScenesFromInitSceneInfo(info, &reporter), std::runtime_error);
    }
    EXPECT_EQ(sceneRanges<short>(f.GetSortedScenesVect()), scenes);
}

} // namespace sft
} // namespace
