#ifndef QV_DATAIOCOMMON_H
#define QV_DATAIOCOMMON_H

#include <QString>

// Pixel types of movie frames; the number is stored in the "pixtype" attribute.
enum QVImagePixelType : int
{
    QV_UNKNOWN = 0,
    QV_FLOAT = 1,
    QV_DOUBLE = 2,
    QV_UCHAR = 3,
    QV_CHAR = 4,
    QV_USHORT = 5,
    QV_SHORT = 6,
    QV_UINT = 7,
    QV_INT = 8,
    QV_ULONG = 9, // 32 bits, as on the original 32-bit platform
    QV_LONG = 10, // 32 bits
    QV_RGB = 11,
    QV_RGBA = 12
};

enum QVImagePixelGroups : int
{
    QV_UNKNOWN_GROUP = 0,
    QV_FLOAT_GROUP = 1,
    QV_SIGNED_GROUP = 2,
    QV_UNSIGNED_GROUP = 3,
    QV_INDEXED_GROUP = 4, // only an input of GuessPixelType
    QV_XYZ_GROUP = 5,
    QV_XYZA_GROUP = 6
};

QVImagePixelGroups GetPixGroup(QVImagePixelType type);
int GetPixBits(QVImagePixelType type);
QVImagePixelType GuessPixelType(QVImagePixelGroups group, int bits);
// The type's text name ("QV_USHORT", ...); empty for a value outside the enumeration.
void PixelTypeToQstring(QVImagePixelType type, QString& name);
// The type whose text name equals name without regard to case; QV_UNKNOWN when none does.
QVImagePixelType QstringToPixelType(const QString& name);

#endif
