#ifndef QV_TEST_EXPECTTHROWN_H
#define QV_TEST_EXPECTTHROWN_H

// The one assertion for "logged, then thrown" failures of the common exception family.

#include <libbasics/baseexception.h>
#include <libbasics/logorigin.h>

#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

namespace qv {

class LogCapture;

namespace test {

// The expected message: the whole text, only its start (startsWith), or any text (nullptr).
class MessageMatch
{
public:
    MessageMatch(const char* whole);
    MessageMatch(const QString& whole);
    static MessageMatch startingWith(const QString& prefix);
    static MessageMatch any();

    bool matches(const QString& message) const;
    std::string describe() const;

private:
    enum Kind
    {
        Any,
        Whole,
        Prefix
    };
    MessageMatch(Kind kind, const QString& text) : _kind(kind), _text(text) {}
    Kind _kind;
    QString _text;
};

inline MessageMatch startsWith(const char* prefix) { return MessageMatch::startingWith(QString::fromLatin1(prefix)); }

// Logger expectations besides a logger name.
constexpr const char* kAnyLogger = "*";     // one error record on whichever logger
constexpr const char* kNotLogged = nullptr; // thrown without any log record

// What the failure must carry. Fields left out are not checked, except the details, which
// must be empty unless given (std::nullopt: not checked).
struct Thrown
{
    QString code;
    MessageMatch message = MessageMatch::any();
    std::optional<LogOrigin> origin = std::nullopt;
    const char* logger = kAnyLogger;
    std::optional<QString> details = QString();
};

namespace detail {
// Checks the caught exception and what the capture recorded while the call ran.
void checkThrown(const BaseException& e, const LogCapture& capture, const Thrown& want);
void checkNothingThrown(const Thrown& want);

// Records while it lives; kept out of line so that this header stays light.
class CaptureScope
{
public:
    CaptureScope();
    ~CaptureScope();
    const LogCapture& capture() const { return *_capture; }

private:
    LogCapture* _capture;
};
} // namespace detail

// Expects call to throw E (of the common family) as described by want, having logged exactly
// one error record with the code word, on want.logger, with the same message, origin and
// source file. Returns the exception for further checks, or nothing when none was thrown.
// Exceptions of other types pass through (GoogleTest reports them).
template <class E = BaseException>
std::optional<E> expectThrown(const std::function<void()>& call, const Thrown& want)
{
    static_assert(std::is_base_of<BaseException, E>::value, "E must be of the common exception family");
    detail::CaptureScope scope;
    try {
        call();
    } catch (const E& e) {
        detail::checkThrown(e, scope.capture(), want);
        return e;
    }
    detail::checkNothingThrown(want);
    return std::nullopt;
}

} // namespace test
} // namespace qv

#endif
