/*
 * Checks how a colour palette is stored as text attributes and rebuilt from them. The first tests
 * call the two adaptor functions on an attribute chunk in memory, so key names, clamping and
 * sorting are tested without a file. The later ones go through a movie on disk: ImageWriter writes
 * the keys and must be closed before ImageReader opens the same path. The last two cover the
 * default palette that the reader supplies when the attributes yield no nodes, and the colour
 * table computed from it.
 */
#include "chunkbytes.h"
#include "testenv.h"

#include <libmoviestore/attributepaletteadaptor.h>
#include <libmoviestore/imagereader.h>
#include <libmoviestore/imagewriter.h>

#include <libbasics/paldatagenerator.h>
#include <libbasics/qvpalette.h>

#include <gtest/gtest.h>

#include <map>

namespace {

using qv::AttributePaletteAdaptor::attributesToPalette;
using qv::AttributePaletteAdaptor::paletteToAttributes;

using qv::test::S;

// Copies the attributes into an ordered map of plain strings, so that one comparison covers the
// whole key set: an unexpected extra key fails the test just as an absent one does.
std::map<QString, QString> keysOf(const qv::AttributeChunk& ac)
{
    std::map<QString, QString> keys;
    for (const auto& kv : ac.attributes())
        keys[kv.first] = kv.second.value();
    return keys;
}

// Black at position 0 and white at position 1 with crop 0..255. The expected strings of the first
// test and the two- and three-node palettes of the second are derived from these values, so a
// change here changes them too.
qv::QvPalette greyPalette()
{
    qv::QvPalette pal;
    pal._cropMinInt = 0;
    pal._cropMaxInt = 255;
    pal._name = S("Grey");
    pal._nodes = {qv::PalNode(0.f, qv::PalColor(0, 0, 0)), qv::PalNode(1.f, qv::PalColor(1, 1, 1))};
    return pal;
}

TEST(MoviePalette, KeysWithAndWithoutPrefix)
{
    // Values are compared as text, which pins the notation as well: six decimals and an exponent.
    const QString zero = S("0.000000e+00"), one = S("1.000000e+00");
    for (const char* prefix : {"", "left"}) {
        SCOPED_TRACE(prefix);
        // The underscore belongs to the prefix: "left" gives left_pal_cropMin, while an empty
        // prefix gives pal_cropMin with nothing in front.
        const QString p = *prefix ? S(prefix) + S("_") : QString();
        qv::AttributeChunk ac;
        paletteToAttributes(greyPalette(), ac, S(prefix));
        std::map<QString, QString> expected = {
            {p + S("pal_cropMin"), S("0")},
            {p + S("pal_cropMax"), S("255")},
            {p + S("pal_nbcols"), S("2")},
            {p + S("pal_name"), S("Grey")},
        };
        // In a grey node at 0 or 1 the position and the three components are the same number, so
        // one string serves all four keys of a node.
        for (const char* field : {"val", "r", "g", "b"}) {
            expected[p + S("pal_n0_") + S(field)] = zero;
            expected[p + S("pal_n1_") + S(field)] = one;
        }
        EXPECT_EQ(keysOf(ac), expected);
    }
}

TEST(MoviePalette, WritingClampsPositionsAndKeepsKeysOfLongerPalettes)
{
    qv::AttributeChunk ac;
    qv::QvPalette three = greyPalette();
    // Inserting at index 1 keeps the positions ascending (0, 0.5, 1) and makes the writer produce
    // pal_n2_ keys, which the shorter palette below does not overwrite.
    three._nodes.insert(three._nodes.begin() + 1, qv::PalNode(0.5f, qv::PalColor(1, 0, 0)));
    paletteToAttributes(three, ac, QString());

    qv::QvPalette two = greyPalette();
    // Both ends are moved outside 0..1; they must be stored as 0 and 1.
    two._nodes[0]._val = -0.5f;
    two._nodes[1]._val = 1.5f;
    paletteToAttributes(two, ac, QString());
    float v = 0;
    ASSERT_TRUE(ac.get(S("pal_n0_val"), v));
    EXPECT_EQ(v, 0.f);
    ASSERT_TRUE(ac.get(S("pal_n1_val"), v));
    EXPECT_EQ(v, 1.f);
    EXPECT_TRUE(ac.get(S("pal_n2_val"), v)); // left from the three-node palette
    // The count decides which node keys belong to the palette: with pal_nbcols at 2, the pal_n2_
    // keys still in the chunk are not part of it. Starting from 0 makes a failed read show up in
    // the comparison.
    int count = 0;
    ac.get(S("pal_nbcols"), count);
    EXPECT_EQ(count, 2);
}

TEST(MoviePalette, ReadingRebuildsSortedClampedNodes)
{
    struct Node
    {
        float val, r, g, b;
    };
    struct Case
    {
        const char* name;
        std::map<QString, QString> keys;
        // Expected return value. It is false when the count is absent or not a number, or when a
        // node lacks a component; a count of zero is complete, with no nodes.
        bool complete;
        // Expected nodes after clamping and sorting by position: stored positions 0.8, 0.2, 0.5
        // come back as 0.2, 0.5, 0.8, with their colours moved along. When node 2 lacks its blue
        // component, nodes 0 and 1 are still returned.
        std::vector<Node> nodes;
    } cases[] = {
        {"positions out of range",
         {{S("pal_nbcols"), S("2")},
          {S("pal_n0_val"), S("-1")},
          {S("pal_n0_r"), S("-0.2")},
          {S("pal_n0_g"), S("0.5")},
          {S("pal_n0_b"), S("2")},
          {S("pal_n1_val"), S("1.5")},
          {S("pal_n1_r"), S("1")},
          {S("pal_n1_g"), S("1")},
          {S("pal_n1_b"), S("1")}},
         true,
         {{0, 0, 0.5f, 1}, {1, 1, 1, 1}}},
        {"stored unsorted",
         {{S("pal_nbcols"), S("3")},
          {S("pal_n0_val"), S("0.8")},
          {S("pal_n0_r"), S("0.8")},
          {S("pal_n0_g"), S("0")},
          {S("pal_n0_b"), S("0")},
          {S("pal_n1_val"), S("0.2")},
          {S("pal_n1_r"), S("0.2")},
          {S("pal_n1_g"), S("0")},
          {S("pal_n1_b"), S("0")},
          {S("pal_n2_val"), S("0.5")},
          {S("pal_n2_r"), S("0.5")},
          {S("pal_n2_g"), S("0")},
          {S("pal_n2_b"), S("0")}},
         true,
         {{0.2f, 0.2f, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.8f, 0.8f, 0, 0}}},
        {"equal positions keep their order",
         {{S("pal_nbcols"), S("2")},
          {S("pal_n0_val"), S("0.5")},
          {S("pal_n0_r"), S("1")},
          {S("pal_n0_g"), S("0")},
          {S("pal_n0_b"), S("0")},
          {S("pal_n1_val"), S("0.5")},
          {S("pal_n1_r"), S("0")},
          {S("pal_n1_g"), S("1")},
          {S("pal_n1_b"), S("0")}},
         true,
         {{0.5f, 1, 0, 0}, {0.5f, 0, 1, 0}}},
        {"node count under its other name",
         {{S("pal_nbnodes"), S("1")},
          {S("pal_n0_val"), S("0.25")},
          {S("pal_n0_r"), S("0")},
          {S("pal_n0_g"), S("0")},
          {S("pal_n0_b"), S("1")}},
         true,
         {{0.25f, 0, 0, 1}}},
        {"a missing component",
         {{S("pal_nbcols"), S("3")},
          {S("pal_n0_val"), S("0")},
          {S("pal_n0_r"), S("0")},
          {S("pal_n0_g"), S("0")},
          {S("pal_n0_b"), S("0")},
          {S("pal_n1_val"), S("1")},
          {S("pal_n1_r"), S("1")},
          {S("pal_n1_g"), S("1")},
          {S("pal_n1_b"), S("1")},
          {S("pal_n2_val"), S("0.5")},
          {S("pal_n2_r"), S("0.5")},
          {S("pal_n2_g"), S("0.5")}},
         false,
         {{0, 0, 0, 0}, {1, 1, 1, 1}}},
        {"no count", {{S("pal_n0_val"), S("0")}, {S("pal_cropMin"), S("5")}}, false, {}},
        {"count not a number", {{S("pal_nbcols"), S("two")}}, false, {}},
        {"count zero", {{S("pal_nbcols"), S("0")}}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qv::AttributeChunk ac;
        for (const auto& kv : c.keys)
            ac.set(kv.first, kv.second);
        qv::QvPalette pal;
        // The palette starts out filled and named, so the checks below also show that the call
        // discards earlier content, even when it returns false.
        pal.initDefault();
        pal._name = S("before");
        EXPECT_EQ(attributesToPalette(ac, pal, QString()), c.complete);
        // The sizes must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(pal._nodes.size(), c.nodes.size());
        for (std::size_t i = 0; i < c.nodes.size(); ++i) {
            EXPECT_FLOAT_EQ(pal._nodes[i]._val, c.nodes[i].val) << i;
            EXPECT_EQ(pal._nodes[i]._col, qv::PalColor(c.nodes[i].r, c.nodes[i].g, c.nodes[i].b)) << i;
        }
        // Every other field comes from a freshly constructed palette.
        qv::QvPalette fresh;
        // The nodes were checked one by one above; copying them leaves the remaining fields to
        // decide the comparison.
        fresh._nodes = pal._nodes;
        EXPECT_EQ(pal, fresh);
    }
}

TEST(MoviePalette, RoundTripThroughAMovie)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(S("pal.zrv"));
    qv::QvPalette pal;
    pal._cropMinInt = -200;
    pal._cropMaxInt = 4000;
    pal._name = S("Hot iron");
    pal._nodes = {qv::PalNode(0.f, qv::PalColor(0, 0, 0)), qv::PalNode(0.3f, qv::PalColor(0.7f, 0.1f, 0.05f)),
                  qv::PalNode(0.75f, qv::PalColor(1, 0.8f, 0.2f)), qv::PalNode(1.f, qv::PalColor(1, 1, 1))};
    {
        qv::ImageWriter w;
        w.create(path, false);
        w.attribute(S("pal_cropMax"), 10); // as from a copied header: replaced
        // Called after the attribute above on purpose: the palette's crop maximum must win, so
        // 4000 is read back and not 10.
        w.setPalette(pal);
        w.close();
    }
    qv::ImageReader reader(path);
    qv::QvPalette read;
    EXPECT_TRUE(reader.palette(read));
    // Components are stored with six decimals, so floats such as 0.3 are compared with a tolerance
    // instead of exactly.
    EXPECT_TRUE(read.isCloseTo(pal, 1e-6f));
    EXPECT_EQ(read._name, pal._name);
    EXPECT_EQ(read._cropMaxInt, 4000);
}

TEST(MoviePalette, ReaderFallsBackToTheDefaultPalette)
{
    qv::test::TempDir dir;
    struct Case
    {
        const char* name;
        std::map<QString, QString> keys;
        // The return value tells whether the stored keys were complete, not whether the default
        // was used: a count of zero returns true and still ends with the default nodes.
        bool complete;
        std::size_t nodes;
    } cases[] = {
        {"no palette", {}, false, 2},
        {"incomplete third node",
         {{S("pal_nbcols"), S("3")},
          {S("pal_n0_val"), S("0")},
          {S("pal_n0_r"), S("1")},
          {S("pal_n0_g"), S("0")},
          {S("pal_n0_b"), S("0")},
          {S("pal_n1_val"), S("1")},
          {S("pal_n1_r"), S("0")},
          {S("pal_n1_g"), S("0")},
          {S("pal_n1_b"), S("1")},
          {S("pal_n2_val"), S("0.5")}},
         false,
         2},
        {"no node", {{S("pal_nbcols"), S("0")}}, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so each create replaces the movie of the case before.
        const QString path = dir.filePath(S("movie.zrv"));
        qv::ImageWriter w;
        w.create(path, false);
        for (const auto& kv : c.keys)
            w.attribute(kv.first, kv.second);
        w.close();
        qv::ImageReader reader(path);
        qv::QvPalette pal;
        EXPECT_EQ(reader.palette(pal), c.complete);
        ASSERT_EQ(pal._nodes.size(), c.nodes);
        // Both outcomes have two nodes, so the size alone cannot tell them apart. Only the case
        // with an incomplete third node has more than one key; there the first node must be the
        // stored red one. The cases with no key or one key must equal the default palette.
        if (c.keys.size() > 1) {
            EXPECT_EQ(pal._nodes[0]._col, qv::PalColor(1, 0, 0)); // the nodes read are kept
        } else {
            qv::QvPalette grey;
            grey.initDefault();
            EXPECT_EQ(pal, grey);
        }
    }
}

TEST(MoviePalette, DefaultLookUpTableOfAnUnsignedByteMovieIsAGreyRamp)
{
    qv::test::TempDir dir;
    const QString path = dir.filePath(S("movie.zrv"));
    qv::ImageWriter w;
    w.create(path, false);
    w.close();
    qv::ImageReader reader(path);
    qv::QvPalette pal;
    reader.palette(pal);
    // With crop 0..255 a byte value maps to the grey level of the same number.
    pal._cropMinInt = 0;
    pal._cropMaxInt = 255;
    std::vector<unsigned int> table;
    qv::PalDataGenerator<qv::LerpQRGB<qv::IdxUnsigned8>>()(pal, table, qv::MakeMinValueBlack, 0);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[0], 0xFF000000u);
    // Opaque, with the same level in red, green and blue: v = 200 gives 0xFFC8C8C8.
    for (unsigned v = 1; v < 256; ++v)
        ASSERT_EQ(table[v], 0xFF000000u | (v << 16) | (v << 8) | v) << v;
}

} // namespace
