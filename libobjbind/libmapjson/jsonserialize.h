#ifndef QV_JSONSERIALIZE_H
#define QV_JSONSERIALIZE_H

#include <libobjbind/mappercmdinterface.h>

#include <QString>
#include <QTextStream>
#include <boost/shared_ptr.hpp>

class QIODevice;

namespace qv {

class MapperBase;

// Writes mapper commands as JSON text: every brace and bracket on a line of its own,
// no indentation; reals in scientific notation with six decimals. Text is Latin-1,
// the form the reader takes back byte for byte. Only text the reader takes back is
// written: quotes and backslashes are escaped; a non-finite number, an unsigned above
// the int range or a character above U+00FF raises ExJSon.
class MapperJSonWriter : public MapperCmdInterface
{
public:
    // io is not owned; it must be open for writing and outlive the writer.
    explicit MapperJSonWriter(QIODevice* io);

    void beginObj() override;
    void endObj() override;
    void beginArray() override;
    void endArray() override;
    void reserve(unsigned int count) override;
    void name(const QString& key) override;
    void separate() override;
    void value(const QString& v) override;
    void value(const bool& v) override;
    void value(const int& v) override;
    void value(const unsigned int& v) override;
    void value(const double& v) override;
    void value(const float& v) override;

    // Pushes the buffered text to the device; false when the stream reports an error.
    bool flush();

private:
    void _writeString(const QString& s);

    QIODevice* m_io;
    QTextStream m_out;
};

namespace json {

// Writes the record of mapper into the file fname. The whole text is built in memory
// first, then replaces the file (qv::replaceFile: through a temporary, or in place in a
// folder where none can be created): on any error (ExJSon "JS_OPENFILE", "JS_WRITEFILE",
// a value refused by the writer, or an error of the mapper) an existing file is left as it was.
void serializeMapper(const QString& fname, boost::shared_ptr<MapperBase> mapper);

} // namespace json
} // namespace qv

#endif
