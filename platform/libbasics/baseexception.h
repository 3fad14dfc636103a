#ifndef QV_BASEEXCEPTION_H
#define QV_BASEEXCEPTION_H

#include <libbasics/locationinfo.h>
#include <libbasics/logorigin.h>

#include <QString>
#include <boost/exception/exception.hpp>
#include <exception>

namespace qv {

// Root of the common exception family. Copyable, so it can be thrown through
// boost::throw_exception; what() is std::exception's own text.
class BaseException : public std::exception, public boost::exception
{
public:
    BaseException(const QString& message, LogOrigin origin, const QString& code, const QString& details = QString(),
                  const LocationInfo& location = LocationInfo::locationUnavailable);
    BaseException(const BaseException&) = default;
    BaseException& operator=(const BaseException&) = default;
    ~BaseException() noexcept override;

    const QString& getMessage() const { return _message; }
    LogOrigin getOrigin() const { return _origin; }
    const QString& getCode() const { return _code; }
    const QString& getDetails() const { return _details; }
    const LocationInfo& getLocation() const { return _location; }

    // Short accessors used by catch sites.
    const QString& msg() const { return _message; }
    LogOrigin origin() const { return _origin; }
    const QString& code() const { return _code; }
    const QString& techDetailsMsg() const { return _details; }

    // Text for the catching side's log line: "message [code]", plus the details and the
    // throw location when withDetails is true.
    QString catchLogStr(bool withDetails = true) const;

private:
    QString _message;
    LogOrigin _origin;
    QString _code;
    QString _details;
    LocationInfo _location;
};

// A failure the caller may recover from (bad input, a refused operation).
class RecoverableException : public BaseException
{
public:
    using BaseException::BaseException;
};

// A file could not be opened, read or written, or holds bad data.
class IOFileException : public RecoverableException
{
public:
    using RecoverableException::RecoverableException;
};

// An internal error: a broken invariant, an assertion, misuse of a singleton.
class CriticalException : public BaseException
{
public:
    using BaseException::BaseException;
};

// An exception that a worker thread hands to the thread that joins it: raise() throws
// a copy with the object's dynamic type, clone() gives a heap copy the caller owns.
class TransferableException : public BaseException
{
public:
    using BaseException::BaseException;
    ~TransferableException() noexcept override;
    [[noreturn]] virtual void raise() const;
    virtual TransferableException* clone() const;
};

// Thrown from a progress callback to cancel a running operation.
class InterruptException : public TransferableException
{
public:
    using TransferableException::TransferableException;
    ~InterruptException() noexcept override;
    [[noreturn]] void raise() const override;
    InterruptException* clone() const override;
};

} // namespace qv

#endif
