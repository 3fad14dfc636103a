/*
 * Joins the index table and the attribute text into one payload and splits it again; the index
 * goes first because its own count tells where the text starts.
 */
#include <libmoviestore/chunkinfo.h>

#include <QByteArray>
#include <cstring>
#include <memory>

namespace qv {

char* ChunkInfo::save(int& length)
{
    int indexLength = 0;
    // The qualified name keeps this virtual call from coming back to the override.
    std::unique_ptr<char[]> index(ChunkIndex::save(indexLength));
    QString text;
    dump(text);
    const QByteArray bytes = text.toLatin1();
    std::unique_ptr<char[]> payload(new char[std::size_t(indexLength) + std::size_t(bytes.size())]);
    std::memcpy(payload.get(), index.get(), std::size_t(indexLength));
    if (!bytes.isEmpty())
        std::memcpy(payload.get() + indexLength, bytes.constData(), std::size_t(bytes.size()));
    length = indexLength + bytes.size();
    return payload.release();
}

int ChunkInfo::load(const void* data, unsigned int length)
{
    const int indexLength = ChunkIndex::load(data, length);
    const char* text = static_cast<const char*>(data) + indexLength;
    // The rest is text: two entries take 28 bytes, so a 100-byte payload leaves 72 characters.
    parse(QString::fromLatin1(text, static_cast<int>(length - static_cast<unsigned int>(indexLength))));
    return 1;
}

void ChunkInfo::clear()
{
    clearIndex();
    AttributeChunk::clear();
}

void ChunkInfo::dumpDebug() const
{
    debugDump();
    AttributeChunk::dumpDebug();
}

} // namespace qv
