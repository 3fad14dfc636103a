#ifndef QV_LOGCONFIG_H
#define QV_LOGCONFIG_H

#include <libbasics/singleton.h>
#include <libjournal/logger.h>

#include <QString>

namespace qv {

// The logging set-up of the process. Its singleton exists once a program has configured
// logging (LogConfig::configure); before that, and after it is destroyed at exit,
// records still go to the default set-up.
class LoggerManager : public SimpleSingleton<LoggerManager>
{
public:
    LoggerManager();
    ~LoggerManager() override;

    // Reads a log4cxx XML or properties configuration; false (and the default set-up)
    // when the file is missing or unreadable.
    static bool configure(const QString& path);
    // Warnings and errors to standard error.
    static void configureDefault();
};

class LogConfig
{
public:
    // Configures logging from a log4cxx file for a program; `folder` is the writable
    // folder, offered to the file as ${QV_LOG_FOLDER} (its "log" subfolder is created).
    // Creates the LoggerManager singleton. False, with a warning on standard error and
    // the default set-up, when the file cannot be used.
    static bool configure(const QString& file, const QString& folder);
};

} // namespace qv

#endif
