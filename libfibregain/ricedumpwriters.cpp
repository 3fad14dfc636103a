/*
 * Writes estimator data as text, a line of counts followed by the values. Each writer opens a
 * local stream through openForDump, gives up quietly if that failed, and relies on the stream's
 * destructor to close the file. Floating values pass through writeNumber.
 */
#include <libfibregain/ricedumpwriters.h>

#include <boost/filesystem/fstream.hpp>

#include <vnl/vnl_sparse_matrix.h>
#include <vnl/vnl_vector.h>

#include <cmath>
#include <locale>

namespace qv {

namespace {

// The stream would write a NaN with its sign bit as "-nan".
void writeNumber(std::ostream& os, double v)
{
    if (std::isnan(v))
        os << "nan";
    else
        os << v;
}

void openForDump(boost::filesystem::ofstream& os, const boost::filesystem::path& filename)
{
    // The classic locale keeps a global locale from adding digit grouping or a decimal comma.
    // Sixteen digits restore any float exactly, though not every double; 0.1f appears as
    // 0.1000000014901161.
    os.open(filename, std::ios::out | std::ios::trunc);
    os.imbue(std::locale::classic());
    os.precision(16);
}

} // namespace

template <class Vector>
void writeVector(const boost::filesystem::path& filename, const Vector& vec)
{
    boost::filesystem::ofstream os;
    openForDump(os, filename);
    if (!os)
        return;
    const std::size_t n = vec.size();
    os << n << " 1\n";
    for (std::size_t k = 0; k < n; ++k) {
        writeNumber(os, double(vec[k]));
        os << ' ';
    }
}

template <class T>
void writeMatrix(const boost::filesystem::path& filename, const vnl_sparse_matrix<T>& mat)
{
    boost::filesystem::ofstream os;
    openForDump(os, filename);
    if (!os)
        return;
    // The count precedes the entries in the file, so the matrix is walked twice. The cursor lives
    // inside the matrix, even a const one: reset() must come before each walk, and the caller's
    // own iteration is lost.
    std::size_t nnz = 0;
    mat.reset();
    while (mat.next())
        ++nnz;
    os << mat.rows() << ' ' << mat.cols() << ' ' << nnz << '\n';
    mat.reset();
    while (mat.next()) {
        os << mat.getrow() << ' ' << mat.getcolumn() << ' ';
        writeNumber(os, double(mat.value()));
        os << '\n';
    }
}

void dumpDataHistory(const VectorizedDataHistory<float, HistoryAttribute>& dataHistory,
                     const boost::filesystem::path& filename)
{
    boost::filesystem::ofstream os;
    openForDump(os, filename);
    if (!os)
        return;
    const unsigned long frames = dataHistory.historySize();
    // The extra column is the tag: three values per frame give a header of 4.
    os << frames << ' ' << dataHistory.vectorizedDataSize() + 1 << '\n';
    for (unsigned long k = 0; k < frames; ++k) {
        for (float v : dataHistory.vectorData(k)) {
            writeNumber(os, double(v));
            os << ' ';
        }
        os << int(dataHistory.attribute(k)) << '\n';
    }
}

void dumpRegressions(const std::vector<RegressionResult>& regressions, const boost::filesystem::path& filename)
{
    boost::filesystem::ofstream os;
    openForDump(os, filename);
    if (!os)
        return;
    os << regressions.size() << " 6\n";
    for (const RegressionResult& r : regressions) {
        // The braced list needs all five fields to have one type. With the outcome they make up
        // the 6 columns of the header.
        for (double v : {r.a, r.b, r.c, r.goodnessOfFit, r.scale}) {
            writeNumber(os, v);
            os << ' ';
        }
        os << int(r.outcome) << '\n';
    }
}

void dumpTriangulation(const Triangulation& tri, const boost::filesystem::path& pointsFilename,
                       const boost::filesystem::path& edgesFilename)
{
    {
        // The inner scope closes this file before the next one opens. A failure here does not stop
        // the edges file from being written.
        boost::filesystem::ofstream os;
        openForDump(os, pointsFilename);
        if (os) {
            os << tri.points.size() << " 2\n";
            for (const auto& p : tri.points) {
                writeNumber(os, p.x);
                os << ' ';
                writeNumber(os, p.y);
                os << '\n';
            }
        }
    }
    boost::filesystem::ofstream os;
    openForDump(os, edgesFilename);
    if (!os)
        return;
    os << tri.edges.size() << " 2\n";
    for (const auto& e : tri.edges)
        os << e.first << ' ' << e.second << '\n';
}

// The template bodies are visible just in this file, so another element type needs a line here and
// a matching extern line in the header, or linking fails.
template void writeVector(const boost::filesystem::path&, const std::vector<float>&);
template void writeVector(const boost::filesystem::path&, const vnl_vector<double>&);
template void writeMatrix(const boost::filesystem::path&, const vnl_sparse_matrix<double>&);

} // namespace qv
