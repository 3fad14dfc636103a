/*
 * Turns a caught exception into one line of log text, and copies or rethrows exceptions handed
 * between threads without losing their class.
 */
#include <libbasics/baseexception.h>

namespace qv {

const LocationInfo LocationInfo::locationUnavailable;

const char* logOriginName(LogOrigin origin)
{
    static const char* const names[] = {"SOFTWARE", "LSU",    "COMMUNICATION", "FILESYSTEM",
                                        "SYSCALL",  "CONFIG", "IMPROCESS",     "USEREVENT"};
    // A value outside 0 to 7 must not index the table, so it yields UNKNOWN; 2 gives
    // COMMUNICATION.
    const int i = static_cast<int>(origin);
    return (i >= 0 && i < 8) ? names[i] : "UNKNOWN";
}

BaseException::BaseException(const QString& message, LogOrigin origin, const QString& code, const QString& details,
                             const LocationInfo& location)
    : _message(message), _origin(origin), _code(code), _details(details), _location(location)
{}

BaseException::~BaseException() noexcept = default;

QString BaseException::catchLogStr(bool withDetails) const
{
    QString s = _message;
    // An empty code adds no brackets; "Read failed" with code E1 becomes "Read failed [E1]".
    if (!_code.isEmpty())
        s += QStringLiteral(" [") + _code + QLatin1Char(']');
    if (withDetails) {
        if (!_details.isEmpty())
            s += QStringLiteral(" details=[") + _details + QLatin1Char(']');
        if (_location.isAvailable())
            s += QStringLiteral(" at %1:%2")
                     .arg(QString::fromLatin1(_location.getFileName()))
                     .arg(_location.getLineNumber());
    }
    return s;
}

TransferableException::~TransferableException() noexcept = default;

void TransferableException::raise() const { throw *this; }

TransferableException* TransferableException::clone() const { return new TransferableException(*this); }

InterruptException::~InterruptException() noexcept = default;

// A throw copies the static type of *this, so without this override an interrupt would arrive as a
// plain TransferableException and pass by handlers for InterruptException.
void InterruptException::raise() const { throw *this; }

InterruptException* InterruptException::clone() const { return new InterruptException(*this); }

} // namespace qv
