/*
 * Exercises SceneFinderBase, which measures the frames of a movie, judges the links between them
 * and merges placed frames into a mosaic. Movies are written to a temporary directory and opened
 * through Probe. The order of calls matters: the constructor checks the pixel type,
 * ComputeGlobalMovieProperties fills m_GlobalMovieProps with frame size, spacing, mask and fibres,
 * and the statistics, link and scene methods then work from that struct. Several tests write the
 * struct by hand instead, to get a frame size, mask or spacing that no movie has to supply.
 */
#include <libtilemerge/zrvscenefinderbase.h>

#include <expectthrown.h>
#include <scenemovie.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/baseexception.h>
#include <libimagecore/itkimagereader.h>
#include <libsettings/configmgr.h>
#include <libutilkit/progressreporter.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
namespace sfb {

using qv::test::TestMovie;

// Marks an error with no pixels to compute it from, such as a half of the overlap that the mask
// hides completely. The tests compare it with ==, so it has to equal the stored value to the last
// bit.
constexpr double kNoError = 3.4028234663852886e+38;

// Opens the protected state to the tests.
template <class T>
class Probe : public qv::SceneFinderBase<T>
{
public:
    using Base = qv::SceneFinderBase<T>;
    using Base::Base;
    using Base::m_FramesProps;
    using Base::m_GlobalMovieProps;
    using typename Base::ImageType;
    using typename Base::LinkProps;
    using typename Base::SceneProps;
};

// Builds the expected exception for expectThrown. Process type and logger name are the same for
// the errors described here, so the callers differ in code and message alone.
qv::test::Thrown findError(const char* code, const char* message)
{
    return qv::test::Thrown {QString::fromLatin1(code), message, qv::IMPROCESS, "mosaicing.scenefinderbase"};
}

// A movie of w x h frames of the given values (row by row), fibres at the given (x, y).
template <class T>
QString smallMovie(const qv::test::TempDir& dir, const char* name, int w, int h,
                   const std::vector<std::vector<T>>& frames, const std::vector<float>& fibres)
{
    TestMovie movie(w, h);
    // The signedness of T picks the pixel type, so T has to be a 16-bit integer. Fibres are a flat
    // list of x, y pairs: {1, 1, 2, 2} is two fibres.
    movie.pixType(std::is_signed<T>::value ? QV_SHORT : QV_USHORT).fibres(fibres);
    for (const auto& f : frames)
        movie.frame(f);
    return movie.write(dir.filePath(QString::fromLatin1(name)));
}

// Gives a fibre on each pixel in row order, as x, y pairs: everyPixel(4, 1) is 0,0, 1,0, 2,0, 3,0.
// With it, the fibre values of a frame are simply its pixel values.
std::vector<float> everyPixel(int w, int h)
{
    std::vector<float> xy;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            xy.push_back(float(x));
            xy.push_back(float(y));
        }
    return xy;
}

template <class T>
typename qv::SceneFinderBase<T>::ImageType::Pointer image(int w, int h, const std::function<double(int, int)>& value)
{
    auto im = qv::SceneFinderBase<T>::ImageType::New();
    im->SetRegions({{0, 0}, {static_cast<itk::SizeValueType>(w), static_cast<itk::SizeValueType>(h)}});
    im->Allocate();
    // The cast to T cuts off the fraction. For positive values, adding a whole number before the
    // cast therefore shifts each pixel by exactly that number, which the link tests rely on for
    // their expected errors.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            im->GetBufferPointer()[y * w + x] = static_cast<T>(value(x, y));
    return im;
}

// Median without averaging: for an even count it takes the upper of the two middle values, so {9,
// 11, 14, 16} gives index 4 / 2 = 2, which is 14. The list must not be empty. It is passed by
// value because sorting would otherwise reorder the caller's data.
double upperMedian(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// ---------------------------------------------------------------- construction

TEST(SceneFinderBase, RefusesTheOtherPixelTypeBothWays)
{
    qv::test::TempDir dir;
    const std::vector<float> fibres = {1, 1};
    const QString shorts = smallMovie<std::int16_t>(dir, "s.mov", 2, 2, {{1, 2, 3, 4}}, fibres);
    const QString ushorts = smallMovie<std::uint16_t>(dir, "u.mov", 2, 2, {{1, 2, 3, 4}}, fibres);
    const auto want = findError("SCENEFIND", "Template pixtype inconsistent with readerpixtype.");
    // The check sits in the constructor, so a finder with the wrong pixel type never comes into
    // being. The matching pairs further down show that the two movies themselves are readable.
    qv::test::expectThrown([&] { Probe<unsigned short> f(shorts); }, want);
    qv::test::expectThrown([&] { Probe<short> f(ushorts); }, want);
    EXPECT_NO_THROW(Probe<short> f(shorts));
    EXPECT_NO_THROW(Probe<unsigned short> f(ushorts));
}

TEST(SceneFinderBase, BackgroundValueIsTheMaskLevelForDisplayFramesOnly)
{
    qv::test::TempDir dir;
    const std::vector<float> fibres = {1, 1};
    const QString shorts = smallMovie<std::int16_t>(dir, "s.mov", 2, 2, {{1, 2, 3, 4}}, fibres);
    const QString ushorts = smallMovie<std::uint16_t>(dir, "u.mov", 2, 2, {{1, 2, 3, 4}}, fibres);
    // The configuration is one instance shared by the whole process, so the old level is put back
    // at the end. The checks in between are EXPECT, not ASSERT, because an ASSERT that fails would
    // return before the restore.
    const int saved = qv::ConfigMgr::instance()->ips._value_mask_level;
    // A negative level cannot be mistaken for the 0 that unsigned movies report as their
    // background.
    qv::ConfigMgr::instance()->ips._value_mask_level = -7;
    EXPECT_EQ(Probe<short>(shorts).GetBackgroundValue(), -7);
    EXPECT_EQ(Probe<unsigned short>(ushorts).GetBackgroundValue(), 0);
    qv::ConfigMgr::instance()->ips._value_mask_level = saved;
}

TEST(SceneFinderBase, SpacingNeedsBothFieldOfViewAttributes)
{
    struct Case
    {
        const char* name;
        bool fovx, fovy;
        double sx, sy;
    };
    // Spacing is field of view divided by frame size: 10 / 4 = 2.5 and 3 / 4 = 0.75. With one
    // attribute missing, both axes fall back to 1, so the axes never mix field-of-view units with
    // pixels.
    const Case cases[] = {{"both", true, true, 2.5, 0.75},
                          {"no fovy", true, false, 1.0, 1.0},
                          {"no fovx", false, true, 1.0, 1.0},
                          {"none", false, false, 1.0, 1.0}};
    qv::test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie movie(4, 4);
        movie.pixType(QV_SHORT).fibres({1, 1, 2, 2}).frame(std::vector<std::int16_t>(16, 5));
        if (c.fovx)
            movie.attr("fovx", 10.0f);
        if (c.fovy)
            movie.attr("fovy", 3.0f);
        Probe<short> f(movie.write(dir.filePath(QString::fromLatin1(c.name))));
        f.UseMaskOff();
        f.ComputeGlobalMovieProperties();
        EXPECT_DOUBLE_EQ(f.m_GlobalMovieProps.spacing_x, c.sx);
        EXPECT_DOUBLE_EQ(f.m_GlobalMovieProps.spacing_y, c.sy);
        EXPECT_EQ(f.m_GlobalMovieProps.numPix, 16u);
    }
}

