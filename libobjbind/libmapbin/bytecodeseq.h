#ifndef QV_BYTECODESEQ_H
#define QV_BYTECODESEQ_H

#include <libobjbind/mappercmdinterface.h>

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <boost/shared_ptr.hpp>

class QDataStream;

namespace qv {

// Byte-code form of a mapper walk. Each command is recorded as a one-byte opcode and
// its operand, big-endian, floats as 4-byte IEEE singles, strings as a byte count and
// UTF-16 code units (count FFFFFFFF for a null string); separate() records nothing.
// exec() replays the commands in order into another interface. Recording writes at the
// current position: after exec() that is the end, so new commands are appended.
// Copies share the bytes until one side records. One sequence serves one thread.
class BytecodeSeq : public MapperCmdInterface
{
public:
    BytecodeSeq();
    BytecodeSeq(const BytecodeSeq& seq);
    BytecodeSeq& operator=(const BytecodeSeq& seq);
    ~BytecodeSeq() override;

    // Same bytes; positions play no part.
    bool operator==(const BytecodeSeq& seq) const;

    void beginObj() override;
    void endObj() override;
    void beginArray() override;
    void reserve(unsigned int count) override;
    void endArray() override;
    void name(const QString& key) override;
    void separate() override;
    void value(const QString& v) override;
    void value(const bool& v) override;
    void value(const int& v) override;
    void value(const unsigned int& v) override;
    void value(const double& v) override;
    void value(const float& v) override;

    // Stream form: the bytes as one byte array (length, then bytes), with out's settings.
    void write(QDataStream& out) const;
    // Replaces the bytes by one byte array read from sin; a short or malformed input
    // leaves the sequence empty (sin's status tells).
    void parse(QDataStream& sin);
    // Replays every command into mci. Raises ExMapperVM "BCS_PARSE" for an invalid
    // opcode and "exec" when the stream is in error at a non-zero opcode; an operand cut
    // off by the end is delivered as 0 (an empty string) and the replay ends. A reserve
    // count is limited to the items the remaining bytes can hold (two bytes each).
    void exec(MapperCmdInterface& mci) const;

private:
    void _openStream();

    QByteArray m_opSeq;
    boost::shared_ptr<QDataStream> m_opStream;
    // Never taken: a sequence is used by one thread at a time.
    QMutex m_mutex;
};

} // namespace qv

#endif
