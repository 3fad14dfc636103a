/*
 * Tests the manager that holds two distortion angles and builds transforms and bounding box
 * corrections from them. The angles are set directly, read from a unit's XML file or fitted to a
 * fibre movie, and a load that fails must leave the earlier pair in place. The fixture therefore
 * starts from a known pair, and its tests look at the return value, the angles and the captured
 * log codes together. Geometry is compared with the closed sine formula, and the singleton's
 * destruction is tried in a separate process.
 */
#include <libprobefit/distomgr.h>

#include "distortionmovie.h"
#include "expectthrown.h"
#include "testenv.h"

#include <libbasics/processingexception.h>
#include <libjournal/logcapture.h>

#include <itkImage.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {
// Own names: the test program compiles its files as one unit.
namespace distomgr {

using qv::test::expectThrown;

const double kPi = 3.14159265358979323846;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Returns both angles as one pair so that a single exact comparison covers them. It also works on
// a manager that is not valid.
std::pair<double, double> anglesOf(const qv::DistoMgr& mgr)
{
    std::pair<double, double> angles;
    mgr.getDistortionParameters(angles.first, angles.second);
    return angles;
}

TEST(DistoMgr, StartsNotValid)
{
    qv::DistoMgr mgr;
    EXPECT_FALSE(mgr.isValid());
    mgr.setIdentityDistortions();
    EXPECT_TRUE(mgr.isValid());
    EXPECT_EQ(anglesOf(mgr), std::make_pair(0.0, 0.0));
}

TEST(DistoMgr, ValidatesTheAngles)
{
    struct Case
    {
        double t0, t1;
        bool accepted;
    };
    // Accepted pairs are finite, satisfy t0 <= t1 and lie within -pi/2 to pi/2, ends included. 1.6
    // is just past pi/2 (about 1.571), and (-4.0, -3.5) is in order but out of range.
    const Case cases[] = {
        {0.5, 0.5, true},   {0.0, 0.0, true},   {-kPi / 2, kPi / 2, true}, {-0.3, 0.7, true},
        {0.6, 0.5, false},  {kNaN, 0.1, false}, {0.1, kInf, false},        {-kInf, 0.1, false},
        {-1.6, 0.1, false}, {0.1, 1.6, false},  {-4.0, -3.5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.t0 << ", " << c.t1);
        qv::DistoMgr mgr;
        // Seeds a known pair, so that a rejected call can be seen to keep both the old angles and
        // the valid state.
        ASSERT_TRUE(mgr.computeDistortionsFromParameters(-0.2, 0.25));
        qv::LogCapture log;
        EXPECT_EQ(mgr.computeDistortionsFromParameters(c.t0, c.t1), c.accepted);
        EXPECT_TRUE(mgr.isValid());
        if (c.accepted) {
            EXPECT_EQ(anglesOf(mgr), std::make_pair(c.t0, c.t1));
        } else {
            EXPECT_EQ(anglesOf(mgr), std::make_pair(-0.2, 0.25));
            const auto errors = log.withCode(QStringLiteral("DISTO_PARAMETERS_BAD"));
            // A fatal check, because the next line indexes the first entry.
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].message.startsWith(QStringLiteral("Bad distortions parameters. t0=[")));
        }
    }
}

TEST(DistoMgr, FailedLoaderKeepsAnInvalidState)
{
    qv::DistoMgr mgr;
    ASSERT_TRUE(mgr.computeDistortionsFromParameters(-0.2, 0.25));
    mgr.setValid(false);
    // 0.3 is greater than 0.2, so this pair is rejected. The rejection must neither restore the
    // valid flag nor touch the angles.
    EXPECT_FALSE(mgr.computeDistortionsFromParameters(0.3, 0.2));
    EXPECT_FALSE(mgr.isValid());
    EXPECT_EQ(anglesOf(mgr), std::make_pair(-0.2, 0.25));
}