// Compares two finders on the same movie, one without and one with the mask, which is in use
// unless UseMaskOff is called. The unmasked fibre list serves as the reference for which fibres
// the mask should keep.
TEST(SceneFinderBase, MaskRemovesTheFibresOutsideIt)
{
    qv::test::TempDir dir;
    qv::test::SceneMovieSpec spec;
    spec.frames = qv::test::sceneTranslations(1, 0, 0);
    const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));

    Probe<short> plain(truth.path);
    plain.UseMaskOff();
    plain.ComputeGlobalMovieProperties();
    EXPECT_FALSE(plain.m_GlobalMovieProps.maskImage);
    // The centres are stored as x, y pairs, hence the division by two.
    EXPECT_EQ(plain.m_GlobalMovieProps.nbFibers, truth.centres.size() / 2);

    Probe<short> masked(truth.path);
    masked.ComputeGlobalMovieProperties();
    const auto& mp = masked.m_GlobalMovieProps;
    // ASSERT, since the mask buffer is dereferenced right after.
    ASSERT_TRUE(mp.maskImage);
    const char* mask = mp.maskImage->GetBufferPointer();
    std::size_t inside = 0;
    // Counts the reference fibres that lie on a nonzero mask pixel. The masked finder has to keep
    // exactly as many.
    for (std::uint32_t o : plain.m_GlobalMovieProps.fibOffsets)
        inside += mask[o] != 0;
    EXPECT_EQ(mp.nbFibers, inside);
    EXPECT_LT(mp.nbFibers, plain.m_GlobalMovieProps.nbFibers); // the erosion takes the rim
    EXPECT_GT(mp.nbFibers, 0u);
    ASSERT_EQ(mp.fibOffsets.size(), mp.nbFibers);
    ASSERT_EQ(mp.fibIndexes.size(), 2 * mp.nbFibers);
    for (std::size_t k = 0; k < mp.nbFibers; ++k) {
        // The two fibre lists run in parallel: fibIndexes holds x, y pairs and fibOffsets the same
        // position as x + y * imWidth. Code that drops a fibre has to drop it from both lists, or
        // the entries no longer match.
        EXPECT_EQ(mp.fibOffsets[k], mp.fibIndexes[2 * k] + mp.fibIndexes[2 * k + 1] * mp.imWidth);
        EXPECT_NE(mask[mp.fibOffsets[k]], 0);
    }
}

