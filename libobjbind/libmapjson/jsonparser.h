#ifndef QV_JSONPARSER_H
#define QV_JSONPARSER_H

#include <QString>
#include <boost/shared_ptr.hpp>

#include <string>

namespace qv {

class MapperBase;
class SajInterface;

namespace json {

// Reads the whole file and parses it (JSON with "#" comments; top level an object or
// an array). Raises ExJSon "JSONGRAMMAR_PARSE" when the file cannot be opened or read,
// "JSONGRAMMAR_SYNTAX2" on a syntax error, both logged on "json.parse"; errors raised
// by the receiver pass through unchanged.
void parse(const QString& fname, SajInterface& saj);

// Parses a range of 8-bit characters. A syntax error raises ExJSon "JSONGRAMMAR_SYNTAX"
// with the byte offset where the scanner stopped. Instances: std::string iterators,
// mutable and constant.
template <class It>
void parse(It szFirst, It szEnd, SajInterface& saj);

// Fills the tree under mapper from the file; with clearMapperBeforeParsing, the tree's
// sequences are emptied first. Values stored before an error stay stored.
void parseMapperFile(const QString& fname, boost::shared_ptr<MapperBase> mapper, bool clearMapperBeforeParsing);

// The same, from a range of a string.
void parseMapperIters(std::string::const_iterator a, std::string::const_iterator b,
                      boost::shared_ptr<MapperBase> mapper, bool clearMapperBeforeParsing);

} // namespace json
} // namespace qv

#endif
