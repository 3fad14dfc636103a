/*
 * Declares the logging interface: severity levels, named loggers and macros that add the call
 * site. Loggers are handed out by Logger::logger, which returns the same object for the same name,
 * and callers hold plain pointers that they must not delete. The macros go through log, which
 * tests the level before forceLog writes. The log4cxx types stay behind Imp, so code including
 * this header does not depend on that library.
 */
#ifndef QV_LOGGER_H
#define QV_LOGGER_H

#include <libbasics/locationinfo.h>
#include <libbasics/logorigin.h>

#include <QString>
#include <memory>

namespace qv {

// Small value type around the enum. The constructor is explicit, so a bare enum value does not
// turn into a level by accident.
class LogLevel
{
public:
    // Ascending severity with OFF last; the numbers also index the table of names behind name().
    enum Value
    {
        TRACE = 0,
        DEBUG = 1,
        INFO = 2,
        WARNING = 3,
        ERROR = 4,
        OFF = 5
    };

    constexpr explicit LogLevel(Value v = INFO) : _value(v) {}
    static LogLevel getTrace() { return LogLevel(TRACE); }
    static LogLevel getDebug() { return LogLevel(DEBUG); }
    static LogLevel getInfo() { return LogLevel(INFO); }
    static LogLevel getWarning() { return LogLevel(WARNING); }
    static LogLevel getError() { return LogLevel(ERROR); }
    static LogLevel getOff() { return LogLevel(OFF); }

    Value value() const { return _value; }
    const char* name() const;
    bool operator==(const LogLevel& o) const { return _value == o._value; }
    bool operator!=(const LogLevel& o) const { return _value != o._value; }

private:
    Value _value;
};

// A named logger. Fetch with Logger::logger(name); the object lives for the whole
// process, so the pointer may be kept in a static, also during static initialisation.
class Logger
{
public:
    static Logger* logger(const QString& name);
    static Logger* logger(const char* name) { return logger(QString::fromLatin1(name)); }
    static Logger* rootLogger();

    const QString& name() const { return _name; }

    bool isEnabledFor(const LogLevel& level) const;
    bool isTraceEnabled() const { return isEnabledFor(LogLevel::getTrace()); }
    bool isDebugEnabled() const { return isEnabledFor(LogLevel::getDebug()); }
    bool isInfoEnabled() const { return isEnabledFor(LogLevel::getInfo()); }
    bool isWarningEnabled() const { return isEnabledFor(LogLevel::getWarning()); }
    bool isErrorEnabled() const { return isEnabledFor(LogLevel::getError()); }

    // Writes the record whatever the level; callers test isEnabledFor first.
    void forceLog(const LogLevel& level, LogOrigin origin, const QString& code, const QString& message,
                  const LocationInfo& location) const;

    // Writes the record when the level is enabled.
    void log(const LogLevel& level, LogOrigin origin, const QString& code, const QString& message,
             const LocationInfo& location) const;

    // Level of this logger itself; tests and the configuration use it.
    void setLevel(const LogLevel& level);
    // The level in force: the logger's own if set, otherwise that of the nearest ancestor with
    // one. A log4cxx level above ERROR is reported as OFF.
    LogLevel effectiveLevel() const;

    ~Logger();

private:
    struct Imp;
    // Private, so new loggers come from logger(), which registers them by name.
    explicit Logger(const QString& name);
    QString _name;
    std::unique_ptr<Imp> _imp;
};

} // namespace qv

// QV_LOCATION expands where the macro is used, so the record carries the caller's position. The
// arguments are evaluated even if the level is disabled; wrap costly messages in isEnabledFor. The
// logger pointer must not be null.
#define QV_LOG(loggerPtr, level, origin, code, message)                                                                \
    (loggerPtr)->log((level), (origin), (code), (message), QV_LOCATION)
#define QV_LOG_ERROR(loggerPtr, origin, code, message)                                                                 \
    QV_LOG(loggerPtr, ::qv::LogLevel::getError(), origin, code, message)
#define QV_LOG_WARNING(loggerPtr, origin, code, message)                                                               \
    QV_LOG(loggerPtr, ::qv::LogLevel::getWarning(), origin, code, message)
#define QV_LOG_INFO(loggerPtr, origin, code, message)                                                                  \
    QV_LOG(loggerPtr, ::qv::LogLevel::getInfo(), origin, code, message)
#define QV_LOG_DEBUG(loggerPtr, origin, code, message)                                                                 \
    QV_LOG(loggerPtr, ::qv::LogLevel::getDebug(), origin, code, message)

#endif
