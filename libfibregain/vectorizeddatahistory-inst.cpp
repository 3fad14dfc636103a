/*
 * Compiles the member bodies for the two type pairs the header declares extern.
 */
#include <libfibregain/vectorizeddatahistory.hxx>

namespace qv {

template class VectorizedDataHistory<float, HistoryAttribute>;
template class VectorizedDataHistory<unsigned char, int>;

} // namespace qv
