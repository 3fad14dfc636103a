/*
 * Checks that values set through bindings reach the caller's variables, and that refused ones
 * raise ExObjMapper with the expected code, message and origin. Many tests are tables whose rows
 * pair a call with its outcome; catchMapperError turns the exception into a value whose parts can
 * be compared. Single wrappers come first, then ObjectMapper nodes that select a key and pass the
 * value on, then the bare node base, vector nodes and a record with its own root mapper. For
 * output, CmdRecorder stands in as the command receiver and logs commands as text, so that order
 * and separators are compared as one list.
 */
#include <libobjbind/findmapper.h>
#include <libobjbind/objectmapper.h>
#include <libobjbind/universalmapper.h>
#include <libobjbind/varwrapper.h>

#include "cmdrecorder.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using qv::test::CmdRecorder;

// Only 0 and 1 are valid numbers here, so the tests use 5, 7 and 9 as wrong ones. A
// default-constructed value is Lsqr, that is 0.
struct SolverMethod : qv::EnumClass<SolverMethod>
{
    enum Enum
    {
        Lsqr = 0,
        Lsmr = 1
    };
    SolverMethod(Enum e = Lsqr) : EnumClass(e) {}
    static qv::EnumClassNames enumNames() { return {{Lsqr, "Lsqr"}, {Lsmr, "Lsmr"}}; }
};

// Runs f and returns a copy of the ExObjMapper it raises, so that the caller can check several
// fields of one exception. An exception of another type passes through and fails the test.
template <class F>
qv::ExObjMapper catchMapperError(F&& f)
{
    try {
        f();
    } catch (const qv::ExObjMapper& e) {
        return e;
    }
    // ADD_FAILURE marks the test as failed but does not return, so an exception with empty strings
    // is handed back and the caller's comparisons still run.
    ADD_FAILURE() << "no ExObjMapper raised";
    return qv::ExObjMapper(QString(), qv::SOFTWARE, QString());
}

// Builds the text that VWThrowError composes, with the type name filled in. The name is the one
// the binding reports: text refused by an int binding is called "string", while the other bindings
// call it "qstring".
QString mismatchMessage(const char* typeName)
{
    return QString("Error, type/value mismatch: cannot accept value from a %1: probably missing template "
                   "specialisation for constness and instantiating default implementation.")
        .arg(typeName);
}

// One source value handed to a binding; refused names the type of the mismatch error.
struct SetCase
{
    const char* what;
    std::function<void(qv::VarWrapperBase&)> set;
    // Expected value after an accepted set, held as a double because that represents every int,
    // unsigned and float exactly. It is not read when refused is set, so those rows carry a 0 that
    // means nothing.
    double stored;
    // A null pointer marks a row whose value must be accepted; this is what checkCases branches
    // on.
    const char* refused;
};

// Being no template, this overload wins over the one below for a QString argument.
std::function<void(qv::VarWrapperBase&)> give(QString v)
{
    return [v](qv::VarWrapperBase& w) { w.setValue(v); };
}
template <class S>
std::function<void(qv::VarWrapperBase&)> give(S v)
{
    // The value is captured by copy, because the closure is called long after the argument of give
    // has gone. It keeps the type S, so give(short(-2)) reaches setValue(const short&) and not the
    // int overload.
    return [v](qv::VarWrapperBase& w) { w.setValue(v); };
}

// Runs every row against a fresh variable, so that one row cannot influence the next. The initial
// value has to differ from the stored value of each accepted row, otherwise a binding that wrote
// nothing would pass too.
template <class T>
void checkCases(T initial, const std::vector<SetCase>& cases)
{
    for (const SetCase& c : cases) {
        T var = initial;
        qv::VarWrapper<T> wrapper(var);
        if (c.refused) {
            const qv::ExObjMapper e = catchMapperError([&] { c.set(wrapper); });
            EXPECT_EQ(e.getCode(), "VWB_OP") << c.what;
            EXPECT_EQ(e.getMessage(), mismatchMessage(c.refused)) << c.what;
            EXPECT_EQ(e.getOrigin(), qv::SOFTWARE) << c.what;
            EXPECT_TRUE(e.getDetails().isEmpty()) << c.what;
            EXPECT_FALSE(e.getLocation().isAvailable()) << c.what;
            // A refused value must not have been written, not even in part.
            EXPECT_EQ(var, initial) << c.what;
        } else {
            c.set(wrapper);
            // Comparison by == is intended: the rows give the exact result of the conversion,
            // rounding included.
            EXPECT_EQ(static_cast<double>(var), c.stored) << c.what;
        }
    }
}