// An acquisition-unit folder pointed at by VOVOVUVU_VIVO_EOCU.
class DistoMgrSources : public ::testing::Test
{
protected:
    // The starting pair (-0.1, 0.1) is the one expectUnchanged looks for, so tests should load
    // other values.
    DistoMgrSources() : _env("VOVOVUVU_VIVO_EOCU", _dir.path()) { _mgr.computeDistortionsFromParameters(-0.1, 0.1); }

    // Writes body inside the eocu element and returns the full path. An existing file of that name
    // is replaced, and the file is closed when the function returns, before the caller loads it.
    QString unitFile(const QString& name, const QString& body) const
    {
        const QString path = _dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("<configuration><eocu>%1</eocu></configuration>\n").arg(body).toUtf8());
        return path;
    }

    static QString characteristics(const QString& keys, const QString& uid = QStringLiteral("ab12345cdefg"))
    {
        // Passing both arguments in one arg call replaces the two markers together, so a percent
        // sign inside uid cannot be taken for a marker.
        return QStringLiteral("<eocu_uid>%1</eocu_uid><eocu_characteristics>%2</eocu_characteristics>").arg(uid, keys);
    }

    // Writes a movie whose fibres follow the given angles, under the name the loader derives from
    // a unit identifier. The 896 columns must match the default frame width of writeFibreMovie.
    void distortionMovie(const QString& suffix, double t0, double t1) const
    {
        qv::test::writeFibreMovie(_dir.filePath(QStringLiteral("qvdisto_SN_0000_%1.zrv").arg(suffix)),
                                  qv::test::distortedFibreColumns(t0, t1, 896, 20000));
    }

    // Checks that a failed load left the manager valid and still holding the pair set by the
    // constructor.
    void expectUnchanged() const
    {
        EXPECT_TRUE(_mgr.isValid());
        EXPECT_EQ(anglesOf(_mgr), std::make_pair(-0.1, 0.1));
    }

    // Declaration order matters: _dir must exist before _env takes its path, and it is destroyed
    // after _env.
    qv::test::TempDir _dir;
    qv::test::ScopedEnv _env;
    qv::DistoMgr _mgr;
};

TEST_F(DistoMgrSources, BothKeysGiveTheAngles)
{
    const QString path =
        unitFile(QStringLiteral("unit.xml"), characteristics(QStringLiteral("<sinus_disto_t0>-0.4</sinus_disto_t0>"
                                                                            "<sinus_disto_t1>0.45</sinus_disto_t1>")));
    ASSERT_TRUE(_mgr.loadDistortionsFromEocuFile(path));
    // The expected values pass through float because the loaded angles carry float precision:
    // double(0.45f) differs from 0.45. Tests that use values such as -0.25 and 0.5, exact in
    // binary, need no cast.
    EXPECT_EQ(anglesOf(_mgr), std::make_pair(double(-0.4f), double(0.45f)));
}

TEST_F(DistoMgrSources, IncompleteOrRejectedPairFallsBackToTheMovie)
{
    // The movie's angles differ from the starting pair and from the XML values, so the result
    // tells which source was used.
    distortionMovie(QStringLiteral("2345CDEFG"), -0.6, 0.6);
    // The first body lacks t1; the second has both keys, but 0.5 > 0.2 makes the pair invalid.
    const QString bodies[] = {
        QStringLiteral("<sinus_disto_t0>-0.4</sinus_disto_t0>"),
        QStringLiteral("<sinus_disto_t0>0.5</sinus_disto_t0><sinus_disto_t1>0.2</sinus_disto_t1>"),
    };
    for (const QString& body : bodies) {
        SCOPED_TRACE(body.toStdString());
        // Resets the angles, so the second round cannot pass on the result of the first.
        _mgr.computeDistortionsFromParameters(-0.1, 0.1);
        ASSERT_TRUE(_mgr.loadDistortionsFromEocuFile(unitFile(QStringLiteral("unit.xml"), characteristics(body))));
        const auto angles = anglesOf(_mgr);
        // Fitted angles are only approximate, hence the tolerance.
        EXPECT_NEAR(angles.first, -0.6, 1e-2);
        EXPECT_NEAR(angles.second, 0.6, 1e-2);
    }
}

