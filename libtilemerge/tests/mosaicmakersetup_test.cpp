/*
 * Runs the setup stage of a mosaic maker on small synthetic movies and checks the state it leaves:
 * frame range, geometry, frame times, fibre lists, mask, and the stage files one run leaves for
 * the next. A movie is first built in memory, then written to a folder, and the maker opens it by
 * path. Where pixel values are checked they are a function of position, so a fibre paired with the
 * wrong pixel shows up as a wrong number. Range setters come before Initialize, which sizes the
 * per-frame parameter lists, so values put into those lists by hand must come after it. Notices on
 * stdout and log records are captured separately.
 */
#include <libtilemerge/zrvmosaicmaker.h>

#include <expectthrown.h>
#include <testenv.h>
#include <testmovie.h>

#include <libbasics/baseexception.h>
#include <libjournal/logcapture.h>
#include <libsettings/configmgr.h>
#include <libtilemerge/moviesceneinfo.h>
#include <libtilemerge/sceneinfofilesorganizer.h>
#include <libutilkit/progressreporter.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace mmsetup {

using qv::test::TestMovie;
typedef qv::ZRVMosaicMaker<float, short> Maker;

// Opens the protected state to the tests.
class Probe : public Maker
{
public:
    using Maker::_initSceneInfoText;
    using Maker::_stageFilePrefix;
    using Maker::m_FiberCenters;
    using Maker::m_FiberIndexes;
    using Maker::m_FiberOffsets;
    using Maker::m_FrameCenter;
    using Maker::m_FrameTimer;
    using Maker::m_GlobalLinearParameters;
    using Maker::m_GlobalSpeedParameters;
    using Maker::m_InputFOVx;
    using Maker::m_InputFOVy;
    using Maker::m_InputMask;
    using Maker::m_InputSpacing;
    using Maker::m_InterCoreDistance;
    using Maker::m_OutsideValue;
    using Maker::m_VerticalScanTime;
    using Maker::Maker;
};

// Expected error for the failure checks. Only code and message vary; the other two fields are the
// same for each maker error tested here, so a change to either of them in the maker breaks all of
// these checks at once.
qv::test::Thrown makerError(const char* code, const char* message)
{
    return qv::test::Thrown {QString::fromLatin1(code), message, qv::IMPROCESS, "mosaicing.mosaicmaker"};
}

// Fibres on a square grid of the given pitch, x, y pairs in pixels.
std::vector<float> gridFibres(int w, int h, int pitch)
{
    // Centres start half a pitch from the edge, so none lies on the frame border. For 16 x 12 and
    // pitch 4, x is 2, 6, 10, 14 and y is 2, 6, 10, which makes 12 fibres and 24 floats, row by
    // row.
    std::vector<float> xy;
    for (int y = pitch / 2; y < h; y += pitch)
        for (int x = pitch / 2; x < w; x += pitch) {
            xy.push_back(float(x));
            xy.push_back(float(y));
        }
    return xy;
}

// A movie of `frames` w x h frames, pixel (x, y) of frame f = 10 f + y * w + x.
TestMovie rampMovie(int frames, int w = 16, int h = 12)
{
    // Within a frame every pixel has its own value, and the next frame is the same ramp raised by
    // 10. Pixel (6, 2) of frame 2 in a 16-wide movie holds 20 + 2 * 16 + 6 = 58. Values must fit
    // 16 bits: 100 frames of 32 x 32 reach 990 + 1023 = 2013, so much larger or longer movies
    // would wrap in the cast.
    TestMovie movie(w, h);
    movie.pixType(QV_SHORT).fibres(gridFibres(w, h, 4));
    for (int f = 0; f < frames; ++f) {
        std::vector<std::int16_t> v(std::size_t(w * h));
        for (int k = 0; k < w * h; ++k)
            v[std::size_t(k)] = std::int16_t(10 * f + k);
        movie.frame(v);
    }
    return movie;
}

class MosaicMakerSetupTest : public ::testing::Test
{
protected:
    // File names must differ between the movies of one test, since they share one folder; tests
    // that write in a loop number them.
    QString write(const TestMovie& movie, const char* name) const
    {
        return movie.write(folders.root() + QLatin1Char('/') + QString::fromLatin1(name));
    }
    qv::test::WritableFolders folders;
};

