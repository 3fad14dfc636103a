#ifndef QV_LIBFIBREGAIN_RICEDUMPWRITERS_H
#define QV_LIBFIBREGAIN_RICEDUMPWRITERS_H

#include <libfibregain/regressionresult.h>
#include <libfibregain/triangulation.h>
#include <libfibregain/vectorizeddatahistory.h>

#include <boost/filesystem/path.hpp>

#include <vnl/vnl_fwd.h>

#include <vector>

template <class T>
class vnl_sparse_matrix;

// Diagnostic dump files of the estimator: plain text, "\n" line ends, one space between
// values. Integers are decimal; floating values are widened to double and written with 16
// significant digits in the general form (as "%.16g"), NaN as "nan". A file that cannot be
// opened is skipped without error or log.

namespace qv {

// Line 1: "<n> 1"; line 2: every element followed by a space, without a line end. Exists
// for std::vector<float> and vnl_vector<double>.
template <class Vector>
void writeVector(const boost::filesystem::path& filename, const Vector& vec);

// Line 1: "<rows> <cols> <nnz>"; then one "<row> <col> <value>" line per stored entry,
// rows ascending and, within a row, in stored order (stored zeros included).
template <class T>
void writeMatrix(const boost::filesystem::path& filename, const vnl_sparse_matrix<T>& mat);

// Line 1: "<frames> <values per frame + 1>"; then one line per stored frame, oldest first:
// each value followed by a space, then the frame's tag as an integer.
void dumpDataHistory(const VectorizedDataHistory<float, HistoryAttribute>& dataHistory,
                     const boost::filesystem::path& filename);

// Line 1: "<n> 6"; then per regression "a b c goodnessOfFit scale outcome", the outcome
// as an integer (-1 when invalid). numIterations is not written.
void dumpRegressions(const std::vector<RegressionResult>& regressions, const boost::filesystem::path& filename);

// Points file: "<points> 2", then "x y" per point; edges file: "<edges> 2", then
// "first second" per edge. The points file is closed before the edges file is opened.
void dumpTriangulation(const Triangulation& tri, const boost::filesystem::path& pointsFilename,
                       const boost::filesystem::path& edgesFilename);

extern template void writeVector(const boost::filesystem::path&, const std::vector<float>&);
extern template void writeVector(const boost::filesystem::path&, const vnl_vector<double>&);
extern template void writeMatrix(const boost::filesystem::path&, const vnl_sparse_matrix<double>&);

} // namespace qv

#endif
