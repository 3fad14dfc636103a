#ifndef QV_CHUNKINDEX_H
#define QV_CHUNKINDEX_H

#include <cstdint>
#include <map>
#include <vector>

namespace qv {

// Where one chunk lies: offset of its start header, payload size.
struct ChunkRecord
{
    std::uint32_t offset;
    std::uint32_t length;
};

// The chunk index stored at the head of the INFO payload: a count N, then N entries
// (type, offset, length), each an unsigned 32-bit little-endian value; entries grouped
// by ascending type, each type's records in insertion order.
class ChunkIndex
{
public:
    typedef std::vector<ChunkRecord> RecordList;
    typedef std::map<std::uint32_t, RecordList> RecordMap;

    virtual ~ChunkIndex();

    // The stored form, allocated with new[] and owned by the caller; length gets its size.
    virtual char* save(int& length);
    // Adds the entries of a stored index; returns the bytes it occupies (4 + 12N).
    virtual int load(const void* data, unsigned int length);
    virtual void debugDump() const;

    bool has(int type) const { return _recordMap.count(static_cast<std::uint32_t>(type)) != 0; }
    // Creates an empty list for a type not yet in the index.
    RecordList& operator[](int type) { return _recordMap[static_cast<std::uint32_t>(type)]; }
    // The records of type, or null when the index has no list for it.
    const RecordList* records(int type) const;
    const RecordMap& recordMap() const { return _recordMap; }
    void eraseType(int type) { _recordMap.erase(static_cast<std::uint32_t>(type)); }
    void clearIndex() { _recordMap.clear(); }

protected:
    RecordMap _recordMap;
};

} // namespace qv

#endif
