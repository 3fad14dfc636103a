/*
 * Writes synthetic fibre movies and checks that the model recovers the two angles used to place
 * the fibres. Movies without enough spread in x, or that cannot be read, must make the constructor
 * throw.
 */
#include <libprobefit/distortionmodelfromfibers.h>

#include "distortionmovie.h"
#include "expectthrown.h"
#include "testenv.h"

#include <libbasics/processingexception.h>

#include <gtest/gtest.h>

namespace {

using qv::test::expectThrown;

TEST(DistortionModelFromFibers, FindsTheAnglesOfTheFibreDistribution)
{
    qv::test::TempDir dir;
    // One symmetric and two lopsided pairs, so a fit that assumed t0 = -t1 would fail.
    const std::pair<double, double> pairs[] = {{-0.6, 0.6}, {-0.3, 0.7}, {-1.0, 0.2}};
    for (const auto& angles : pairs) {
        SCOPED_TRACE(testing::Message() << angles.first << ", " << angles.second);
        // Each round overwrites the same file, so the model must be built after the write.
        const QString path = dir.filePath(QStringLiteral("disto.zrv"));
        qv::test::writeFibreMovie(path, qv::test::distortedFibreColumns(angles.first, angles.second, 896, 20000));
        const qv::DistortionModelFromFibers model(path.toLocal8Bit().constData());
        double t0 = 0.0;
        double t1 = 0.0;
        model.getParameters(t0, t1);
        EXPECT_NEAR(t0, angles.first, 1e-2);
        EXPECT_NEAR(t1, angles.second, 1e-2);
    }
}

TEST(DistortionModelFromFibers, MoviesWithoutUsableFibresAreRefused)
{
    qv::test::TempDir dir;
    struct Case
    {
        const char* name;
        std::vector<float> xs;
    };
    // One fibre, or fifty at the same x, gives no spread from which to derive a curve, so these
    // count as no fibres, just like an absent chunk.
    const Case cases[] = {
        {"no fibre chunk", {}},
        {"one fibre", {120.0f}},
        {"one column", std::vector<float>(50, 300.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("nofibres.zrv"));
        qv::test::writeFibreMovie(path, c.xs);
        expectThrown<qv::ProcessingException>(
            [&] { qv::DistortionModelFromFibers model(path.toLocal8Bit().constData()); },
            {QStringLiteral("NOFIBERS"), "No fibers"});
    }
}

TEST(DistortionModelFromFibers, UnreadableMovieRaisesTheReadersException)
{
    qv::test::TempDir dir;
    // Only the base type is checked, since the exception comes from reading the movie and not from
    // the fit.
    EXPECT_THROW(qv::DistortionModelFromFibers(dir.filePath(QStringLiteral("missing.zrv")).toLocal8Bit().constData()),
                 qv::BaseException);
}

} // namespace
