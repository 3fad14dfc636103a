/*
 * Puts the Logger interface on top of log4cxx and keeps the list of in-memory captures. A record
 * passes the level test in log, then forceLog hands it first to the live captures and then to the
 * log4cxx appenders. The first request for a logger installs a standard error set-up if the root
 * has no appender, and LoggerManager::configure can later replace it from a file. The logger
 * registry and the captures have a mutex each, both created on first use so that static
 * initialisers elsewhere may log.
 */
#include <libjournal/logcapture.h>
#include <libjournal/logconfig.h>
#include <libjournal/logger.h>

#include <libbasics/qvassert.h>

#include <log4cxx/basicconfigurator.h>
#include <log4cxx/consoleappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/patternlayout.h>
#include <log4cxx/propertyconfigurator.h>
#include <log4cxx/xml/domconfigurator.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <map>
#include <mutex>

namespace qv {

namespace {

// OFF leaves the switch and shares the final return with any value outside the enum.
log4cxx::LevelPtr toLog4cxx(const LogLevel& level)
{
    switch (level.value()) {
    case LogLevel::TRACE: return log4cxx::Level::getTrace();
    case LogLevel::DEBUG: return log4cxx::Level::getDebug();
    case LogLevel::INFO: return log4cxx::Level::getInfo();
    case LogLevel::WARNING: return log4cxx::Level::getWarn();
    case LogLevel::ERROR: return log4cxx::Level::getError();
    case LogLevel::OFF: break;
    }
    return log4cxx::Level::getOff();
}

// Takes the first level at or above the given number, so a custom log4cxx level between INFO and
// WARN reads as WARNING. FATAL lies above ERROR and therefore reads as OFF, as does a null level.
LogLevel fromLog4cxx(const log4cxx::LevelPtr& level)
{
    const int v = level ? level->toInt() : log4cxx::Level::OFF_INT;
    if (v <= log4cxx::Level::TRACE_INT)
        return LogLevel::getTrace();
    if (v <= log4cxx::Level::DEBUG_INT)
        return LogLevel::getDebug();
    if (v <= log4cxx::Level::INFO_INT)
        return LogLevel::getInfo();
    if (v <= log4cxx::Level::WARN_INT)
        return LogLevel::getWarning();
    if (v <= log4cxx::Level::ERROR_INT)
        return LogLevel::getError();
    return LogLevel::getOff();
}

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

// Clearing the root's appenders first keeps repeated calls from writing each record twice. Only
// the root is changed: levels set on named loggers stay in force.
void installDefault()
{
    log4cxx::LoggerPtr root = log4cxx::Logger::getRootLogger();
    root->removeAllAppenders();
    auto layout = std::make_shared<log4cxx::PatternLayout>(LOG4CXX_STR("%d{ISO8601} %-5p %c - %m%n"));
    auto appender = std::make_shared<log4cxx::ConsoleAppender>(layout, LOG4CXX_STR("System.err"));
    root->addAppender(appender);
    root->setLevel(log4cxx::Level::getWarn());
}

// Sets up the default configuration once, before the first logger is handed out.
void ensureConfigured()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // A root that already has an appender, for instance from direct use of log4cxx, is left
        // alone.
        if (log4cxx::Logger::getRootLogger()->getAllAppenders().empty())
            installDefault();
    });
}

// Goes through log, so a root level of OFF silences assertion records too.
void assertToRootLogger(const QString& text, const LocationInfo& location)
{
    Logger* root = Logger::rootLogger();
    root->log(LogLevel::getError(), SOFTWARE, QStringLiteral("ASSERT"), text, location);
}

// The comma expression exists for its side effect: the hook is installed while this file's statics
// are initialised, and the constant merely gives the call a place to run.
const bool g_assertHooked = (setAssertLogHook(&assertToRootLogger), true);

} // namespace

const char* LogLevel::name() const
{
    // Indexed by LogLevel::Value, so the order must follow the enum: WARNING = 3 picks the fourth
    // entry.
    static const char* const names[] = {"TRACE", "DEBUG", "INFO", "WARNING", "ERROR", "OFF"};
    return names[_value];
}

struct Logger::Imp
{
    log4cxx::LoggerPtr logger;
};

// An empty name stands for the log4cxx root logger, which is how rootLogger finds it.
Logger::Logger(const QString& name) : _name(name), _imp(new Imp)
{
    _imp->logger = name.isEmpty() ? log4cxx::Logger::getRootLogger() : log4cxx::Logger::getLogger(name.toStdString());
}

// Defaulted here and not in the header because unique_ptr needs the complete Imp to delete it.
Logger::~Logger() = default;

Logger* Logger::logger(const QString& name)
{
    ensureConfigured();
    (void)g_assertHooked;
    std::lock_guard<std::mutex> lock(registryMutex());
    // Never destroyed: loggers may be used by destructors of other statics.
    static auto* registry = new std::map<QString, Logger*>;
    // Search and insertion happen under one lock, so two threads asking for a new name get the
    // same pointer.
    auto it = registry->find(name);
    if (it == registry->end())
        it = registry->emplace(name, new Logger(name)).first;
    return it->second;
}

Logger* Logger::rootLogger() { return logger(QString()); }

bool Logger::isEnabledFor(const LogLevel& level) const
{
    // OFF is a threshold, not a severity. Its log4cxx number is the highest of all, so the
    // comparison below would report it as enabled at every setting.
    if (level.value() == LogLevel::OFF)
        return false;
    return _imp->logger->isEnabledFor(toLog4cxx(level));
}

