#ifndef QV_FRAMECODEC_H
#define QV_FRAMECODEC_H

// Private to libmoviestore: compression of FRAME payloads.

#include <libmoviestore/compressiontype.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {
namespace framecodec {

// Replaces out with one compressor run over size bytes (zlib, gzip or bzip2 stream with
// the Boost.Iostreams filters' default parameters). out grows as needed and never shrinks
// its capacity.
void compress(CompressionType::e kind, const void* data, std::size_t size, std::vector<char>& out);

enum class InflateResult
{
    Ok,       // exactly expectedBytes bytes
    TooShort, // the stream ended early; produced holds the count
    TooLong,  // the stream holds more than expectedBytes bytes
    Corrupt   // the decompressor refused the data
};

// Inflates a payload straight into buffer, which grows (never beyond expectedBytes,
// rounded up to whole values) only as data actually comes out, so a payload that lies
// about its size costs no memory. Nothing is ever written past the buffer. A stream must
// end exactly after expectedBytes bytes, with no payload byte left over.
InflateResult inflate(CompressionType::e kind, const void* payload, std::size_t payloadSize,
                      std::vector<std::int16_t>& buffer, std::size_t expectedBytes, std::size_t& produced);

} // namespace framecodec
} // namespace qv

#endif
