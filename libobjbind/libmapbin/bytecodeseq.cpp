/*
 * Records mapper commands as a compact byte string and plays them back into another command
 * interface. Each recording call appends an opcode and its operand through a stream laid over the
 * byte array, and exec reads the same stream from the start, turning each opcode back into a call.
 * Stream and array belong together: whenever the array is replaced, the stream is dropped first
 * and reopened after.
 */
#include <libmapbin/bytecodeseq.h>

#include <libmapbin/exmappervm.h>

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace qv {

namespace {

// These numbers are stored in files, so existing ones must keep their meaning. OpNop, OpShort and
// OpUnsignedShort are understood by exec but not emitted by the recording methods here.
enum Opcode : quint8
{
    OpNop = 0,
    OpBeginObj = 1,
    OpEndObj = 2,
    OpBeginArray = 3,
    OpEndArray = 4,
    OpName = 5,
    OpString = 6,
    OpInt = 7,
    OpUnsigned = 8,
    OpBool = 9,
    OpFloat = 10,
    OpDouble = 11,
    OpShort = 14,
    OpUnsignedShort = 15,
    OpReserve = 16
};

[[noreturn]] void raise(const QString& message, const char* code)
{
    throw ExMapperVM(message, SOFTWARE, QString::fromLatin1(code), QString(), LocationInfo::locationUnavailable);
}

// Lets exec read an operand inside the call that uses it; the value starts out zero or empty.
template <class T>
T readOperand(QDataStream& s)
{
    T v {};
    s >> v;
    return v;
}

} // namespace

BytecodeSeq::BytecodeSeq() { _openStream(); }

// Only the bytes are copied. The stream points at its own object's array, so the copy opens a new
// one.
BytecodeSeq::BytecodeSeq(const BytecodeSeq& seq) : MapperCmdInterface(), m_opSeq(seq.m_opSeq) { _openStream(); }

BytecodeSeq& BytecodeSeq::operator=(const BytecodeSeq& seq)
{
    // Self-assignment keeps the current stream and its position.
    if (this != &seq) {
        m_opStream.reset();
        m_opSeq = seq.m_opSeq;
        _openStream();
    }
    return *this;
}

BytecodeSeq::~BytecodeSeq() = default;

// Compares recorded bytes only; the stream position plays no part.
bool BytecodeSeq::operator==(const BytecodeSeq& seq) const { return m_opSeq == seq.m_opSeq; }

void BytecodeSeq::_openStream()
{
    // A new stream stands at offset 0, so commands recorded right after a copy, an assignment or a
    // parse write from the start of the array, not after its content.
    m_opStream.reset(new QDataStream(&m_opSeq, QIODevice::ReadWrite));
    // Version 9 keeps floats at 4 bytes; the byte code depends on it.
    m_opStream->setVersion(QDataStream::Qt_4_3);
}

void BytecodeSeq::beginObj() { *m_opStream << quint8(OpBeginObj); }
void BytecodeSeq::endObj() { *m_opStream << quint8(OpEndObj); }
void BytecodeSeq::beginArray() { *m_opStream << quint8(OpBeginArray); }
void BytecodeSeq::reserve(unsigned int count) { *m_opStream << quint8(OpReserve) << quint32(count); }
void BytecodeSeq::endArray() { *m_opStream << quint8(OpEndArray); }
void BytecodeSeq::name(const QString& key) { *m_opStream << quint8(OpName) << key; }
// Nothing to record, since the opcodes already mark where each item begins.
void BytecodeSeq::separate() {}
void BytecodeSeq::value(const QString& v) { *m_opStream << quint8(OpString) << v; }
void BytecodeSeq::value(const bool& v) { *m_opStream << quint8(OpBool) << quint8(v ? 1 : 0); }
// With the stream's default big-endian order, value(5) becomes the five bytes 07 00 00 00 05.
void BytecodeSeq::value(const int& v) { *m_opStream << quint8(OpInt) << qint32(v); }
void BytecodeSeq::value(const unsigned int& v) { *m_opStream << quint8(OpUnsigned) << quint32(v); }
void BytecodeSeq::value(const double& v) { *m_opStream << quint8(OpDouble) << v; }
void BytecodeSeq::value(const float& v) { *m_opStream << quint8(OpFloat) << v; }

// Written as a QByteArray, that is a 32-bit length followed by the bytes, which lets parse take
// exactly one sequence from a longer stream.
void BytecodeSeq::write(QDataStream& out) const { out << m_opSeq; }

void BytecodeSeq::parse(QDataStream& sin)
{
    QByteArray bytes;
    // A failed read leaves bytes empty and the sequence with it; the caller learns of it from the
    // status of sin.
    sin >> bytes;
    m_opStream.reset();
    m_opSeq = bytes;
    _openStream();
}

void BytecodeSeq::exec(MapperCmdInterface& mci) const
{
    QDataStream& s = *m_opStream;
    // Rewinding makes the replay repeatable. The position is shared with recording, so a completed
    // replay leaves it at the end, and exec must not be nested on the same object.
    s.device()->seek(0);
    while (!s.atEnd()) {
        const quint8 op = readOperand<quint8>(s);
        if (op == OpNop)
            continue;
        if (s.status() != QDataStream::Ok)
            raise(QString::fromLatin1("Error while reading opcode from file"), "exec");
        switch (op) {
        case OpBeginObj: mci.beginObj(); break;
        case OpEndObj: mci.endObj(); break;
        case OpBeginArray: mci.beginArray(); break;
        case OpEndArray: mci.endArray(); break;
        case OpName: mci.name(readOperand<QString>(s)); break;
        case OpString: mci.value(readOperand<QString>(s)); break;
        case OpInt: mci.value(static_cast<int>(readOperand<qint32>(s))); break;
        case OpUnsigned: mci.value(static_cast<unsigned int>(readOperand<quint32>(s))); break;
        case OpBool: mci.value(readOperand<quint8>(s) != 0); break;
        case OpFloat: mci.value(readOperand<float>(s)); break;
        case OpDouble: mci.value(readOperand<double>(s)); break;
        // Both 16-bit forms are widened to int, so the receiver needs no overload for them.
        case OpShort: mci.value(static_cast<int>(readOperand<qint16>(s))); break;
        case OpUnsignedShort: mci.value(static_cast<int>(readOperand<quint16>(s))); break;
        case OpReserve: {
            // Only a capacity hint, read from untrusted bytes: no more items can follow than
            // the rest of the sequence holds at two bytes for the shortest (a bool value,
            // an empty block).
            const quint32 count = readOperand<quint32>(s);
            // The count is read first so that bytesAvailable covers only what follows it. A count
            // of 1000000 with 10 bytes left reserves 5. Comparing as qint64 keeps large counts
            // positive.
            mci.reserve(static_cast<unsigned int>(std::min<qint64>(count, s.device()->bytesAvailable() / 2)));
            break;
        }
        // Opcode 12, for example, ends here; the commands before it have already been delivered.
        default: raise(QString::fromLatin1("error, invalid opcode %1.").arg(unsigned(op)), "BCS_PARSE");
        }
    }
}

} // namespace qv
