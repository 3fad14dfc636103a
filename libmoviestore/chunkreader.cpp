/*
 * Defines the reader's virtual destructor, which closes no descriptor itself.
 */
#include <libmoviestore/chunkreader.h>

namespace qv {

ChunkReader::~ChunkReader() = default;

} // namespace qv
