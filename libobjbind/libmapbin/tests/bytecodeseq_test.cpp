/*
 * Checks the byte-code sequence in memory: which bytes a recorded command produces, which commands
 * given bytes replay, and how errors, copies and repeated replays behave. Recording tests compare
 * the stream form, whose first 4 bytes are the length. Replay tests go the other way, wrapping raw
 * opcodes in that form, parsing them and collecting the commands as text in a CmdRecorder. That
 * route also reaches opcodes which no recording call in these tests produces. Position and error
 * state stay with a sequence between calls, so the order of calls matters in several tests.
 */
#include <libmapbin/bytecodeseq.h>
#include <libmapbin/exmappervm.h>

#include "cmdrecorder.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>

#include <functional>

namespace {

using qv::test::CmdRecorder;

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The stream form of seq.
QByteArray streamForm(const qv::BytecodeSeq& seq)
{
    QByteArray out;
    QDataStream s(&out, QIODevice::WriteOnly);
    seq.write(s);
    return out;
}

// The recorded opcode bytes of seq (its stream form without the length).
QByteArray opcodes(const qv::BytecodeSeq& seq) { return streamForm(seq).mid(4); }

// Builds a sequence from arbitrary bytes, including ones that recording does not yield.
// QDataStream writes a byte array as its length and then its bytes, which is exactly the form that
// parse() reads.
qv::BytecodeSeq fromOpcodes(const QByteArray& ops)
{
    QByteArray form;
    {
        QDataStream s(&form, QIODevice::WriteOnly);
        s << ops;
    }
    QDataStream in(form);
    qv::BytecodeSeq seq;
    seq.parse(in);
    return seq;
}

// Six calls but five recorded commands, as separate() leaves no trace. Takes the interface, so any
// receiver of commands can be fed.
void recordWorkedExample(qv::MapperCmdInterface& cmd)
{
    cmd.beginArray();
    cmd.reserve(2);
    cmd.value(1.0f);
    cmd.separate();
    cmd.value(2.0f);
    cmd.endArray();
}

TEST(BytecodeSeq, NewSequenceIsNullAndReplaysNothing)
{
    qv::BytecodeSeq seq;
    CmdRecorder rec;
    seq.exec(rec);
    EXPECT_TRUE(rec.cmds.isEmpty());
    // No recording means a null byte array, written as the length ffffffff. The input below has
    // length 0 instead and parses to an empty array; the two compare equal because QByteArray does
    // not tell null from empty there.
    EXPECT_EQ(streamForm(seq), hex("ffffffff"));

    QByteArray empty = hex("00000000");
    QDataStream in(empty);
    qv::BytecodeSeq parsed;
    parsed.parse(in);
    EXPECT_TRUE(seq == parsed);
}

TEST(BytecodeSeq, WorkedExampleGivesItsBytesAndReplays)
{
    qv::BytecodeSeq seq;
    recordWorkedExample(seq);
    EXPECT_EQ(streamForm(seq), hex("00000011"
                                   "03"
                                   "1000000002"
                                   "0a3f800000"
                                   "0a40000000"
                                   "04"));

    QByteArray form = streamForm(seq);
    QDataStream in(form);
    qv::BytecodeSeq parsed;
    parsed.parse(in);
    // A sequence is itself a command receiver, so a replay into another one copies it. The reserve
    // count passes unchanged: 11 bytes follow it, room for 5 items at two bytes each, and it asks
    // for 2.
    qv::BytecodeSeq replayed;
    parsed.exec(replayed);
    EXPECT_TRUE(replayed == seq);

    CmdRecorder rec;
    parsed.exec(rec);
    EXPECT_EQ(rec.cmds, QStringList({"beginArray", "reserve:2", "float:1", "float:2", "endArray"}));
}

TEST(BytecodeSeq, EachCommandHasItsOpcodeAndOperand)
{
    struct Case
    {
        const char* what;
        std::function<void(qv::MapperCmdInterface&)> record;
        QByteArray bytes;
    };
    // Operands are chosen to show byte order and width: 258 must give 00000102, and "ab" counts 4
    // bytes, not 2 characters. Null and empty strings differ only in their count. Strings are
    // wrapped in QString because a bare literal passed to value() would convert to bool rather
    // than to QString.
    const Case cases[] = {
        {"beginObj", [](qv::MapperCmdInterface& c) { c.beginObj(); }, hex("01")},
        {"endObj", [](qv::MapperCmdInterface& c) { c.endObj(); }, hex("02")},
        {"beginArray", [](qv::MapperCmdInterface& c) { c.beginArray(); }, hex("03")},
        {"endArray", [](qv::MapperCmdInterface& c) { c.endArray(); }, hex("04")},
        {"name", [](qv::MapperCmdInterface& c) { c.name("ab"); },
         hex("05"
             "00000004"
             "0061"
             "0062")},
        {"string", [](qv::MapperCmdInterface& c) { c.value(QString(QChar(0x20AC))); },
         hex("06"
             "00000002"
             "20ac")},
        {"null string", [](qv::MapperCmdInterface& c) { c.value(QString()); },
         hex("06"
             "ffffffff")},
        {"empty string", [](qv::MapperCmdInterface& c) { c.value(QString("")); },
         hex("06"
             "00000000")},
        {"int", [](qv::MapperCmdInterface& c) { c.value(-2); },
         hex("07"
             "fffffffe")},
        {"unsigned", [](qv::MapperCmdInterface& c) { c.value(4294967295u); },
         hex("08"
             "ffffffff")},
        {"true", [](qv::MapperCmdInterface& c) { c.value(true); },
         hex("09"
             "01")},
        {"false", [](qv::MapperCmdInterface& c) { c.value(false); },
         hex("09"
             "00")},
        {"float", [](qv::MapperCmdInterface& c) { c.value(-1.5f); },
         hex("0a"
             "bfc00000")},
        {"double", [](qv::MapperCmdInterface& c) { c.value(1.0); },
         hex("0b"
             "3ff0000000000000")},
        {"reserve", [](qv::MapperCmdInterface& c) { c.reserve(258); },
         hex("10"
             "00000102")},
        {"separate", [](qv::MapperCmdInterface& c) { c.separate(); }, QByteArray()},
    };
    for (const Case& c : cases) {
        qv::BytecodeSeq seq;
        c.record(seq);
        // Compared as hex text, so that a mismatch prints readable bytes.
        EXPECT_EQ(opcodes(seq).toHex(), c.bytes.toHex()) << c.what;
    }
}

// Zero bytes are skipped without a command. Opcodes 0e and 0f carry two-byte operands and both
// arrive as int: fffe is -2 when sign-extended and 65534 when zero-extended.
TEST(BytecodeSeq, ReplaysEveryOpcodeTheMachineKnows)
{
    struct Case
    {
        const char* what;
        const char* bytes;
        QStringList cmds;
    };
    // In the first reserve case 6 bytes follow, which is just enough for 3 items at two bytes
    // each, so the count stays. With ffffffff and again 6 bytes left, it is cut to 3; with nothing
    // left it becomes 0. An int with only two of its four bytes arrives as 0 and the replay ends
    // without an error.
    const Case cases[] = {
        {"zeros between opcodes",
         "00"
         "01"
         "0000"
         "02"
         "00",
         {"beginObj", "endObj"}},
        {"name and string",
         "05"
         "00000002"
         "006b"
         "06"
         "ffffffff",
         {"name:k", "str:<null>"}},
        {"numbers",
         "07"
         "80000000"
         "08"
         "ffffffff"
         "0b"
         "bff8000000000000"
         "0a"
         "3e800000",
         {"int:-2147483648", "uint:4294967295", "double:-1.5", "float:0.25"}},
        {"short, sign-extended",
         "0e"
         "fffe",
         {"int:-2"}},
        {"unsigned short, zero-extended",
         "0f"
         "fffe",
         {"int:65534"}},
        {"any non-zero bool byte is true",
         "09"
         "02"
         "09"
         "00",
         {"bool:true", "bool:false"}},
        {"reserve",
         "10"
         "00000003"
         "0901"
         "0900"
         "0901",
         {"reserve:3", "bool:true", "bool:false", "bool:true"}},
        {"reserve beyond the rest is capped",
         "10"
         "ffffffff"
         "0a3fc00000"
         "04",
         {"reserve:3", "float:1.5", "endArray"}},
        {"reserve at the end",
         "03"
         "10"
         "00000002",
         {"beginArray", "reserve:0"}},
        {"operand cut by the end",
         "03"
         "07"
         "0000",
         {"beginArray", "int:0"}},
    };
    for (const Case& c : cases) {
        CmdRecorder rec;
        fromOpcodes(hex(c.bytes)).exec(rec);
        EXPECT_EQ(rec.cmds, c.cmds) << c.what;
    }
}

TEST(BytecodeSeq, InvalidOpcodesStopTheReplay)
{
    struct Case
    {
        const char* bytes;
        QString message;
    };
    // Values from the gap between 0b and 0e and from beyond 10. The byte ff must be reported as
    // 255, so it may not be read as a signed -1.
    const Case cases[] = {
        {"01"
         "0c",
         "error, invalid opcode 12."},
        {"01"
         "0d",
         "error, invalid opcode 13."},
        {"01"
         "11",
         "error, invalid opcode 17."},
        {"01"
         "ff"
         "02",
         "error, invalid opcode 255."},
    };
    for (const Case& c : cases) {
        CmdRecorder rec;
        try {
            fromOpcodes(hex(c.bytes)).exec(rec);
            ADD_FAILURE() << c.bytes;
        } catch (const qv::ExMapperVM& e) {
            EXPECT_EQ(e.getCode(), "BCS_PARSE");
            EXPECT_EQ(e.getMessage(), c.message);
            EXPECT_EQ(e.getOrigin(), qv::SOFTWARE);
            EXPECT_FALSE(e.getLocation().isAvailable());
        }
        // Commands before the bad opcode have already been delivered and are not taken back; the
        // 02 behind ff is not reached.
        EXPECT_EQ(rec.cmds, QStringList({"beginObj"})) << c.bytes;
    }
}

TEST(BytecodeSeq, ShortStringEndsTheReplayThenSpoilsTheNextOne)
{
    // The string announces 8 bytes but only 2 follow, so reading it puts the stream into an error
    // state. As the input is used up at that point, the first replay still ends normally, with a
    // null string.
    const qv::BytecodeSeq seq = fromOpcodes(hex("01"
                                                "06"
                                                "00000008"
                                                "0061"));
    CmdRecorder first;
    seq.exec(first);
    EXPECT_EQ(first.cmds, QStringList({"beginObj", "str:<null>"}));

    CmdRecorder second;
    try {
        // The error state outlives the first replay even though the sequence is const. This replay
        // therefore raises at its first opcode and delivers nothing.
        seq.exec(second);
        FAIL() << "the stream error was forgotten";
    } catch (const qv::ExMapperVM& e) {
        EXPECT_EQ(e.getCode(), "exec");
        EXPECT_EQ(e.getMessage(), "Error while reading opcode from file");
    }
    EXPECT_TRUE(second.cmds.isEmpty());
}

TEST(BytecodeSeq, ReplayRewindsAndRecordingAfterItAppends)
{
    qv::BytecodeSeq seq;
    seq.beginObj();
    seq.endObj();
    CmdRecorder rec;
    seq.exec(rec);
    seq.exec(rec);
    // Both replays went into one recorder: the second began at the first byte again, with no call
    // needed to rewind.
    EXPECT_EQ(rec.cmds, QStringList({"beginObj", "endObj", "beginObj", "endObj"}));

    // The last replay left the position at the end, so this command goes behind the two recorded
    // ones instead of over them.
    seq.value(1);
    CmdRecorder after;
    seq.exec(after);
    EXPECT_EQ(after.cmds, QStringList({"beginObj", "endObj", "int:1"}));
}

TEST(BytecodeSeq, CopiesAreEqualAndIndependent)
{
    qv::BytecodeSeq a;
    recordWorkedExample(a);
    qv::BytecodeSeq withoutSeparators;
    withoutSeparators.beginArray();
    withoutSeparators.reserve(2);
    withoutSeparators.value(1.0f);
    withoutSeparators.value(2.0f);
    withoutSeparators.endArray();
    EXPECT_TRUE(a == withoutSeparators);

    qv::BytecodeSeq b(a);
    EXPECT_TRUE(b == a);
    // Writes over the first byte of b, turning 03 into 02. The bytes are shared until this moment;
    // a must keep its own 17.
    b.endObj();
    EXPECT_FALSE(b == a);
    EXPECT_EQ(opcodes(a).size(), 17);

    // The copy's own stream starts at the first byte: recording overwrites from there.
    qv::BytecodeSeq c(a);
    c.value(true);
    // Only 09 and 01 are new. The 00 after them is left from the old reserve count, since
    // overwriting does not cut off the rest.
    EXPECT_EQ(opcodes(c).left(3), hex("090100"));

    qv::BytecodeSeq d;
    d = a;
    EXPECT_TRUE(d == a);
    // Self-assignment must keep the bytes and leave a sequence that can still be replayed, which
    // the five commands below confirm.
    d = d;
    EXPECT_TRUE(d == a);
    CmdRecorder rec;
    d.exec(rec);
    EXPECT_EQ(rec.cmds.size(), 5);
}

TEST(BytecodeSeq, ShortInputParsesAsEmpty)
{
    // Nothing at all, half a length, and a length of 5 with only 2 bytes behind it.
    const char* inputs[] = {"", "0000",
                            "00000005"
                            "0102"};
    for (const char* input : inputs) {
        QByteArray bytes = hex(input);
        QDataStream in(bytes);
        qv::BytecodeSeq seq;
        // Earlier contents, so that the test can tell a cleared sequence from one that the failed
        // parse left alone.
        seq.value(3);
        seq.parse(in);
        EXPECT_NE(in.status(), QDataStream::Ok) << input;
        EXPECT_TRUE(seq == qv::BytecodeSeq()) << input;
        CmdRecorder rec;
        seq.exec(rec);
        EXPECT_TRUE(rec.cmds.isEmpty()) << input;
    }
}

} // namespace
