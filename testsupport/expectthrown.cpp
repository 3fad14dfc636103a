/*
 * Compares a caught exception and the log records captured during the call with what a test
 * expects. The template in the header creates the CaptureScope before the call, then hands the
 * exception and the capture to checkThrown(), or calls checkNothingThrown() when the call returns
 * normally. Most checks are EXPECTs, so one run shows several mismatches together.
 */
#include "expectthrown.h"

#include <libjournal/logcapture.h>

namespace qv {
namespace test {

// A null pointer selects Any; an empty literal still means a whole, empty message.
MessageMatch::MessageMatch(const char* whole) : _kind(whole ? Whole : Any), _text(QString::fromLatin1(whole)) {}

MessageMatch::MessageMatch(const QString& whole) : _kind(Whole), _text(whole) {}

MessageMatch MessageMatch::startingWith(const QString& prefix) { return MessageMatch(Prefix, prefix); }

MessageMatch MessageMatch::any() { return MessageMatch(Any, QString()); }

bool MessageMatch::matches(const QString& message) const
{
    switch (_kind) {
    case Any: return true;
    case Whole: return message == _text;
    case Prefix: return message.startsWith(_text);
    }
    return false;
}

std::string MessageMatch::describe() const
{
    switch (_kind) {
    case Any: return "any message";
    case Whole: return "\"" + _text.toStdString() + "\"";
    case Prefix: return "a message starting with \"" + _text.toStdString() + "\"";
    }
    return std::string();
}

namespace detail {

CaptureScope::CaptureScope() : _capture(new LogCapture) {}

CaptureScope::~CaptureScope() { delete _capture; }

void checkThrown(const BaseException& e, const LogCapture& capture, const Thrown& want)
{
    const std::string code = want.code.toStdString();
    // Adds the code word to the failures reported below, which tells apart several expectations in
    // one test.
    SCOPED_TRACE("expected failure " + code);
    EXPECT_EQ(e.getCode().toStdString(), code);
    EXPECT_TRUE(want.message.matches(e.getMessage()))
        << "message \"" << e.getMessage().toStdString() << "\", expected " << want.message.describe();
    if (want.origin) {
        EXPECT_EQ(e.getOrigin(), *want.origin);
    }
    if (want.details) {
        EXPECT_EQ(e.getDetails().toStdString(), want.details->toStdString());
    }

    // Has to come before the std::string built from want.logger below, which must not be null.
    // Here records with other code words count as well.
    if (want.logger == kNotLogged) {
        EXPECT_TRUE(capture.records().empty()) << "logged, expected no record";
        return;
    }
    const std::vector<LogRecord> records = capture.withCode(want.code);
    // ASSERT leaves the function, so records[0] is read only when there is exactly one record.
    ASSERT_EQ(records.size(), 1u) << "records with the code word";
    const LogRecord& r = records[0];
    // Compared as text, since equal literals need not share an address.
    if (std::string(want.logger) != kAnyLogger) {
        EXPECT_EQ(r.logger.toStdString(), want.logger);
    }
    EXPECT_EQ(r.level, LogLevel::getError());
    EXPECT_EQ(r.origin, e.getOrigin());
    EXPECT_EQ(r.message.toStdString(), e.getMessage().toStdString());
    if (e.getLocation().isAvailable()) {
        EXPECT_EQ(r.file.toStdString(), e.getLocation().getFileName());
    }
}

void checkNothingThrown(const Thrown& want) { ADD_FAILURE() << "no exception, expected " << want.code.toStdString(); }

} // namespace detail
} // namespace test
} // namespace qv