void Logger::forceLog(const LogLevel& level, LogOrigin origin, const QString& code, const QString& message,
                      const LocationInfo& location) const
{
    // Captures get the bare message and code, before the prefixes are added and before an appender
    // can fail.
    LogCapture::dispatch(LogRecord {_name, level, origin, code, message, QString::fromLatin1(location.getFileName()),
                                    QString::fromLatin1(location.getMethodName()), location.getLineNumber()});
    // Origin and code become prefixes, as in "[CONFIG] [LOGCONFIG_WARN] careful"; with an empty
    // code the second bracket is left out.
    QString text = QStringLiteral("[%1]").arg(QLatin1String(logOriginName(origin)));
    if (!code.isEmpty())
        text += QStringLiteral(" [%1]").arg(code);
    text += QLatin1Char(' ') + message;
    const char* file = location.getFileName();
    const char* shortFile = file;
    // Leaves shortFile just after the last slash: "a/b.cpp" gives "b.cpp", and a path without a
    // slash is kept whole.
    for (const char* p = file; *p; ++p)
        if (*p == '/')
            shortFile = p + 1;
    // Logging never throws: an appender whose disk is full throws here (the rolling file
    // appender does), and the record then goes to standard error.
    try {
        _imp->logger->forcedLog(
            toLog4cxx(level), text.toStdString(),
            log4cxx::spi::LocationInfo(file, shortFile, location.getMethodName(), location.getLineNumber()));
    } catch (...) {
        std::fprintf(stderr, "%s %s\n", _name.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    }
}

void Logger::log(const LogLevel& level, LogOrigin origin, const QString& code, const QString& message,
                 const LocationInfo& location) const
{
    if (isEnabledFor(level))
        forceLog(level, origin, code, message, location);
}

void Logger::setLevel(const LogLevel& level) { _imp->logger->setLevel(toLog4cxx(level)); }

LogLevel Logger::effectiveLevel() const { return fromLog4cxx(_imp->logger->getEffectiveLevel()); }

// Returns true only if the root ends up with an appender. A file that cannot be parsed, or that
// attaches nothing to the root, is treated like a missing one.
bool LoggerManager::configure(const QString& path)
{
    ensureConfigured();
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable()) {
        configureDefault();
        return false;
    }
    // Drops the appenders of the previous set-up; otherwise the test for an empty root further
    // down would find the old ones and report success for a bad file.
    log4cxx::LogManager::resetConfiguration();
    const std::string file = path.toStdString();
    // The extension alone selects the parser, in any letter case; every other name is read as
    // properties.
    if (path.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive))
        log4cxx::xml::DOMConfigurator::configure(file);
    else
        log4cxx::PropertyConfigurator::configure(file);
    if (log4cxx::Logger::getRootLogger()->getAllAppenders().empty()) {
        configureDefault();
        return false;
    }
    return true;
}

void LoggerManager::configureDefault() { installDefault(); }

LoggerManager::LoggerManager() = default;
LoggerManager::~LoggerManager() = default;

bool LogConfig::configure(const QString& file, const QString& folder)
{
    // The variable and the log folder must be in place before the file is read, since its
    // appenders may expand the variable and open their files during configuration.
    qputenv("QV_LOG_FOLDER", QFile::encodeName(folder));
    if (!folder.isEmpty())
        QDir().mkpath(folder + QStringLiteral("/log"));
    const bool done = LoggerManager::configure(file);
    // Reached on failure as well, so the singleton exists after either outcome.
    LoggerManager::instance();
    // Uses forceLog so that the notice does not depend on the root's level.
    if (!done)
        Logger::rootLogger()->forceLog(LogLevel::getWarning(), CONFIG, QStringLiteral("LOGCONFIG_DEFAULT"),
                                       QStringLiteral("Logging configuration %1 unusable: warnings and errors "
                                                      "go to standard error.")
                                           .arg(file),
                                       QV_LOCATION);
    return done;
}

// ---- in-memory capture ----

namespace {
// Guards both the list of captures and the _records of each one, which dispatch fills from
// whatever thread is logging.
std::mutex& captureMutex()
{
    static std::mutex m;
    return m;
}
// Holds plain pointers without owning them: a capture adds itself on construction and must remove
// itself before it dies, or dispatch would write to a dead object.
std::vector<LogCapture*>& captures()
{
    static std::vector<LogCapture*> v;
    return v;
}
} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(captureMutex());
    captures().push_back(this);
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> lock(captureMutex());
    auto& v = captures();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (*it == this) {
            v.erase(it);
            break;
        }
}

std::vector<LogRecord> LogCapture::records() const
{
    std::lock_guard<std::mutex> lock(captureMutex());
    // The copy is made under the lock, so the caller's vector is unaffected by records that arrive
    // later.
    return _records;
}

std::vector<LogRecord> LogCapture::withCode(const QString& code) const
{
    std::lock_guard<std::mutex> lock(captureMutex());
    std::vector<LogRecord> out;
    for (const auto& r : _records)
        if (code.isEmpty() || r.code == code)
            out.push_back(r);
    return out;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(captureMutex());
    _records.clear();
}

void LogCapture::dispatch(const LogRecord& record)
{
    std::lock_guard<std::mutex> lock(captureMutex());
    // With two captures alive, each stores its own copy of the record.
    for (LogCapture* c : captures())
        c->_records.push_back(record);
}

} // namespace qv
