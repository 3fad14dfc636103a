#include "framecodec.h"

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/bzip2.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filter/zlib.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include <algorithm>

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

template <class Chain>
void pushDecompressor(Chain& chain, CompressionType::e kind)
{
    switch (kind) {
    case CompressionType::ZLib: chain.push(io::zlib_decompressor(io::zlib_params(), kBufferSize)); break;
    case CompressionType::GZip: chain.push(io::gzip_decompressor(io::zlib::default_window_bits, kBufferSize)); break;
    case CompressionType::BZip2: chain.push(io::bzip2_decompressor(false, kBufferSize)); break;
    case CompressionType::None: break;
    }
}

} // namespace

void compress(CompressionType::e kind, const void* data, std::size_t size, std::vector<char>& out)
{
    out.clear();
    // The usual output fits; small or incompressible frames grow the buffer.
    out.reserve(size + size / 2);
    io::filtering_ostream chain;
    pushCompressor(chain, kind);
    chain.push(io::back_inserter(out), kBufferSize);
    io::copy(io::array_source(static_cast<const char*>(data), size), chain, kBufferSize);
}

InflateResult inflate(CompressionType::e kind, const void* payload, std::size_t payloadSize,
                      std::vector<std::int16_t>& buffer, std::size_t expectedBytes, std::size_t& produced)
{
    produced = 0;
    const std::size_t expectedValues = (expectedBytes + 1) / 2;
    try {
        io::filtering_istream chain;
        pushDecompressor(chain, kind);
        chain.push(io::array_source(static_cast<const char*>(payload), payloadSize), kBufferSize);
        chain.exceptions(std::ios_base::badbit);
        while (produced < expectedBytes) {
            if (produced == buffer.size() * 2 && buffer.size() < expectedValues)
                buffer.resize(std::min(expectedValues, std::max<std::size_t>(buffer.size() * 2, 32768)));
            char* dst = reinterpret_cast<char*>(buffer.data()) + produced;
            const std::size_t room = std::min(buffer.size() * 2, expectedBytes) - produced;
            chain.read(dst, static_cast<std::streamsize>(room));
            const std::streamsize got = chain.gcount();
            produced += static_cast<std::size_t>(got);
            if (got <= 0 || chain.eof())
                break;
        }
        if (produced < expectedBytes)
            return InflateResult::TooShort;
        char extra;
        chain.read(&extra, 1);
        return chain.gcount() > 0 ? InflateResult::TooLong : InflateResult::Ok;
    } catch (const std::exception&) {
        return InflateResult::Corrupt;
    }
}

} // namespace framecodec
} // namespace qv
