#ifndef QV_TEST_CHUNKBYTES_H
#define QV_TEST_CHUNKBYTES_H

// Builds chunk files byte by byte, independently of the library's writers.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

namespace qv {
namespace test {

inline QString S(const char* text) { return QString::fromLatin1(text); }

inline QByteArray bigEndian32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * (3 - i))) & 0xFF);
    return b;
}

inline QByteArray littleEndian32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

inline QByteArray startHeader(std::uint32_t type, std::uint32_t size)
{
    return QByteArray("\n<CSTA") + bigEndian32(type) + bigEndian32(size) + QByteArray(">\n");
}

inline QByteArray endHeader(std::uint32_t type, std::uint32_t size)
{
    return QByteArray("\n<CEND") + bigEndian32(type) + bigEndian32(size) + QByteArray(">\n");
}

inline QByteArray chunk(std::uint32_t type, const QByteArray& payload)
{
    return startHeader(type, std::uint32_t(payload.size())) + payload + endHeader(type, std::uint32_t(payload.size()));
}

// Payload bytes 0, 1, 2, ... modulo 251.
inline QByteArray pattern(int size, int seed = 0)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i + seed) % 251);
    return b;
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

} // namespace test
} // namespace qv

#endif