TEST(SceneFinderBase, MovieFailuresAreLoggedThenThrown)
{
    qv::test::TempDir dir;
    struct Case
    {
        const char* name;
        QString path;
        double erosion;
        const char* message;
    };
    // Each movie lacks one thing and has the other, so the message tells which check has failed.
    TestMovie noFrames(4, 4);
    noFrames.pixType(QV_SHORT).fibres({1, 1});
    TestMovie noFibres(4, 4);
    noFibres.pixType(QV_SHORT).frame(std::vector<std::int16_t>(16, 1));
    qv::test::SceneMovieSpec spec;
    spec.frames = qv::test::sceneTranslations(1, 0, 0);
    const QString scene = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov"))).path;
    // In the last case the movie does have fibres, but an erosion radius of 1000 leaves no mask to
    // hold them. The result is the same error as for a movie without fibres, so the fibre count
    // has to be tested after masking.
    const Case cases[] = {
        {"no frames", noFrames.write(dir.filePath(QStringLiteral("a.mov"))), 2.5, "No input frames."},
        {"no fibres", noFibres.write(dir.filePath(QStringLiteral("b.mov"))), 2.5, "No input fibers."},
        {"mask leaves no fibre", scene, 1000.0, "No input fibers."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe<short> f(c.path);
        f.SetMaskingErosionRadius(c.erosion);
        qv::test::expectThrown<qv::IOFileException>([&] { f.ComputeGlobalMovieProperties(); },
                                                    findError("SCENEFINDIO", c.message));
    }
}

// ---------------------------------------------------------------- frame statistics

// Four fibres per frame (even: the upper median), no mask; fibre values given per frame.
struct StatsMovie
{
    qv::test::TempDir dir;
    QString path;
    explicit StatsMovie(const std::vector<std::vector<std::int16_t>>& frames)
    {
        // One row of four pixels with a fibre on each, so the four numbers given for a frame are
        // its complete fibre sample. The directory is a member because the movie must exist as
        // long as the finder reads it.
        path = smallMovie<std::int16_t>(dir, "stats.mov", 4, 1, frames, everyPixel(4, 1));
    }
};

TEST(SceneFinderBase, FrameStatisticsMatchADirectComputation)
{
    // Medians 14, 12, 13, 11, 2 (dark), 12 and MADs 3, 3, 3, 3, 1, 0: frame 5 keeps its level but
    // loses its contrast.
    const std::vector<std::vector<std::int16_t>> frames = {{9, 11, 14, 16}, {9, 12, 12, 15}, {10, 13, 13, 16},
                                                           {8, 11, 11, 14}, {1, 2, 2, 3},    {12, 12, 12, 12}};
    StatsMovie movie(frames);
    Probe<short> f(movie.path);
    f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    f.ComputeFramesProperties(0, 6, nullptr);
    ASSERT_EQ(f.m_FramesProps.size(), 6u);

    // Recomputes the statistics independently of the finder. The MAD is the upper median of the
    // distances to the median: for {9, 11, 14, 16} these are 5, 3, 0, 2, sorted 0, 2, 3, 5, which
    // gives 3.
    std::vector<double> medians, mads;
    for (const auto& fr : frames) {
        std::vector<double> v(fr.begin(), fr.end());
        const double med = upperMedian(v);
        std::vector<double> dev;
        for (double x : v)
            dev.push_back(std::fabs(x - med));
        medians.push_back(med);
        mads.push_back(upperMedian(dev));
    }
    // Lower limit for a per-frame value: the median minus four times the spread of the values at
    // or below it. Medians 14, 12, 13, 11, 2, 12 have median 12, and the distances 0, 1, 10, 0
    // have upper median 1, so the limit is 12 - 4 = 8. The upper side is left out, so very bright
    // frames do not widen the limit.
    const auto threshold = [](const std::vector<double>& v) {
        const double m = upperMedian(v);
        std::vector<double> low;
        for (double x : v)
            if (x <= m)
                low.push_back(m - x);
        return m - 4.0 * upperMedian(low);
    };
    // For the MADs 3, 3, 3, 3, 1, 0 the spread is 0 and the limit is 3 itself. Frames 4 and 5 fall
    // below it, while the frames at exactly 3 pass.
    const double tMedian = threshold(medians), tMad = threshold(mads);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE(k);
        const auto& fp = f.m_FramesProps[k];
        double sum = 0;
        for (auto v : frames[k])
            sum += v;
        EXPECT_EQ(fp.idx, k);
        EXPECT_DOUBLE_EQ(fp.mean, sum / 4.0);
        EXPECT_DOUBLE_EQ(fp.median, medians[k]);
        EXPECT_DOUBLE_EQ(fp.mad, mads[k]);
        // One failed limit is enough. Frame 5 has a median of 12, well above 8, and is flagged for
        // its MAD of 0 alone. The comparison is strict, so a value on the limit is not low.
        EXPECT_EQ(fp.lowSignal, medians[k] < tMedian || mads[k] < tMad);
    }
    EXPECT_DOUBLE_EQ(f.m_FramesProps[0].median, 14.0); // upper of 11 and 14
    EXPECT_TRUE(f.m_FramesProps[4].lowSignal);         // dark frame
    EXPECT_TRUE(f.m_FramesProps[5].lowSignal);         // flat frame: no contrast
    EXPECT_FALSE(f.m_FramesProps[0].lowSignal);
}

// With equal frames the spread is 0 and the limit coincides with the value, so a comparison with
// <= would flag every frame here. The single frame and the empty range check that the statistics
// also cope with one value and with none.
TEST(SceneFinderBase, EqualFramesOneFrameAndEmptyRangesFlagNothing)
{
    StatsMovie movie({{5, 7, 9, 30}, {5, 7, 9, 30}, {5, 7, 9, 30}});
    Probe<short> f(movie.path);
    f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    struct Case
    {
        unsigned first, end;
        std::size_t frames;
    };
    // Ranges are half open: {1, 2} is frame 1 alone and {2, 2} is empty. The same finder serves
    // all three, so each call has to replace m_FramesProps and not append to it.
    for (const Case& c : {Case {0, 3, 3}, Case {1, 2, 1}, Case {2, 2, 0}}) {
        std::vector<double> steps;
        qv::ProgressReporter reporter([&steps](double v) { steps.push_back(v); }, 1000.0);
        f.ComputeFramesProperties(c.first, c.end, &reporter);
        ASSERT_EQ(f.m_FramesProps.size(), c.frames);
        for (const auto& fp : f.m_FramesProps)
            EXPECT_FALSE(fp.lowSignal);
        // An empty range gets the two closing steps only.
        EXPECT_NEAR(reporter.current(), c.frames == 0 ? 0.2 : 1.0, 1e-6);
    }
}

TEST(SceneFinderBase, UnreadableFrameFailsTheStatistics)
{
    StatsMovie movie({{5, 7, 9, 30}});
    Probe<short> f(movie.path);
    f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    // The movie has frame 0 only, so the range 0 to 2 gets through one frame and fails on the
    // second. The message counts frames from 0.
    qv::test::expectThrown<qv::IOFileException>([&] { f.ComputeFramesProperties(0, 2, nullptr); },
                                                findError("SCENEFINDIO", "Could not read frame 1."));
}

