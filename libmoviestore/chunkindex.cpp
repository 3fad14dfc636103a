/*
 * Maps each chunk type to the places of its chunks and converts that map to and from a flat table.
 * save walks the map in key order, while load appends to what the map already holds, so loading
 * twice doubles the entries unless clearIndex comes between.
 */
#include <libmoviestore/chunkindex.h>

#include <libbasics/baseexception.h>
#include <libjournal/logthrow.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace qv {

namespace {

const Logger* const s_chunkIndexLogger = Logger::logger("dataio.chunkindex");

void putLittleEndian(char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint32_t getLittleEndian(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

} // namespace

ChunkIndex::~ChunkIndex() = default;

const ChunkIndex::RecordList* ChunkIndex::records(int type) const
{
    // find, unlike operator[], adds no empty list for an unknown type.
    const auto it = _recordMap.find(static_cast<std::uint32_t>(type));
    return it == _recordMap.end() ? nullptr : &it->second;
}

char* ChunkIndex::save(int& length)
{
    std::size_t count = 0;
    for (const auto& kv : _recordMap)
        count += kv.second.size();
    // Three records need 4 + 12 * 3 = 40 bytes.
    const std::size_t bytes = 4 + 12 * count;
    std::unique_ptr<char[]> buffer(new char[bytes]);
    putLittleEndian(buffer.get(), static_cast<std::uint32_t>(count));
    char* p = buffer.get() + 4;
    for (const auto& kv : _recordMap) {
        for (const ChunkRecord& r : kv.second) {
            putLittleEndian(p, kv.first);
            putLittleEndian(p + 4, r.offset);
            putLittleEndian(p + 8, r.length);
            p += 12;
        }
    }
    length = static_cast<int>(bytes);
    return buffer.release();
}

int ChunkIndex::load(const void* data, unsigned int length)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // Input under four bytes has no count to read; n stays 0 and the length test below throws.
    const std::uint32_t n = length >= 4 ? getLittleEndian(bytes) : 0;
    // In 32 bits a count of 357913942 times 12 would wrap to 8, and a tiny chunk would pass the
    // test.
    const std::uint64_t needed = 4 + 12 * std::uint64_t(n);
    if (length < 4 || std::uint64_t(length) < needed)
        QV_THROW(IOFileException, s_chunkIndexLogger, SOFTWARE, QStringLiteral("CI_L_CHUNK"),
                 QStringLiteral("Cannot read header index, chunk too small."), QString());
    const unsigned char* p = bytes + 4;
    for (std::uint32_t k = 0; k < n; ++k, p += 12)
        _recordMap[getLittleEndian(p)].push_back(ChunkRecord {getLittleEndian(p + 4), getLittleEndian(p + 8)});
    // Tells the caller where the data behind the index starts; ChunkInfo::load takes its text from
    // there.
    return static_cast<int>(needed);
}

void ChunkIndex::debugDump() const
{
    std::printf("Chunk index----------------------\n");
    for (const auto& kv : _recordMap) {
        int k = 0;
        for (const ChunkRecord& r : kv.second)
            std::printf("index[%d][%d] -> first: off %d - len %d \n", static_cast<int>(kv.first), k++,
                        static_cast<int>(r.offset), static_cast<int>(r.length));
    }
    std::printf("---------------------------------\n");
    std::fflush(stdout);
}

} // namespace qv