TEST_F(DistoMgrSources, NoPairAndNoMovieFails)
{
    qv::LogCapture log;
    EXPECT_FALSE(_mgr.loadDistortionsFromEocuFile(unitFile(QStringLiteral("unit.xml"), characteristics(QString()))));
    expectUnchanged();
    const auto errors = log.withCode(QStringLiteral("LOAD_DISTO_ZRV_FILE_FAILED"));
    ASSERT_EQ(errors.size(), 1u);
    // The movie name uses the last nine characters of the identifier in upper case: ab12345cdefg
    // gives 2345CDEFG.
    EXPECT_TRUE(
        errors[0].message.contains(QStringLiteral("distoFile=[%1/qvdisto_SN_0000_2345CDEFG.zrv]").arg(_dir.path())));
}

TEST_F(DistoMgrSources, UnreadableFileFailsWithoutTryingTheMovie)
{
    // This movie is usable, so an attempted fallback would succeed and change the angles.
    distortionMovie(QStringLiteral("2345CDEFG"), -0.6, 0.6);
    qv::LogCapture log;
    // The identifier is complete, but the unfinished tag after it breaks the XML. The file as a
    // whole must then be refused, even though the movie's name could be derived.
    const QString path = unitFile(QStringLiteral("unit.xml"), QStringLiteral("<eocu_uid>ab12345cdefg</eocu_uid><bad"));
    EXPECT_FALSE(_mgr.loadDistortionsFromEocuFile(path));
    EXPECT_FALSE(_mgr.loadDistortionsFromEocuFile(_dir.filePath(QStringLiteral("absent.xml"))));
    expectUnchanged();
    EXPECT_EQ(log.withCode(QStringLiteral("LOAD_DISTO_EOCU_FILE_FAILED")).size(), 2u);
    EXPECT_FALSE(log.contains(QStringLiteral("LOAD_DISTO_ZRV_FILE_FAILED")));
}

TEST_F(DistoMgrSources, VanishedFolderIsRetriedInTheUnitFolder)
{
    unitFile(QStringLiteral("qveocu_SN_0000_X.xml"),
             characteristics(QStringLiteral("<sinus_disto_t0>-0.25</sinus_disto_t0>"
                                            "<sinus_disto_t1>0.5</sinus_disto_t1>")));
    qv::test::TempDir gone;
    // The folder "vanished" is not created, so only the file name can lead to the copy in the unit
    // folder.
    const QString path = gone.filePath(QStringLiteral("vanished/qveocu_SN_0000_X.xml"));
    ASSERT_TRUE(_mgr.loadDistortionsFromEocuFile(path));
    EXPECT_EQ(anglesOf(_mgr), std::make_pair(-0.25, 0.5));
}

TEST_F(DistoMgrSources, UnitIdentifierNamesTheFile)
{
    // The twelve-character identifier is cut to its last nine characters and put in upper case to
    // form this name.
    unitFile(QStringLiteral("qveocu_SN_0000_2345CDEFG.xml"),
             characteristics(QStringLiteral("<sinus_disto_t0>-0.125</sinus_disto_t0>"
                                            "<sinus_disto_t1>0.375</sinus_disto_t1>")));
    ASSERT_TRUE(_mgr.loadDistortionsFromEocuUID(QStringLiteral("ab12345cdefg")));
    EXPECT_EQ(anglesOf(_mgr), std::make_pair(-0.125, 0.375));

    // An identifier shorter than nine characters is used whole, also in upper case.
    unitFile(QStringLiteral("qveocu_SN_0000_SHORT.xml"),
             characteristics(QStringLiteral("<sinus_disto_t0>-0.5</sinus_disto_t0>"
                                            "<sinus_disto_t1>0.5</sinus_disto_t1>")));
    ASSERT_TRUE(_mgr.loadDistortionsFromEocuUID(QStringLiteral("short")));
    EXPECT_EQ(anglesOf(_mgr), std::make_pair(-0.5, 0.5));
}