TEST(SceneFinderBase, ThrowingProgressCallbackStopsTheStatistics)
{
    StatsMovie movie({{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
    Probe<short> f(movie.path);
    f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    // The callback throws on its second call, as a user cancelling would. The exception must reach
    // the caller unchanged.
    int calls = 0;
    qv::ProgressReporter reporter(
        [&calls](double) {
            if (++calls == 2)
                throw std::runtime_error("cancelled");
        },
        100.0);
    EXPECT_THROW(f.ComputeFramesProperties(0, 4, &reporter), std::runtime_error);
    // The entries of the two frames handled so far stay behind. After an exception the list is
    // therefore shorter than the range and is no complete result.
    EXPECT_EQ(f.m_FramesProps.size(), 2u);
}

// ---------------------------------------------------------------- link pair test

TEST(SceneFinderBase, LinkPairValidity)
{
    qv::test::TempDir dir;
    TestMovie movie(100, 100);
    movie.pixType(QV_SHORT).fibres({50, 50}).frame(std::vector<std::int16_t>(100 * 100, 3));
    Probe<short> f(movie.write(dir.filePath(QStringLiteral("m.mov"))));
    f.UseMaskOff();
    f.ComputeGlobalMovieProperties();
    struct Case
    {
        int ax, ay, bx, by;
        double error;
        bool valid;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The two translations of a pair should cancel. In this 100 x 100 movie a remainder of 9
    // pixels is accepted and one of 5 + 6 = 11 is not. A shift of 45 pixels passes, whereas 50 and
    // 60 are refused even though the pair cancels exactly. The error has to be below 0.7, with 0.7
    // itself refused. NaN must fail too, so the condition has to be of the form "error < limit":
    // the test "error >= limit" is false for NaN and would let it through.
    const Case cases[] = {
        {5, 0, -5, 0, 0.1, true},   {5, 0, 6, 0, 0.1, false},    {60, 0, -60, 0, 0.1, false}, {9, 0, 0, 0, 0.1, true},
        {5, 0, -5, 0, 0.69, true},  {5, 0, -5, 0, 0.7, false},   {5, 0, -5, 0, nan, false},   {5, 0, -5, 0, inf, false},
        {0, 45, 0, -45, 0.1, true}, {0, 50, 0, -50, 0.1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay << " / " << c.bx << "," << c.by << " e " << c.error);
        typename Probe<short>::LinkProps a, b;
        a.tx = c.ax;
        a.ty = c.ay;
        b.tx = c.bx;
        b.ty = c.by;
        // Both links carry three errors, for the whole overlap and its upper and lower half.
        // Placing the tested error in the last one of the second link catches a check that looks
        // at the first link or the whole overlap alone.
        a.mseosFsM = a.uh_mseosFsM = a.lh_mseosFsM = b.mseosFsM = b.uh_mseosFsM = b.lh_mseosFsM = 0.1;
        // The error under test sits in one of the six fields, the others pass.
        b.lh_mseosFsM = c.error;
        EXPECT_EQ(f.IsLinkPairValid({a, b}), c.valid);
    }
}

// ---------------------------------------------------------------- on a synthetic scene movie

TEST(SceneFinderBase, SceneMovieStatisticsAndLinksAtTheProgramSettings)
{
    for (QVImagePixelType type : {QV_SHORT, QV_USHORT}) {
        SCOPED_TRACE(int(type));
        qv::test::TempDir dir;
        qv::test::SceneMovieSpec spec;
        spec.pixType = type;
        spec.black = type == QV_USHORT ? 200 : 0;
        // Steps of 5 and -3 pixels; frame 3 is dark.
        const double sx = double(spec.fovx) / spec.width, sy = double(spec.fovy) / spec.height;
        spec.frames = qv::test::sceneTranslations(6, 5 * sx, -3 * sy);
        spec.frames[3].dark = true;
        const auto truth = qv::test::writeSceneMovie(spec, dir.filePath(QStringLiteral("scene.mov")));

        // The pixel type is a template argument but the loop variable is a run-time value, so the
        // tag's type carries it into the body. ASSERT needs a function returning void, which this
        // lambda is. A failed ASSERT leaves the lambda, and the loop goes on to the other type.
        const auto run = [&](auto tag) {
            using T = decltype(tag);
            Probe<T> f(truth.path);
            f.ComputeGlobalMovieProperties();
            f.ComputeFramesProperties(0, 6, nullptr);
            ASSERT_EQ(f.m_FramesProps.size(), 6u);
            for (const auto& fp : f.m_FramesProps)
                EXPECT_EQ(fp.lowSignal, fp.idx == 3) << fp.idx;

            typename Probe<T>::ImageType::Pointer a, b;
            qv::ItkImageReader<T, double> reader(truth.path);
            // Frames 1 and 2 are neighbours and both lit, so their true shift is the single step
            // of 5 and -3 pixels. Frame 3, the dark one, would give no usable link.
            ASSERT_TRUE(reader.getITKFrame(a, 1, reader.RasterCoordinatesUnitSpacing));
            ASSERT_TRUE(reader.getITKFrame(b, 2, reader.RasterCoordinatesUnitSpacing));
            typename Probe<T>::LinkProps there, back, wrong;
            there.tx = 5;
            there.ty = -3;
            back.tx = -5;
            back.ty = 3;
            wrong.tx = 2;
            wrong.ty = 1;
            // The reverse link swaps the images and negates the translation. Both directions are
            // needed because IsLinkPairValid judges them together.
            f.ComputeLinkInfoFromReg(a, b, there);
            f.ComputeLinkInfoFromReg(b, a, back);
            f.ComputeLinkInfoFromReg(a, b, wrong);
            EXPECT_LT(there.mseosFsM, 0.2);
            EXPECT_TRUE(f.IsLinkPairValid({there, back}));
            EXPECT_GT(wrong.mseosFsM, 0.7);
            // The translations 2,1 and -5,3 add up to -3,4, a remainder smaller than the 9 pixels
            // accepted in LinkPairValidity. The pair is thus refused for its error and not for its
            // translations.
            EXPECT_FALSE(f.IsLinkPairValid({wrong, back}));
        };
        if (type == QV_SHORT)
            run(short());
        else
            run((unsigned short)0);
    }
}

// ---------------------------------------------------------------- link metrics

// Movie statistics of a w x h frame, without reading a movie.
template <class T>
void setFrameSize(Probe<T>& f, unsigned w, unsigned h)
{
    // The link metrics take the frame size from these properties, so images passed to them
    // afterwards must be w x h. The movie behind the finder is not consulted and may have another
    // size.
    f.m_GlobalMovieProps.imWidth = w;
    f.m_GlobalMovieProps.imHeight = h;
    f.m_GlobalMovieProps.numPix = w * h;
}

// Provides a finder whose movie is a mere 2 x 2 pixels, needed because the constructor opens a
// movie and checks its type. The global properties are not computed: each test sets the frame size
// and, if needed, a mask. Since f is declared after dir, it is destroyed first, while the
// directory still exists.
struct SceneFinderLinks : public testing::Test
{
    qv::test::TempDir dir;
    std::unique_ptr<Probe<short>> f;
    void SetUp() override
    {
        TestMovie movie(2, 2);
        movie.pixType(QV_SHORT).fibres({1, 1}).frame(std::vector<std::int16_t>(4, 1));
        f.reset(new Probe<short>(movie.write(dir.filePath(QStringLiteral("m.mov")))));
        f->UseMaskOff();
    }
    static double texture(int x, int y)
    {
        // Varies along both axes, so a wrong shift in x or y shows up as an error. The values stay
        // between 52 and 148, hence positive, which keeps whole-number offsets exact after the
        // cast in image().
        return 100.0 + 37.0 * std::sin(0.7 * x + 0.3 * y) + 11.0 * std::cos(1.3 * y);
    }
};

TEST_F(SceneFinderLinks, IdentityAndConstantOffset)
{
    setFrameSize(*f, 12, 10);
    auto a = image<short>(12, 10, texture);
    auto b = image<short>(12, 10, [](int x, int y) { return texture(x, y) + 5; });
    Probe<short>::LinkProps lp;
    // These two are set by hand to show that ComputeLinkInfoFromReg leaves them alone while it
    // overwrites the errors.
    lp.cc = 0.25;
    lp.nxcc = 0.5;
    f->ComputeLinkInfoFromReg(a, a, lp);
    for (double v : {lp.mse, lp.mseosFsM, lp.uh_mse, lp.uh_mseosFsM, lp.lh_mse, lp.lh_mseosFsM})
        EXPECT_EQ(v, 0.0);
    f->ComputeLinkInfoFromReg(a, b, lp);
    for (double v : {lp.mse, lp.uh_mse, lp.lh_mse})
        EXPECT_NEAR(v, 25.0, 1e-9);
    // Normalised by the spread of the whole overlap (equal for both frames).
    double sum = 0, sq = 0;
    for (int k = 0; k < 120; ++k)
        sum += a->GetBufferPointer()[k];
    for (int k = 0; k < 120; ++k)
        sq += std::pow(a->GetBufferPointer()[k] - sum / 120, 2);
    // A constant offset does not change the variance, so both frames have the same one. It is the
    // population variance, divided by 120 and not by 119, and is taken from the stored, truncated
    // pixels.
    EXPECT_NEAR(lp.mseosFsM, 25.0 / (sq / 120), 1e-9);
    EXPECT_EQ(lp.cc, 0.25);
    EXPECT_EQ(lp.nxcc, 0.5);
}

TEST_F(SceneFinderLinks, TranslatedCopyAndOddOverlapSplit)
{
    // to = from shifted by (tx, ty) = (2, 2): overlap 8 x 7 splits into 3 upper and 4 lower rows.
    setFrameSize(*f, 10, 9);
    auto from = image<short>(10, 9, texture);
    // Over the overlap, rows 0..2 differ by 3 and rows 3..6 by 6.
    auto to = image<short>(10, 9, [](int x, int y) { return texture(x + 2, y + 2) + (y < 3 ? 3 : 6); });
    Probe<short>::LinkProps lp;
    lp.tx = 2;
    lp.ty = 2;
    f->ComputeLinkInfoFromReg(from, to, lp);
    EXPECT_NEAR(lp.uh_mse, 9.0, 1e-9);
    EXPECT_NEAR(lp.lh_mse, 36.0, 1e-9);
    // The total weights the halves by their pixels: (3 * 9 + 4 * 36) / 7 = 171 / 7, about 24.4,
    // where the plain mean of both halves would be 22.5. If the odd row went to the upper half,
    // uh_mse would be (3 * 9 + 36) / 4 = 15.75.
    EXPECT_NEAR(lp.mse, (3 * 9.0 + 4 * 36.0) / 7, 1e-9);
}

TEST_F(SceneFinderLinks, MaskedUpperHalfHasNoError)
{
    setFrameSize(*f, 8, 8);
    auto mask = Probe<short>::MaskImageType::New();
    mask->SetRegions({{0, 0}, {8, 8}});
    mask->Allocate();
    // Offsets below 32 are rows 0 to 3, exactly the upper half of the 8 x 8 frame when there is no
    // translation.
    for (int k = 0; k < 64; ++k)
        mask->GetBufferPointer()[k] = k < 32 ? 0 : 1;
    f->m_GlobalMovieProps.maskImage = mask.GetPointer();
    f->UseMaskOn();
    auto a = image<short>(8, 8, texture);
    auto b = image<short>(8, 8, [](int x, int y) { return texture(x, y) + 2; });
    Probe<short>::LinkProps lp;
    f->ComputeLinkInfoFromReg(a, b, lp);
    EXPECT_EQ(lp.uh_mse, kNoError);
    EXPECT_EQ(lp.uh_mseosFsM, kNoError);
    EXPECT_NEAR(lp.lh_mse, 4.0, 1e-9);
    // The hidden half must be left out of the total. If its marker value were averaged in, the
    // total would be huge instead of 4.
    EXPECT_NEAR(lp.mse, 4.0, 1e-9);
    EXPECT_DOUBLE_EQ(lp.mseosFsM, lp.lh_mseosFsM);
}

TEST_F(SceneFinderLinks, OverlapOfTwoPixelsIsTheLeast)
{
    setFrameSize(*f, 6, 5);
    auto a = image<short>(6, 5, texture);
    struct Case
    {
        int tx, ty;
        bool evaluated;
    };
    // In a 6 x 5 frame a shift of 4 leaves 2 columns and a shift of 5 leaves one. In y, 3 leaves 2
    // rows and -4 leaves one. An overlap one pixel wide or high is not evaluated, whatever its
    // sign or length.
    for (const Case& c : {Case {4, 0, true}, Case {-4, 0, true}, Case {5, 0, false}, Case {-5, 0, false},
                          Case {0, 3, true}, Case {0, -4, false}}) {
        SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty);
        Probe<short>::LinkProps lp;
        lp.tx = c.tx;
        lp.ty = c.ty;
        // The capture encloses this one call, so the text can be compared exactly: empty for an
        // evaluated shift, one line for a refused one.
        testing::internal::CaptureStdout();
        f->ComputeLinkInfoFromReg(a, a, lp);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lp.mse == kNoError, !c.evaluated);
        EXPECT_EQ(lp.lh_mseosFsM == kNoError, !c.evaluated);
        EXPECT_EQ(out, c.evaluated ? "" : "Trying to evaluate a non overlaping translation!\n");
    }
}

// Covers the two ways of preparing a frame, at half size and at full size. The caller allocates
// the output in both.
TEST_F(SceneFinderLinks, NormalizeAndDownsample)
{
    setFrameSize(*f, 5, 3);
    auto in = image<short>(5, 3, [](int x, int y) { return x + 10 * y; });
    auto out = Probe<short>::FloatImageType::New();
    // Halving 5 x 3 gives 2 x 1: the odd last column and row have no partner and are dropped.
    out->SetRegions({{0, 0}, {2, 1}});
    out->Allocate();
    f->MaskNormalizeAndDownsample(1.5, in, out);
    // Block sums 0+1+10+11 = 22 and 2+3+12+13 = 30, minus 4 x 1.5.
    EXPECT_FLOAT_EQ(out->GetBufferPointer()[0], 16.0f);
    EXPECT_FLOAT_EQ(out->GetBufferPointer()[1], 24.0f);

    auto mask = Probe<short>::MaskImageType::New();
    mask->SetRegions({{0, 0}, {5, 3}});
    mask->Allocate();
    mask->FillBuffer(1);
    // One masked pixel clears its entire 2 x 2 block, so the second block becomes 0 and not the
    // sum of the three remaining pixels. The first block keeps its 16.
    mask->GetBufferPointer()[5 + 3] = 0; // (3, 1): in the second block
    f->m_GlobalMovieProps.maskImage = mask.GetPointer();
    f->UseMaskOn();
    f->MaskNormalizeAndDownsample(1.5, in, out);
    EXPECT_FLOAT_EQ(out->GetBufferPointer()[0], 16.0f);
    EXPECT_FLOAT_EQ(out->GetBufferPointer()[1], 0.0f);

    auto full = Probe<short>::FloatImageType::New();
    full->SetRegions({{0, 0}, {5, 3}});
    full->Allocate();
    f->MaskAndNormalize(1.5, in, full);
    // At full size the offset is subtracted once per pixel: 0 - 1.5 at the origin and 24 - 1.5 =
    // 22.5 at (4, 2). Offset 8 is the masked pixel (3, 1), which becomes 0 without the
    // subtraction.
    EXPECT_FLOAT_EQ(full->GetBufferPointer()[0], -1.5f);
    EXPECT_FLOAT_EQ(full->GetBufferPointer()[8], 0.0f);
    EXPECT_FLOAT_EQ(full->GetBufferPointer()[14], 22.5f);
}

// ---------------------------------------------------------------- scene extent and preview

struct SceneFinderScenes : public testing::Test
{
    qv::test::TempDir dir;
    // A 4 x 3 movie of frames with constant values, one fibre per pixel.
    template <class T>
    std::unique_ptr<Probe<T>> finder(const std::vector<T>& values, bool useMask)
    {
        std::vector<std::vector<T>> frames;
        for (T v : values)
            frames.push_back(std::vector<T>(12, v));
        // The file name is fixed, so two finders made in one test share a path. Take the pixels
        // needed from the first before making the second.
        auto f = std::make_unique<Probe<T>>(smallMovie<T>(dir, "scene.mov", 4, 3, frames, everyPixel(4, 3)));
        // The properties are computed without a mask, so all 12 pixels count as fibres. The
        // hand-made mask is installed afterwards, since computing the properties is also what
        // determines the mask.
        f->UseMaskOff();
        f->ComputeGlobalMovieProperties();
        if (useMask) {
            // Mask of the left half of the frame.
            auto mask = Probe<T>::MaskImageType::New();
            mask->SetRegions({{0, 0}, {4, 3}});
            mask->Allocate();
            for (int k = 0; k < 12; ++k)
                mask->GetBufferPointer()[k] = (k % 4) < 2 ? 1 : 0;
            f->m_GlobalMovieProps.maskImage = mask.GetPointer();
            f->UseMaskOn();
        }
        return f;
    }
    // Describes a scene of consecutive frames, one cumulative translation each, so last is
    // inclusive. The box is left, top, right, bottom with right and bottom exclusive: a single 4 x
    // 3 frame has {0, 0, 4, 3}. The list must not be empty, because last would then lie before
    // first, or wrap around for first = 0.
    template <class T>
    static typename Probe<T>::SceneProps scene(unsigned first, std::vector<std::pair<double, double>> cumtrans,
                                               std::array<int, 4> bbox)
    {
        typename Probe<T>::SceneProps sp;
        sp.first = first;
        sp.last = first + static_cast<unsigned>(cumtrans.size()) - 1;
        sp.cumtrans = cumtrans;
        std::copy(bbox.begin(), bbox.end(), sp.bbox);
        return sp;
    }
};

TEST_F(SceneFinderScenes, OneFrameWithAndWithoutMask)
{
    for (bool useMask : {false, true}) {
        SCOPED_TRACE(useMask);
        auto f = finder<short>({9}, useMask);
        auto sp = scene<short>(0, {{0, 0}}, {0, 0, 4, 3});
        EXPECT_TRUE(f->ComputeExtraSceneProperties(sp));
        // The area counts pixels that some frame really covers: 2 columns of 3 rows with the mask,
        // all 12 pixels without it.
        EXPECT_EQ(sp.pixarea, useMask ? 6u : 12u);
        auto mosaic = Probe<short>::ImageType::New();
        std::vector<unsigned> offsets = {99};
        f->ConstructScene(sp, mosaic, &offsets);
        ASSERT_EQ(mosaic->GetLargestPossibleRegion().GetSize()[0], 4u);
        ASSERT_EQ(mosaic->GetLargestPossibleRegion().GetSize()[1], 3u);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(mosaic->GetBufferPointer()[k], (!useMask || k % 4 < 2) ? 9 : f->GetBackgroundValue());
        // The previous entry 99 is gone, so the list is replaced and not extended. Offsets 5 and 7
        // are the pixels (1, 1) and (3, 1). The second lies outside the mask and drops out, since
        // background pixels are not sampled.
        EXPECT_EQ(offsets, (useMask ? std::vector<unsigned> {5} : std::vector<unsigned> {5, 7}));
    }
}

// Frame 0 covers columns 0 to 3 and frame 1 columns 1 to 4. Column 0 shows the first alone, column
// 4 the second alone, and between them the mean 3.5 becomes 4. For negative values, -3.5 becomes
// -3, so halves go up and not away from zero. The area is 5 * 3 = 15 because shared pixels count
// once.
TEST_F(SceneFinderScenes, OverlapMeansRoundHalfUp)
{
    auto pos = finder<short>({3, 4}, false);
    auto sp = scene<short>(0, {{0, 0}, {1, 0}}, {0, 0, 5, 3});
    auto mosaic = Probe<short>::ImageType::New();
    pos->ConstructScene(sp, mosaic, nullptr);
    EXPECT_EQ(mosaic->GetPixel({{0, 0}}), 3);
    EXPECT_EQ(mosaic->GetPixel({{1, 0}}), 4);
    EXPECT_EQ(mosaic->GetPixel({{4, 2}}), 4);
    auto neg = finder<short>({-3, -4}, false);
    neg->ConstructScene(sp, mosaic, nullptr);
    EXPECT_EQ(mosaic->GetPixel({{1, 1}}), -3);
    EXPECT_TRUE(pos->ComputeExtraSceneProperties(sp));
    EXPECT_EQ(sp.pixarea, 15u);
}

TEST_F(SceneFinderScenes, PlacementRoundsHalfUp)
{
    auto f = finder<unsigned short>({7, 8}, false);
    struct Case
    {
        double t;
        int at;
    };
    // A translation of 2.5 puts the second frame at column 3, and 2.4999 puts it at column 2. Up
    // to the column before, the mosaic is 7. The column itself is shared and shows the mean.
    for (const Case& c : {Case {2.5, 3}, Case {2.4999, 2}}) {
        SCOPED_TRACE(c.t);
        auto sp = scene<unsigned short>(0, {{0, 0}, {c.t, 0}}, {0, 0, 7, 3});
        auto mosaic = Probe<unsigned short>::ImageType::New();
        f->ConstructScene(sp, mosaic, nullptr);
        EXPECT_EQ(mosaic->GetPixel({{c.at - 1, 1}}), 7);
        EXPECT_EQ(mosaic->GetPixel({{c.at, 1}}), 8); // 7.5 goes up
        EXPECT_EQ(mosaic->GetPixel({{c.at + 3, 1}}), 8);
        // With the frame at column 2 it ends at column 5 and leaves column 6 of the box uncovered.
        // At column 3 it fills the box to its edge, and there is no such pixel to read.
        if (c.at + 4 < 7) {
            EXPECT_EQ(mosaic->GetPixel({{c.at + 4, 1}}), 0); // background beyond the frame
        }
    }
}

TEST_F(SceneFinderScenes, SizeLimitIsInclusive)
{
    auto f = finder<short>({5}, false);
    // The limit applies to each side of the box, and 6 x 6 still passes. The area is then 12, the
    // pixels of the one frame, and not the 36 of the box.
    f->SetMaxSceneWidthOrHeight(6);
    auto atLimit = scene<short>(0, {{0, 0}}, {0, 0, 6, 6});
    EXPECT_TRUE(f->ComputeExtraSceneProperties(atLimit));
    EXPECT_EQ(atLimit.pixarea, 12u);
    // A frame at 100,100 lies outside the box and would raise an error if placed. Getting false
    // instead shows that the size is tested first. The area is reset to 0, so no old value
    // survives a refusal.
    auto above = scene<short>(0, {{100, 100}}, {0, 0, 7, 6}); // placement never looked at
    above.pixarea = 33;
    EXPECT_FALSE(f->ComputeExtraSceneProperties(above));
    EXPECT_EQ(above.pixarea, 0u);
    above = scene<short>(0, {{100, 100}}, {0, 0, 6, 7});
    EXPECT_FALSE(f->ComputeExtraSceneProperties(above));
}

// When a frame does not fit into its box, both methods print the region and translation to stdout
// and throw. Area, mosaic and offsets keep their old contents, so results have to be assigned
// after every frame has been placed.
TEST_F(SceneFinderScenes, FrameOutsideTheBoxLeavesTheOutputs)
{
    auto f = finder<short>({5, 6}, false);
    // The second frame's last column is one beyond the box.
    auto sp = scene<short>(0, {{0, 0}, {1, 0}}, {0, 0, 4, 3});
    sp.pixarea = 17;
    const auto unexpected = findError("SCENEFIND", "Unexpected region!");
    testing::internal::CaptureStdout();
    qv::test::expectThrown([&] { f->ComputeExtraSceneProperties(sp); }, unexpected);
    EXPECT_EQ(sp.pixarea, 17u);
    auto mosaic = image<short>(2, 2, [](int, int) { return 42; });
    std::vector<unsigned> offsets = {1, 2};
    qv::test::expectThrown([&] { f->ConstructScene(sp, mosaic, &offsets); }, unexpected);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ComputeExtraSceneProperties - no mask\nUnexpected region!\ninputregion: "), std::string::npos);
    EXPECT_NE(out.find("ConstructScene - no mask\nUnexpected region!\n"), std::string::npos);
    EXPECT_NE(out.find("T:1,0\n"), std::string::npos);
    EXPECT_EQ(mosaic->GetLargestPossibleRegion().GetSize()[0], 2u);
    EXPECT_EQ(mosaic->GetPixel({{1, 1}}), 42);
    EXPECT_EQ(offsets, (std::vector<unsigned> {1, 2}));
}

TEST_F(SceneFinderScenes, OffsetsSampleEverySecondColumnAndRow)
{
    // Two frames cover a 4 x 4 box (frames 4 x 3 at rows 0 and 1).
    auto f = finder<short>({1, 2}, false);
    auto sp = scene<short>(0, {{0, 0}, {0, 1}}, {0, 0, 4, 4});
    auto mosaic = Probe<short>::ImageType::New();
    std::vector<unsigned> offsets = {7, 7, 7};
    f->ConstructScene(sp, mosaic, &offsets);
    // The sampled pixels are those with odd column and odd row, listed column by column: (1, 1),
    // (1, 3), (3, 1), (3, 3), which is 5, 13, 7, 15 at width 4. Row 1 belongs to both frames, yet
    // its pixels appear once.
    EXPECT_EQ(offsets, (std::vector<unsigned> {5, 13, 7, 15}));
    EXPECT_EQ(mosaic->GetSpacing()[0], 1.0);
}

TEST_F(SceneFinderScenes, EmptySceneIsBackground)
{
    auto f = finder<short>({1}, false);
    typename Probe<short>::SceneProps sp;
    // A first beyond last means a scene without frames. The fields are set by hand, as scene()
    // would derive last from the list of translations.
    sp.first = 1;
    sp.last = 0;
    std::copy_n(std::array<int, 4> {0, 0, 3, 2}.begin(), 4, sp.bbox);
    auto mosaic = Probe<short>::ImageType::New();
    std::vector<unsigned> offsets = {3};
    f->ConstructScene(sp, mosaic, &offsets);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(mosaic->GetBufferPointer()[k], f->GetBackgroundValue());
    // No pixel is covered, so there is nothing to sample, and the old entry is removed.
    EXPECT_TRUE(offsets.empty());
}

TEST_F(SceneFinderScenes, SceneVideoFrames)
{
    auto f = finder<short>({4, 5, 6}, false);
    auto sp = scene<short>(0, {{0, 0}, {1, 0}, {2, 1}}, {0, 0, 6, 4});
    auto mosaic = Probe<short>::ImageType::New();
    f->ConstructScene(sp, mosaic, nullptr);
    auto frame = Probe<short>::ImageType::New();
    f->ConstructFrameForSceneVideo(sp, mosaic, 2, frame);
    // At (2, 1) all three frames overlap and the mosaic holds their mean, 5. The video frame shows
    // 6, the value of frame 2 itself.
    EXPECT_EQ(frame->GetPixel({{2, 1}}), 6);
    EXPECT_EQ(frame->GetPixel({{5, 3}}), 6);
    // The mosaic does have a value at (1, 1), from frames 0 and 1, but frame 2 starts at column 2.
    // Pixels outside the current frame are background here.
    EXPECT_EQ(frame->GetPixel({{1, 1}}), f->GetBackgroundValue());
    EXPECT_NO_THROW(f->ConstructFrameForSceneVideo(sp, mosaic, 0, frame));
    EXPECT_EQ(frame->GetPixel({{0, 0}}), 4);

    const auto inconsistent = findError("SCENEFIND", "Attempting to create an inconsistent frame.");
    auto untouched = image<short>(1, 1, [](int, int) { return 42; });
    // Frame 3 lies past the end of the scene, and the next case asks for frame 0 of a scene that
    // begins at frame 1. Both are refused before the output image is touched.
    qv::test::expectThrown([&] { f->ConstructFrameForSceneVideo(sp, mosaic, 3, untouched); }, inconsistent);
    auto later = sp;
    later.first = 1;
    later.last = 3;
    qv::test::expectThrown([&] { f->ConstructFrameForSceneVideo(later, mosaic, 0, untouched); }, inconsistent);
    // A cumtrans shorter than the range, or a preview too small for the frame.
    auto shortList = sp;
    shortList.cumtrans.pop_back();
    qv::test::expectThrown([&] { f->ConstructFrameForSceneVideo(shortList, mosaic, 0, untouched); }, inconsistent);
    qv::test::expectThrown([&] { f->ConstructScene(shortList, mosaic, nullptr); }, inconsistent);
    auto small = image<short>(4, 3, [](int, int) { return 0; });
    // Frame 1 reaches column 4, one beyond a preview that is 4 pixels wide.
    qv::test::expectThrown([&] { f->ConstructFrameForSceneVideo(sp, small, 1, untouched); }, inconsistent);
    EXPECT_EQ(untouched->GetLargestPossibleRegion().GetSize()[0], 1u);
    EXPECT_EQ(untouched->GetPixel({{0, 0}}), 42);
}

TEST_F(SceneFinderScenes, MovieSceneInfoInFieldOfViewUnits)
{
    auto f = finder<short>({1, 2}, false);
    // The test movie has no field-of-view attributes, so its spacing would be 1 and the conversion
    // from pixels would not show.
    f->m_GlobalMovieProps.spacing_x = 0.5;
    f->m_GlobalMovieProps.spacing_y = 0.5;
    auto sp = scene<short>(3, {{0, 0}, {2, -1}}, {0, -1, 6, 3});
    const qv::MovieSceneInfo info = f->GetMovieSceneInfo(sp);
    EXPECT_EQ(info.GetFirstIdx(), 3u);
    const auto params = info.GetGlobalParameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[1].trans_x, 1.0);
    // Translations are multiplied by the spacing: 2 * 0.5 = 1 and -1 * 0.5 = -0.5. Entry 0 of the
    // parameters belongs to frame 3, the first of the scene, and not to frame 0 of the movie.
    EXPECT_EQ(params[1].trans_y, -0.5);
    EXPECT_EQ(params[0].trans_x, 0.0);
    // A scene of one frame cannot be turned into a MovieSceneInfo. The message and logger are left
    // open here and only the error code and process type are fixed.
    auto one = scene<short>(3, {{0, 0}}, {0, 0, 4, 3});
    qv::test::expectThrown([&] { f->GetMovieSceneInfo(one); },
                           qv::test::Thrown {QStringLiteral("BADMOVSCENE"), qv::test::MessageMatch::any(),
                                             qv::IMPROCESS, qv::test::kAnyLogger});
}

} // namespace sfb
} // namespace
