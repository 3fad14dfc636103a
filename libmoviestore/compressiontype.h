#ifndef QV_COMPRESSIONTYPE_H
#define QV_COMPRESSIONTYPE_H

#include <QString>

namespace qv {

// Compression of FRAME payloads; stored as the "compression_type" attribute.
struct CompressionType
{
    enum e
    {
        None = 0,
        ZLib = 1,
        GZip = 2,
        BZip2 = 3
    };

    // "none", "z", "gz", "bz2".
    static QString toText(e c);
    // The compression named by an attribute text; None for any other text.
    static e fromText(const QString& text);
};

} // namespace qv

#endif