TEST_F(MosaicMakerSetupTest, RangeSettersCorrectBadRequests)
{
    struct Case
    {
        const char* name;
        int frames;
        std::function<void(Maker&)> ops;
        unsigned first, last, n;
        const char* notice; // nullptr: nothing printed
    };
    // Both texts are compared as the whole of stdout, line end included, so any extra print from a
    // setter also fails the case.
    const char* firstNotice = "Requested first frame index is larger than the last one => Threshold\n";
    const char* lastNotice = "Requested last frame index is too small => Threshold\n";
    // A bad request is moved rather than refused. With more than one frame in the movie, first and
    // last stay at least one index apart: first 99 of 0..99 becomes 98, and last 10 with first 10
    // becomes 11. A one-frame movie has no room for that and stays at 0..0, yet still prints the
    // notice.
    const Case cases[] = {
        {"constructor", 100, [](Maker&) {}, 0, 99, 100, nullptr},
        {"one frame", 1, [](Maker&) {}, 0, 0, 1, nullptr},
        {"one frame, first beyond", 1, [](Maker& m) { m.SetFirstFrameIdx(5); }, 0, 0, 1, firstNotice},
        {"one frame, last too small", 1, [](Maker& m) { m.SetLastFrameIdx(0); }, 0, 0, 1, lastNotice},
        {"first at last", 100, [](Maker& m) { m.SetFirstFrameIdx(99); }, 98, 99, 2, firstNotice},
        {"first beyond, skip 1", 100,
         [](Maker& m) {
             // The skip is set first so that the corrected range 98..99 is counted with a stride
             // of 2: only frame 98 is used, hence one frame although the range spans two.
             m.SetSkippedFrames(1);
             m.SetFirstFrameIdx(200);
         },
         98, 99, 1, firstNotice},
        {"last = max", 100,
         [](Maker& m) {
             // Lowering the last index first makes the next request a real change; without it the
             // range would already end at 99.
             m.SetLastFrameIdx(50);
             m.SetLastFrameIdx(std::numeric_limits<unsigned>::max());
         },
         0, 99, 100, nullptr},
        {"last at first", 100,
         [](Maker& m) {
             m.SetFirstFrameIdx(10);
             m.SetLastFrameIdx(10);
         },
         10, 11, 2, lastNotice},
        {"any index above last selects the end", 100,
         [](Maker& m) {
             // With the end at 50, a request for 70 gives 99 and not 70, although frame 70 exists.
             // Raising the end to an index inside the movie is therefore not possible in one call,
             // and no notice tells the caller.
             m.SetLastFrameIdx(50);
             m.SetLastFrameIdx(70);
         },
         0, 99, 100, nullptr},
        {"skip 2 on 0..9", 100,
         [](Maker& m) {
             // The stride is skip + 1 = 3, so frames 0, 3, 6 and 9 are used: 9 / 3 + 1 = 4.
             m.SetLastFrameIdx(9);
             m.SetSkippedFrames(2);
         },
         0, 9, 4, nullptr},
        {"skip 2 on 0..10", 100,
         [](Maker& m) {
             // Integer division again gives 10 / 3 + 1 = 4. The last index stays 10 although the
             // last frame used is 9, so the last index must not be taken for a used frame.
             m.SetLastFrameIdx(10);
             m.SetSkippedFrames(2);
         },
         0, 10, 4, nullptr},
        {"largest skip", 100, [](Maker& m) { m.SetSkippedFrames(std::numeric_limits<unsigned>::max()); }, 0, 99, 1,
         nullptr},
    };
    const QString movies[2] = {write(rampMovie(1), "one.qvm"), write(rampMovie(100), "hundred.qvm")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Maker maker(movies[c.frames == 1 ? 0 : 1], QStringLiteral("out"), QString());
        // Capture starts after construction, so only what the setters print is compared. The last
        // table row also covers unsigned overflow: the largest skip plus one wraps to 0, and the
        // frame count must still come out as 1.
        testing::internal::CaptureStdout();
        c.ops(maker);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(maker.GetFirstFrameIdx(), c.first);
        EXPECT_EQ(maker.GetLastFrameIdx(), c.last);
        EXPECT_EQ(maker.GetNumFrames(), c.n);
        EXPECT_EQ(printed, std::string(c.notice ? c.notice : ""));
    }
}

// A requested range fits when its ends lie inside the range of the given information and each used
// frame is one that information describes. Otherwise Initialize must throw before it touches the
// parameter lists.
TEST_F(MosaicMakerSetupTest, InitialSceneInformationMustContainTheRange)
{
    const QString path = write(rampMovie(202, 8, 8), "long.qvm");
    // Describes every second frame, 10, 12, up to 200.
    qv::MovieSceneInfo info(10, 200, 1);
    std::vector<qv::MosGlobalParam> params(info.GetNumFrames(), qv::MosGlobalParam {0, 0, 0, 0, 0});
    info.SetGlobalParameters(params);
    struct Case
    {
        unsigned first, last, skip;
        bool fits;
    };
    // 12..100 with stride 4 hits only even frames and fits. Starting at 11 misses them, and stride
    // 3 goes from 12 to 15, which is not described. 12..201 with stride 4 would use 200 as its
    // last frame, yet is refused because the requested end itself is beyond 200. 8 lies before the
    // start.
    const Case cases[] = {{12, 100, 3, true},  {11, 100, 3, false}, {12, 100, 2, false},
                          {12, 201, 3, false}, {10, 200, 1, true},  {8, 100, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " skip " << c.skip);
        Probe maker(path, QStringLiteral("out"), QString());
        maker.SetVerbosity(0);
        maker.SetLastFrameIdx(c.last);
        maker.SetFirstFrameIdx(c.first);
        maker.SetSkippedFrames(c.skip);
        maker.SetInitMovieSceneInfo(info, true);
        // A marker list of one vector filled with 7. After success it must have been replaced by
        // one entry per used frame; after a refusal it must still be there, which shows that the
        // check runs before any state is changed.
        maker.m_GlobalLinearParameters.assign(1, boost::numeric::ublas::scalar_vector<double>(3, 7.0));
        testing::internal::CaptureStdout();
        if (c.fits) {
            maker.Initialize(qv::ProgressReporter());
            EXPECT_EQ(maker.m_GlobalLinearParameters.size(), maker.GetNumFrames());
        } else {
            qv::test::expectThrown<qv::RecoverableException>(
                [&] { maker.Initialize(qv::ProgressReporter()); },
                makerError("MOSMAKER", "The requested index do not fit with the specified info file"));
            ASSERT_EQ(maker.m_GlobalLinearParameters.size(), 1u);
            EXPECT_EQ(maker.m_GlobalLinearParameters[0](1), 7.0);
        }
        // Ends the capture and drops the text. Google Test allows one stdout capture at a time, so
        // leaving it open would abort the next turn of the loop.
        testing::internal::GetCapturedStdout();
    }
}

