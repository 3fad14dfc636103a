/*
 * Rebuilds objects from recorded byte code. A file is opened as a device, the device is decoded
 * into a BytecodeSeq, and the sequence is replayed through a key translator into an ObjectBuilder
 * that fills the mapper tree. Each entry point hands on to the next simpler one, so they all end
 * in the same replay.
 */
#include <libmapbin/bcparser.h>

#include <libmapbin/bytecodeseq.h>
#include <libmapbin/exmappervm.h>

#include <libjournal/logger.h>
#include <libobjbind/mapperbase.h>
#include <libobjbind/objectbuilder.h>
#include <libobjbind/translatorcmdinterface.h>

#include <QDataStream>
#include <QFile>

namespace qv {
namespace bc {

namespace {

// Obtained when the library is loaded.
const Logger* const theLogger = Logger::logger("bcparser");

} // namespace

void parse(const BytecodeSeq& seq, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
           bool clearMapperBeforeParsing)
{
    // Must come before the replay, or it would empty the sequences just filled.
    if (clearMapperBeforeParsing)
        mapper->reuse();
    ObjectBuilder builder(mapper);
    TranslatorCmdInterface translator(&builder, tr, true);
    seq.exec(translator);
}

void parseMapperStream(QIODevice& in, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
                       bool clearMapperBeforeParsing)
{
    QDataStream stream(&in);
    // Has to match the version bcserialize.cpp writes with.
    stream.setVersion(QDataStream::Qt_4_3);
    BytecodeSeq seq;
    seq.parse(stream);
    if (stream.status() != QDataStream::Ok) {
        // Only file devices have a name to log; others appear as "stream".
        const QFileDevice* file = qobject_cast<const QFileDevice*>(&in);
        QV_LOG_WARNING(theLogger, SOFTWARE, QString::fromLatin1("BC_TRUNCATED"),
                       QString::fromLatin1("Byte-code input %1 is empty, truncated or malformed: nothing is replayed.")
                           .arg(file ? file->fileName() : QString::fromLatin1("stream")));
    }
    // Also reached after a bad read: the sequence is then empty, but the mapper's sequences are
    // still cleared if that was asked for.
    parse(seq, mapper, tr, clearMapperBeforeParsing);
}

void parseMapperFile(const QString& fname, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
                     bool clearMapperBeforeParsing)
{
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly))
        throw ExMapperVM(QString::fromLatin1("Error, cannot open file %1 for reading.").arg(fname), SOFTWARE,
                         QString::fromLatin1("PMF_OPENFILE"), QString(), LocationInfo::locationUnavailable);
    parseMapperStream(file, mapper, tr, clearMapperBeforeParsing);
}

} // namespace bc
} // namespace qv