TEST_F(DistoMgrSources, IdentifiersHoldingAPathSeparatorAreRefused)
{
    // Usable files that the identifiers would reach.
    const QString pair = characteristics(QStringLiteral("<sinus_disto_t0>-0.5</sinus_disto_t0>"
                                                        "<sinus_disto_t1>0.5</sinus_disto_t1>"));
    // With these folders in place, an identifier such as a/b would form a path that exists, so a
    // failure cannot be put down to an absent file.
    QDir(_dir.path()).mkpath(QStringLiteral("qveocu_SN_0000_A"));
    QDir(_dir.path()).mkpath(QStringLiteral("qvdisto_SN_0000_A"));
    unitFile(QStringLiteral("qveocu_SN_0000_A/B.xml"), pair);
    // Where a backslash is an ordinary character in file names, this is a separate file in the
    // unit folder.
    unitFile(QStringLiteral("qveocu_SN_0000_A\\B.xml"), pair);
    distortionMovie(QStringLiteral("A/B"), -0.6, 0.6);
    qv::LogCapture log;
    // The last identifier is longer than nine characters, and its shortened form 234567A/B still
    // holds the separator.
    for (const char* uid : {"a/b", "a\\b", "1234567a/b"}) {
        SCOPED_TRACE(uid);
        EXPECT_FALSE(_mgr.loadDistortionsFromEocuUID(QString::fromLatin1(uid)));
    }
    // The unit's own identifier names its distortion movie.
    EXPECT_FALSE(_mgr.loadDistortionsFromEocuFile(
        unitFile(QStringLiteral("unit.xml"), characteristics(QString(), QStringLiteral("a/b")))));
    expectUnchanged();
    // Three refused identifiers and one refused unit file make four entries.
    EXPECT_EQ(log.withCode(QStringLiteral("LOAD_DISTO_EOCU_FILE_FAILED")).size(), 4u);
    // The movie code must not appear: the unit file is refused because of its identifier, not
    // because a movie failed to load.
    EXPECT_FALSE(log.contains(QStringLiteral("LOAD_DISTO_ZRV_FILE_FAILED")));
}

TEST_F(DistoMgrSources, MovieLoaderFitsOrFails)
{
    distortionMovie(QStringLiteral("M"), -0.3, 0.7);
    ASSERT_TRUE(_mgr.computeDistortionsFromZrvFile(_dir.filePath(QStringLiteral("qvdisto_SN_0000_M.zrv"))));
    EXPECT_NEAR(anglesOf(_mgr).first, -0.3, 1e-2);
    EXPECT_NEAR(anglesOf(_mgr).second, 0.7, 1e-2);

    _mgr.computeDistortionsFromParameters(-0.1, 0.1);
    // With no positions the movie gets no fibre chunk: it is a real file with nothing to fit. It
    // must fail with the same log code as the absent file below.
    qv::test::writeFibreMovie(_dir.filePath(QStringLiteral("empty.zrv")), {});
    qv::LogCapture log;
    EXPECT_FALSE(_mgr.computeDistortionsFromZrvFile(_dir.filePath(QStringLiteral("empty.zrv"))));
    EXPECT_FALSE(_mgr.computeDistortionsFromZrvFile(_dir.filePath(QStringLiteral("absent.zrv"))));
    expectUnchanged();
    EXPECT_EQ(log.withCode(QStringLiteral("LOAD_DISTO_ZRV_FILE_FAILED")).size(), 2u);
}

