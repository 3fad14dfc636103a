/*
 * Checks how BundleCenterFilter locates a fibre bundle: computePoints collects outline points,
 * fitCircle fits a circle through points, and findBundle delivers the centre and radius or throws.
 * Synthetic frames with a known disc give the expected geometry, and exact circles test the fit on
 * its own. Failing cases start from marker values in the outputs to show that these stay
 * untouched. The last two cases raise the logger to debug level and watch which dump files appear,
 * so they change the process environment and must restore it.
 */
#include "bundleimages.h"
#include "expectthrown.h"
#include "testenv.h"

#include <libimagecore/bundlecenterfilter.h>

#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace qv {
namespace {

using Finder = BundleCenterFilter<float>;
using Point = Finder::PointType;

Point point(double x, double y)
{
    Point p;
    p[0] = x;
    p[1] = y;
    return p;
}

// The n points are spaced evenly by 2 * pi / n. The loop stops before the full turn, so the first
// point is not repeated: n = 10 gives ten distinct points, 36 degrees apart.
std::vector<Point> circlePoints(double cx, double cy, double r, int n)
{
    std::vector<Point> points;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        points.push_back(point(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
    return points;
}

// Sets a logger's level for the scope.
class ScopedLevel
{
public:
    ScopedLevel(const char* name, LogLevel level) : _logger(Logger::logger(name)), _old(_logger->effectiveLevel())
    {
        _logger->setLevel(level);
    }
    ~ScopedLevel() { _logger->setLevel(_old); }

private:
    // Must be declared before _old: members are initialised in declaration order, and _old reads
    // its level through this pointer.
    Logger* _logger;
    LogLevel _old;
};

TEST(BundleCenterFilter, NoisyDiscCentreAndRadiusRepeatable)
{
    const double cx = 256.3, cy = 250.6, r = 150;
    auto disc = test::bundleDisc(512, cx, cy, r, 1000, 1000, 250);
    Finder finder;
    Point centre;
    double radius = 0;
    finder.findBundle(disc.GetPointer(), centre, radius);
    EXPECT_NEAR(centre[0], cx, 1.0);
    EXPECT_NEAR(centre[1], cy, 1.0);
    EXPECT_NEAR(radius, r, 2.0);

    // A second, fresh finder must give exactly equal results, so the comparison has no tolerance;
    // any dependence on random state or on an earlier run would show here.
    Point again;
    double radiusAgain = 0;
    Finder().findBundle(disc.GetPointer(), again, radiusAgain);
    EXPECT_EQ(again, centre);
    EXPECT_EQ(radiusAgain, radius);
}

TEST(BundleCenterFilter, DiscTouchingBorderKeepsItsEdgeAndSmallBlobsDrop)
{
    // A bundle cut by the left border, and a bright blob too small to hold a disc of 50.
    std::mt19937 generator(3);
    // The disc spans x from -20 to 320, so the left border cuts it. The blob at (370, 30) lies
    // about 278 from the disc centre, well clear of its radius of 170.
    auto im = test::makeImage<float>(400, 400, [&](double x, double y) {
        if (std::hypot(x - 150, y - 200) < 170 || std::hypot(x - 370, y - 30) < 20)
            return 1000.0 + test::truncatedNoise(generator, 250, 2.4);
        return 100.0 + test::truncatedNoise(generator, 40, 3);
    });
    std::vector<Point> points;
    Finder().computePoints(im.GetPointer(), points);
    ASSERT_FALSE(points.empty());
    // In a 400-pixel frame the limits 1 and 398 mean that the outermost rows and columns carry no
    // outline point, even where the disc runs off the image.
    for (const Point& p : points) {
        EXPECT_GE(p[0], 1);
        EXPECT_LE(p[0], 398);
        EXPECT_GE(p[1], 1);
        EXPECT_LE(p[1], 398);
        // The closing fills the concave corners where the outline meets the border.
        if (p[0] > 12) {
            // Accepts distances from 168 to 171. A point on the small blob would be at least 250
            // away from this centre, so the check also proves that the blob was dropped.
            EXPECT_NEAR(std::hypot(p[0] - 150, p[1] - 200), 169.5, 1.5) << p;
        }
    }
    // The visible arc alone must still give the full circle, although its leftmost part lies
    // outside the frame.
    Point centre;
    double radius = 0;
    Finder().findBundle(im.GetPointer(), centre, radius);
    EXPECT_NEAR(centre[0], 150, 1.0);
    EXPECT_NEAR(centre[1], 200, 1.0);
    EXPECT_NEAR(radius, 170, 2.0);
}

TEST(BundleCenterFilter, FitCircleRefusesTooFewOrCollinearPoints)
{
    const Point untouched = point(-1, -2);
    struct Case
    {
        const char* name;
        std::vector<Point> points;
    };
    // Thirty points on y = 2x + 1 are more than the fit needs, so a refusal can only come from
    // their lying on one line.
    std::vector<Point> line;
    for (int i = 0; i < 30; ++i)
        line.push_back(point(i, 2 * i + 1));
    const Case cases[] = {
        {"nine points", circlePoints(50, 60, 20, 9)},
        {"collinear", line},
        {"one point repeated", std::vector<Point>(20, point(3, 4))},
    };
    for (const Case& c : cases) {
        // Values that no fit of these points would give: if they survive, a refused fit wrote
        // nothing to its outputs.
        Point centre = untouched;
        double radius = -3;
        EXPECT_FALSE(Finder().fitCircle(c.points, centre, radius)) << c.name;
        EXPECT_EQ(centre, untouched) << c.name;
        EXPECT_EQ(radius, -3) << c.name;
    }
    // Ten points are just enough, against the nine refused above. They lie exactly on the circle,
    // hence the tight tolerance.
    Point centre;
    double radius = 0;
    ASSERT_TRUE(Finder().fitCircle(circlePoints(50, 60, 20, 10), centre, radius));
    EXPECT_NEAR(centre[0], 50, 1e-9);
    EXPECT_NEAR(centre[1], 60, 1e-9);
    EXPECT_NEAR(radius, 20, 1e-9);
}

TEST(BundleCenterFilter, NoBundleFailsAndLeavesOutputs)
{
    // Bright blobs, each too small to hold a disc of radius 50.
    std::mt19937 generator(4);
    // The fmod pattern repeats every 64 pixels, which gives 4 x 4 discs of radius 20 centred at
    // 32, 96, 160 and 224, with gaps of about 24 between them. Background and blobs keep separate
    // levels, so the threshold can be found and it is the bundle search that fails.
    auto im = test::makeImage<float>(256, 256, [&](double x, double y) {
        if (std::hypot(std::fmod(x, 64) - 32, std::fmod(y, 64) - 32) < 20)
            return 1000.0 + test::truncatedNoise(generator, 250, 2.4);
        return 100.0 + test::truncatedNoise(generator, 40, 3);
    });
    Point centre = point(7, 8);
    double radius = 9;
    test::expectThrown<ProcessingException>([&] { Finder().findBundle(im.GetPointer(), centre, radius); },
                                            {"BUNDLECENTERFILTER", "BundleCenterFilter: unable to find bundle",
                                             std::nullopt, "processing.bundlecenterfilter", std::nullopt});
    EXPECT_EQ(centre, point(7, 8));
    EXPECT_EQ(radius, 9);
}

TEST(BundleCenterFilter, BackgroundCutFailurePassesThrough)
{
    // A constant image has no valley in its histogram, so the background cut throws first. Its own
    // code and message must reach the caller rather than the finder's "unable to find bundle".
    auto flat = test::makeImage<float>(64, 64, [](double, double) { return 5.0; });
    Point centre;
    double radius = 0;
    try {
        Finder().findBundle(flat.GetPointer(), centre, radius);
        ADD_FAILURE() << "no exception";
    } catch (const ProcessingException& e) {
        EXPECT_EQ(e.msg(), QStringLiteral("Unable to find threshold"));
        EXPECT_EQ(e.code(), QStringLiteral("BKGCUT"));
    }
}

TEST(BundleCenterFilter, DebugDumpsGoToWritableFolder)
{
    ScopedLevel debug("processing.bundlecenter", LogLevel::getDebug());
    test::TempDir dir;
    test::ScopedEnv write("QVLUMORA_WRITE", dir.path());
    auto disc = test::bundleDisc(256, 120, 130, 80, 1000, 1000, 250);
    // One point is already in the vector: computePoints must append after it, and the dump must
    // list it first.
    std::vector<Point> points(1, point(12, 40));
    LogCapture log;
    Finder().computePoints(disc.GetPointer(), points);

    bool found = false;
    // The size is read after the run, so the logged count includes the point that was there
    // beforehand.
    for (const LogRecord& r : log.records())
        if (r.logger == QStringLiteral("processing.bundlecenter") &&
            r.message == QStringLiteral("Found %1 points").arg(points.size()))
            found = true;
    EXPECT_TRUE(found);

    QFile file(dir.filePath(QStringLiteral("bundle_pts.dat")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Each point ends with a newline, so splitting gives one extra, empty entry at the end.
    ASSERT_EQ(lines.size(), int(points.size()) + 1);
    EXPECT_EQ(lines[0], QByteArray("[12, 40]"));
    EXPECT_TRUE(lines.last().isEmpty());
    // The mask file must exceed 131072 bytes, that is, two bytes for each of the 256 x 256 pixels.
    EXPECT_GT(QFileInfo(dir.filePath(QStringLiteral("bundlecenter_mask.zrv"))).size(), 256 * 256 * 2);
}

TEST(BundleCenterFilter, DebugRunWithoutWritableFolderWritesNothing)
{
    ScopedLevel debug("processing.bundlecenter", LogLevel::getDebug());
    test::TempDir cwd;
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const QByteArray oldWrite = qgetenv("QVLUMORA_WRITE");
    qunsetenv("QVLUMORA_WRITE");
    // Without a folder, a path built from an empty prefix would point to the root directory. A
    // file that was already there must not count as written by this run.
    const bool rootHadFile = QFileInfo::exists(QStringLiteral("/bundle_pts.dat"));

    auto disc = test::bundleDisc(256, 120, 130, 80, 1000, 1000, 250);
    std::vector<Point> points;
    Finder().computePoints(disc.GetPointer(), points);

    // The environment and working directory belong to the whole process, so they are put back
    // before the checks and before the temporary folder goes away.
    qputenv("QVLUMORA_WRITE", oldWrite);
    QDir::setCurrent(oldCwd);
    EXPECT_FALSE(points.empty());
    EXPECT_TRUE(QDir(cwd.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    if (!rootHadFile) {
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/bundle_pts.dat")));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/bundlecenter_mask.zrv")));
    }
}

} // namespace
} // namespace qv
