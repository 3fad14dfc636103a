/*
 * Checks a property set that ties names to variables owned by the caller. Registration writes a
 * starting value straight into the variable, and later access by name works on that same variable,
 * so the tests can compare both sides. Each test builds its own set, mostly with a fresh Record as
 * the storage behind it. Where warnings matter, a LogCapture is created before the calls whose
 * messages are counted.
 */
#include <libattribs/propertyset.h>

#include <libjournal/logcapture.h>

#include <gtest/gtest.h>

namespace {

// Storage for the registered pointers. The numbers and the text start as junk, so a 99 that turns
// into 0 or a default proves that registration wrote to the variable.
struct Record
{
    int i = 99;
    unsigned int u = 99;
    unsigned int h = 99;
    float f = 99;
    bool b = false;
    QString s = QStringLiteral("junk");
};

TEST(PropertySet, RegistrationWithAndWithoutDefault)
{
    qv::PropertySet set;
    Record r;
    int defI = 7;
    set.registerVar(QStringLiteral("with"), &r.i, &defI);
    set.registerVar(QStringLiteral("without"), &r.f, nullptr);
    EXPECT_EQ(r.i, 7);
    // A null default still overwrites the variable (99 becomes 0), yet the property counts as
    // unset until a value is given.
    EXPECT_EQ(r.f, 0.0f);
    EXPECT_TRUE(set.isSet(QStringLiteral("with")));
    EXPECT_FALSE(set.isSet(QStringLiteral("without")));
    EXPECT_FALSE(set.checkAllPropInit());
    EXPECT_TRUE(set.set(QStringLiteral("without"), 1.5f));
    EXPECT_TRUE(set.checkAllPropInit());
    // With no properties there is nothing left to initialise, so the check holds for an empty set.
    EXPECT_TRUE(qv::PropertySet().checkAllPropInit());
}

TEST(PropertySet, HexadecimalProperty)
{
    qv::PropertySet set;
    Record r;
    // The adapter marks the unsigned variable as hexadecimal, which gives it the 0x text form
    // below.
    set.registerVar(QStringLiteral("mask"), qv::HexAdapter(&r.h), nullptr);
    EXPECT_TRUE(set.set(QStringLiteral("mask"), 5));
    QString text;
    EXPECT_TRUE(set.getAsString(QStringLiteral("mask"), text));
    EXPECT_EQ(text, QStringLiteral("0x5"));
    EXPECT_TRUE(set.get(QStringLiteral("mask"), text));
    EXPECT_EQ(text, QStringLiteral("5"));
    qv::LogCapture capture;
    // The -1 is a marker: a refused get must leave the caller's variable untouched. An int is
    // accepted by set on this property but not by get.
    int out = -1;
    EXPECT_FALSE(set.get(QStringLiteral("mask"), out));
    EXPECT_EQ(out, -1);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, QStringLiteral("property <mask> is not an integer."));
    EXPECT_TRUE(set.setFromString(QStringLiteral("mask"), QStringLiteral("0x1F")));
    EXPECT_EQ(r.h, 31u);
    // The 0x prefix is optional on input: ff is read as 15 * 16 + 15 = 255.
    set.setFromString(QStringLiteral("mask"), QStringLiteral("ff"));
    EXPECT_EQ(r.h, 255u);
}

TEST(PropertySet, SetFromStringByKind)
{
    struct Case
    {
        const char* name;
        const char* text;
        // Expected both as the return value of setFromString and as the isSet state afterwards.
        bool ok;
        QString after;
    };
    qv::PropertySet set;
    Record r;
    int defI = 4;
    bool defB = true;
    set.registerVar(QStringLiteral("i"), &r.i, &defI);
    set.registerVar(QStringLiteral("u"), &r.u, nullptr);
    set.registerVar(QStringLiteral("f"), &r.f, nullptr);
    set.registerVar(QStringLiteral("b"), &r.b, &defB);
    set.registerVar(QStringLiteral("s"), &r.s, nullptr);
    // Rows share one set and run in order. After "42", the text "abc" fails and leaves 0 and an
    // unset property, not the earlier 42. For the unsigned kind, "-1" is refused rather than
    // wrapped to 4294967295.
    const Case cases[] = {
        {"i", "42", true, "42"},       {"i", "abc", false, "0"},       {"u", "4294967295", true, "4294967295"},
        {"u", "-1", false, "0"},       {"f", "2.5", true, "2.500000"}, {"f", "x", false, "0.000000"},
        {"b", "FALSE", true, "false"}, {"b", "TRUE", true, "true"},    {"b", "yes", false, "true"},
        {"s", "a,b", true, "a,b"},
    };
    for (const auto& c : cases) {
        const QString name = QLatin1String(c.name);
        EXPECT_EQ(set.setFromString(name, QLatin1String(c.text)), c.ok) << c.name << " " << c.text;
        EXPECT_EQ(set.isSet(name), c.ok) << c.name << " " << c.text;
        QString text;
        set.getAsString(name, text);
        EXPECT_EQ(text, c.after) << c.name << " " << c.text;
    }
    EXPECT_FALSE(set.setFromString(QStringLiteral("nothere"), QStringLiteral("1")));
}