TEST(DistoMgr, TransformsFollowTheAngles)
{
    qv::DistoMgr mgr;
    const auto& region = qv::DistoMgr::DefaultRegion;
    const auto& spacing = qv::DistoMgr::DefaultSpacing;
    const auto& origin = qv::DistoMgr::DefaultOrigin;
    EXPECT_EQ(region.GetSize(0), 896u);
    EXPECT_EQ(region.GetSize(1), 640u);

    // Not valid: the getters still build from the angles, here zero.
    EXPECT_STREQ(mgr.getDirectTransform<double>(region, spacing, origin)->GetNameOfClass(), "IdentityDistoTransform");

    mgr.setIdentityDistortions();
    auto image = itk::Image<float, 2>::New();
    // Only the regions are set and no pixels are allocated, since the image serves here just as a
    // description of the grid.
    image->SetRegions(region);
    EXPECT_STREQ(mgr.getDirectTransform<float>(region, spacing, origin)->GetNameOfClass(), "IdentityDistoTransform");
    EXPECT_STREQ(mgr.getReverseTransform<float>(region, spacing, origin)->GetNameOfClass(), "IdentityDistoTransform");
    EXPECT_STREQ(mgr.getDirectMeshTransform(image)->GetNameOfClass(), "IdentityDistoTransform");
    EXPECT_STREQ(mgr.getReverseMeshTransform(region, spacing, origin)->GetNameOfClass(), "IdentityDistoTransform");

    ASSERT_TRUE(mgr.computeDistortionsFromParameters(-0.5, 0.5));
    auto direct = mgr.getDirectTransform<double>(region, spacing, origin);
    auto reverse = mgr.getReverseTransform<float>(region, spacing, origin);
    EXPECT_STREQ(direct->GetNameOfClass(), "DirectDistoTransform");
    EXPECT_STREQ(reverse->GetNameOfClass(), "ReverseDistoTransform");
    EXPECT_STREQ(mgr.getDirectMeshTransform(image)->GetNameOfClass(), "DirectDistoTransform");
    EXPECT_STREQ(mgr.getReverseMeshTransform(image)->GetNameOfClass(), "ReverseDistoTransform");
    EXPECT_EQ(direct->GetGridRegion(), region);
    itk::Point<double, 2> p;
    p[0] = 224.0;
    p[1] = 9.0;
    // The angles span exactly 1 radian, so column 224 is seen at -0.5 + 224/895, about -0.25. The
    // formula then moves it to about 216.8.
    const double expected = 895.0 * (std::sin(-0.5 + 224.0 / 895.0) - std::sin(-0.5)) / (2 * std::sin(0.5));
    EXPECT_NEAR(direct->TransformPoint(p)[0], expected, 1e-9);
    itk::Point<float, 2> q;
    q[0] = static_cast<float>(expected);
    q[1] = 9.0f;
    // Feeding the direct result back must return the starting column. The tolerance is wider than
    // above because this transform works in float.
    EXPECT_NEAR(reverse->TransformPoint(q)[0], 224.0, 1e-3);

    // A caller's spacing after the fact: the grid is rescaled.
    itk::FixedArray<double, 2> half;
    half.Fill(0.5);
    direct->SetGridSpacing(half);
    // At half spacing the grid ends at 447.5, and with symmetric angles its middle is a fixed
    // point. Had the grid kept its old extent, 223.75 would move to about 216.6.
    p[0] = 447.5 / 2;
    EXPECT_NEAR(direct->TransformPoint(p)[0], 447.5 / 2, 1e-9);
}

using Box = qv::DistoMgr::BoundingBoxType;

// Builds a box from two opposite corners. The bounds are those found by ComputeBoundingBox, so it
// has to run after the points are set.
Box::Pointer makeBox(float xmin, float ymin, float xmax, float ymax)
{
    auto box = Box::New();
    auto points = Box::PointsContainer::New();
    Box::PointType a, b;
    a[0] = xmin;
    a[1] = ymin;
    b[0] = xmax;
    b[1] = ymax;
    points->InsertElement(0, a);
    points->InsertElement(1, b);
    box->SetPoints(points);
    box->ComputeBoundingBox();
    return box;
}

// Expected corrected x, where n1 is the width minus one. Columns 0 and n1 stay in place. The
// angles must have different sines, or the division is by zero.
double closedDirect(double x, double t0, double t1, double n1)
{
    return n1 * (std::sin(t0 + x / n1 * (t1 - t0)) - std::sin(t0)) / (std::sin(t1) - std::sin(t0));
}

