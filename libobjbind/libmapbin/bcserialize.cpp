/*
 * Turns a mapper tree into byte code, kept in a sequence, sent to a device or stored as a file.
 * The tree walks itself into a BytecodeSeq, which is then written as one block. For a file that
 * block is completed in memory before replaceFile touches the disk.
 */
#include <libmapbin/bcserialize.h>

#include <libmapbin/bytecodeseq.h>
#include <libmapbin/exmappervm.h>

#include <libjournal/logthrow.h>
#include <libobjbind/mapperbase.h>
#include <libobjbind/replacefile.h>

#include <QBuffer>
#include <QDataStream>

namespace qv {
namespace bc {

namespace {

// Obtained when the library is loaded.
const Logger* const bcSerializeLogger = Logger::logger("bcserializer");

// Records mapper and writes the stream form; false when the device refused the bytes.
bool writeMapper(QIODevice& out, boost::shared_ptr<MapperBase> mapper)
{
    BytecodeSeq seq;
    // The whole walk is recorded before the first byte goes out, so a mapper that throws leaves
    // the device unwritten.
    mapper->serialize(seq);
    QDataStream stream(&out);
    // The readers in bcparser.cpp set the same version; change both together.
    stream.setVersion(QDataStream::Qt_4_3);
    seq.write(stream);
    return stream.status() == QDataStream::Ok;
}

[[noreturn]] void writeFailed(const QString& target, const QString& reason)
{
    QV_THROW(ExMapperVM, bcSerializeLogger, SOFTWARE, QString::fromLatin1("BC_WRITE"),
             QString::fromLatin1("Serialisation error: cannot write %1: %2").arg(target, reason), QString());
}

} // namespace

void serialize(BytecodeSeq& seqOut, boost::shared_ptr<MapperBase> m) { m->serialize(seqOut); }

void serialize(QIODevice& out, boost::shared_ptr<MapperBase> mapper)
{
    // The device's own error text becomes the reason in the exception.
    if (!writeMapper(out, mapper))
        writeFailed(QString::fromLatin1("the output"), out.errorString());
}

void serializeMapper(const QString& fname, boost::shared_ptr<MapperBase> mapper)
{
    // The whole stream form first: a failing mapper leaves the file untouched.
    QByteArray bytes;
    {
        // The buffer works directly on bytes; the inner scope ends its use before replaceFile
        // reads them.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        writeMapper(buffer, mapper);
    }
    QString reason;
    // Replaced is the only result that returns normally; the other two end in an exception.
    switch (replaceFile(fname, bytes, reason)) {
    case ReplaceFileResult::Replaced: return;
    case ReplaceFileResult::OpenFailed:
        QV_THROW(ExMapperVM, bcSerializeLogger, SOFTWARE, QString::fromLatin1("BC_OPENSTREAM"),
                 QString::fromLatin1("Serialisation error: bad ostream for writing."), QString());
    case ReplaceFileResult::WriteFailed: writeFailed(QString::fromLatin1("file ") + fname, reason);
    }
}

} // namespace bc
} // namespace qv