// Spacing is field of view divided by pixel count on each axis, and the frame centre is half the
// pixel count times the spacing. For 41.6 over 40 pixels that is 1.04, with the centre at 20.8.
// Without the attributes the field of view falls back to the pixel count, so the spacing is 1.
TEST_F(MosaicMakerSetupTest, GeometryFromFieldOfViewOrPixels)
{
    struct Case
    {
        const char* name;
        float fovx, fovy; // 0: attribute missing
        float wantFovx, wantFovy;
        double spacingX, spacingY;
        bool warning;
    };
    // The last two rows bracket the tolerance for unequal spacing: a ratio of 1.04 passes
    // silently, a ratio of 2 is used as it is but logs a warning.
    const Case cases[] = {
        {"no field of view", 0.0f, 0.0f, 40.0f, 30.0f, 1.0, 1.0, false},
        {"isotropic", 20.0f, 15.0f, 20.0f, 15.0f, 0.5, 0.5, false},
        {"4 % apart", 41.6f, 30.0f, 41.6f, 30.0f, 1.04, 1.0, false},
        {"anisotropic", 80.0f, 30.0f, 80.0f, 30.0f, 2.0, 1.0, true},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie movie = rampMovie(2, 40, 30);
        if (c.fovx > 0.0f)
            movie.attr("fovx", c.fovx).attr("fovy", c.fovy);
        const QString path = write(movie, QString::fromLatin1("geo%1.qvm").arg(k++).toLatin1().constData());
        // Must exist before the maker, because the geometry is worked out, and the warning logged,
        // in the constructor.
        qv::LogCapture capture;
        Probe maker(path, QStringLiteral("out"), QString());
        EXPECT_FLOAT_EQ(maker.m_InputFOVx, c.wantFovx);
        EXPECT_FLOAT_EQ(maker.m_InputFOVy, c.wantFovy);
        EXPECT_NEAR(maker.m_InputSpacing[0], c.spacingX, 1e-6);
        EXPECT_NEAR(maker.m_InputSpacing[1], c.spacingY, 1e-6);
        EXPECT_NEAR(maker.m_FrameCenter[0], 20.0 * c.spacingX, 1e-6);
        EXPECT_NEAR(maker.m_FrameCenter[1], 15.0 * c.spacingY, 1e-6);
        const auto warnings = capture.withCode(QStringLiteral("MOSMAKERSPAC"));
        ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_EQ(warnings[0].message, QStringLiteral("The spacing is not isotropic"));
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
        }
    }
}

