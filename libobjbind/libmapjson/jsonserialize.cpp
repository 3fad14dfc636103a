/*
 * Turns mapper commands into JSON text on a QIODevice and saves a mapper's record to a file.
 * MapperJSonWriter keeps no nesting state: commands go straight to the text stream, so well-formed
 * output depends on the mapper sending them in the right order, name before value and separate
 * between members. serializeMapper runs the mapper against a memory buffer and hands the finished
 * bytes to replaceFile.
 */
#include <libmapjson/jsonserialize.h>

#include <libmapjson/exjson.h>

#include <libjournal/logthrow.h>
#include <libobjbind/mapperbase.h>
#include <libobjbind/replacefile.h>

#include <QBuffer>

#include <cmath>
#include <limits>

namespace qv {

namespace {

// Obtained when the library is loaded.
const Logger* const jsonSerializeLogger = Logger::logger("jsonserializer");

} // namespace

MapperJSonWriter::MapperJSonWriter(QIODevice* io) : m_io(io), m_out(io)
{
    m_out.setRealNumberNotation(QTextStream::ScientificNotation);
    // Characters up to U+00FF become one byte of the same value; the stream's default codec would
    // depend on the locale.
    m_out.setCodec("ISO-8859-1");
}

// The line end comes after the brace and none before it: a nested object opens on its key's line,
// "c" : {, and a closing brace follows the last value directly, as in true}.
void MapperJSonWriter::beginObj() { m_out << "{\n"; }
void MapperJSonWriter::endObj() { m_out << "}\n"; }
void MapperJSonWriter::beginArray() { m_out << "[\n"; }
void MapperJSonWriter::endArray() { m_out << "]\n"; }
void MapperJSonWriter::reserve(unsigned int) {}

void MapperJSonWriter::name(const QString& key)
{
    _writeString(key);
    m_out << " : ";
}

void MapperJSonWriter::separate() { m_out << ","; }
void MapperJSonWriter::value(const QString& v) { _writeString(v); }
void MapperJSonWriter::value(const bool& v) { m_out << (v ? "true" : "false"); }
void MapperJSonWriter::value(const int& v) { m_out << v; }

void MapperJSonWriter::value(const unsigned int& v)
{
    // The reader takes integers in the int range only.
    if (v > static_cast<unsigned int>(std::numeric_limits<int>::max()))
        QV_THROW(ExJSon, jsonSerializeLogger, SOFTWARE, QString::fromLatin1("JS_RANGE"),
                 QString::fromLatin1("Serialisation error: cannot write the unsigned number %1, above the int range.")
                     .arg(v),
                 QString());
    m_out << v;
}

void MapperJSonWriter::value(const double& v)
{
    // QTextStream would put infinity and NaN out as bare words, which are not JSON numbers.
    if (!std::isfinite(v))
        QV_THROW(ExJSon, jsonSerializeLogger, SOFTWARE, QString::fromLatin1("JS_NONFINITE"),
                 QString::fromLatin1("Serialisation error: cannot write the non-finite number %1.").arg(v), QString());
    m_out << v;
}

void MapperJSonWriter::value(const float& v) { value(static_cast<double>(v)); }

// The stream keeps its first error, so one check after the last command also covers earlier
// writes.
bool MapperJSonWriter::flush()
{
    m_out.flush();
    return m_out.status() == QTextStream::Ok;
}

// The quoted text is built aside and sent in one go, so a refused character leaves no half string
// in the stream. Example: a"b\c becomes "a\"b\\c". Line ends and control characters go out raw;
// the reader accepts them inside a string.
void MapperJSonWriter::_writeString(const QString& s)
{
    QString text;
    text.reserve(s.size() + 2);
    text += QLatin1Char('"');
    for (const QChar c : s) {
        // The loop sees UTF-16 units, so a character beyond U+FFFF is refused at its first
        // surrogate.
        if (c.unicode() > 0xFF)
            QV_THROW(ExJSon, jsonSerializeLogger, SOFTWARE, QString::fromLatin1("JS_CHARSET"),
                     QString::fromLatin1("Serialisation error: cannot write the character U+%1 in Latin-1 text.")
                         .arg(c.unicode(), 4, 16, QLatin1Char('0')),
                     QString());
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            text += QLatin1Char('\\');
        text += c;
    }
    text += QLatin1Char('"');
    m_out << text;
}

namespace json {

void serializeMapper(const QString& fname, boost::shared_ptr<MapperBase> mapper)
{
    // The whole text first: a refused value or a failing mapper leaves the file untouched.
    QByteArray text;
    {
        QBuffer buffer(&text);
        buffer.open(QIODevice::WriteOnly);
        MapperJSonWriter writer(&buffer);
        mapper->serialize(writer);
        // Until this call, part of the output may still sit in the stream's own buffer.
        writer.flush();
    }
    QString reason;
    switch (replaceFile(fname, text, reason)) {
    case ReplaceFileResult::Replaced: return;
    case ReplaceFileResult::OpenFailed:
        QV_THROW(ExJSon, jsonSerializeLogger, SOFTWARE, QString::fromLatin1("JS_OPENFILE"),
                 QString::fromLatin1("Serialisation error: cannot open file %1 for writing.").arg(fname), QString());
    case ReplaceFileResult::WriteFailed:
        QV_THROW(ExJSon, jsonSerializeLogger, SOFTWARE, QString::fromLatin1("JS_WRITEFILE"),
                 QString::fromLatin1("Serialisation error: cannot write file %1: %2").arg(fname, reason), QString());
    }
}

} // namespace json
} // namespace qv
