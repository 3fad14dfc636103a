/*
 * Checks the text formats of the dump writers by writing small inputs to a temporary folder and
 * comparing the complete file contents. In each format the first line gives the dimensions and the
 * values follow, so an empty input still leaves a header. Since whole strings are compared, a
 * change in precision, separators or trailing blanks breaks these tests.
 */
#include <libfibregain/ricedumpwriters.h>

#include <testenv.h>

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <vnl/vnl_sparse_matrix.h>
#include <vnl/vnl_vector.h>

#include <QFile>

#include <limits>
#include <string>
#include <vector>

namespace {

// The marker keeps a file that was not written apart from one that was written empty.
std::string contents(const boost::filesystem::path& p)
{
    QFile f(QString::fromStdString(p.string()));
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

class RiceDumpWriters : public ::testing::Test
{
protected:
    boost::filesystem::path file(const char* name) const
    {
        return boost::filesystem::path(dir.path().toStdString()) / name;
    }
    qv::test::TempDir dir;
};

TEST_F(RiceDumpWriters, VectorFiles)
{
    const float fnan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        std::vector<float> values;
        std::string expected;
    };
    // Floats appear as doubles with 16 significant digits: 0.1f is stored as 0.10000000149011612
    // and cut to 0.1000000014901161, and 3e10f has 30000001024 as its nearest float. Values share
    // one line and each is followed by a blank, the last one too.
    const Case cases[] = {
        {{}, "0 1\n"},
        {{0.1f, -2.f, 3e10f}, "3 1\n0.1000000014901161 -2 30000001024 "},
        // NaN, whatever its sign bit.
        {{fnan, -fnan, 1.5f}, "3 1\nnan nan 1.5 "},
        {{std::numeric_limits<float>::infinity(), 1e-20f}, "2 1\ninf 9.999999682655225e-21 "},
    };
    // The same file serves each case, so a writer that appended would fail from the second case
    // on.
    for (const Case& c : cases) {
        qv::writeVector(file("v.dat"), c.values);
        EXPECT_EQ(contents(file("v.dat")), c.expected);
    }
    vnl_vector<double> d(2);
    d[0] = 1.0 / 3.0;
    d[1] = -std::numeric_limits<double>::quiet_NaN();
    qv::writeVector(file("d.dat"), d);
    EXPECT_EQ(contents(file("d.dat")), "2 1\n0.3333333333333333 nan ");
}

TEST_F(RiceDumpWriters, SparseMatrixFile)
{
    // Filled out of order on purpose for the check: the file lists entries by row, then column,
    // with indices from 0. The header "3 4 4" is rows, columns and stored entries, the explicit
    // zero included.
    vnl_sparse_matrix<double> m(3, 4);
    m(2, 3) = 0.25;
    m(0, 1) = -1.0;
    m(0, 0) = 2.0;
    m(2, 0) = 0.0; // a stored zero is written
    qv::writeMatrix(file("m.dat"), m);
    EXPECT_EQ(contents(file("m.dat")), "3 4 4\n0 0 2\n0 1 -1\n2 0 0\n2 3 0.25\n");
    qv::writeMatrix(file("e.dat"), vnl_sparse_matrix<double>(2, 2));
    EXPECT_EQ(contents(file("e.dat")), "2 2 0\n");
}

TEST_F(RiceDumpWriters, HistoryFileReadsTheRingOldestFirst)
{
    // Room for three frames of two values, so the fourth push replaces the first. The header's
    // second number is 3 because the tag takes a column after the values; likewise 5 values give
    // "0 6" for the empty history.
    qv::VectorizedDataHistory<float, qv::HistoryAttribute> h(3, 2);
    h.push_back(std::vector<float> {9.f, 9.f}, qv::NormalFrame); // overwritten
    h.push_back(std::vector<float> {1.f, 2.f}, qv::BkgFrame);
    h.push_back(std::vector<float> {0.5f, std::numeric_limits<float>::quiet_NaN()}, qv::DiscardedFrame);
    h.push_back(std::vector<float> {3.f, 4.f}, qv::VirtualBkgFrame);
    qv::dumpDataHistory(h, file("h.dat"));
    EXPECT_EQ(contents(file("h.dat")), "3 3\n1 2 2\n0.5 nan 1\n3 4 3\n");
    qv::dumpDataHistory(qv::VectorizedDataHistory<float, qv::HistoryAttribute>(4, 5), file("h0.dat"));
    EXPECT_EQ(contents(file("h0.dat")), "0 6\n");
}

TEST_F(RiceDumpWriters, RegressionsFile)
{
    qv::RegressionResult r;
    r.a = 0.6;
    r.b = -0.8;
    r.c = 12.5;
    r.goodnessOfFit = 0.99;
    r.scale = 1.25;
    r.numIterations = 17;
    r.outcome = qv::RegressionResult::Outcome::ConvergedToTol;
    // An outcome number outside the known ones is written as -1, as the third row shows. The
    // iteration count has no column, so the 17 set above appears nowhere in the file.
    qv::RegressionResult invalid;
    invalid.outcome.fromInt(42);
    qv::dumpRegressions({r, qv::RegressionResult(), invalid}, file("r.dat"));
    EXPECT_EQ(contents(file("r.dat")), "3 6\n0.6 -0.8 12.5 0.99 1.25 2\n0 0 0 0 0 0\n0 0 0 0 0 -1\n");
    qv::dumpRegressions({}, file("r0.dat"));
    EXPECT_EQ(contents(file("r0.dat")), "0 6\n");
}

TEST_F(RiceDumpWriters, TriangulationFiles)
{
    // Points and edges go to separate files, each headed by its row count and a 2 for the two
    // columns.
    qv::Triangulation tri;
    tri.points = {{0.0, 0.5}, {10.25, -1.0}, {1.0 / 3.0, 7.0}};
    tri.edges = {{0, 1}, {0, 2}, {1, 2}};
    qv::dumpTriangulation(tri, file("p.dat"), file("e.dat"));
    EXPECT_EQ(contents(file("p.dat")), "3 2\n0 0.5\n10.25 -1\n0.3333333333333333 7\n");
    EXPECT_EQ(contents(file("e.dat")), "3 2\n0 1\n0 2\n1 2\n");
    qv::dumpTriangulation(qv::Triangulation(), file("p0.dat"), file("e0.dat"));
    EXPECT_EQ(contents(file("p0.dat")), "0 2\n");
    EXPECT_EQ(contents(file("e0.dat")), "0 2\n");
}

// The parent folder does not exist: the writer must neither throw nor create it.
TEST_F(RiceDumpWriters, UnwritableFileIsSkipped)
{
    EXPECT_NO_THROW(qv::writeVector(file("missing/v.dat"), std::vector<float> {1.f}));
    EXPECT_FALSE(boost::filesystem::exists(file("missing")));
}

} // namespace
