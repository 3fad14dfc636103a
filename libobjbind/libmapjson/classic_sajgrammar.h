/*
 * Parses JSON text with Boost.Spirit Classic and reports what it finds to a SajInterface as
 * events. The rules in definition match the text, and small function objects attached to them call
 * the receiver the moment their part has matched. Strings and keys first pass through
 * decodeStringToken, which relies on the token rule having checked the escapes. Blanks and
 * comments appear in no rule; skipping them is left to the scanner that the caller sets up.
 */
#ifndef QV_CLASSIC_SAJGRAMMAR_H
#define QV_CLASSIC_SAJGRAMMAR_H

// Private to jsonparser.cpp: keeps Boost.Spirit out of the library's public headers.

#include <libmapjson/sajinterface.h>

#include <boost/spirit/include/classic_confix.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_loops.hpp>

#include <string>

namespace qv {
namespace json {

// Resolves the escapes of a string token given with its quotes; \uXXXX becomes the
// UTF-8 bytes of that code point (surrogates encoded one by one, never paired).
template <class It>
std::string decodeStringToken(It first, It last)
{
    std::string out;
    if (last - first < 2)
        return out;
    // Drops the two quotes; a token too short to have both has already given an empty string.
    ++first;
    --last;
    out.reserve(static_cast<std::size_t>(last - first));
    while (first != last) {
        const char c = *first++;
        if (c != '\\' || first == last) {
            out += c;
            continue;
        }
        const char e = *first++;
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned u = 0;
            for (int i = 0; i < 4 && first != last; ++i) {
                const char h = *first++;
                // Setting bit 0x20 folds capitals to small letters, so C and c both give 12. This
                // holds for hex digits only, which the token rule ensures.
                u = u * 16 + static_cast<unsigned>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            if (u < 0x80) {
                out += static_cast<char>(u);
            } else if (u < 0x800) {
                out += static_cast<char>(0xC0 + (u >> 6));
                out += static_cast<char>(0x80 + (u & 0x3F));
            } else {
                out += static_cast<char>(0xE0 + (u >> 12));
                out += static_cast<char>(0x80 + ((u >> 6) & 0x3F));
                out += static_cast<char>(0x80 + (u & 0x3F));
            }
            break;
        }
        // A quote, backslash or slash stands for itself.
        default: out += e; break;
        }
    }
    return out;
}

// JSON with "#" comments; the top level is an object or an array. Events reach the
// receiver while matching and are never withdrawn, so a text that fails late has
// delivered the events of its first part.
struct grammar : public boost::spirit::classic::grammar<grammar>
{
    // The receiver is not owned and must outlive the parse. The actions copy the pointer when
    // definition is built, so changing _saj later does not reach them.
    explicit grammar(SajInterface* saj) : _saj(saj) {}

    SajInterface* _saj;

    struct begin_object
    {
        SajInterface* s;
        void operator()(char) const { s->handleBeginObject(); }
    };
    struct end_object
    {
        SajInterface* s;
        void operator()(char) const { s->handleEndObject(); }
    };
    struct begin_array
    {
        SajInterface* s;
        void operator()(char) const { s->handleBeginArray(); }
    };
    struct end_array
    {
        SajInterface* s;
        void operator()(char) const { s->handleEndArray(); }
    };
    // Spirit passes an action what its parser yields: a char for ch_p, the number for numeric
    // parsers, and otherwise the matched range, as here.
    struct handle_key
    {
        SajInterface* s;
        template <class It>
        void operator()(It first, It last) const
        {
            s->handleKey(decodeStringToken(first, last));
        }
    };
    struct handle_string
    {
        SajInterface* s;
        template <class It>
        void operator()(It first, It last) const
        {
            s->handleString(decodeStringToken(first, last));
        }
    };
    struct handle_double
    {
        SajInterface* s;
        void operator()(double v) const { s->handleDouble(v); }
    };
    struct handle_int
    {
        SajInterface* s;
        void operator()(int v) const { s->handleInt(v); }
    };
    struct handle_boolean
    {
        SajInterface* s;
        template <class It>
        void operator()(It first, It) const
        {
            s->handleBool(*first == 't');
        }
    };
    struct handle_null
    {
        SajInterface* s;
        template <class It>
        void operator()(It, It) const
        {
            s->handleNull();
        }
    };

    template <typename ScannerT>
    struct definition
    {
        explicit definition(const grammar& self)
        {
            using namespace boost::spirit::classic;
            SajInterface* s = self._saj;

            m_statement = m_object | m_array;
            // The optional list allows {} but no comma before the closing brace. The begin event
            // fires at the opening brace, before the contents are known to be valid.
            m_object = ch_p('{')[begin_object {s}] >> !(m_pair >> *(ch_p(',') >> m_pair)) >> ch_p('}')[end_object {s}];
            m_array = ch_p('[')[begin_array {s}] >> !(m_value >> *(ch_p(',') >> m_value)) >> ch_p(']')[end_array {s}];
            // The key is reported before the colon is checked, and so ahead of all events of its
            // value.
            m_pair = m_stringToken[handle_key {s}] >> ch_p(':') >> m_value;
            m_value = m_string | m_number | m_object | m_array | m_boolean | m_null;
            m_string = m_stringToken[handle_string {s}];
            // The order matters: int_p first would take 1 from 1.5 and leave .5 behind.
            // strict_real_p refuses 12, which has neither dot nor exponent, so that 12 arrives as
            // an int. An integer outside the range of int matches neither.
            m_number = strict_real_p[handle_double {s}] | int_p[handle_int {s}];
            m_boolean = (str_p("true") | str_p("false"))[handle_boolean {s}];
            m_null = str_p("null")[handle_null {s}];
            // Any byte but the quote and the backslash, or a known escape.
            m_stringToken =
                lexeme_d[ch_p('"') >>
                         *((anychar_p - (ch_p('"') | ch_p('\\'))) |
                           (ch_p('\\') >> (ch_p('"') | ch_p('\\') | ch_p('/') | ch_p('b') | ch_p('f') | ch_p('n') |
                                           ch_p('r') | ch_p('t') | (ch_p('u') >> repeat_p(4)[xdigit_p])))) >>
                         ch_p('"')];
        }

        const boost::spirit::classic::rule<ScannerT>& start() const { return m_statement; }

        // Rules hold references to each other, which allows the recursion through m_value; they
        // must therefore live as long as the definition and cannot be locals of its constructor.
        boost::spirit::classic::rule<ScannerT> m_statement, m_object, m_array, m_pair, m_value, m_string, m_number,
            m_boolean, m_null, m_stringToken;
    };
};

} // namespace json
} // namespace qv

#endif