TEST(PropertySet, TypedAccessRefusesOtherKinds)
{
    qv::PropertySet set;
    Record r;
    set.registerVar(QStringLiteral("f"), &r.f, nullptr);
    set.registerVar(QStringLiteral("b"), &r.b, nullptr);
    qv::LogCapture capture;
    EXPECT_FALSE(set.set(QStringLiteral("f"), 3)); // no conversion between kinds, no warning
    EXPECT_TRUE(capture.records().empty());
    float f = -1;
    bool b = true;
    QString s = QStringLiteral("keep");
    EXPECT_FALSE(set.get(QStringLiteral("b"), f));
    EXPECT_FALSE(set.get(QStringLiteral("f"), b));
    EXPECT_FALSE(set.get(QStringLiteral("f"), s));
    EXPECT_EQ(f, -1);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, QStringLiteral("keep"));
    const auto records = capture.records();
    // Stops the test here on a wrong count, since the indexing below would otherwise run past the
    // end.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, QStringLiteral("property <b> is not a float."));
    EXPECT_EQ(records[1].message, QStringLiteral("property <f> is not a boolean."));
    EXPECT_EQ(records[2].message, QStringLiteral("property <f> is not a string."));
    for (const auto& rec : records) {
        EXPECT_EQ(rec.logger, QStringLiteral("property"));
        EXPECT_EQ(rec.code, QStringLiteral("BADPROPERTY"));
        EXPECT_EQ(rec.level, qv::LogLevel::getWarning());
        EXPECT_EQ(rec.origin, qv::SOFTWARE);
        // Only the end of the path is compared, because its directory part may depend on the
        // build.
        EXPECT_TRUE(rec.file.endsWith(QStringLiteral("propertyset.cpp")));
    }
}

TEST(PropertySet, UnknownNameWarnsOnlyInTypedAccess)
{
    qv::PropertySet set;
    qv::LogCapture capture;
    int i = 0;
    EXPECT_FALSE(set.get(QStringLiteral("x"), i));
    EXPECT_FALSE(set.set(QStringLiteral("x"), true));
    EXPECT_EQ(capture.records().size(), 2u);
    EXPECT_EQ(capture.records()[0].message, QStringLiteral("property <x> does not exist."));
    QString text;
    EXPECT_FALSE(set.getAsString(QStringLiteral("x"), text));
    EXPECT_FALSE(set.reset(QStringLiteral("x")));
    EXPECT_FALSE(set.isSet(QStringLiteral("x")));
    EXPECT_FALSE(set.hasProperty(QStringLiteral("x")));
    // Still two: the four calls since the last count failed without logging.
    EXPECT_EQ(capture.records().size(), 2u);
}

TEST(PropertySet, RecapInNameOrder)
{
    qv::PropertySet set;
    Record r;
    int a = 3;
    bool b = true;
    // Checks for a null string, which is stricter than an empty one.
    EXPECT_TRUE(set.getRecapString().isNull());
    set.registerVar(QStringLiteral("b"), &r.b, &b);
    EXPECT_EQ(set.getRecapString(), QStringLiteral("b=[true]"));
    set.registerVar(QStringLiteral("a"), &r.i, &a);
    set.registerVar(QStringLiteral("c"), &r.s, nullptr);
    set.set(QStringLiteral("c"), QStringLiteral("x,y"));
    EXPECT_EQ(set.getRecapString(), QStringLiteral("a=[3],b=[true],c=[x,y]"));
    // The entry already present must survive, as getList appends to the list it is given.
    std::list<QString> names {QStringLiteral("first")};
    set.getList(names);
    EXPECT_EQ(names, (std::list<QString> {"first", "a", "b", "c"}));
}

TEST(PropertySet, LongFloatTextIsCutNotOverflowed)
{
    qv::PropertySet set;
    Record r;
    set.registerVar(QStringLiteral("f"), &r.f, nullptr);
    set.set(QStringLiteral("f"), -3.0e38f);
    QString text;
    set.getAsString(QStringLiteral("f"), text);
    // In full, the text would take 47 characters: a sign, 39 digits, the point and six decimals.
    // It is cut to 30.
    EXPECT_EQ(text.size(), 30);
    // Compares only seven digits, about as many as a float holds reliably.
    EXPECT_TRUE(text.startsWith(QStringLiteral("-3000000")));
}

TEST(PropertySet, ResetHonoursTheCurrentDefault)
{
    qv::PropertySet set;
    Record r;
    int def = 1;
    int defHexInt = 16;
    set.registerVar(QStringLiteral("i"), &r.i, &def);
    set.registerVar(QStringLiteral("h"), qv::HexAdapter(&r.h), &defHexInt);
    set.registerVar(QStringLiteral("s"), &r.s, nullptr);
    set.set(QStringLiteral("i"), 50);
    set.set(QStringLiteral("s"), QStringLiteral("v"));
    // The set reads the default through the pointer at reset time, so the new 2 is used, not the 1
    // seen at registration. A default must therefore live as long as the set may be reset.
    def = 2;
    EXPECT_TRUE(set.reset(QStringLiteral("i")));
    EXPECT_EQ(r.i, 2);
    set.resetAll();
    EXPECT_EQ(r.h, 16u);
    // Without a default, a reset string becomes null and its property unset, while one with a
    // default stays set.
    EXPECT_TRUE(r.s.isNull());
    EXPECT_FALSE(set.isSet(QStringLiteral("s")));
    EXPECT_TRUE(set.isSet(QStringLiteral("h")));
}

TEST(PropertySet, DumpDebugPrintsEveryProperty)
{
    qv::PropertySet set;
    Record r;
    int def = 3;
    set.registerVar(QStringLiteral("n"), &r.i, &def);
    // Capture must start before the dump and is ended by GetCapturedStdout, which returns the
    // text.
    testing::internal::CaptureStdout();
    set.dumpDebug();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "----------------------- Properties :\nn :\t3\n----------------------- End\n");
}

} // namespace