// Default-constructed, hence not a date-time. The value does not matter, since the ptime overloads
// refuse by type without looking at it.
const boost::posix_time::ptime aTime;

TEST(ObjMapperVarWrapper, IntBinding)
{
    // Text is the only input that is range-checked. The numeric rows go through a plain cast, so
    // 4294967295u arrives as -1, whereas a float is refused even when it is a whole number such as
    // 1.0f.
    checkCases<int>(5, {
                           {"text 12", give(QString("12")), 12, nullptr},
                           {"text -7", give(QString("-7")), -7, nullptr},
                           {"text 12.5", give(QString("12.5")), 0, "string"},
                           {"text abc", give(QString("abc")), 0, "string"},
                           {"int", give(int(-3)), -3, nullptr},
                           {"unsigned max", give(4294967295u), -1, nullptr},
                           {"short", give(short(-2)), -2, nullptr},
                           {"ushort", give((unsigned short)65535), 65535, nullptr},
                           {"float", give(1.0f), 0, "float"},
                           {"double", give(1.0), 0, "double"},
                           {"bool", give(true), 0, "bool"},
                           {"ptime", give(aTime), 0, "ptime"},
                       });
}

// The decimal text an int binding takes: optional sign, ASCII digits, nothing else, within
// the int range.
TEST(ObjMapperVarWrapper, IntBindingTextTable)
{
    struct Case
    {
        QString text;
        bool accepted;
        int stored;
    };
    // The rows near the limits exercise the overflow test of parseDecimalInt, which runs before
    // each multiplication. For 2147483648 the magnitude is 214748364 when the last digit 8 comes
    // up; (2147483647 - 8) / 10 is 214748363, so the text is refused, while a last 7 gives
    // 214748364 and passes. Leading zeros keep the magnitude at 0 and can go on for any length.
    // The rows with a zero character pass a length of 3, since the text would otherwise end at
    // that character; one literal is split because "\012" would be read as a single octal escape.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"+0", true, 0},
        {"+12", true, 12},
        {"007", true, 7},
        {"-007", true, -7},
        {"000000000000000000000000042", true, 42},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"", false, 0},
        {"+", false, 0},
        {"-", false, 0},
        {"+-1", false, 0},
        {"-+1", false, 0},
        {"--1", false, 0},
        {"++1", false, 0},
        {" 12", false, 0},
        {"12 ", false, 0},
        {"\t12", false, 0},
        {"12\n", false, 0},
        {"1 2", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967295", false, 0},
        {"4294967296", false, 0},
        {"-4294967296", false, 0},
        {"99999999999999999999", false, 0},
        {"1e3", false, 0},
        {"0x10", false, 0},
        {"12.0", false, 0},
        {"12.", false, 0},
        {"1,000", false, 0},
        {"1'000", false, 0},
        {"12a", false, 0},
        {QString::fromUtf8("\xd9\xa1\xd9\xa2"), false, 0},         // Arabic-Indic digits
        {QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92"), false, 0}, // full-width digits
        {QString::fromUtf8("12\0", 3), false, 0},
        {QString::fromUtf8("\0"
                           "12",
                           3),
         false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row stores 5, so this start value exposes both a missing write and a write
        // made before a refusal.
        int var = 5;
        qv::VarWrapper<int> wrapper(var);
        if (c.accepted) {
            EXPECT_NO_THROW(wrapper.setValue(c.text)) << c.text.toStdString();
            EXPECT_EQ(var, c.stored) << c.text.toStdString();
        } else {
            const qv::ExObjMapper e = catchMapperError([&] { wrapper.setValue(c.text); });
            EXPECT_EQ(e.getCode(), "VWB_OP") << c.text.toStdString();
            EXPECT_EQ(e.getMessage(), mismatchMessage("string")) << c.text.toStdString();
            EXPECT_EQ(var, 5) << c.text.toStdString();
        }
    }
}

TEST(ObjMapperVarWrapper, UnsignedBinding)
{
    // Negative integers wrap modulo 2^32: int -1 becomes 4294967295, and short -1 gives the same
    // because its value, not its 16-bit pattern, is converted. Text is refused here although an
    // int binding would take the same "12".
    checkCases<unsigned>(5u, {
                                 {"text", give(QString("12")), 0, "qstring"},
                                 {"int -1", give(int(-1)), 4294967295.0, nullptr},
                                 {"unsigned", give(7u), 7, nullptr},
                                 {"short -1", give(short(-1)), 4294967295.0, nullptr},
                                 {"ushort", give((unsigned short)65535), 65535, nullptr},
                                 {"float", give(1.0f), 0, "float"},
                                 {"double", give(1.0), 0, "double"},
                                 {"bool", give(false), 0, "bool"},
                                 {"ptime", give(aTime), 0, "ptime"},
                             });
}

TEST(ObjMapperVarWrapper, BoolBinding)
{
    // Non-zero integers become true, which reads as 1 when cast to double, so int 2 and short -1
    // both expect 1. The word "true" is refused, as this binding takes no text.
    checkCases<bool>(false, {
                                {"text", give(QString("true")), 0, "qstring"},
                                {"int 2", give(int(2)), 1, nullptr},
                                {"unsigned", give(1u), 1, nullptr},
                                {"short -1", give(short(-1)), 1, nullptr},
                                {"ushort", give((unsigned short)3), 1, nullptr},
                                {"bool", give(true), 1, nullptr},
                                {"float", give(1.0f), 0, "float"},
                                {"double", give(1.0), 0, "double"},
                                {"ptime", give(aTime), 0, "ptime"},
                            });
    // Rows that store false need a variable that starts as true; starting from false they would
    // prove nothing.
    checkCases<bool>(true, {{"int 0", give(int(0)), 0, nullptr}, {"bool false", give(false), 0, nullptr}});
}

TEST(ObjMapperVarWrapper, FloatingBindings)
{
    // Shared by both floating types, which works because the accepted numbers here are exact in a
    // float as well. Values that round differently have their own rows below.
    const std::vector<SetCase> common = {
        {"text", give(QString("1.5")), 0, "qstring"},
        {"int", give(int(-4)), -4, nullptr},
        {"unsigned", give(7u), 7, nullptr},
        {"short", give(short(-2)), -2, nullptr},
        {"ushort", give((unsigned short)65535), 65535, nullptr},
        {"float", give(0.5f), 0.5, nullptr},
        {"bool", give(true), 0, "bool"},
        {"ptime", give(aTime), 0, "ptime"},
    };
    checkCases<double>(9.0, common);
    checkCases<float>(9.0f, common);
    // Widening keeps the float's own rounding, so 0.1f arrives as double(0.1f) and not as 0.1.
    checkCases<double>(9.0, {{"double", give(0.1), 0.1, nullptr},
                             {"float 0.1", give(0.1f), double(0.1f), nullptr},
                             {"unsigned max", give(4294967295u), 4294967295.0, nullptr}});
    // A float has 24 significant bits, so 4294967295 rounds up to 4294967296 and a double 0.1 is
    // narrowed to 0.1f.
    checkCases<float>(9.0f, {{"double 0.1", give(0.1), double(0.1f), nullptr},
                             {"unsigned max", give(4294967295u), 4294967296.0, nullptr}});
}

// The wrapper passes a const T& to cmd.value, so overload resolution on the variable's type picks
// the command. A conversion on the way would show: the unsigned maximum must be logged as
// uint:4294967295, not as int:-1.
TEST(ObjMapperVarWrapper, SerializesWithTheValueCommandOfItsType)
{
    int i = -4;
    unsigned u = 4294967295u;
    double d = 0.25;
    float f = 1.5f;
    bool b = true;
    CmdRecorder rec;
    qv::VarWrapper<int>(i).serialize(rec);
    qv::VarWrapper<unsigned>(u).serialize(rec);
    qv::VarWrapper<double>(d).serialize(rec);
    qv::VarWrapper<float>(f).serialize(rec);
    qv::VarWrapper<bool>(b).serialize(rec);
    EXPECT_EQ(rec.cmds, QStringList({"int:-4", "uint:4294967295", "double:0.25", "float:1.5", "bool:true"}));
}

TEST(ObjMapperVarWrapper, EnumerationTakesNamesAndNumbers)
{
    SolverMethod m;
    const auto wrapper = qv::createVarWrapper(m);

    // The text is wrapped in QString on purpose: a bare literal would convert to bool in
    // preference to QString and be refused as "bool". The lower-case spelling shows that letter
    // case is ignored.
    wrapper->setValue(QString("lsmr"));
    EXPECT_EQ(int(m), 1);
    wrapper->setValue(short(0));
    EXPECT_EQ(int(m), 0);
    wrapper->setValue((unsigned short)1);
    EXPECT_EQ(int(m), 1);

    // The recorder is used again at the end of the test, so its list holds the output of a valid
    // value followed by that of an invalid one.
    CmdRecorder rec;
    wrapper->serialize(rec);

    struct Refusal
    {
        std::function<void()> set;
        const char* code;
        QString message;
    };
    // The message quotes the number as it was given. 4294967295u is cast to int for fromInt and
    // becomes -1, which is invalid, yet the error names 4294967295 because the uncast value goes
    // to VWThrowWrongValue.
    const Refusal refusals[] = {
        {[&] { wrapper->setValue(QString("Bogus")); }, "VWB_VAL", "Wrong value: Bogus"},
        {[&] { wrapper->setValue(int(7)); }, "VWB_VAL", "Wrong value: 7"},
        {[&] { wrapper->setValue(4294967295u); }, "VWB_VAL", "Wrong value: 4294967295"},
        {[&] { wrapper->setValue(1.0); }, "VWB_OP", mismatchMessage("double")},
        {[&] { wrapper->setValue(true); }, "VWB_OP", mismatchMessage("bool")},
    };
    for (const Refusal& r : refusals) {
        // A wrong value in the previous row has left m invalid, so each row must start from a
        // valid one for the isValid check to mean anything.
        m.fromInt(1);
        const qv::ExObjMapper e = catchMapperError(r.set);
        EXPECT_EQ(e.getCode(), r.code);
        EXPECT_EQ(e.getMessage(), r.message);
        // An unknown name or number counts as a configuration error, whereas a type the binding
        // does not take counts as a software error.
        EXPECT_EQ(e.getOrigin(), QString(r.code) == "VWB_VAL" ? qv::CONFIG : qv::SOFTWARE);
        // A refused type leaves the value alone; a wrong value leaves it invalid.
        EXPECT_EQ(m.isValid(), QString(r.code) == "VWB_OP");
    }
    m.fromInt(5);
    wrapper->serialize(rec);
    EXPECT_EQ(rec.cmds, QStringList({"str:Lsmr", "str:<null>"}));
}

// The same refusals, reached through a mapper key. The blank at the end of "Lsqr " is not trimmed,
// so no name matches; m then loses its earlier Lsmr and reads as -1.
TEST(ObjMapperVarWrapper, UnlistedEnumerationNameLeavesValueZero)
{
    SolverMethod m(SolverMethod::Lsmr);
    qv::ObjectMapper mapper("rec");
    mapper.addVar("method", m);
    mapper.selectVariable("method");
    EXPECT_THROW(mapper.setValue(QString("Lsqr ")), qv::ExObjMapper);
    EXPECT_FALSE(m.isValid());
    EXPECT_EQ(int(m), -1);
    m.fromInt(1);
    EXPECT_THROW(mapper.setValue(int(9)), qv::ExObjMapper);
    EXPECT_FALSE(m.isValid());
}

// The defaults are part of the expectations: the serialized "int:1", "double:2.5" and "bool:true",
// and the checks that a variable was left alone, rely on them.
struct Record
{
    int a = 1;
    double b = 2.5;
    bool x = true;
};

TEST(ObjMapperObject, SerializesVariablesThenChildrenInKeyOrder)
{
    Record r, child;
    qv::ObjectMapper m("rec");
    // Key b is added before a, yet a is expected first, so the output follows the keys and not the
    // order of the calls.
    m.addVar("b", r.b);
    m.addVar("a", r.a);
    auto c = boost::make_shared<qv::ObjectMapper>("child");
    c->addVar("x", child.x);
    m.addMapper("c", c);

    CmdRecorder rec;
    m.serialize(rec);
    EXPECT_EQ(rec.cmds, QStringList({"beginObj", "name:a", "int:1", "sep", "name:b", "double:2.5", "sep", "name:c",
                                     "beginObj", "name:x", "bool:true", "endObj", "endObj"}));
}

// A separator stands between neighbouring members only, so n members give n - 1 of them, counted
// over variables and children together. With one variable and one child the single "sep" falls
// between the two kinds; an empty child adds none of its own.
TEST(ObjMapperObject, SeparatorsFollowTheShapeOfTheObject)
{
    int v = 3;
    struct Case
    {
        int vars;
        int children;
        QStringList cmds;
    };
    const Case cases[] = {
        {0, 0, {"beginObj", "endObj"}},
        {2, 0, {"beginObj", "name:v0", "int:3", "sep", "name:v1", "int:3", "endObj"}},
        {0, 2, {"beginObj", "name:c0", "beginObj", "endObj", "sep", "name:c1", "beginObj", "endObj", "endObj"}},
        {1, 1, {"beginObj", "name:v0", "int:3", "sep", "name:c0", "beginObj", "endObj", "endObj"}},
    };
    for (const Case& c : cases) {
        qv::ObjectMapper m("rec");
        for (int i = 0; i < c.vars; ++i)
            m.addVar(QString("v%1").arg(i), v);
        for (int i = 0; i < c.children; ++i)
            m.addMapper(QString("c%1").arg(i), boost::make_shared<qv::ObjectMapper>("child"));
        CmdRecorder rec;
        m.serialize(rec);
        EXPECT_EQ(rec.cmds, c.cmds) << c.vars << " " << c.children;
    }
}

// Records the hooks the mapper runs on itself.
class HookedMapper : public qv::ObjectMapper
{
public:
    HookedMapper() : ObjectMapper("hooked") {}
    QStringList calls;
    void beforeSerialization() override { calls << "before"; }
    void afterParsing() override { calls << "after"; }
};

// Comparing the whole list also proves that serialize does not run afterParsing and that finalize
// does not run beforeSerialization.
TEST(ObjMapperObject, HooksRunOnSerializeAndFinalize)
{
    HookedMapper m;
    CmdRecorder rec;
    m.serialize(rec);
    m.finalize();
    EXPECT_EQ(m.calls, QStringList({"before", "after"}));
}

TEST(ObjMapperObject, SelectsAndSetsBoundVariables)
{
    Record r;
    qv::ObjectMapper m("rec");
    m.addVar("a", r.a);
    m.addVar("b", r.b);
    m.selectVariable("a");
    m.setValue(int(42));
    m.selectVariable("b");
    m.setValue(int(4));
    // The selection stays in force after a value is set, so this second value goes to b as well
    // and replaces the 4.
    m.setValue(0.5f);
    EXPECT_EQ(r.a, 42);
    EXPECT_EQ(r.b, 0.5);

    int other = 0;
    // Adding a key again rebinds it: once selected, "a" writes to other, and r.a keeps the 42 from
    // before.
    m.addVar("a", other);
    m.selectVariable("a");
    m.setValue(int(8));
    EXPECT_EQ(other, 8);
    EXPECT_EQ(r.a, 42);
}

TEST(ObjMapperObject, UnknownKeysAndMissingSelectionAreRefused)
{
    Record r;
    qv::ObjectMapper m("rec");
    m.addVar("delta1", r.b);
    struct Case
    {
        std::function<void()> call;
        const char* code;
        QString message;
    };
    // The order matters for the first row, which needs a mapper on which nothing has been selected
    // yet.
    const Case cases[] = {
        {[&] { m.setValue(int(1)); }, "OM_NOVAR", "Error, no variable selected."},
        {[&] { m.selectVariable("delta3"); }, "OM_SELVAR", "Error, cannot select variable [delta3]."},
        {[&] { m.getObject("child"); }, "OM_GETOBJ", "Error, could not find object child in ObjectMapper."},
    };
    for (const Case& c : cases) {
        const qv::ExObjMapper e = catchMapperError(c.call);
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(e.getMessage(), c.message);
        EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
    }
    EXPECT_EQ(r.b, 2.5);
}

TEST(ObjMapperObject, ReplacedChildIsTheOneReturned)
{
    qv::ObjectMapper m("rec");
    auto first = boost::make_shared<qv::ObjectMapper>("one");
    auto second = boost::make_shared<qv::ObjectMapper>("two");
    m.addMapper("c", first);
    m.addMapper("c", second);
    // Shared pointers compare by address, so this holds for the second node itself and not for one
    // that merely looks alike.
    EXPECT_EQ(m.getObject("c"), second);
}

// A node that only takes what the node base allows.
class BareNode : public qv::MapperBase
{
public:
    void reuse() override {}
    void serialize(qv::MapperCmdInterface&) override {}
};

// BareNode overrides neither selection, child lookup nor setValue, so the errors come from the
// defaults of MapperBase. Their code is VWB_SV, distinct from the VWB_OP that a variable's binding
// raises for a type it does not take.
TEST(ObjMapperBase, DefaultsRefuseNamesChildrenAndValues)
{
    BareNode n;
    struct Case
    {
        std::function<void()> call;
        const char* code;
        QString message;
    };
    const Case cases[] = {
        {[&] { n.selectVariable("k"); }, "MB_SELVAR", "Error, mapper dont have named variables."},
        {[&] { n.getObject("k"); }, "MB_GETOBJ",
         "Error in getting subObject k, mapper dont have named subobject at all."},
        {[&] { n.setValue(QString("s")); }, "VWB_SV", "Error, invalid qstring value type."},
        {[&] { n.setValue(int(1)); }, "VWB_SV", "Error, invalid int32 value type."},
        {[&] { n.setValue(1u); }, "VWB_SV", "Error, invalid uint32 value type."},
        {[&] { n.setValue(short(1)); }, "VWB_SV", "Error, invalid int16 value type."},
        {[&] { n.setValue((unsigned short)1); }, "VWB_SV", "Error, invalid uint16 value type."},
        {[&] { n.setValue(1.0f); }, "VWB_SV", "Error, invalid float value type."},
        {[&] { n.setValue(1.0); }, "VWB_SV", "Error, invalid double value type."},
        {[&] { n.setValue(true); }, "VWB_SV", "Error, invalid bool value type."},
    };
    for (const Case& c : cases) {
        const qv::ExObjMapper e = catchMapperError(c.call);
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(e.getMessage(), c.message);
        EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
        EXPECT_TRUE(e.getDetails().isEmpty());
    }
}

// Each setValue appends a 0 and then writes to that element through a VarWrapper of the element
// type, so int, double and float all end up as float. Selecting a name has no effect on a
// sequence.
TEST(ObjMapperSequence, AppendsValuesAndSerializesAsAnArray)
{
    std::vector<float> v;
    auto m = qv::createUniversalMapper<float>(v);
    m->reserveCapacity(40);
    EXPECT_GE(v.capacity(), 40u);
    m->selectVariable("ignored");
    m->setValue(int(1));
    m->setValue(2.0);
    m->setValue(3.0f);
    ASSERT_EQ(v, std::vector<float>({1, 2, 3}));

    CmdRecorder rec;
    m->serialize(rec);
    EXPECT_EQ(rec.cmds,
              QStringList({"beginArray", "reserve:3", "float:1", "sep", "float:2", "sep", "float:3", "endArray"}));

    // The mapper points at the vector and keeps no copy, so clearing v directly is enough for the
    // next serialization to be empty.
    v.clear();
    CmdRecorder empty;
    m->serialize(empty);
    EXPECT_EQ(empty.cmds, QStringList({"beginArray", "reserve:0", "endArray"}));
}

TEST(ObjMapperSequence, RefusedValueAndObjectLeaveAZeroElement)
{
    struct Case
    {
        std::function<void(qv::ObjectMapper&)> call;
        const char* code;
        QString message;
    };
    const Case cases[] = {
        {[](qv::ObjectMapper& m) { m.setValue(true); }, "VWB_OP", mismatchMessage("bool")},
        {[](qv::ObjectMapper& m) { m.setValue(QString("1")); }, "VWB_OP", mismatchMessage("qstring")},
        {[](qv::ObjectMapper& m) { m.getObject(QString()); }, "UM_MISMATCH2",
         "error while setting value (object/integral type mismatch)."},
    };
    for (const Case& c : cases) {
        std::vector<float> v = {7};
        auto m = qv::createUniversalMapper<float>(v);
        const qv::ExObjMapper e = catchMapperError([&] { c.call(*m); });
        EXPECT_EQ(e.getCode(), c.code);
        EXPECT_EQ(e.getMessage(), c.message);
        // The element is appended before the value is tried, so {7} has become {7, 0} by the time
        // the exception leaves. A caller that catches it must reckon with the extra zero.
        EXPECT_EQ(v, std::vector<float>({7, 0}));
    }
}

// The call has to pass through plain object nodes to reach "deeper", which hangs two levels below
// the root. Bound scalars such as r.a are not reset.
TEST(ObjMapperSequence, ReuseEmptiesSequencesUnderTheTreeOnly)
{
    Record r;
    std::vector<float> inner = {1, 2};
    std::vector<float> deeper = {3};
    qv::ObjectMapper root("root");
    root.addVar("a", r.a);
    auto mid = boost::make_shared<qv::ObjectMapper>("mid");
    mid->addMapper("deeper", qv::createUniversalMapper<float>(deeper));
    root.addMapper("inner", qv::createUniversalMapper<float>(inner));
    root.addMapper("mid", mid);
    root.reuse();
    // The second call meets sequences that are already empty and must do no harm.
    root.reuse();
    EXPECT_TRUE(inner.empty());
    EXPECT_TRUE(deeper.empty());
    EXPECT_EQ(r.a, 1);
}

} // namespace

// A record that provides its root mapper, as record owners do.
namespace {
struct Settings
{
    double gain = 1.0;
};
} // namespace

namespace qv {
// The specialization has to be declared before the first call of findMapper with a Settings, since
// that call would otherwise instantiate the general template. The mapper returned is bound to
// s.gain, so s must outlive it.
template <>
boost::shared_ptr<ObjectMapper> findMapper<Settings>(Settings& s)
{
    auto m = boost::make_shared<ObjectMapper>("settings");
    m->addVar("gain", s.gain);
    return m;
}
} // namespace qv

namespace {
TEST(ObjMapperObject, FindMapperGivesTheRecordsRoot)
{
    Settings s;
    auto m = qv::findMapper(s);
    m->selectVariable("gain");
    // The literal is an int and is converted by the double binding to 3.0.
    m->setValue(3);
    EXPECT_EQ(s.gain, 3.0);
}
} // namespace
