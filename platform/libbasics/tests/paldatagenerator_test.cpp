/*
 * Checks the colour tables that PalDataGenerator fills from a palette, with one entry for each
 * value of an 8-bit or 16-bit index type. The helpers build a palette from crop limits and node
 * positions, a generator writes the table, and single entries are compared with packed colours.
 * Expected colours follow one rule: a node's position is a fraction of the crop, it is rounded to
 * a level, and colours run linearly between levels. Entries are addressed by the raw bits of the
 * value, so negative values lie in the upper half.
 */
#include "powertransfo.h"

#include <libbasics/paldatagenerator.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using qv::PalColor;
using qv::PalNode;
using qv::QvPalette;
using qv::test::PowerTransfo;

namespace {

using Qrgb8 = qv::PalDataGenerator<qv::LerpQRGB<qv::IdxUnsigned8>>;
using QrgbS8 = qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned8>>;
using Qrgb16 = qv::PalDataGenerator<qv::LerpQRGB<qv::IdxSigned16>>;

// Packs alpha, red, green and blue from the top byte down, with alpha fixed at 255. Each argument
// must stay within 0..255, or it spills into the channel above.
unsigned rgb(unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }
unsigned grey(unsigned v) { return rgb(v, v, v); }

// The crop is set after initDefault, which brings a crop of its own that is wider than the 8-bit
// types.
QvPalette greyPalette(int cropMin, int cropMax)
{
    QvPalette p;
    p.initDefault();
    p._cropMinInt = cropMin;
    p._cropMaxInt = cropMax;
    return p;
}

// Moves the ends of the black to white ramp. The positions are taken unchecked, so tests can also
// pass descending, out-of-range or NaN ones. On crop 0..255, position 0.25 is 63.75 and lands on
// level 64.
QvPalette twoNodes(int cropMin, int cropMax, float first, float last)
{
    QvPalette p = greyPalette(cropMin, cropMax);
    p._nodes.front()._val = first;
    p._nodes.back()._val = last;
    return p;
}

// With one colour at both ends, interpolation gives that colour everywhere, so an entry that
// differs can only come from a flag or from the layout.
QvPalette uniform(const PalColor& c)
{
    QvPalette p = greyPalette(0, 255);
    p._nodes = {PalNode(0.f, c), PalNode(1.f, c)};
    return p;
}

TEST(PalDataGenerator, DefaultPaletteOnUnsignedBytesIsAGreyRamp)
{
    std::vector<unsigned> table;
    Qrgb8()(greyPalette(0, 255), table, qv::Default, 0);
    ASSERT_EQ(table.size(), 256u);
    for (unsigned v = 0; v < 256; ++v)
        ASSERT_EQ(table[v], grey(v)) << v;

    // Reuses the filled table, so the generator has to overwrite it. The ramp is black at 0
    // anyway; entry 1 shows that the flag does not reach beyond the lowest value.
    Qrgb8()(greyPalette(0, 255), table, qv::MakeMinValueBlack, 0);
    EXPECT_EQ(table[0], 0xFF000000u);
    EXPECT_EQ(table[1], grey(1));
}

TEST(PalDataGenerator, FreshDefaultPaletteSpansEveryIndexType)
{
    // The default crop exceeds the 8-bit ranges and is compressed into them.
    QvPalette p;
    p.initDefault();
    std::vector<unsigned> t8;
    std::vector<unsigned> ts8;
    std::vector<unsigned> t16;
    Qrgb8()(p, t8, qv::Default, 0);
    QrgbS8()(p, ts8, qv::Default, 0);
    Qrgb16()(p, t16, qv::Default, 0);
    for (unsigned v = 0; v < 256; ++v)
        ASSERT_EQ(t8[v], grey(v)) << v;
    // The signed ramp starts at the lowest value of the type, not at 0: -128 has the bits of 128
    // and takes the first colour.
    EXPECT_EQ(ts8[128], grey(0));   // -128
    EXPECT_EQ(ts8[127], grey(255)); // 127
    EXPECT_EQ(t16[0], grey(0));
    EXPECT_EQ(t16[32767], grey(255));
    EXPECT_EQ(t16[32768], grey(0)); // negative values below the crop take the first colour
}

// A value v of the signed byte is expected as grey v + 128, stored at v & 255. So -1 is found at
// entry 255 and has grey 127.
TEST(PalDataGenerator, SignedTypesAreIndexedByTheirRawBits)
{
    std::vector<unsigned> table;
    QrgbS8()(greyPalette(-128, 127), table, qv::Default, 0);
    ASSERT_EQ(table.size(), 256u);
    EXPECT_EQ(table[128], grey(0));   // -128
    EXPECT_EQ(table[255], grey(127)); // -1
    EXPECT_EQ(table[0], grey(128));   // 0
    EXPECT_EQ(table[127], grey(255)); // 127

    QrgbS8()(greyPalette(-128, 127), table, qv::MakeMinValueBlack, 0);
    EXPECT_EQ(table[128], 0xFF000000u);

    std::vector<unsigned> t16;
    Qrgb16()(greyPalette(-32768, 32767), t16, qv::Default, 0);
    ASSERT_EQ(t16.size(), 65536u);
    EXPECT_EQ(t16[32768], grey(0));
    // The value -1 lies 32767 steps into a crop of 65535, and 32767 * 255 / 65535 is 127.498, so
    // it rounds down to 127.
    EXPECT_EQ(t16[65535], grey(127)); // -1
    EXPECT_EQ(t16[32767], grey(255));
}

// The level 32768 cannot be a value of the signed type; it names the entry directly, here the one
// that holds -32768. The table made without a mask serves as reference for the other entries.
TEST(PalDataGenerator, MaskLevelOfSigned16IsARawIndex)
{
    const QvPalette p = twoNodes(-1000, 1000, 0.f, 1.f);
    std::vector<unsigned> plain;
    std::vector<unsigned> masked;
    Qrgb16()(p, plain, qv::Default, 0);
    Qrgb16()(p, masked, qv::MakeSpecificValueBlack, 32768);
    for (unsigned i = 0; i < 65536; ++i) {
        if (i == 32768)
            EXPECT_EQ(masked[i], 0xFF000000u);
        else
            ASSERT_EQ(masked[i], plain[i]) << i;
    }
}

TEST(PalDataGenerator, GenerationFlags)
{
    struct Case
    {
        int flags;
        unsigned char level;
        unsigned entry;
        std::vector<unsigned char> expected;
    };
    // The components 0.2, 0.4 and 0.6 times 255, followed by opaque alpha.
    const std::vector<unsigned char> colour = {51, 102, 153, 255};
    // The minimum and the specific value are masked independently: with both flags and level 9,
    // entry 0 turns black while entry 9 turns transparent. Level 7 without a matching flag has no
    // effect, and the bits 16 and 32 are expected to change nothing.
    const std::vector<Case> cases = {
        {qv::Default, 7, 0, colour},
        {qv::MakeMinValueTransparent, 7, 0, {0, 0, 0, 0}},
        {qv::MakeMinValueBlack, 7, 0, {0, 0, 0, 255}},
        {qv::MakeSpecificValueTransparent, 7, 7, {0, 0, 0, 0}},
        {qv::MakeSpecificValueBlack, 7, 7, {0, 0, 0, 255}},
        {qv::MakeSpecificValueBlack, 7, 0, colour},
        {16 | 32, 7, 0, colour},
        {qv::MakeMinValueBlack | qv::MakeSpecificValueTransparent, 9, 9, {0, 0, 0, 0}},
        {qv::MakeMinValueBlack | qv::MakeSpecificValueTransparent, 9, 0, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        qv::PalLookup<qv::LerpRGBA<qv::IdxUnsigned8>, false> lookup;
        qv::PalDataGenerator<qv::LerpRGBA<qv::IdxUnsigned8>>()(uniform(PalColor(0.2f, 0.4f, 0.6f)), lookup._dataVec,
                                                               c.flags, c.level);
        // Four bytes for each of the 256 values, so entry e starts at byte 4 * e.
        ASSERT_EQ(lookup._dataVec.size(), 1024u);
        const std::vector<unsigned char> got(lookup._dataVec.begin() + 4 * c.entry,
                                             lookup._dataVec.begin() + 4 * c.entry + 4);
        EXPECT_EQ(got, c.expected) << "flags " << c.flags << " entry " << c.entry;
        // Entry 100 is neither the minimum nor a masked level in any row, so it has to keep the
        // palette colour.
        const std::vector<unsigned char> other(lookup._dataVec.begin() + 4 * 100,
                                               lookup._dataVec.begin() + 4 * 100 + 4);
        EXPECT_EQ(other, colour) << "flags " << c.flags;
    }
}

// The length of expectedEntry tells how many elements one index value takes, so expectedSize must
// be a multiple of it and expectedMinEntry must be as long. Elements are compared as double, which
// holds the unsigned, byte and float elements exactly.
template <class Policy>
void expectUniformTable(std::size_t expectedSize, const std::vector<double>& expectedEntry, int flags,
                        const std::vector<double>& expectedMinEntry)
{
    std::vector<typename Policy::value_type> table;
    qv::PalDataGenerator<Policy>()(uniform(PalColor(0.2f, 0.4f, 0.6f)), table, flags, 0);
    ASSERT_EQ(table.size(), expectedSize);
    const std::size_t width = expectedEntry.size();
    // The number of entries is a power of two, so one less serves as a bit mask: -128 & 255 is
    // entry 128, -32768 & 65535 is entry 32768, and an unsigned minimum stays at 0.
    const std::size_t minEntry = std::size_t(Policy::Index::minValue & int(expectedSize / width - 1));
    for (std::size_t e = 0; e < expectedSize / width; ++e) {
        const std::vector<double>& want = e == minEntry ? expectedMinEntry : expectedEntry;
        for (std::size_t k = 0; k < width; ++k)
            ASSERT_EQ(double(table[e * width + k]), want[k]) << "entry " << e << " element " << k;
    }
}

TEST(PalDataGenerator, PolicyLayouts)
{
    const double packed = double(rgb(51, 102, 153));
    expectUniformTable<qv::LerpQRGB<qv::IdxUnsigned8>>(256, {packed}, qv::MakeMinValueBlack, {double(0xFF000000u)});
    expectUniformTable<qv::LerpQRGB<qv::IdxSigned8>>(256, {packed}, qv::MakeMinValueTransparent, {0});
    expectUniformTable<qv::LerpQRGB<qv::IdxSigned16>>(65536, {packed}, qv::Default, {packed});
    expectUniformTable<qv::LerpRGBA<qv::IdxSigned8>>(1024, {51, 102, 153, 255}, qv::MakeMinValueBlack, {0, 0, 0, 255});
    expectUniformTable<qv::LerpRGBA<qv::IdxSigned16>>(262144, {51, 102, 153, 255}, qv::MakeMinValueTransparent,
                                                      {0, 0, 0, 0});
    // Without an alpha channel an entry is three elements wide, and 256 * 3 is 768.
    expectUniformTable<qv::LerpRGB<qv::IdxUnsigned8>>(768, {51, 102, 153}, qv::MakeMinValueBlack, {0, 0, 0});
    // The float layout keeps components in 0..1 instead of scaling them to 255. The f suffixes
    // matter: 0.2 as a double is not equal to 0.2f.
    expectUniformTable<qv::LerpFloat<qv::IdxUnsigned8>>(768, {0.2f, 0.4f, 0.6f}, qv::MakeMinValueBlack, {0, 0, 0});
}

TEST(PalDataGenerator, NodesAreCompressedIntoTheIndexRange)
{
    // Crop 0..1000 on bytes: the crop maximum used for the nodes becomes 255.
    QvPalette p = greyPalette(0, 1000);
    p._nodes = {PalNode(0.f, PalColor(0, 0, 0)), PalNode(0.5f, PalColor(1, 0, 0)), PalNode(1.f, PalColor(1, 1, 1))};
    std::vector<unsigned> table;
    Qrgb8()(p, table, qv::Default, 0);
    EXPECT_EQ(table[0], rgb(0, 0, 0));
    // The middle node lands at level 128, so 32 is a quarter of the way to red: 63.75, rounded to
    // 64. Without the compression that node would be at level 500, outside the table.
    EXPECT_EQ(table[32], rgb(64, 0, 0));
    EXPECT_EQ(table[128], rgb(255, 0, 0)); // round(127.5)
    EXPECT_EQ(table[255], rgb(255, 255, 255));
}

TEST(PalDataGenerator, ColoursOutsideTheNodes)
{
    // Nodes at 0.25 (level 64) and 0.75 (level 191) of crop 0..255.
    struct Case
    {
        bool saturation;
        unsigned value;
        unsigned expected;
    };
    const unsigned blue = rgb(0, 0, 255);
    const unsigned red = rgb(255, 0, 0);
    // One level is worth 255 / 127, so value 65 gives 2 and value 190 gives 253. Without the
    // saturation signal the end colours simply continue. With it, blue starts below the first
    // node, but red already covers the level of the last node itself: 64 is still black, 191 is
    // red.
    const Case cases[] = {
        {false, 0, grey(0)},     {false, 64, grey(0)},    {false, 65, grey(2)}, {false, 190, grey(253)},
        {false, 191, grey(255)}, {false, 255, grey(255)}, {true, 0, blue},      {true, 63, blue},
        {true, 64, grey(0)},     {true, 190, grey(253)},  {true, 191, red},     {true, 255, red},
    };
    for (const Case& c : cases) {
        QvPalette p = twoNodes(0, 255, 0.25f, 0.75f);
        p._saturationSignal = c.saturation;
        std::vector<unsigned> table;
        Qrgb8()(p, table, qv::Default, 0);
        EXPECT_EQ(table[c.value], c.expected) << "saturation " << c.saturation << " value " << c.value;
    }
}

// A palette without nodes has to end the run before anything is written: the buffer keeps its five
// elements instead of growing to 65536, and the mask flag does not touch it either.
TEST(PalDataGenerator, EmptyPaletteLeavesTheBufferAlone)
{
    std::vector<unsigned> table(5, 0x12345678u);
    Qrgb16()(QvPalette(), table, qv::MakeMinValueBlack, 0);
    EXPECT_EQ(table, std::vector<unsigned>(5, 0x12345678u));
}

TEST(PalDataGenerator, TransferFunctionBendsPositionsBetweenTheEndNodes)
{
    QvPalette linear = greyPalette(0, 255);
    QvPalette identity = linear;
    // Exponent 1 leaves positions as they are, so the way through the transfer function must give
    // the same table as a palette that has none.
    identity.setTransfo(new PowerTransfo(1.0));
    std::vector<unsigned> expected;
    std::vector<unsigned> table;
    Qrgb8()(linear, expected, qv::Default, 0);
    Qrgb8()(identity, table, qv::Default, 0);
    EXPECT_EQ(table, expected);

    QvPalette squared = twoNodes(0, 255, 0.2f, 0.8f); // levels 51 .. 204
    squared._saturationSignal = true;
    squared.setTransfo(new PowerTransfo(2.0));
    Qrgb8()(squared, table, qv::Default, 0);
    EXPECT_EQ(table[50], rgb(0, 0, 255));
    EXPECT_EQ(table[51], grey(0));
    EXPECT_EQ(table[51 + 51], grey(28)); // (51/153)^2 = 1/9 of the way
    // The function works on the position between the end nodes, here (152 / 153)^2, which gives
    // 251.7 and rounds to 252. The ends 0 and 1 map to themselves, so the nodes stay at their
    // levels and the signal colours outside are not bent.
    EXPECT_EQ(table[203], grey(252));
    EXPECT_EQ(table[204], rgb(255, 0, 0));
}

// No particular colour is expected here, only that each entry gets written, whatever the crop or
// the node positions.
TEST(PalDataGenerator, AwkwardPalettesFillTheWholeTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::function<QvPalette()> make;
    };
    // The rows reach the limits of the arithmetic: the span of the extreme crop, INT_MAX -
    // INT_MIN, does not fit an int, and nodes at one position leave a span of zero to divide by.
    const std::vector<Case> cases = {
        {"start below the range", [] { return twoNodes(-1000, 1000, 0.2f, 1.f); }},
        {"end above the range", [] { return twoNodes(0, 4000, 0.f, 0.5f); }},
        {"both ends beyond the range", [] { return twoNodes(0, 1000, 0.5f, 0.6f); }},
        {"whole crop below the range", [] { return twoNodes(-90000, -80000, 0.f, 1.f); }},
        {"positions outside 0..1", [] { return twoNodes(0, 255, -0.25f, 1.25f); }},
        {"NaN position", [nan] { return twoNodes(0, 255, nan, 1.f); }},
        {"huge position", [] { return twoNodes(0, 255, 0.f, 1e30f); }},
        {"descending nodes", [] { return twoNodes(0, 255, 0.8f, 0.2f); }},
        {"all nodes at one position", [] { return twoNodes(0, 255, 0.5f, 0.5f); }},
        {"single node",
         [] {
             QvPalette p = greyPalette(0, 255);
             p._nodes.pop_back();
             return p;
         }},
        {"extreme crop", [] { return greyPalette(INT_MIN, INT_MAX); }},
        {"reversed crop", [] { return greyPalette(200, 100); }},
        {"transfer with out-of-range results",
         [] {
             QvPalette p = greyPalette(0, 255);
             // With exponent -1 the function leaves 0..1 altogether: 0 becomes infinity and 0.5
             // becomes 2, so its result cannot be used unchecked as a position between colours.
             p.setTransfo(new PowerTransfo(-1.0));
             return p;
         }},
        {"transfer with ends beyond the range",
         [] {
             QvPalette p = twoNodes(0, 1000, 0.5f, 0.6f);
             p.setTransfo(new PowerTransfo(2.0));
             return p;
         }},
        {"transfer with NaN position",
         [nan] {
             QvPalette p = twoNodes(0, 255, 0.f, nan);
             p.setTransfo(new PowerTransfo(2.0));
             return p;
         }},
    };
    for (const Case& c : cases) {
        const QvPalette p = c.make();
        // The filler has alpha 0x12 while palette colours are opaque, so an entry that was skipped
        // shows in its top byte.
        std::vector<unsigned> t8(256, 0x12345678u);
        std::vector<unsigned> t16(65536, 0x12345678u);
        Qrgb8()(p, t8, qv::Default, 0);
        Qrgb16()(p, t16, qv::Default, 0);
        for (unsigned v : t8)
            ASSERT_EQ(v >> 24, 0xFFu) << c.what;
        for (unsigned v : t16)
            ASSERT_EQ(v >> 24, 0xFFu) << c.what;
    }
}

TEST(PalDataGenerator, EndRampsStartAtTheNodesOnceTheCropIsNarrowed)
{
    struct Case
    {
        const char* what;
        QvPalette palette;
        unsigned value;
        unsigned expected;
    };
    // Positions remain fractions and are applied to the narrowed crop, so nodes move along with
    // it. For positions 0.5 and 0.6 on 0..255 the levels are 128 and 153; value 140 is 12 of 25
    // steps between them, 122.4, hence grey 122.
    const std::vector<Case> cases = {
        // start -600 is raised to 0: the first node lands at level 51 and everything below is black.
        {"below the first node", twoNodes(-1000, 1000, 0.2f, 1.f), 30, grey(0)},
        {"at the first node", twoNodes(-1000, 1000, 0.2f, 1.f), 51, grey(0)},
        {"last node", twoNodes(-1000, 1000, 0.2f, 1.f), 255, grey(255)},
        // end 2000 is lowered to 255: the last node lands at level 128 and everything above is white.
        {"above the last node", twoNodes(0, 4000, 0.f, 0.5f), 200, grey(255)},
        {"inside", twoNodes(0, 4000, 0.f, 0.5f), 64, grey(128)},
        // start 500 lies beyond the table: nodes land at 128 and 153.
        {"beyond both, below", twoNodes(0, 1000, 0.5f, 0.6f), 100, grey(0)},
        {"beyond both, between", twoNodes(0, 1000, 0.5f, 0.6f), 140, grey(122)},
        {"beyond both, above", twoNodes(0, 1000, 0.5f, 0.6f), 200, grey(255)},
    };
    for (const Case& c : cases) {
        std::vector<unsigned> table;
        Qrgb8()(c.palette, table, qv::Default, 0);
        EXPECT_EQ(table[c.value], c.expected) << c.what;
    }
}

// Components outside 0..1 stop at the limits. 1.002 is the subtle one: 255.51 rounds to 256, which
// would turn into 0 in a byte or carry into the next channel of a packed colour.
TEST(PalDataGenerator, ComponentsSaturateInsteadOfWrapping)
{
    std::vector<unsigned> table;
    Qrgb8()(uniform(PalColor(1.5f, -0.2f, 1.002f)), table, qv::Default, 0);
    EXPECT_EQ(table[0], rgb(255, 0, 255));
    EXPECT_EQ(table[255], rgb(255, 0, 255));
}

} // namespace
