/*
 * Checks the lookups between pixel types and their group, bit width and name, in both directions.
 * The tests run tables of cases through free functions and share no state. A type converts to its
 * name and back, whereas guessing a type from group and bits is not the exact inverse of asking
 * for them.
 */
#include <libmoviestore/dataiocommon.h>

#include <gtest/gtest.h>

namespace {

TEST(PixelTypes, GroupBitsAndNameOfEveryType)
{
    struct Case
    {
        // Held as an int so that 13 and -1, which lie outside the named types, can be tried as
        // well.
        int type;
        QVImagePixelGroups group;
        // The width as stored, not that of the host's own type: QV_LONG and QV_ULONG count 32
        // bits.
        int bits;
        const char* name;
    } cases[] = {
        {0, QV_UNKNOWN_GROUP, 0, "QV_UNKNOWN"}, {1, QV_FLOAT_GROUP, 32, "QV_FLOAT"},
        {2, QV_FLOAT_GROUP, 64, "QV_DOUBLE"},   {3, QV_UNSIGNED_GROUP, 8, "QV_UCHAR"},
        {4, QV_SIGNED_GROUP, 8, "QV_CHAR"},     {5, QV_UNSIGNED_GROUP, 16, "QV_USHORT"},
        {6, QV_SIGNED_GROUP, 16, "QV_SHORT"},   {7, QV_UNSIGNED_GROUP, 32, "QV_UINT"},
        {8, QV_SIGNED_GROUP, 32, "QV_INT"},     {9, QV_UNSIGNED_GROUP, 32, "QV_ULONG"},
        {10, QV_SIGNED_GROUP, 32, "QV_LONG"},   {11, QV_XYZ_GROUP, 24, "QV_RGB"},
        {12, QV_XYZA_GROUP, 32, "QV_RGBA"},     {13, QV_UNKNOWN_GROUP, 0, ""},
        {-1, QV_UNKNOWN_GROUP, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const auto type = static_cast<QVImagePixelType>(c.type);
        EXPECT_EQ(GetPixGroup(type), c.group);
        EXPECT_EQ(GetPixBits(type), c.bits);
        // Starting from junk shows that the string is overwritten even for an unknown type, which
        // gives an empty name.
        QString name = QStringLiteral("junk");
        PixelTypeToQstring(type, name);
        EXPECT_EQ(name, QLatin1String(c.name));
        // Only types 0 to 12 have a name that can be converted back, in upper or lower case.
        if (c.type >= 0 && c.type <= 12) {
            EXPECT_EQ(QstringToPixelType(name), type);
            EXPECT_EQ(QstringToPixelType(name.toLower()), type);
        }
    }
}

TEST(PixelTypes, GuessFromGroupAndBits)
{
    struct Case
    {
        QVImagePixelGroups group;
        // Signed and unsigned groups need an exact width, so 12 bits match nothing. The indexed
        // group rounds up to the next width: 12 bits give QV_USHORT, 17 give QV_UINT, and 0 or
        // less gives QV_UCHAR; above 64 there is no match.
        int bits;
        QVImagePixelType expected;
    } cases[] = {
        {QV_FLOAT_GROUP, 32, QV_FLOAT},
        {QV_FLOAT_GROUP, 64, QV_FLOAT},
        {QV_FLOAT_GROUP, 16, QV_UNKNOWN},
        {QV_SIGNED_GROUP, 8, QV_CHAR},
        {QV_SIGNED_GROUP, 16, QV_SHORT},
        {QV_SIGNED_GROUP, 32, QV_INT},
        {QV_SIGNED_GROUP, 64, QV_LONG},
        {QV_SIGNED_GROUP, 12, QV_UNKNOWN},
        {QV_UNSIGNED_GROUP, 8, QV_UCHAR},
        {QV_UNSIGNED_GROUP, 16, QV_USHORT},
        {QV_UNSIGNED_GROUP, 32, QV_UINT},
        {QV_UNSIGNED_GROUP, 64, QV_ULONG},
        {QV_INDEXED_GROUP, -3, QV_UCHAR},
        {QV_INDEXED_GROUP, 0, QV_UCHAR},
        {QV_INDEXED_GROUP, 8, QV_UCHAR},
        {QV_INDEXED_GROUP, 9, QV_USHORT},
        {QV_INDEXED_GROUP, 12, QV_USHORT},
        {QV_INDEXED_GROUP, 17, QV_UINT},
        {QV_INDEXED_GROUP, 33, QV_ULONG},
        {QV_INDEXED_GROUP, 64, QV_ULONG},
        {QV_INDEXED_GROUP, 65, QV_UNKNOWN},
        {QV_XYZ_GROUP, 24, QV_RGB},
        {QV_XYZ_GROUP, 32, QV_UNKNOWN},
        {QV_XYZA_GROUP, 24, QV_RGBA},
        {QV_XYZA_GROUP, 32, QV_UNKNOWN},
        {QV_UNKNOWN_GROUP, 16, QV_UNKNOWN},
        {static_cast<QVImagePixelGroups>(9), 16, QV_UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.group << "/" << c.bits);
        EXPECT_EQ(GuessPixelType(c.group, c.bits), c.expected);
    }
    // The round trip loses width: 64 unsigned bits give QV_ULONG, which counts as 32.
    EXPECT_EQ(GetPixBits(GuessPixelType(QV_UNSIGNED_GROUP, 64)), 32);
}

TEST(PixelTypes, OnlyCompleteNamesMatch)
{
    // Case is ignored, but surrounding blanks, a bare number or a name without its QV_ part are
    // not accepted.
    for (const char* name : {" QV_USHORT", "QV_USHORT ", "5", "USHORT", ""})
        EXPECT_EQ(QstringToPixelType(QLatin1String(name)), QV_UNKNOWN) << name;
    EXPECT_EQ(QstringToPixelType(QStringLiteral("qv_ushort")), QV_USHORT);
}

} // namespace
