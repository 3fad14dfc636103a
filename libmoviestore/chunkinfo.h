#ifndef QV_CHUNKINFO_H
#define QV_CHUNKINFO_H

#include <libmoviestore/attributechunk.h>
#include <libmoviestore/chunkindex.h>

namespace qv {

// The INFO chunk payload: the chunk index followed by the attribute text
// (one byte per character, no length field, no terminator).
class ChunkInfo : public ChunkIndex, public AttributeChunk
{
public:
    // The complete INFO payload, allocated with new[] and owned by the caller.
    char* save(int& length) override;
    // Adds the index entries and the attributes of an INFO payload; always 1.
    int load(const void* data, unsigned int length) override;
    // Empties the index and the attributes.
    void clear();
    void dumpDebug() const;
};

} // namespace qv

#endif
