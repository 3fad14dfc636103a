#include <libmapbin/bcserialize.h>

#include <libmapbin/bytecodeseq.h>
#include <libmapbin/exmappervm.h>

#include <libjournal/logthrow.h>
#include <libobjbind/mapperbase.h>

#include <QDataStream>
#include <QSaveFile>

namespace qv {
namespace bc {

namespace {

// Obtained when the library is loaded.
const Logger* const theLogger = Logger::logger("bcserializer");

// Records mapper and writes the stream form; false when the device refused the bytes.
bool writeMapper(QIODevice& out, boost::shared_ptr<MapperBase> mapper)
{
    BytecodeSeq seq;
    mapper->serialize(seq);
    QDataStream stream(&out);
    stream.setVersion(QDataStream::Qt_4_3);
    seq.write(stream);
    return stream.status() == QDataStream::Ok;
}

[[noreturn]] void writeFailed(const QString& target, const QString& reason)
{
    QV_THROW(ExMapperVM, theLogger, SOFTWARE, QString::fromLatin1("BC_WRITE"),
             QString::fromLatin1("Serialisation error: cannot write %1: %2").arg(target, reason), QString());
}

} // namespace

void serialize(BytecodeSeq& seqOut, boost::shared_ptr<MapperBase> m) { m->serialize(seqOut); }

void serialize(QIODevice& out, boost::shared_ptr<MapperBase> mapper)
{
    if (!writeMapper(out, mapper))
        writeFailed(QString::fromLatin1("the output"), out.errorString());
}

void serializeMapper(const QString& fname, boost::shared_ptr<MapperBase> mapper)
{
    QSaveFile file(fname);
    // In a folder without write permission an existing writable file is written in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        QV_THROW(ExMapperVM, theLogger, SOFTWARE, QString::fromLatin1("BC_OPENSTREAM"),
                 QString::fromLatin1("Serialisation error: bad ostream for writing."), QString());
    if (!writeMapper(file, mapper) || !file.commit())
        writeFailed(QString::fromLatin1("file ") + fname, file.errorString());
}

} // namespace bc
} // namespace qv
