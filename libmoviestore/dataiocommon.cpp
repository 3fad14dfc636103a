/*
 * Answers questions about pixel types from one table: their group, their bits and their text name,
 * and the way back from a name to a type. Lookups by type go through info, which checks the range;
 * GuessPixelType works without the table, by group and bit count.
 */
#include <libmoviestore/dataiocommon.h>

namespace {

struct PixelTypeInfo
{
    QVImagePixelGroups group;
    int bits;
    const char* name;
};

// The row number is the QVImagePixelType value, so rows must follow the enumeration: row 5 is
// QV_USHORT.
const PixelTypeInfo kPixelTypes[] = {
    {QV_UNKNOWN_GROUP, 0, "QV_UNKNOWN"}, {QV_FLOAT_GROUP, 32, "QV_FLOAT"},   {QV_FLOAT_GROUP, 64, "QV_DOUBLE"},
    {QV_UNSIGNED_GROUP, 8, "QV_UCHAR"},  {QV_SIGNED_GROUP, 8, "QV_CHAR"},    {QV_UNSIGNED_GROUP, 16, "QV_USHORT"},
    {QV_SIGNED_GROUP, 16, "QV_SHORT"},   {QV_UNSIGNED_GROUP, 32, "QV_UINT"}, {QV_SIGNED_GROUP, 32, "QV_INT"},
    {QV_UNSIGNED_GROUP, 32, "QV_ULONG"}, {QV_SIGNED_GROUP, 32, "QV_LONG"},   {QV_XYZ_GROUP, 24, "QV_RGB"},
    {QV_XYZA_GROUP, 32, "QV_RGBA"},
};

const int kPixelTypeCount = int(sizeof(kPixelTypes) / sizeof(kPixelTypes[0]));

const PixelTypeInfo* info(QVImagePixelType type)
{
    const int v = static_cast<int>(type);
    // A number outside the table gives null, which the callers turn into QV_UNKNOWN_GROUP, 0 bits
    // or an empty name.
    return v >= 0 && v < kPixelTypeCount ? &kPixelTypes[v] : nullptr;
}

QVImagePixelType bySize(int bits, QVImagePixelType t8, QVImagePixelType t16, QVImagePixelType t32, QVImagePixelType t64)
{
    switch (bits) {
    case 8: return t8;
    case 16: return t16;
    case 32: return t32;
    case 64: return t64;
    default: return QV_UNKNOWN;
    }
}

} // namespace

QVImagePixelGroups GetPixGroup(QVImagePixelType type)
{
    const PixelTypeInfo* i = info(type);
    return i ? i->group : QV_UNKNOWN_GROUP;
}

int GetPixBits(QVImagePixelType type)
{
    const PixelTypeInfo* i = info(type);
    return i ? i->bits : 0;
}

QVImagePixelType GuessPixelType(QVImagePixelGroups group, int bits)
{
    switch (group) {
    case QV_FLOAT_GROUP: return bits == 32 || bits == 64 ? QV_FLOAT : QV_UNKNOWN;
    case QV_SIGNED_GROUP: return bySize(bits, QV_CHAR, QV_SHORT, QV_INT, QV_LONG);
    case QV_UNSIGNED_GROUP: return bySize(bits, QV_UCHAR, QV_USHORT, QV_UINT, QV_ULONG);
    // Counts are rounded up here instead of matched exactly: 12 bits give QV_USHORT, where the
    // signed and unsigned groups would give QV_UNKNOWN. Zero also ends at QV_UCHAR.
    case QV_INDEXED_GROUP:
        if (bits <= 8)
            return QV_UCHAR;
        if (bits <= 16)
            return QV_USHORT;
        if (bits <= 32)
            return QV_UINT;
        if (bits <= 64)
            return QV_ULONG;
        return QV_UNKNOWN;
    case QV_XYZ_GROUP: return bits == 24 ? QV_RGB : QV_UNKNOWN;
    case QV_XYZA_GROUP: return bits == 24 ? QV_RGBA : QV_UNKNOWN;
    default: return QV_UNKNOWN;
    }
}

void PixelTypeToQstring(QVImagePixelType type, QString& name)
{
    const PixelTypeInfo* i = info(type);
    name = i ? QString::fromLatin1(i->name) : QString();
}

QVImagePixelType QstringToPixelType(const QString& name)
{
    // The table's names are upper case, so raising the input is enough: "qv_short" meets row 6 and
    // returns QV_SHORT.
    const QString upper = name.toUpper();
    for (int v = 0; v < kPixelTypeCount; ++v) {
        if (upper == QLatin1String(kPixelTypes[v].name))
            return static_cast<QVImagePixelType>(v);
    }
    return QV_UNKNOWN;
}
