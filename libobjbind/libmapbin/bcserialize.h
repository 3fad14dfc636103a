#ifndef QV_BCSERIALIZE_H
#define QV_BCSERIALIZE_H

#include <QString>
#include <boost/shared_ptr.hpp>

class QIODevice;

namespace qv {

class BytecodeSeq;
class MapperBase;

namespace bc {

// Records the walk of m at the sequence's position.
void serialize(BytecodeSeq& seqOut, boost::shared_ptr<MapperBase> m);

// Records mapper and writes the sequence's stream form to out, which must be open for
// writing and is left open. A failed write raises ExMapperVM "BC_WRITE", logged on
// "bcserializer".
void serialize(QIODevice& out, boost::shared_ptr<MapperBase> mapper);

// Writes mapper as a byte-code file. The whole stream form is built in memory first,
// then replaces the file (qv::replaceFile: through a temporary, or in place in a folder
// where none can be created); on any error an existing file is left as it was. A file
// that cannot be opened raises ExMapperVM "BC_OPENSTREAM", a failed write "BC_WRITE",
// both logged on "bcserializer".
void serializeMapper(const QString& fname, boost::shared_ptr<MapperBase> mapper);

} // namespace bc
} // namespace qv

#endif