// Times are in microseconds and follow the index in the movie, not the position in the used
// subset: a run starting at frame 2 has a first time of 2 s, not 0. The scan time attribute is in
// milliseconds, so 12.5 becomes 12500.
TEST_F(MosaicMakerSetupTest, FrameStampsAndScanTime)
{
    std::vector<double> seconds(10);
    for (int k = 0; k < 10; ++k)
        seconds[std::size_t(k)] = k;
    // Uneven on purpose, with a repeated 2.0, so that a time computed from a mean period cannot
    // pass for the frame's own stamp.
    std::vector<double> irregular = {0.0, 0.5, 0.75, 2.0, 2.0, 3.5, 4.0, 4.25, 8.0, 9.0};
    struct Case
    {
        const char* name;
        std::function<void(TestMovie&)> build;
        bool strict;
        unsigned first, skip;
        std::vector<double> stamps; // of the used frames, microseconds
        double scanTime;
        const char* printed;
    };
    // In the first case ten stamps from 0 to 9 s give a period of 1 s, and frames 2, 4, 6, 8 get 2
    // to 8 s. The strict case uses frames 1, 4, 7 and picks their entries 0.5, 2.0 and 4.25.
    // Without stamps the period is 85000, strict or not, so frames 3 and 7 get 3 and 7 times that.
    // A missing scan time gives 80000.
    const Case cases[] = {
        {"period from the first and last stamps",
         [&](TestMovie& m) { m.frameSeconds(seconds); },
         false,
         2,
         1,
         {2e6, 4e6, 6e6, 8e6},
         80000.0,
         "No verticalscanningtime, using default\n"},
        {"strict: each frame its own stamp",
         [&](TestMovie& m) { m.frameSeconds(irregular).attr("verticalscanningtime", 12.5f); },
         true,
         1,
         2,
         {0.5e6, 2.0e6, 4.25e6},
         12500.0,
         ""},
        {"no stamps: default period",
         [&](TestMovie& m) { m.withoutFrameTimes().attr("verticalscanningtime", 12.5f); },
         false,
         3,
         3,
         {3 * 85000.0, 7 * 85000.0},
         12500.0,
         "No Frame timer, using default\n"},
        {"strict without stamps: default period",
         [&](TestMovie& m) { m.withoutFrameTimes().attr("verticalscanningtime", 12.5f); },
         true,
         0,
         4,
         {0.0, 5 * 85000.0},
         12500.0,
         "No Frame timer, using default\n"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMovie movie = rampMovie(10, 8, 8);
        c.build(movie);
        Probe maker(write(movie, QString::fromLatin1("t%1.qvm").arg(k++).toLatin1().constData()), QStringLiteral("out"),
                    QString());
        maker.SetUseStrictFrameTimer(c.strict);
        maker.SetFirstFrameIdx(c.first);
        maker.SetSkippedFrames(c.skip);
        testing::internal::CaptureStdout();
        // Called directly instead of through Initialize, so that stdout holds nothing but the
        // notices about missing times and can be compared in full.
        maker.MakeFrameTimerVector();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.printed));
        ASSERT_EQ(maker.m_FrameTimer.size(), c.stamps.size());
        for (std::size_t i = 0; i < c.stamps.size(); ++i)
            EXPECT_NEAR(maker.m_FrameTimer[i], c.stamps[i], 1.0) << i;
        EXPECT_DOUBLE_EQ(maker.m_VerticalScanTime, c.scanTime);
    }
}

