/*
 * Compresses frames with zlib, gzip or bzip2 and expands them again to a size known beforehand.
 * compress runs the bytes through a Boost filter chain into a vector. inflate drives zlib or
 * libbz2 directly through Inflater, which lets it stop at the expected size and tell short, long
 * and damaged streams apart. Its loop repeats run(), growing the caller's buffer as bytes arrive,
 * until the stream ends, stalls, fails or yields a byte too many.
 */
#include "framecodec.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <memory>

namespace qv {

QString CompressionType::toText(e c)
{
    switch (c) {
    case ZLib: return QStringLiteral("z");
    case GZip: return QStringLiteral("gz");
    case BZip2: return QStringLiteral("bz2");
    case None: break;
    }
    return QStringLiteral("none");
}

// Text other than the three names gives None, so an unknown name is not reported.
CompressionType::e CompressionType::fromText(const QString& text)
{
    if (text == QLatin1String("z"))
        return ZLib;
    if (text == QLatin1String("gz"))
        return GZip;
    if (text == QLatin1String("bz2"))
        return BZip2;
    return None;
}

namespace framecodec {

namespace io = boost::iostreams;

namespace {

const std::streamsize kBufferSize = 4096;

// None pushes no filter, and compress then copies the bytes unchanged.
template <class Chain>
void pushCompressor(Chain& chain, CompressionType::e kind)
{
    switch (kind) {
    case CompressionType::ZLib: chain.push(io::zlib_compressor(io::zlib_params(), kBufferSize)); break;
    case CompressionType::GZip: chain.push(io::gzip_compressor(io::gzip_params(), kBufferSize)); break;
    case CompressionType::BZip2: chain.push(io::bzip2_compressor(io::bzip2_params(), kBufferSize)); break;
    case CompressionType::None: break;
    }
}

enum class Step
{
    Progress,
    End,     // the stream ended
    Stalled, // no input left before the end of the stream
    Error
};

// One decompressor over a whole payload; run() writes at most length bytes.
class Inflater
{
public:
    virtual ~Inflater() = default;
    // written is left untouched when the decompressor could not be set up, so the caller zeroes it
    // before the call.
    virtual Step run(char* out, std::size_t length, std::size_t& written) = 0;
    virtual bool inputLeft() const = 0;
};

// zlib (RFC 1950) or, with gzip set, one gzip member (RFC 1952); window bits 15.
class ZInflater : public Inflater
{
public:
    ZInflater(const void* payload, std::size_t size, bool gzip)
    {
        // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its
        // own. A failed set-up is kept in _ok and comes out of run() as Step::Error.
        _ok = inflateInit2(&_z, gzip ? 15 + 16 : 15) == Z_OK;
        // Only the pointer is kept, so the payload must outlive this object.
        _z.next_in = static_cast<Bytef*>(const_cast<void*>(payload));
        _z.avail_in = static_cast<uInt>(size);
    }
    ~ZInflater() override
    {
        if (_ok)
            inflateEnd(&_z);
    }
    Step run(char* out, std::size_t length, std::size_t& written) override
    {
        if (!_ok)
            return Step::Error;
        const uInt inBefore = _z.avail_in;
        _z.next_out = reinterpret_cast<Bytef*>(out);
        _z.avail_out = static_cast<uInt>(length);
        const int ret = ::inflate(&_z, Z_NO_FLUSH);
        written = length - _z.avail_out;
        if (ret == Z_STREAM_END)
            return Step::End;
        // Input used without output still counts as progress, as when only a header was read. With
        // neither, repeating the call would loop for ever.
        if (ret == Z_OK)
            return written == 0 && _z.avail_in == inBefore ? Step::Stalled : Step::Progress;
        // Z_BUF_ERROR means no progress was possible; since inflate always offers room for at
        // least one byte, the input has run out.
        return ret == Z_BUF_ERROR ? Step::Stalled : Step::Error;
    }
    bool inputLeft() const override { return _z.avail_in > 0; }

private:
    z_stream _z {};
    bool _ok = false;
};

// One bzip2 stream, normal (not "small") memory mode.
class BzInflater : public Inflater
{
public:
    BzInflater(const void* payload, std::size_t size)
    {
        _ok = BZ2_bzDecompressInit(&_bz, 0, 0) == BZ_OK;
        _bz.next_in = static_cast<char*>(const_cast<void*>(payload));
        _bz.avail_in = static_cast<unsigned int>(size);
    }
    ~BzInflater() override
    {
        if (_ok)
            BZ2_bzDecompressEnd(&_bz);
    }
    Step run(char* out, std::size_t length, std::size_t& written) override
    {
        if (!_ok)
            return Step::Error;
        const unsigned int inBefore = _bz.avail_in;
        _bz.next_out = out;
        _bz.avail_out = static_cast<unsigned int>(length);
        const int ret = BZ2_bzDecompress(&_bz);
        written = length - _bz.avail_out;
        if (ret == BZ_STREAM_END)
            return Step::End;
        // libbz2 has no counterpart of Z_BUF_ERROR here: with its input used up it keeps returning
        // BZ_OK, so a cut stream shows only as a call that neither reads nor writes.
        if (ret == BZ_OK)
            return written == 0 && _bz.avail_in == inBefore ? Step::Stalled : Step::Progress;
        return Step::Error;
    }
    bool inputLeft() const override { return _bz.avail_in > 0; }

private:
    bz_stream _bz {};
    bool _ok = false;
};

} // namespace

void compress(CompressionType::e kind, const void* data, std::size_t size, std::vector<char>& out)
{
    out.clear();
    // The usual output fits; small or incompressible frames grow the buffer.
    out.reserve(size + size / 2);
    io::filtering_ostream chain;
    pushCompressor(chain, kind);
    // Bytes pass through the chain in the order of the pushes, so the sink comes last and
    // completes it.
    chain.push(io::back_inserter(out), kBufferSize);
    // The copy closes the chain at the end of the source, which makes the compressor write its
    // last block and trailer; before that, out is incomplete.
    io::copy(io::array_source(static_cast<const char*>(data), size), chain, kBufferSize);
}

InflateResult inflate(CompressionType::e kind, const void* payload, std::size_t payloadSize,
                      std::vector<std::int16_t>& buffer, std::size_t expectedBytes, std::size_t& produced)
{
    produced = 0;
    std::unique_ptr<Inflater> inflater;
    // Kinds other than BZip2 go to ZInflater, where None would be read as zlib, so uncompressed
    // payloads must not be passed here.
    if (kind == CompressionType::BZip2)
        inflater.reset(new BzInflater(payload, payloadSize));
    else
        inflater.reset(new ZInflater(payload, payloadSize, kind == CompressionType::GZip));
    // Rounded up so that an odd size has room for its last byte: 5 bytes need 3 values.
    const std::size_t expectedValues = (expectedBytes + 1) / 2;
    for (;;) {
        std::size_t written = 0;
        Step step;
        if (produced == expectedBytes) {
            // The frame is complete: the stream must end here, with no byte more.
            char extra;
            // The spare byte is a local, so a stream that is too long writes nothing past the
            // expected size in buffer. With expectedBytes 0 this is the first call.
            step = inflater->run(&extra, 1, written);
            if (written > 0)
                return InflateResult::TooLong;
            // Bytes left behind the stream's end, such as a second gzip member, make the payload
            // corrupt.
            if (step == Step::End)
                return inflater->inputLeft() ? InflateResult::Corrupt : InflateResult::Ok;
            return InflateResult::Corrupt;
        }
        // Grown only as output arrives, so a damaged payload with a large expectedBytes does not
        // allocate it all at once. For 200000 bytes (100000 values) an empty buffer grows to
        // 32768, 65536, then 100000 values.
        if (produced == buffer.size() * 2)
            buffer.resize(std::min(expectedValues, std::max<std::size_t>(buffer.size() * 2, 32768)));
        // A buffer kept from a larger frame is not shrunk, so expectedBytes caps the room too. The
        // room is at least 1, because a complete frame was handled above.
        const std::size_t room = std::min(buffer.size() * 2, expectedBytes) - produced;
        step = inflater->run(reinterpret_cast<char*>(buffer.data()) + produced, room, written);
        // Added before the step is judged, since the call that ends the stream may also have
        // written its last bytes.
        produced += written;
        switch (step) {
        case Step::Progress: break;
        case Step::End:
            if (produced < expectedBytes)
                return InflateResult::TooShort;
            return inflater->inputLeft() ? InflateResult::Corrupt : InflateResult::Ok;
        case Step::Stalled: return InflateResult::TooShort;
        case Step::Error: return InflateResult::Corrupt;
        }
    }
}

} // namespace framecodec
} // namespace qv
