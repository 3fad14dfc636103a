#ifndef QV_BCPARSER_H
#define QV_BCPARSER_H

#include <QString>
#include <boost/shared_ptr.hpp>

class QIODevice;

namespace qv {

class BytecodeSeq;
class IdTranslator;
class MapperBase;

namespace bc {

// Replays seq into mapper through an object builder. With clearMapperBeforeParsing the
// tree's sequences are emptied first. tr may be null; keys are then used as stored.
// Errors of the builder and the mappers pass through; values set before an error stay.
void parse(const BytecodeSeq& seq, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
           bool clearMapperBeforeParsing);

// Reads one sequence from in (open for reading) and replays it. A short, empty or
// malformed input replays nothing; it is logged as a warning on "bcparser".
void parseMapperStream(QIODevice& in, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
                       bool clearMapperBeforeParsing);

// The same from a file; a file that cannot be opened raises ExMapperVM "PMF_OPENFILE".
void parseMapperFile(const QString& fname, boost::shared_ptr<MapperBase> mapper, IdTranslator* tr,
                     bool clearMapperBeforeParsing);

} // namespace bc
} // namespace qv

#endif