// One stamp spans no interval, so no period can be derived from it. The time is then that of index
// 0, which is 0, and the stamp of 5 s does not appear in the result.
TEST_F(MosaicMakerSetupTest, OneFrameMovieGetsTheDefaultPeriod)
{
    TestMovie movie = rampMovie(1, 8, 8);
    movie.frameSeconds({5.0});
    Probe maker(write(movie, "single.qvm"), QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    testing::internal::CaptureStdout();
    maker.Initialize(qv::ProgressReporter());
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(maker.m_FrameTimer.size(), 1u);
    EXPECT_EQ(maker.m_FrameTimer[0], 0.0);
    EXPECT_EQ(maker.GetNumFrames(), 1u);
}

TEST_F(MosaicMakerSetupTest, InitializeFillsFibresResultsAndProgress)
{
    TestMovie movie = rampMovie(3, 16, 12);
    // Twice the pixel count on both axes gives a spacing of 2, so a mix-up between pixel and
    // physical coordinates changes the results below.
    movie.attr("fovx", 32.0f).attr("fovy", 24.0f);
    Probe maker(write(movie, "init.qvm"), QStringLiteral("out"), QString());
    double reported = 0.0;
    std::vector<double> calls;
    {
        // The reporter lives only in this block, so the sum below is taken after it is gone. The
        // callback receives increments, not totals, and together they must add up to the amount of
        // 2 given here.
        qv::ProgressReporter reporter([&](double v) { calls.push_back(v); }, 2.0);
        testing::internal::CaptureStdout();
        maker.Initialize(reporter);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Using frames from 0 to 2\n"), std::string::npos);
        EXPECT_NE(printed.find("Intercore: "), std::string::npos);
    }
    for (double v : calls)
        reported += v;
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_DOUBLE_EQ(reported, 2.0);

    const std::size_t n = maker.m_FiberCenters->Size();
    EXPECT_EQ(n, 12u); // 4 x 3 grid of pitch 4
    // Distance between neighbours if the fibres were packed in hexagons, where each takes an area
    // of d * d * sqrt(3) / 2. With 32 * 24 = 768 shared by 12 fibres, d is about 8.6, although the
    // square grid has a true pitch of 8. The area is in physical units, not pixels.
    EXPECT_NEAR(maker.m_InterCoreDistance, std::sqrt(2.0 * 32.0 * 24.0 / (12.0 * std::sqrt(3.0))), 1e-9);
    EXPECT_EQ(maker.m_GlobalLinearParameters.size(), 3u);
    EXPECT_EQ(maker.m_GlobalSpeedParameters.size(), 3u);
    // The pixel index list stays empty here because no mask was computed.
    EXPECT_EQ(maker.m_FiberIndexes.size(), 0u);

    // Value k is the pixel under centre k (spacing 2: centre / 2).
    auto frame = maker.GetUsedInputVectorFrame(2);
    ASSERT_EQ(frame->GetPointData()->Size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto p = frame->GetPoints()->ElementAt(k);
        // Dividing by the spacing returns to pixels, and adding 0.5 before the floor rounds to the
        // nearest one. A centre at (12, 4) is pixel (6, 2), whose value in frame 2 is 20 + 32 + 6
        // = 58.
        const int x = int(std::floor(p[0] / 2.0 + 0.5));
        const int y = int(std::floor(p[1] / 2.0 + 0.5));
        EXPECT_EQ(frame->GetPointData()->ElementAt(k), float(20 + y * 16 + x)) << k;
    }
    EXPECT_EQ(frame->GetFiberDiameter(), maker.m_InterCoreDistance);
    // Compares pointers, not contents: the frame refers to the maker's own list of centres, so a
    // change to that list is seen through the frame too.
    EXPECT_EQ(frame->GetPoints(), maker.m_FiberCenters.GetPointer());
}

TEST_F(MosaicMakerSetupTest, CentresAndOffsetsDescribeTheSameFibres)
{
    // Corner centres outside the bundle's ellipse: the bundle filter drops them while the
    // image-size filter keeps them, so that offsets taken from the movie would pair values
    // with the wrong fibres.
    std::vector<float> fibres = {0.0f, 0.0f, 2.0f, 2.0f,  13.0f, 2.0f, 15.0f,
                                 0.0f, 7.0f, 9.0f, 15.0f, 11.0f, 9.5f, 6.5f};
    TestMovie movie(16, 12);
    movie.pixType(QV_SHORT).fibres(fibres);
    // The box gives an ellipse centred at (7.5, 5.5) with half axes 7.5 and 5.5. Corner (0, 0)
    // scores 1 + 1 = 2 and is outside; (2, 2) scores about 0.54 + 0.40 = 0.94 and is inside.
    movie.attr("bbox_min_x", 0.0f).attr("bbox_max_x", 15.0f).attr("bbox_min_y", 0.0f).attr("bbox_max_y", 11.0f);
    std::vector<std::int16_t> v(16 * 12);
    for (int k = 0; k < 16 * 12; ++k)
        v[std::size_t(k)] = std::int16_t(k);
    movie.frame(v).frame(v);
    Probe maker(write(movie, "offgrid.qvm"), QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    testing::internal::CaptureStdout();
    maker.Initialize(qv::ProgressReporter());
    testing::internal::GetCapturedStdout();
    auto frame = maker.GetUsedInputVectorFrame(1);
    const std::size_t n = frame->GetPoints()->Size();
    // Seven centres go in and the three corners drop out, leaving (2, 2), (13, 2), (7, 9) and
    // (9.5, 6.5).
    ASSERT_EQ(n, 4u);
    ASSERT_EQ(frame->GetPointData()->Size(), n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto p = frame->GetPoints()->ElementAt(k);
        // The spacing is 1 here, so centres are already in pixels. The centre (9.5, 6.5) rounds up
        // on both axes to (10, 7), which holds 7 * 16 + 10 = 122.
        const int x = int(std::floor(p[0] + 0.5));
        const int y = int(std::floor(p[1] + 0.5));
        EXPECT_EQ(frame->GetPointData()->ElementAt(k), float(y * 16 + x)) << k;
    }
}

TEST_F(MosaicMakerSetupTest, MaskKeepsInnerFibresAndRoundsHalvesUp)
{
    // Hexagonal-ish lattice of pitch 4 filling a 48 x 48 frame; one centre half a pixel
    // between two columns.
    std::vector<float> fibres;
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 12; ++col) {
            // Odd rows are shifted by half a pitch. Their twelfth centre would be at 48, outside
            // the frame, and the test below leaves it out.
            const float x = 2.0f + 4.0f * float(col) + (row % 2 ? 2.0f : 0.0f);
            if (x < 47.0f) {
                fibres.push_back(x);
                fibres.push_back(2.0f + 4.0f * float(row));
            }
        }
    // The centre at row 4, column 5 moves from 22 to 22.5. It is well inside the frame, so the
    // mask should keep it.
    for (std::size_t k = 0; k < fibres.size(); k += 2)
        if (fibres[k] == 22.0f && fibres[k + 1] == 18.0f)
            fibres[k] = 22.5f;
    TestMovie movie(48, 48);
    movie.pixType(QV_SHORT).fibres(fibres);
    std::vector<std::int16_t> v(48 * 48);
    for (int k = 0; k < 48 * 48; ++k)
        v[std::size_t(k)] = std::int16_t(k % 1000);
    movie.frame(v).frame(v);
    Probe maker(write(movie, "mask.qvm"), QStringLiteral("out"), QString());
    const std::size_t before = maker.m_FiberCenters->Size();
    // Run without Initialize: the mask step alone shortens the list of centres and fills offsets,
    // indexes and distance, which must then all agree in length.
    maker.ComputeAndUseMask();
    ASSERT_TRUE(maker.m_InputMask);
    const std::size_t kept = maker.m_FiberCenters->Size();
    EXPECT_LT(kept, before);
    EXPECT_GT(kept, 0u);
    ASSERT_EQ(maker.m_FiberOffsets.size(), kept);
    ASSERT_EQ(maker.m_FiberIndexes.size(), 2 * kept);
    EXPECT_GT(maker.m_InterCoreDistance, 3.0);
    EXPECT_LT(maker.m_InterCoreDistance, 5.0);
    bool sawHalf = false;
    for (std::size_t k = 0; k < kept; ++k) {
        const auto p = maker.m_FiberCenters->ElementAt(k);
        // Indexes are stored as x, y pairs, two per kept fibre, while the offset is the same pixel
        // flattened as y * 48 + x. Code that filters or reorders fibres must change centres,
        // offsets and indexes together.
        const unsigned x = maker.m_FiberIndexes[2 * k];
        const unsigned y = maker.m_FiberIndexes[2 * k + 1];
        EXPECT_EQ(maker.m_FiberOffsets[k], y * 48 + x);
        EXPECT_NE(maker.m_InputMask->GetImage()->GetPixel({{long(x), long(y)}}), 0);
        // Exact comparison works because 22.5 and 18 have exact binary forms and the spacing is 1.
        if (p[0] == 22.5 && p[1] == 18.0) {
            sawHalf = true;
            EXPECT_EQ(x, 23u);
        }
    }
    // Without this check, the rounding test above would pass unnoticed if the mask removed the
    // shifted fibre.
    EXPECT_TRUE(sawHalf);

    // Initialize keeps the mask's lists and distance.
    const double d = maker.m_InterCoreDistance;
    maker.SetVerbosity(0);
    testing::internal::CaptureStdout();
    maker.Initialize(qv::ProgressReporter());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(maker.m_InterCoreDistance, d);
    EXPECT_EQ(maker.m_FiberOffsets.size(), kept);
}

TEST_F(MosaicMakerSetupTest, OutsideValueComesFromTheDisplaySettings)
{
    Probe maker(write(rampMovie(2, 8, 8), "outside.qvm"), QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    // The settings object is shared by the whole process, so the old level is saved and put back
    // right after Initialize, which is where the maker picks the value up. Other tests would
    // otherwise run with the changed level.
    auto& ips = qv::ConfigMgr::instance()->ips;
    const int saved = ips._value_mask_level;
    ips._value_mask_level = 0x12345; // narrowed to its low 16 bits
    testing::internal::CaptureStdout();
    maker.Initialize(qv::ProgressReporter());
    testing::internal::GetCapturedStdout();
    ips._value_mask_level = saved;
    EXPECT_EQ(maker.m_OutsideValue, short(0x2345));
}

TEST_F(MosaicMakerSetupTest, FailuresAreLoggedThenThrown)
{
    // Has a frame but no fibres, while the movie after it has fibres but no frame, so each
    // constructor error has a single cause.
    TestMovie noFibres(8, 8);
    noFibres.pixType(QV_SHORT).frame(std::vector<std::int16_t>(64, 1));
    const QString noFibrePath = write(noFibres, "nofibres.qvm");
    qv::test::expectThrown<qv::IOFileException>([&] { Maker m(noFibrePath, QStringLiteral("o"), QString()); },
                                                makerError("MOSMAKERIO", "Cannot get the fiber centers."));

    TestMovie noFrames(8, 8);
    noFrames.pixType(QV_SHORT).fibres(gridFibres(8, 8, 4));
    const QString noFramePath = write(noFrames, "noframes.qvm");
    qv::test::expectThrown<qv::IOFileException>([&] { Maker m(noFramePath, QStringLiteral("o"), QString()); },
                                                makerError("MOSMAKERIO", "Cannot load the first frame."));

    // Construction succeeds here; only the request for frame 7 of a three-frame movie fails.
    Maker maker(write(rampMovie(3, 8, 8), "three.qvm"), QStringLiteral("o"), QString());
    qv::test::expectThrown<qv::IOFileException>([&] { maker.GetUsedInputVectorFrame(7); },
                                                makerError("MOSMAKERIO", "Cannot get the frame."));
}

TEST_F(MosaicMakerSetupTest, WriteTextInfoDumpsOneLinePerFrame)
{
    Probe maker(write(rampMovie(2, 8, 8), "text.qvm"), QStringLiteral("out"), QString());
    maker.SetVerbosity(0);
    testing::internal::CaptureStdout();
    maker.Initialize(qv::ProgressReporter());
    testing::internal::GetCapturedStdout();
    // Every column gets a different value, because the text order differs from the order in
    // memory: angle, both speeds, then both translations, while the linear vector holds angle and
    // translations side by side.
    maker.m_GlobalLinearParameters[1](0) = 0.125;
    maker.m_GlobalLinearParameters[1](1) = -3.5;
    maker.m_GlobalLinearParameters[1](2) = 1234567.0;
    maker.m_GlobalSpeedParameters[1][0] = 0.0123456789;
    maker.m_GlobalSpeedParameters[1][1] = -2.0;
    const QString path = folders.root() + QStringLiteral("/info.txt");
    maker.WriteTextInfo(QFile::encodeName(path).constData());
    std::ifstream in(QFile::encodeName(path).constData());
    std::stringstream text;
    text << in.rdbuf();
    // Frame 0 keeps the zeros from Initialize. Numbers have six significant digits, so
    // 0.0123456789 becomes 0.0123457 and 1234567 becomes 1.23457e+06; the text is for reading and
    // cannot restore the exact parameters.
    EXPECT_EQ(text.str(), "0\t0\t0\t0\t0\n0.125\t0.0123457\t-2\t-3.5\t1.23457e+06\n");

    // An unwritable path: nothing written, nothing thrown.
    const QString bad = folders.root() + QStringLiteral("/missing/folder/info.txt");
    maker.WriteTextInfo(QFile::encodeName(bad).constData());
    EXPECT_FALSE(QFileInfo::exists(bad));
}

// ---- Stage files -----------------------------------------------------------------------

class StageFileTest : public MosaicMakerSetupTest
{
protected:
    // The extra dot in the name matters: stage file names use only the part before the first dot,
    // "scan".
    void SetUp() override { moviePath = write(rampMovie(100, 32, 32), "scan.take2.qvm"); }

    // Gives an initialized maker with known parameters that differ from frame to frame. They are
    // set after Initialize because that call sizes the lists. Values such as 1 / 3 have no exact
    // decimal or binary form, so a file that rounds them would be noticed.
    std::unique_ptr<Probe> maker()
    {
        std::unique_ptr<Probe> m(new Probe(moviePath, QStringLiteral("out"), QString()));
        m->SetVerbosity(0);
        testing::internal::CaptureStdout();
        m->Initialize(qv::ProgressReporter());
        testing::internal::GetCapturedStdout();
        for (unsigned i = 0; i < m->GetNumFrames(); ++i) {
            m->m_GlobalLinearParameters[i](0) = 0.001 * i;
            m->m_GlobalLinearParameters[i](1) = 1.5 * i;
            m->m_GlobalLinearParameters[i](2) = -0.1 * i;
            m->m_GlobalSpeedParameters[i][0] = 1.0 / (i + 3);
            m->m_GlobalSpeedParameters[i][1] = -0.01 * i;
        }
        return m;
    }

    QString moviePath;
};

// The name holds what decides whether a stage can be reused: first, last and skip after n, x and
// z, then the mask radius after m, with -1 for no mask.
TEST_F(StageFileTest, NamesCarryTheRunKey)
{
    const QString dir = qv::SceneInfoFilesOrganizer::generateSceneInfoDirPath(moviePath);
    auto m = maker();
    EXPECT_EQ(m->_stageFilePrefix(), dir + QStringLiteral("/scinfo_scan_n0x99z0m-1t1c0"));

    qv::MovieSceneInfo info(0, 99, 0);
    // The two setters together turn t1c0 into t0c1. They act on a maker that is already
    // initialized, so the prefix is built from the current settings at each call.
    m->SetInitMovieSceneInfo(info, false);
    m->SetUseStrictFrameTimer(true);
    EXPECT_EQ(m->_stageFilePrefix() + QStringLiteral("s0l0f0"),
              dir + QStringLiteral("/scinfo_scan_n0x99z0m-1t0c1s0l0f0"));

    Probe masked(moviePath, QStringLiteral("out"), QString());
    masked.SetFirstFrameIdx(3);
    masked.SetLastFrameIdx(40);
    masked.SetSkippedFrames(2);
    masked.SetMaskingErosionRadius(1.1);
    masked.ComputeAndUseMask();
    EXPECT_EQ(masked._stageFilePrefix(), dir + QStringLiteral("/scinfo_scan_n3x40z2m1.1t1c0"));
}

TEST_F(StageFileTest, WrittenStageIsReloadedByTheSameRun)
{
    auto m = maker();
    const QString path = m->_stageFilePrefix() + QStringLiteral("s0l0f0");
    m->WriteSceneInfo(path);
    ASSERT_TRUE(QFileInfo::exists(path));

    auto again = maker();
    // Reuse has to be switched on; otherwise the load returns false even for a matching file.
    again->UseTempFilesIfPossibleOn();
    // Starts with another range, so that 0..99 below can only come from the file.
    qv::MovieSceneInfo record(0, 1, 0);
    qv::LogCapture capture;
    ASSERT_TRUE(again->LoadTempFileIfPossible(path, again->_initSceneInfoText(), record));
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(record.GetFirstIdx(), 0u);
    EXPECT_EQ(record.GetLastIdx(), 99u);
    const auto params = record.GetGlobalParameters();
    ASSERT_EQ(params.size(), 100u);
    // Exact equality on doubles: a stage file must bring back the very same parameters, unlike the
    // six-digit text dump.
    EXPECT_EQ(params[7].rot_angle, m->m_GlobalLinearParameters[7](0));
    EXPECT_EQ(params[7].trans_x, m->m_GlobalLinearParameters[7](1));
    EXPECT_EQ(params[7].trans_y, m->m_GlobalLinearParameters[7](2));
    EXPECT_EQ(params[7].speed_x, m->m_GlobalSpeedParameters[7][0]);
    EXPECT_EQ(params[7].speed_y, m->m_GlobalSpeedParameters[7][1]);
    EXPECT_TRUE(record.GetComment().empty());
}

TEST_F(StageFileTest, InitialSceneInformationTravelsInTheComment)
{
    qv::MovieSceneInfo info(0, 99, 0);
    std::vector<std::pair<double, double>> xy(100, std::make_pair(0.5, -1.0));
    info.SetGlobalTransOnlyParameters(xy);
    auto m = maker();
    m->SetInitMovieSceneInfo(info, true);
    const QString path = m->_stageFilePrefix() + QStringLiteral("s1l0f0");
    m->WriteSceneInfo(path);
    const std::string text = m->_initSceneInfoText();
    // The text is a Boost serialization archive, which opens with the length of its signature, 22,
    // and the signature itself. Only the first 22 characters are compared, so the archive version
    // that follows is left open.
    EXPECT_EQ(text.compare(0, 22, "22 serialization::arch"), 0);

    auto again = maker();
    again->UseTempFilesIfPossibleOn();
    again->SetInitMovieSceneInfo(info, true);
    qv::MovieSceneInfo record(0, 1, 0);
    EXPECT_TRUE(again->LoadTempFileIfPossible(path, again->_initSceneInfoText(), record));
    EXPECT_EQ(record.GetComment(), text);

    // Another initial scene information does not reuse it.
    xy[3].first = 0.75;
    // One value in one of 100 frames changes. The file name would still say c1, so only the
    // comparison of the full text in the comment can tell the two runs apart.
    info.SetGlobalTransOnlyParameters(xy);
    again->SetInitMovieSceneInfo(info, true);
    qv::LogCapture capture;
    EXPECT_FALSE(again->LoadTempFileIfPossible(path, again->_initSceneInfoText(), record));
    ASSERT_EQ(capture.withCode(QStringLiteral("MOSMAKERTMPFILE")).size(), 1u);
    EXPECT_EQ(capture.records()[0].message, QStringLiteral("A temp file exists but seems wrong"));
}

// A file that does not match or cannot be read leads to a false return and a warning, never to an
// exception, so the caller can compute the stage anew. A missing file or disabled reuse returns
// false without a warning.
TEST_F(StageFileTest, UnusableFilesAreRefusedWithAWarning)
{
    auto m = maker();
    const QString prefix = m->_stageFilePrefix();
    m->WriteSceneInfo(prefix + QStringLiteral("range"));

    qv::MovieSceneInfo stray(0, 99, 0);
    // Range and frame count match the run, so the comment is the only reason left to refuse it.
    stray.SetGlobalTransOnlyParameters(std::vector<std::pair<double, double>>(100, std::make_pair(1.0, 2.0)));
    stray.SetComment("left by someone");
    stray.SaveToFile(QFile::encodeName(prefix + QStringLiteral("comment")).toStdString());

    {
        QFile corrupt(prefix + QStringLiteral("corrupt"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        // Starts like a real archive and breaks off in the middle of the parameters, so the
        // failure comes while reading the content and not at the header.
        corrupt.write("22 serialization::archive 17 0 0 0 99 0 100 0 0 3 0 0 0.5 zz");
    }

    struct Case
    {
        const char* name;
        QString path;
        unsigned first;
        bool reuse;
        qv::test::MessageMatch warning; // any(): no warning expected
        bool warned;
    };
    // The first case hands over the path of the 0..99 file although a run starting at 1 would form
    // another name; it shows that the range stored inside is checked too. For the corrupt file
    // only the start of the message is compared, as the rest depends on the error.
    const Case cases[] = {
        {"another first index", prefix + QStringLiteral("range"), 1, true,
         qv::test::MessageMatch("A temp file exists but seems wrong"), true},
        {"a stray comment", prefix + QStringLiteral("comment"), 0, true,
         qv::test::MessageMatch("A temp file exists but seems wrong"), true},
        {"a corrupt file", prefix + QStringLiteral("corrupt"), 0, true,
         qv::test::startsWith("A temp file exists but could not be loaded: "), true},
        {"no file", prefix + QStringLiteral("none"), 0, true, qv::test::MessageMatch::any(), false},
        {"reuse off", prefix + QStringLiteral("range"), 0, false, qv::test::MessageMatch::any(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe(moviePath, QStringLiteral("out"), QString());
        probe.SetFirstFrameIdx(c.first);
        if (c.reuse)
            probe.UseTempFilesIfPossibleOn();
        // A range that none of the files holds, so that any write to the record would show where
        // no file is read.
        qv::MovieSceneInfo record(5, 9, 1);
        qv::LogCapture capture;
        EXPECT_FALSE(probe.LoadTempFileIfPossible(c.path, std::string(), record));
        const auto warnings = capture.withCode(QStringLiteral("MOSMAKERTMPFILE"));
        ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u);
        if (c.warned) {
            EXPECT_TRUE(c.warning.matches(warnings[0].message)) << warnings[0].message.toStdString();
            EXPECT_EQ(warnings[0].level, qv::LogLevel::getWarning());
            EXPECT_EQ(warnings[0].origin, qv::IMPROCESS);
        } else {
            EXPECT_EQ(record.GetFirstIdx(), 5u); // untouched
        }
    }
}

} // namespace mmsetup
} // namespace
