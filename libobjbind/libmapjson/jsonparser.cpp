/*
 * Runs the JSON grammar over a string range or a whole file and sends what it finds to a
 * SajInterface. Every route ends in parseRange, where a syntax error is detected; the file version
 * catches that error and raises it again with the file name added. The mapper versions put a
 * SajMapper and an ObjectBuilder in front of the tree, so values are stored while the text is
 * still being read.
 */
#include <libmapjson/jsonparser.h>

#include <libmapjson/classic_sajgrammar.h>
#include <libmapjson/exjson.h>
#include <libmapjson/sajmapper.h>

#include <libjournal/logthrow.h>
#include <libobjbind/objectbuilder.h>

#include <QByteArray>
#include <QFile>

#include <functional>

namespace qv {
namespace json {

namespace {

// Obtained when the library is loaded.
const Logger* const theLogger = Logger::logger("json.parse");

template <class It>
void parseRange(It first, It last, SajInterface& saj)
{
    namespace sc = boost::spirit::classic;
    grammar g(&saj);
    // end_p skips trailing blanks and comments before testing for the end. On failure the
    // scanner stands where the grammar's backtracking left it: that is the reported offset.
    const sc::parse_info<It> info = sc::parse(first, last, g >> sc::end_p, sc::space_p | sc::comment_p("#"));
    // A full match includes the end of the text: "{} x" matches an object but leaves x, so it
    // fails at position 3, after the object's events were sent.
    if (!info.full)
        QV_THROW(ExJSon, theLogger, SOFTWARE, QString::fromLatin1("JSONGRAMMAR_SYNTAX"),
                 QString::fromLatin1("Error while parsing json string: failed at position %1.")
                     .arg(static_cast<qlonglong>(info.stop - first)),
                 QString());
}

void fillMapper(boost::shared_ptr<MapperBase> mapper, bool clearMapperBeforeParsing,
                const std::function<void(SajInterface&)>& parser)
{
    // Has to come before the first event: elements read are appended to those already in a
    // sequence.
    if (clearMapperBeforeParsing)
        mapper->reuse();
    ObjectBuilder builder(mapper);
    // saj holds a plain pointer to builder, so builder is declared first and outlives it.
    SajMapper saj(&builder);
    parser(saj);
}

} // namespace

template <class It>
void parse(It szFirst, It szEnd, SajInterface& saj)
{
    parseRange(szFirst, szEnd, saj);
}

// The template's body is visible in this file only: a caller with another iterator type needs an
// instance added here, or it fails to link.
template void parse<std::string::iterator>(std::string::iterator, std::string::iterator, SajInterface&);
template void parse<std::string::const_iterator>(std::string::const_iterator, std::string::const_iterator,
                                                 SajInterface&);

void parse(const QString& fname, SajInterface& saj)
{
    QFile file(fname);
    if (!file.open(QIODevice::ReadOnly))
        QV_THROW(ExJSon, theLogger, SOFTWARE, QString::fromLatin1("JSONGRAMMAR_PARSE"),
                 QString::fromLatin1("Error, cannot open file ") + fname, QString());
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own, and a text cut short must not reach the grammar.
    if (file.error() != QFileDevice::NoError)
        QV_THROW(ExJSon, theLogger, SOFTWARE, QString::fromLatin1("JSONGRAMMAR_PARSE"),
                 QString::fromLatin1("Error, cannot read file ") + fname, QString());
    file.close();

    const std::string text(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    try {
        parseRange(text.cbegin(), text.cend(), saj);
    } catch (const ExJSon& e) {
        QV_THROW(ExJSon, theLogger, SOFTWARE, QString::fromLatin1("JSONGRAMMAR_SYNTAX2"),
                 QString::fromLatin1("Error while parsing json file %1 : %2").arg(fname, e.getMessage()), QString());
    }
}

void parseMapperFile(const QString& fname, boost::shared_ptr<MapperBase> mapper, bool clearMapperBeforeParsing)
{
    fillMapper(mapper, clearMapperBeforeParsing, [&](SajInterface& saj) { parse(fname, saj); });
}

void parseMapperIters(std::string::const_iterator a, std::string::const_iterator b,
                      boost::shared_ptr<MapperBase> mapper, bool clearMapperBeforeParsing)
{
    fillMapper(mapper, clearMapperBeforeParsing, [&](SajInterface& saj) { parseRange(a, b, saj); });
}

} // namespace json
} // namespace qv