TEST(DistoMgr, BoundingBoxesNeedAValidManager)
{
    // No angles are set, so the manager stays in its initial state, which is not valid; both
    // directions must throw.
    qv::DistoMgr mgr;
    auto box = makeBox(10, 20, 30, 40);
    auto out = Box::New();
    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct);
        expectThrown<qv::ProcessingException>(
            [&] {
                if (direct)
                    mgr.directBoundingBoxTransfo(box, out, qv::DistoMgr::DefaultSize);
                else
                    mgr.reverseBoundingBoxTransfo(box, out, qv::DistoMgr::DefaultSize);
            },
            {QStringLiteral("DISTOMGRINVALID"), "DistoMgr is not valid"});
    }
}

TEST(DistoMgr, BoundingBoxCorrections)
{
    qv::DistoMgr mgr;
    ASSERT_TRUE(mgr.computeDistortionsFromParameters(-0.5, 0.5));
    const itk::Size<2> size = qv::DistoMgr::DefaultSize;
    // The left edge lies outside the frame and must come back unchanged at -5, while 100 is
    // corrected to about 94.1. The correction acts on x alone, so both y bounds are compared
    // exactly.
    auto box = makeBox(-5, 3, 100, 600);
    auto out = Box::New();
    mgr.directBoundingBoxTransfo(box, out, size);
    EXPECT_EQ(out->GetMinimum()[0], -5.0f);
    EXPECT_NEAR(out->GetMaximum()[0], closedDirect(100, -0.5, 0.5, 895), 1e-3);
    EXPECT_EQ(out->GetMinimum()[1], 3.0f);
    EXPECT_EQ(out->GetMaximum()[1], 600.0f);

    // Round trip, corrected in place.
    auto inner = makeBox(12.5f, 0, 801, 639);
    // The same box is input and output, so the result must not depend on bounds that have already
    // been overwritten.
    mgr.directBoundingBoxTransfo(inner, inner, size);
    // Shows that the first step really moved the box (12.5 goes to about 11.48). Without this
    // check, two calls that do nothing would pass as a round trip.
    EXPECT_GT(std::fabs(inner->GetMinimum()[0] - 12.5f), 1.0f);
    mgr.reverseBoundingBoxTransfo(inner, inner, size);
    EXPECT_NEAR(inner->GetMinimum()[0], 12.5f, 1e-3);
    EXPECT_NEAR(inner->GetMaximum()[0], 801.0f, 1e-3);

    // Equal angles are the identity, both zero or not.
    for (double t : {0.0, 0.3}) {
        // With t0 equal to t1 the closed formula would be zero divided by zero, so this case must
        // return the input bounds exactly.
        ASSERT_TRUE(mgr.computeDistortionsFromParameters(t, t));
        auto same = makeBox(12.5f, 0, 801, 639);
        mgr.reverseBoundingBoxTransfo(same, out, size);
        EXPECT_EQ(out->GetMinimum()[0], 12.5f);
        EXPECT_EQ(out->GetMaximum()[0], 801.0f);
    }
}

TEST(DistoMgrSingleton, AccessAfterDestructionRaises)
{
    // The block runs in a child process, so destroying the singletons there leaves the other tests
    // alone. The exit code is 0 only if the instance existed before, the later access raised the
    // expected code, and the instance is still gone afterwards.
    EXPECT_EXIT(
        {
            qv::SimpleSingleton<qv::DistoMgr>::instance()->setIdentityDistortions();
            const bool existed = qv::SimpleSingleton<qv::DistoMgr>::exists();
            qv::DestructorMgr::instance()->destroyAll();
            bool raised = false;
            try {
                qv::SimpleSingleton<qv::DistoMgr>::instance();
            } catch (const qv::CriticalException& e) {
                raised = e.code() == QStringLiteral("SINGLETON_ACCESS_AFTER_DESTRUCTION");
            }
            std::exit(existed && raised && !qv::SimpleSingleton<qv::DistoMgr>::exists() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace distomgr
} // namespace
